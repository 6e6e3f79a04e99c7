/*
 * Drives UsbCameraDriver through its devlink control interface against cameras emulated on a
 * FakeUsbBus, checking what reached each camera through the fake's logs and counters. The
 * UsbDriver fixture builds the bus before the driver and tears the driver down first. Its helpers
 * wrap open, pipe info, vendor requests, picture reads and aborts, and pendingRead runs a read on
 * its own thread until the stalled camera holds its URB. The tests cover instance numbering,
 * shared claims, pipe-info layout, the vendor request on the wire, rejected inputs, reads across
 * short transfers, abort, close, unplug, destruction and parseUsbId.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devlink/control_codes.h"
#include "drivers/usb/usb_camera_driver.h"
#include "fake_usb_camera.h"

using namespace std::chrono_literals;
using devlink::DeviceHandle;
using devlink::kInvalidHandle;
using drivers::UsbCameraDriver;
using usbtest::CameraSetup;
using usbtest::FakeCamera;

namespace {

constexpr drivers::UsbId kCameraId{0x1234, 0x5678};
// 96 KiB, which is six 16 KiB URBs in one read, so a short transfer can end it partway.
constexpr std::size_t kFrameBytes = 98'304;

// Example: instance 2 gives the link prefix followed by VZ-30-2.
std::string linkPath(int instance) {
    return std::string(devlink::kLinkPathPrefix) + "VZ-30-" + std::to_string(instance);
}

// Polls every 5 ms until the condition holds or the limit passes, so a slow handler thread does
// not fail a check at once.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class UsbDriver : public ::testing::Test {
protected:
    // The id is always overwritten, so every driver started here matches the cameras' default
    // vendor and product.
    void start(drivers::UsbDriverOptions options = {}) {
        options.id = kCameraId;
        std::string error;
        driver = UsbCameraDriver::create(options, error);
        ASSERT_TRUE(driver) << error;
    }

    DeviceHandle openInstance(int instance) { return driver->open(linkPath(instance)); }

    // The record is shrunk to the bytes the driver returned, so its size shows the reported
    // length.
    bool pipeInfo(DeviceHandle h, std::vector<std::uint8_t>& record) {
        std::uint32_t returned = 0;
        const bool ok = driver->control(h, devlink::kIoctlPipeInfo, {}, record, returned);
        record.resize(returned);
        return ok;
    }

    // Sends command word `word`; the reply bytes, or nullopt when the call failed.
    std::optional<std::array<std::uint8_t, 4>> command(DeviceHandle h, std::uint32_t word) {
        // The encoded request is the input, and the 4-byte reply array is the output.
        const auto request = devlink::VendorRequest::forCommand(word).encode();
        std::array<std::uint8_t, 4> reply{};
        std::uint32_t returned = 0;
        if (!driver->control(h, devlink::kIoctlVendorRequest, request, reply, returned))
            return std::nullopt;
        EXPECT_EQ(returned, 4u);
        return reply;
    }

    bool read(DeviceHandle h, std::vector<std::uint8_t>& frame) {
        const auto pipe = devlink::encodePipeNumber(devlink::kPicturePipe);
        std::uint32_t returned = 0;
        // A successful read must fill the whole frame.
        const bool ok = driver->control(h, devlink::kIoctlBulkRead, pipe, frame, returned);
        if (ok) {
            EXPECT_EQ(returned, frame.size());
        }
        return ok;
    }

    bool abort(DeviceHandle h) {
        const auto pipe = devlink::encodePipeNumber(devlink::kPicturePipe);
        std::uint32_t returned = 0;
        // An abort passes only the pipe number and takes no output.
        return driver->control(h, devlink::kIoctlAbortPipe, pipe, {}, returned);
    }

    // A picture read on its own thread, pending once the camera holds its URBs.
    // libusb hands the camera a transfer in URBs of up to 16 KiB; a read that fits in
    // one makes the camera's count of pending URBs a count of pending reads.
    std::shared_future<bool> pendingRead(FakeCamera& camera, DeviceHandle h,
                                         std::size_t bytes = kFrameBytes, int alreadyPending = 0) {
        // A copy is kept in reads_, so the last reference, whose destruction waits for the thread,
        // goes only after the driver.
        std::shared_future<bool> result = std::async(std::launch::async, [this, h, bytes] {
            std::vector<std::uint8_t> frame(bytes);
            return read(h, frame);
        });
        reads_.push_back(result);
        // alreadyPending lets a second read wait until the count rises past the first read's URB.
        EXPECT_TRUE(eventually([&] { return camera.pendingBulk() > alreadyPending; }));
        return result;
    }

    // A fresh, empty bus for the next case of a table; the driver goes first.
    usbtest::FakeUsbBus& newBus() {
        // The old driver goes first, then emplace destroys the old bus and builds a new one in its
        // place.
        driver.reset();
        return bus_.emplace();
    }

    std::optional<usbtest::FakeUsbBus> bus_{std::in_place};  // outlives the driver
    usbtest::FakeUsbBus& bus = *bus_;
    // Joined after the driver is gone, whose destruction ends any read a failed
    // test left pending.
    std::vector<std::shared_future<bool>> reads_;
    // Declared last, so it is destroyed first: before reads_ is joined and before the bus.
    std::unique_ptr<UsbCameraDriver> driver;
};

TEST_F(UsbDriver, InstancesCountMatchingDevicesInBusThenAddressOrder) {
    // Cameras are added out of order and mixed with non-matching ids, so the numbering must come
    // from sorting and filtering.
    FakeCamera& b2a3 = bus.add({.bus = 2, .address = 3});
    FakeCamera& b1a7 = bus.add({.bus = 1, .address = 7});
    bus.add({.product = 0x5679, .bus = 1, .address = 2});  // other product
    FakeCamera& b1a4 = bus.add({.bus = 1, .address = 4});
    bus.add({.vendor = 0x4321, .bus = 1, .address = 3});  // other vendor
    start();

    // Bus 1 before bus 2, then by address: 1-4, 1-7, 2-3; the other-product 1-2 and the
    // other-vendor 1-3 are skipped.
    const std::vector<FakeCamera*> expected = {&b1a4, &b1a7, &b2a3};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const DeviceHandle h = openInstance(n);
        ASSERT_NE(h, kInvalidHandle);
        // The low half of the word becomes the setup index, so index n marks which camera instance
        // n reached.
        ASSERT_TRUE(command(h, 0x00420000u + static_cast<std::uint32_t>(n)));
        for (FakeCamera* camera : expected) {
            const auto log = camera->controlLog();
            // reached is true only for the camera whose latest request carried index n.
            const bool reached = !log.empty() && log.back().index == n;
            EXPECT_EQ(reached, camera == expected[static_cast<std::size_t>(n)]);
        }
        driver->close(h);
    }
    // There are only three matching cameras, so instance 3 does not exist.
    EXPECT_EQ(openInstance(3), kInvalidHandle);

    // Refused variants of a link path: a missing prefix; an empty, zero-padded, signed or negative
    // number; an instance with no camera; another model; a trailing space; and lowercase.
    for (const char* path :
         {"VZ-30-0", "\\\\.\\VZ-30-", "\\\\.\\VZ-30-01", "\\\\.\\VZ-30-+1", "\\\\.\\VZ-30-32",
          "\\\\.\\VZ-30--0", "\\\\.\\VZ-31-0", "\\\\.\\VZ-30-0 ", "\\\\.\\vz-30-0"})
        EXPECT_EQ(driver->open(path), kInvalidHandle) << path;
}

TEST_F(UsbDriver, HandlesOnOneDeviceShareOneClaimUntilTheLastCloses) {
    FakeCamera& camera = bus.add({});
    FakeCamera& other = bus.add({.address = 9});
    start();

    // Many threads opening at once still open and claim the device once.
    std::vector<std::future<DeviceHandle>> opening;
    // Six concurrent opens of instance 0 must yield distinct handles yet only one device open and
    // one claim.
    for (int i = 0; i < 6; ++i)
        opening.push_back(std::async(std::launch::async, [this] { return openInstance(0); }));
    std::vector<DeviceHandle> handles;
    for (auto& f : opening) handles.push_back(f.get());
    for (DeviceHandle h : handles) ASSERT_NE(h, kInvalidHandle);
    std::sort(handles.begin(), handles.end());
    // After sorting, no two adjacent handles may be equal.
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_EQ(camera.opens(), 1);
    EXPECT_EQ(camera.claimCalls(), 1);

    const DeviceHandle second = openInstance(1);
    ASSERT_NE(second, kInvalidHandle);
    EXPECT_EQ(other.claimCalls(), 1);

    // Closing all but the last handle releases nothing.
    for (std::size_t i = 0; i + 1 < handles.size(); ++i) driver->close(handles[i]);
    EXPECT_EQ(camera.releaseCalls(), 0);
    EXPECT_TRUE(command(handles.back(), 0x110005));    // the last handle still works
    EXPECT_FALSE(command(handles.front(), 0x110005));  // a closed one does not
    driver->close(handles.back());
    EXPECT_EQ(camera.releaseCalls(), 1);
    EXPECT_EQ(other.releaseCalls(), 0);
    // Closing a handle that is already closed, or kInvalidHandle, must not release again; the
    // count is checked below.
    driver->close(handles.back());  // closing twice is harmless
    driver->close(kInvalidHandle);

    // Reopening after the last close opens and claims the device a second time.
    const DeviceHandle again = openInstance(0);
    ASSERT_NE(again, kInvalidHandle);
    EXPECT_EQ(camera.opens(), 2);
    EXPECT_EQ(camera.claimCalls(), 2);
    driver->close(again);
    driver->close(second);
    EXPECT_EQ(camera.releaseCalls(), 2);
    EXPECT_EQ(other.releaseCalls(), 1);
}

TEST_F(UsbDriver, PipeInfoDescribesInterfaceZeroInDescriptorOrder) {
    using Type = devlink::PipeInfo::PipeType;
    struct Case {
        CameraSetup setup;
        std::uint16_t firstPacket;
        std::uint8_t firstAddress;
        Type firstType;
        std::uint8_t firstInterval;
        std::uint16_t picturePacket;
    };
    // Expected first endpoint for each speed and type; the picture pipe is 0x82 bulk in every
    // case.
    const Case cases[] = {
        {{.highSpeed = true}, 512, 0x01, Type::Bulk, 0, 512},
        {{.highSpeed = false}, 64, 0x01, Type::Bulk, 0, 64},
        // 0x0808: bits 11-12 (one extra transaction) are not part of the size.
        {{.highSpeed = true, .interruptFirst = true}, 8, 0x81, Type::Interrupt, 4, 512},
        {{.highSpeed = false, .interruptFirst = true}, 8, 0x81, Type::Interrupt, 10, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "high speed " << c.setup.highSpeed
                                        << ", interrupt first " << c.setup.interruptFirst);
        newBus().add(c.setup);
        start();
        const DeviceHandle h = openInstance(0);
        ASSERT_NE(h, kInvalidHandle);

        std::vector<std::uint8_t> record(devlink::kPipeInfoBufferSize);
        ASSERT_TRUE(pipeInfo(h, record));
        // 56 bytes: a 16-byte header and two 20-byte pipe entries.
        ASSERT_EQ(record.size(), 56u);
        EXPECT_EQ(record[0] | (record[1] << 8), 56);  // record length
        EXPECT_EQ(record[2], 0);                      // interface 0
        EXPECT_EQ(record[3], 0);                      // alternate setting 0
        EXPECT_EQ(record[4], 0xFF);                   // vendor class
        EXPECT_EQ(record[12], 2);                     // pipe count
        // Entry n begins at 16 + 20n, so entry 1 starts at 36, which is why the picture packet
        // size is read from offset 36.
        auto entry = [&](int n) { return record.data() + 16 + 20 * n; };
        auto u32 = [](const std::uint8_t* p) {
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
        };
        EXPECT_EQ(entry(0)[0] | (entry(0)[1] << 8), c.firstPacket);
        EXPECT_EQ(entry(0)[2], c.firstAddress);
        EXPECT_EQ(entry(0)[3], c.firstInterval);
        EXPECT_EQ(u32(entry(0) + 4), static_cast<std::uint32_t>(c.firstType));
        EXPECT_EQ(entry(1)[2], FakeCamera::kPictureEndpoint);
        EXPECT_EQ(u32(entry(1) + 4), static_cast<std::uint32_t>(Type::Bulk));
        EXPECT_EQ(u32(entry(1) + 12), 0x10000u);  // maximum transfer size
        // The USB mode is decided by the packet size at record offset 36.
        EXPECT_EQ(record[36] | (record[37] << 8), c.picturePacket);
        EXPECT_EQ(devlink::PipeInfo::maximumPacketSize(record, 1), c.picturePacket);

        // A buffer one byte short of the record is refused.
        std::vector<std::uint8_t> small(55);
        EXPECT_FALSE(pipeInfo(h, small));
        driver->close(h);
    }
}

TEST_F(UsbDriver, VendorRequestPutsTheCommandOnTheWireAndReturnsTheReply) {
    FakeCamera& camera = bus.add({});
    start();
    const DeviceHandle h = openInstance(0);
    ASSERT_NE(h, kInvalidHandle);
    // The words cover zero, all ones and high bits set in both halves.
    for (std::uint32_t word : {0x00110005u, 0x00000000u, 0xFFFFFFFFu, 0x8001FE7Fu}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        const auto reply = command(h, word);
        ASSERT_TRUE(reply);
        // Example: 0x8001FE7F splits into value 0x8001 and index 0xFE7F.
        const std::uint16_t value = word >> 16, index = word & 0xFFFF;
        // The reply bytes must decode to the fake camera's reply for the same value and index.
        EXPECT_EQ(devlink::replyWordFromBytes(*reply), FakeCamera::replyWord(value, index));
        const auto setup = camera.controlLog().back();
        EXPECT_EQ(setup.requestType, 0xC0);  // IN, vendor, device
        EXPECT_EQ(setup.request, 0xB0);
        EXPECT_EQ(setup.value, value);
        EXPECT_EQ(setup.index, index);
        EXPECT_EQ(setup.length, 4);
    }
}

TEST_F(UsbDriver, MalformedRequestsFailWithoutReachingTheCamera) {
    FakeCamera& camera = bus.add({});
    start();
    const DeviceHandle h = openInstance(0);
    ASSERT_NE(h, kInvalidHandle);

    const auto good = devlink::VendorRequest::forCommand(0x110005).encode();
    // Copies the valid request with one byte replaced.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    const auto pipe0 = devlink::encodePipeNumber(0);
    const auto pipe2 = devlink::encodePipeNumber(2);
    const auto pipe1 = devlink::encodePipeNumber(1);
    struct Case {
        const char* what;
        std::uint32_t code;
        std::vector<std::uint8_t> input;
        // Reply buffer size, 4 unless a case sets another.
        std::size_t outputSize = 4;
    };
    // Each case breaks one property of an otherwise valid call: the request length or a request
    // field, the reply size, the pipe number or its encoding, an empty read buffer, or the control
    // code.
    const Case cases[] = {
        {"request of 9 bytes", devlink::kIoctlVendorRequest, {good.begin(), good.end() - 1}},
        {"request of 11 bytes", devlink::kIoctlVendorRequest,
         [&] {
             std::vector<std::uint8_t> v(good.begin(), good.end());
             v.push_back(0);
             return v;
         }()},
        {"direction out", devlink::kIoctlVendorRequest, changed(0, 0)},
        {"class request", devlink::kIoctlVendorRequest, changed(1, 1)},
        {"interface recipient", devlink::kIoctlVendorRequest, changed(2, 1)},
        {"request 0xB1", devlink::kIoctlVendorRequest, changed(4, 0xB1)},
        {"reply buffer of 3", devlink::kIoctlVendorRequest, {good.begin(), good.end()}, 3},
        {"read on pipe 0", devlink::kIoctlBulkRead, {pipe0.begin(), pipe0.end()}, 512},
        {"read on pipe 2", devlink::kIoctlBulkRead, {pipe2.begin(), pipe2.end()}, 512},
        {"read with 3-byte pipe", devlink::kIoctlBulkRead, {pipe1.begin(), pipe1.end() - 1}, 512},
        {"read into nothing", devlink::kIoctlBulkRead, {pipe1.begin(), pipe1.end()}, 0},
        {"abort of pipe 0", devlink::kIoctlAbortPipe, {pipe0.begin(), pipe0.end()}},
        {"unknown code", 0x222004, {good.begin(), good.end()}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> output(c.outputSize);
        // Starting at 99 shows that a failing call resets returned to 0.
        std::uint32_t returned = 99;
        EXPECT_FALSE(driver->control(h, c.code, c.input, output, returned)) << c.what;
        EXPECT_EQ(returned, 0u) << c.what;
    }
    // None of these requests may reach the wire: no setup is logged and no read URB is pending.
    EXPECT_TRUE(camera.controlLog().empty());
    EXPECT_EQ(camera.pendingBulk(), 0);
    std::vector<std::uint8_t> record(1024);
    std::uint32_t returned = 0;
    // h + 1000 serves as a handle never returned by open, so the call fails even with a valid
    // code.
    EXPECT_FALSE(driver->control(h + 1000, devlink::kIoctlPipeInfo, {}, record, returned))
        << "unknown handle";
}

TEST_F(UsbDriver, BulkReadFillsTheWholeBufferFromConsecutiveTransfers) {
    FakeCamera& camera = bus.add({});
    start();
    const DeviceHandle h = openInstance(0);
    ASSERT_NE(h, kInvalidHandle);

    std::uint64_t position = 0;  // where in the camera's stream the next frame starts
    // A camera that ends a transfer early (a short packet) must not leave a hole.
    for (std::size_t burst : {SIZE_MAX, std::size_t{40'000}, std::size_t{10'000}}) {
        SCOPED_TRACE(burst);
        camera.setBulkBurst(burst);
        // Prefilled with 0xEE so an unwritten stretch shows up as mismatches.
        std::vector<std::uint8_t> frame(kFrameBytes, 0xEE);
        ASSERT_TRUE(read(h, frame));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < frame.size(); ++i)
            if (frame[i] != FakeCamera::streamByte(position + i)) ++wrong;
        EXPECT_EQ(wrong, 0u);
        // The stream is continuous across reads, so the next frame starts where this one ended.
        position += frame.size();
    }
}

TEST_F(UsbDriver, AbortFromAnotherThreadEndsEveryPendingReadPromptly) {
    FakeCamera& camera = bus.add({});
    start();
    // Two readers and a controller share the one device through separate handles.
    const DeviceHandle reader1 = openInstance(0), reader2 = openInstance(0);
    const DeviceHandle controller = openInstance(0);
    ASSERT_NE(controller, kInvalidHandle);

    // While stalled, the camera parks every picture URB, so both reads stay pending.
    camera.setStalled(true);
    // 16,384 bytes fit in one URB, so each read adds exactly one to pendingBulk.
    auto first = pendingRead(camera, reader1, 16'384);
    // With alreadyPending at 1, this waits until the second read's URB joins the first.
    auto second = pendingRead(camera, reader2, 16'384, 1);
    // Vendor requests still run while the reads wait.
    EXPECT_TRUE(command(controller, 0x110005));

    const auto aborted = std::chrono::steady_clock::now();
    // The abort arrives on the controller's handle yet must end the reads issued on the other two.
    EXPECT_TRUE(abort(controller));
    ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(2s), std::future_status::ready);
    // Both reads must end within one second of the abort.
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, 1s);
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    // Every parked URB must have been discarded.
    EXPECT_EQ(camera.pendingBulk(), 0);

    // The abort is over: the next read gets a whole frame.
    camera.setStalled(false);
    std::vector<std::uint8_t> frame(kFrameBytes);
    // A read after the abort gets a full frame, so the abort does not linger on the pipe.
    EXPECT_TRUE(read(reader1, frame));
}

TEST_F(UsbDriver, ClosingAHandleEndsItsOwnPendingRead) {
    FakeCamera& camera = bus.add({});
    start();
    const DeviceHandle reader = openInstance(0), other = openInstance(0);
    camera.setStalled(true);
    auto pending = pendingRead(camera, reader);
    // Closing the reading handle must end its read even though the camera never sends.
    driver->close(reader);
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(pending.get());
    // The device stays usable through the other handle and is not released.
    EXPECT_TRUE(command(other, 0x110005));
    EXPECT_EQ(camera.releaseCalls(), 0);
}

TEST_F(UsbDriver, VendorRequestsFromManyThreadsWhileAReadWaits) {
    FakeCamera& camera = bus.add({});
    start();
    const DeviceHandle reader = openInstance(0);
    camera.setStalled(true);
    auto pending = pendingRead(camera, reader);

    std::vector<std::future<int>> workers;
    for (std::uint32_t t = 0; t < 4; ++t) {
        // Four threads each open their own handle and send 40 commands with distinct value and
        // index.
        workers.push_back(std::async(std::launch::async, [this, t] {
            const DeviceHandle h = openInstance(0);
            int right = 0;
            for (std::uint32_t i = 0; i < 40; ++i) {
                // Thread t, step i gives value t and index i; e.g. t 2, i 7 gives 0x00020007.
                const std::uint32_t word = (t << 16) | i;
                const auto reply = command(h, word);
                if (reply && devlink::replyWordFromBytes(*reply) == FakeCamera::replyWord(t, i))
                    ++right;
            }
            driver->close(h);
            return right;
        }));
    }
    for (auto& w : workers) EXPECT_EQ(w.get(), 40);
    // The read must still be pending after all 160 commands.
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
    // An abort on the reader's own handle ends the read.
    EXPECT_TRUE(abort(reader));
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(pending.get());
}

TEST_F(UsbDriver, UnpluggedDeviceFailsPendingAndLaterCalls) {
    FakeCamera& camera = bus.add({});
    start();
    const DeviceHandle h = openInstance(0);
    camera.setStalled(true);
    auto pending = pendingRead(camera, h);

    // Unplug ends the parked URB with -ESHUTDOWN on the next reap and makes later ioctls fail with
    // ENODEV.
    bus.unplug(camera);
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(pending.get());

    // Every kind of call on the old handle must now fail.
    std::vector<std::uint8_t> frame(512), record(1024);
    EXPECT_FALSE(command(h, 0x110005));
    EXPECT_FALSE(read(h, frame));
    EXPECT_FALSE(pipeInfo(h, record));
    EXPECT_FALSE(abort(h));
    // An open may still succeed until the driver sees the removal, so it is retried until it
    // fails.
    EXPECT_TRUE(eventually([&] { return openInstance(0) == kInvalidHandle; }));
    // Closing the dead handle afterwards must still be allowed.
    driver->close(h);
}

TEST_F(UsbDriver, DestructionEndsPendingReads) {
    // Runs once with the camera answering discards and once with the camera refusing them.
    for (bool deaf : {false, true}) {
        SCOPED_TRACE(deaf ? "camera ignores the cancel" : "camera honours the cancel");
        FakeCamera& camera = newBus().add({});
        drivers::UsbDriverOptions options;
        // Set well below the 2-second bound checked after destruction.
        options.cancelGrace = 300ms;
        start(options);
        const DeviceHandle h = openInstance(0);
        camera.setStalled(true);
        camera.setDeafToDiscard(deaf);
        auto pending = pendingRead(camera, h);

        const auto begun = std::chrono::steady_clock::now();
        driver.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
        // By the time destruction returns, the read must already have ended.
        ASSERT_EQ(pending.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(pending.get());
    }
}

TEST(UsbId, ParsesTheFormLsusbPrints) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> id;
    };
    // Only four hex digits, a colon and four hex digits, in either case, are accepted; spaces, a
    // 0x prefix, other separators, wrong lengths or extra fields yield nullopt.
    const Case cases[] = {
        {"1234:5678", {{0x1234, 0x5678}}},
        {"abcd:EF01", {{0xABCD, 0xEF01}}},
        {"0000:ffff", {{0x0000, 0xFFFF}}},
        {"", std::nullopt},
        {"1234", std::nullopt},
        {"1234:567", std::nullopt},
        {"12345:678", std::nullopt},
        {"1234-5678", std::nullopt},
        {"123g:5678", std::nullopt},
        {" 1234:5678", std::nullopt},
        {"1234:5678 ", std::nullopt},
        {"0x12:0x56", std::nullopt},
        {"1234:5678:9", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto id = drivers::parseUsbId(c.text);
        ASSERT_EQ(id.has_value(), c.id.has_value()) << '"' << c.text << '"';
        if (id) {
            EXPECT_EQ(id->vendor, c.id->first) << c.text;
            EXPECT_EQ(id->product, c.id->second) << c.text;
        }
    }
}

// A build and a user that gave no camera id: the camera on the bus is not taken for
// one, and the programs see no camera at all.
TEST_F(UsbDriver, WithoutAnIdNoDeviceIsACamera) {
    bus.add({});
    std::string error;
    // Default options leave the id unset, unlike start(), which always fills it in.
    driver = UsbCameraDriver::create({}, error);
    ASSERT_TRUE(driver) << error;
    // The camera on the bus still has the default id, yet instance 0 does not open.
    EXPECT_EQ(openInstance(0), kInvalidHandle);
}

}  // namespace

int main(int argc, char** argv) {
    // Without umockdev's preload library libusb would see the machine's real devices.
    const char* preload = std::getenv("LD_PRELOAD");
    // The check only looks for the library name inside LD_PRELOAD; failing it exits with status 1
    // before any test runs.
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::fprintf(stderr, "usb_driver_tests: run under umockdev-wrapper\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
