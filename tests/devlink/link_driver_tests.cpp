/*
 * These tests check that link instance numbers and device paths convert both ways and that only
 * the plain decimal form of a path parses. They also check that LinkDriver::control hands each
 * well-formed request to exactly one hook. A refused request must reach no hook and leave the byte
 * count at zero. RecordingDriver overrides its hooks to log each call and report success, so the
 * log shows which hook control reached and open shows which instance it parsed from a path.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "devlink/control_codes.h"
#include "devlink/link_driver.h"
#include "devlink/link_name.h"

using namespace devlink;

TEST(LinkName, EveryInstanceRoundTripsThroughItsPath) {
    for (int n = 0; n < kLinkInstanceCount; ++n) {
        const std::string path = kLinkPathPrefix + linkName(n);
        EXPECT_EQ(linkInstanceOfPath(path), n) << path;
    }
    // Shows the name format: the instance follows the prefix in decimal.
    EXPECT_EQ(linkName(7), "VZ-30-7");
}

// The refused paths cover a missing prefix, an empty number, a leading zero, signs, 32 and 100, a
// trailing space, a different or lowercase name, and the empty string. Instance 31 opens in the
// driver test.
TEST(LinkName, OnlyTheDecimalFormOfAnInstanceIsAPath) {
    const std::string prefix = kLinkPathPrefix;
    for (const std::string& path :
         {std::string("VZ-30-0"), prefix + "VZ-30-", prefix + "VZ-30-01", prefix + "VZ-30-+1",
          prefix + "VZ-30--0", prefix + "VZ-30--1", prefix + "VZ-30-32", prefix + "VZ-30-100",
          prefix + "VZ-30-0 ", prefix + "VZ-31-0", prefix + "vz-30-0", std::string()})
        EXPECT_FALSE(linkInstanceOfPath(path)) << path;
}

namespace {

// Records which hook a call reached.
class RecordingDriver final : public LinkDriver {
public:
    std::vector<std::string> calls;
    void close(DeviceHandle) override {}

private:
    // Adding 100 makes the returned handle show the parsed instance; for example, instance 31
    // gives 131.
    DeviceHandle openInstance(int instance) override {
        calls.push_back("open " + std::to_string(instance));
        return instance + 100;
    }
    bool pipeInfo(DeviceHandle, std::span<std::uint8_t>, std::uint32_t& bytes) override {
        calls.push_back("pipeInfo");
        bytes = 16;
        return true;
    }
    // The command word is logged in decimal, so 0x610000 appears as "vendor 6356992".
    bool vendorRequest(DeviceHandle, const VendorRequest& request,
                       std::span<std::uint8_t, kReplySize>, std::uint32_t& bytes) override {
        calls.push_back("vendor " + std::to_string(request.commandWord()));
        bytes = kReplySize;
        return true;
    }
    // Logs the output size and reports the whole buffer read, so "read 8" confirms control passed
    // the full 8-byte span.
    bool readPicture(DeviceHandle, std::span<std::uint8_t> output, std::uint32_t& bytes) override {
        calls.push_back("read " + std::to_string(output.size()));
        bytes = static_cast<std::uint32_t>(output.size());
        return true;
    }
    bool abortPicture(DeviceHandle) override {
        calls.push_back("abort");
        return true;
    }
};

}  // namespace

TEST(LinkDriver, PassesWellFormedCallsToTheirHooksAndRefusesTheRest) {
    const auto request = VendorRequest::forCommand(0x610000).encode();
    auto wrongRecipient = VendorRequest::forCommand(0x610000);
    wrongRecipient.recipient = 1;
    const auto misaddressed = wrongRecipient.encode();
    const auto picturePipe = encodePipeNumber(kPicturePipe);
    const auto otherPipe = encodePipeNumber(0);
    std::array<std::uint8_t, 8> out{};
    const std::span<std::uint8_t> none;

    struct Case {
        const char* what;
        std::uint32_t code;
        std::span<const std::uint8_t> input;
        std::span<std::uint8_t> output;
        const char* reached;  // nullptr: refused
    };
    // A vendor request is accepted with 4 bytes of reply room but refused with 3 or with a 9-byte
    // record. It is also refused when the recipient is changed to 1. Reads and aborts are accepted
    // only on the picture pipe.
    const Case cases[] = {
        {"pipe info", kIoctlPipeInfo, {}, out, "pipeInfo"},
        {"pipe info with an input", kIoctlPipeInfo, picturePipe, out, nullptr},
        {"vendor request", kIoctlVendorRequest, request, std::span(out).first(4), "vendor 6356992"},
        {"vendor request, short reply room", kIoctlVendorRequest, request, std::span(out).first(3),
         nullptr},
        {"vendor request, short record", kIoctlVendorRequest, std::span(request).first(9), out,
         nullptr},
        {"vendor request to another recipient", kIoctlVendorRequest, misaddressed, out, nullptr},
        {"picture read", kIoctlBulkRead, picturePipe, out, "read 8"},
        {"picture read into nothing", kIoctlBulkRead, picturePipe, none, nullptr},
        {"read on another pipe", kIoctlBulkRead, otherPipe, out, nullptr},
        {"abort", kIoctlAbortPipe, picturePipe, {}, "abort"},
        {"abort of another pipe", kIoctlAbortPipe, otherPipe, {}, nullptr},
        {"unknown code", 0x222004, {}, out, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDriver driver;
        // Starts at 99 so a refused call must actively reset the count to 0.
        std::uint32_t bytes = 99;
        const bool ok = driver.control(1, c.code, c.input, c.output, bytes);
        EXPECT_EQ(ok, c.reached != nullptr);
        if (c.reached) {
            EXPECT_EQ(driver.calls, std::vector<std::string>{c.reached});
        } else {
            EXPECT_TRUE(driver.calls.empty());
            EXPECT_EQ(bytes, 0u);
        }
    }

    RecordingDriver driver;
    // A prefixed path reaches openInstance and returns 131. A bare name returns kInvalidHandle
    // without any hook call, so the log holds only "open 31".
    EXPECT_EQ(driver.open(std::string(kLinkPathPrefix) + "VZ-30-31"), 131);
    EXPECT_EQ(driver.open("VZ-30-31"), kInvalidHandle);
    EXPECT_EQ(driver.calls, std::vector<std::string>{"open 31"});
}
