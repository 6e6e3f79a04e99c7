/*
 * Checks LoopbackOutput against emulated v4l2loopback devices: each table case sets up one fake
 * device, opens the output at a size and rate, and compares the ioctls the fake logged, the text
 * of any open failure and the frame layout it settled on. Cases that open go on to deliver one
 * frame, switch on a fault in the fake, deliver again and check the result and the failure text.
 * Two further tests cover a device node that does not exist and the listing of loopback devices,
 * which must skip an ordinary camera and sort by number.
 */
#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_loopback_device.h"
#include "webcam/loopback/loopback_devices.h"
#include "webcam/loopback/loopback_output.h"

namespace {

using looptest::DeviceSetup;
using looptest::FakeLoopbackDevice;
using looptest::FakeVideoBus;
using looptest::Generation;
using Delivery = webcam::VideoOutput::Delivery;
using Strings = std::vector<std::string>;

// What goes wrong after the first frame went out.
enum class MidStream { Nothing, Busy, IoError, ShortWrite, Removed };

// Fields are filled by position in the table, so their order matters; cases where open fails leave
// stride and bytes at 0, and the test returns before reading them.
struct Case {
    const char* name;
    DeviceSetup setup;
    webcam::OutputSize size;
    const char* openFailure;  // part of open()'s text; nullptr: open() succeeds
    Strings ioctls;           // what open() sent, in order
    std::size_t stride = 0;   // the layout's row stride and frame bytes
    std::size_t bytes = 0;
    MidStream fault = MidStream::Nothing;
    Delivery afterFault = Delivery::Delivered;
    const char* deliverFailure = nullptr;  // part of failure() after the fault
};

// gtest calls this to print a parameter in failure output, so a failing case shows its name rather
// than a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Starts from DeviceSetup's defaults, so every case is /dev/video10 with the loopback driver name
// unless the tweak changes it; the failure texts below depend on that node name.
DeviceSetup device(Generation generation, void (*tweak)(DeviceSetup&) = nullptr) {
    DeviceSetup setup;
    setup.generation = generation;
    if (tweak) tweak(setup);
    return setup;
}

// An open that needs no reset; RateRefused also expects this list and opens without error, so a
// refused S_PARM does not fail open().
const Strings kPlainOpen = {"QUERYCAP", "G_FMT", "S_FMT", "S_PARM"};
// YUYV takes 2 bytes per pixel, so a 1024 pixel row is 2048 bytes and a frame is 1572864 bytes.
constexpr webcam::OutputSize k1024{1024, 768};
constexpr std::size_t k1024Bytes = 1024 * 768 * 2;

// In RowsPadded the module adds 64 bytes to each 1280 byte row, so the stride is 1344 and the
// frame 1344 x 480 = 645120 bytes; in FrameRoundedToPages 960000 bytes become 235 pages of 4096,
// which is 962560.
const Case kCases[] = {
    {"Generation14", device(Generation::V0_14), k1024, nullptr, kPlainOpen, 2048, k1024Bytes},
    {"Generation12AnnouncingOutput", device(Generation::V0_12), k1024, nullptr, kPlainOpen, 2048,
     k1024Bytes},
    // The reset needs the format first; with it before S_FMT the module would refuse.
    {"Generation12Stuck",
     device(Generation::V0_12, [](DeviceSetup& s) { s.stuck = true; }),
     k1024,
     nullptr,
     {"QUERYCAP", "G_FMT", "S_FMT", "STREAMON", "STREAMOFF", "S_PARM"},
     2048,
     k1024Bytes},
    // 800 x 600 x 2 is not a whole number of pages: 0.12 rounds the frame up.
    {"FrameRoundedToPages",
     device(Generation::V0_12, [](DeviceSetup& s) { s.pageAlignedImage = true; }),
     {800, 600},
     nullptr,
     kPlainOpen,
     1600,
     962560},
    {"RowsPadded",
     device(Generation::V0_14, [](DeviceSetup& s) { s.rowPadding = 64; }),
     {640, 480},
     nullptr,
     kPlainOpen,
     1344,
     1344 * 480},
    {"RateRefused", device(Generation::V0_14, [](DeviceSetup& s) { s.refuseRate = true; }), k1024,
     nullptr, kPlainOpen, 2048, k1024Bytes},
    {"NotLoopback",
     device(Generation::V0_14, [](DeviceSetup& s) { s.driver = "uvcvideo"; }),
     k1024,
     "is not a v4l2loopback device (its driver is \"uvcvideo\")",
     {"QUERYCAP"}},
    {"OtherWriter",
     device(Generation::V0_14, [](DeviceSetup& s) { s.otherWriter = true; }),
     k1024,
     "refused the picture format: Device or resource busy",
     {"QUERYCAP", "G_FMT", "S_FMT"}},
    // A reader still holds the last writer's stream, in another size or format.
    {"SizeKept",
     device(Generation::V0_12,
            [](DeviceSetup& s) {
                s.kept = {V4L2_PIX_FMT_YUYV, 640, 480};
            }),
     k1024,
     "does not take YUYV 1024 x 768 frames; it is set to YUYV 640 x 480",
     {"QUERYCAP", "G_FMT", "S_FMT"}},
    {"PixelFormatKept",
     device(Generation::V0_12,
            [](DeviceSetup& s) {
                s.kept = {V4L2_PIX_FMT_RGB24, 1024, 768};
            }),
     k1024,
     "it is set to RGB3 1024 x 768",
     {"QUERYCAP", "G_FMT", "S_FMT"}},
    {"WriteBusy", device(Generation::V0_14), k1024, nullptr, kPlainOpen, 2048, k1024Bytes,
     MidStream::Busy, Delivery::Skipped},
    {"WriteFails", device(Generation::V0_14), k1024, nullptr, kPlainOpen, 2048, k1024Bytes,
     MidStream::IoError, Delivery::Failed,
     "Writing to the webcam device /dev/video10 failed: Input/output error"},
    {"ShortWrite", device(Generation::V0_12), k1024, nullptr, kPlainOpen, 2048, k1024Bytes,
     MidStream::ShortWrite, Delivery::Failed, "/dev/video10 took 786432 of the 1572864 bytes"},
    {"ModuleRemoved", device(Generation::V0_12), k1024, nullptr, kPlainOpen, 2048, k1024Bytes,
     MidStream::Removed, Delivery::Failed,
     "Writing to the webcam device /dev/video10 failed: No such device"},
};

class LoopbackOutputCase : public testing::TestWithParam<Case> {};

TEST_P(LoopbackOutputCase, OpensAndDelivers) {
    const Case& c = GetParam();
    FakeVideoBus bus;
    FakeLoopbackDevice& fake = bus.addLoopback(c.setup);
    webcam::LoopbackOutput output(fake.devNode());

    const std::optional<std::string> opened = output.open(c.size, 30);
    EXPECT_EQ(fake.log(), c.ioctls);
    if (c.openFailure) {
        ASSERT_TRUE(opened.has_value());
        EXPECT_NE(opened->find(c.openFailure), std::string::npos) << *opened;
        EXPECT_NE(opened->find("/dev/video10"), std::string::npos) << *opened;
        EXPECT_EQ(output.failure(), *opened);
        EXPECT_FALSE(output.layout());
        return;
    }
    // The streamed message is only evaluated when the assertion fails, which is exactly when
    // opened holds a text.
    ASSERT_FALSE(opened) << *opened;
    const auto layout = output.layout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->format, webcam::PixelFormat::Yuyv);
    EXPECT_EQ(layout->width, c.size.width);
    EXPECT_EQ(layout->height, c.size.height);
    EXPECT_EQ(layout->stride[0], c.stride);
    EXPECT_EQ(layout->bytes, c.bytes);

    // Each frame is one write of the whole layout, padding included.
    const std::vector<std::uint8_t> frame(layout->bytes, 0x80);
    EXPECT_EQ(output.deliver(frame), Delivery::Delivered);
    switch (c.fault) {
        case MidStream::Nothing:
            break;
        case MidStream::Busy:
            fake.setWriteFault(FakeLoopbackDevice::WriteFault::Busy);
            break;
        case MidStream::IoError:
            fake.setWriteFault(FakeLoopbackDevice::WriteFault::IoError);
            break;
        case MidStream::ShortWrite:
            fake.setWriteFault(FakeLoopbackDevice::WriteFault::Short);
            break;
        case MidStream::Removed:
            bus.remove(fake);
            break;
    }
    // A busy device only skips the frame; I/O errors, short writes and a removed module fail it.
    EXPECT_EQ(output.deliver(frame), c.afterFault);
    if (c.deliverFailure) {
        EXPECT_NE(output.failure().find(c.deliverFailure), std::string::npos) << output.failure();
    }
    // The fake logs the second write even when it answers with a fault, so every open case ends
    // with exactly two writes of the layout's full size.
    const std::string write = "write " + std::to_string(c.bytes);
    Strings expected = c.ioctls;
    expected.insert(expected.end(), {write, write});
    EXPECT_EQ(fake.log(), expected);

    output.close();
    // close() drops the layout, just as a failed open leaves none.
    EXPECT_FALSE(output.layout());
}

// The case name becomes the test name, so it has to stay unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Devices, LoopbackOutputCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(LoopbackOutput, MissingNodeNamesTheDeviceAndTheReason) {
    FakeVideoBus bus;  // redirects /dev: nothing is there
    webcam::LoopbackOutput output("/dev/video42");
    const auto opened = output.open(webcam::kDefaultOutputSize, 30);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened,
              "The webcam device /dev/video42 cannot be opened: No such file or directory");
    // After a failed open, deliver() fails at once instead of writing anywhere.
    EXPECT_EQ(output.deliver(std::vector<std::uint8_t>(16)), Delivery::Failed);
}

// The loopback at 10 is added before the one at 2, so the expected order shows that the result is
// sorted by number, not by the order devices appeared; the camera at 0 has no module attributes
// and is left out.
TEST(LoopbackDevices, ListsOnlyLoopbackDevicesByNumber) {
    FakeVideoBus bus;
    DeviceSetup spare;
    spare.number = 10;
    spare.label = "Spare";
    bus.addLoopback(spare);
    bus.addCamera(0, "USB2.0 HD UVC WebCam");
    DeviceSetup main;
    main.number = 2;
    main.label = "Document camera";
    bus.addLoopback(main);

    const std::vector<webcam::LoopbackDevice> expected = {{2, "/dev/video2", "Document camera"},
                                                          {10, "/dev/video10", "Spare"}};
    EXPECT_EQ(webcam::findLoopbackDevices(), expected);
    // A sysfs root that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(webcam::findLoopbackDevices("/sys/no-such-root").empty());
}

}  // namespace
