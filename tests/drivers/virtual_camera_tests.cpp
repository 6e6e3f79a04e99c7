/*
 * Drives a simulated camera, VirtualCamera, through the same open and control calls a host makes:
 * opening a link path, then vendor requests, bulk reads, pipe info and pipe aborts on a handle.
 * Rig pairs one camera with one handle on instance 0 and wraps those calls. The pixel helpers
 * decode the frame's Cr, Y0, Cb, Y1 groups so tests can probe colours and averages. The scene
 * helpers write picture or raw files to the temporary directory for the camera to show. Blocking
 * tests run reads with std::async and guard each with a 10 s limit that unplugs the camera, so a
 * hang becomes a failure.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devlink/control_codes.h"
#include "drivers/virtual/virtual_camera.h"

namespace {

using namespace std::chrono_literals;
using devlink::DeviceHandle;
using devlink::kInvalidHandle;
using drivers::UsbSpeed;
using drivers::VirtualCamera;
using drivers::VirtualCameraConfig;
using drivers::VirtualCameraState;
using Clock = std::chrono::steady_clock;

// Builds the full link name for one instance, e.g. linkPath(5) is the prefix followed by VZ-30-5;
// only an exact match with a configured instance opens.
std::string linkPath(int n) {
    return std::string(devlink::kLinkPathPrefix) + "VZ-30-" + std::to_string(n);
}

// A camera that answers at once: not busy, bulk data as fast as it can be copied.
VirtualCameraConfig quickConfig() {
    // Zero busy polls make the first status query already answer not busy, and a zero rate removes
    // the modelled transfer time, so tests not about timing never wait.
    VirtualCameraConfig config;
    config.busyPolls = 0;
    config.bytesPerSecond = 0;
    return config;
}

std::size_t frameBytes(int width, int height) {
    // Two bytes per pixel because one four-byte group Cr, Y0, Cb, Y1 carries two pixels; 1024 by
    // 768 gives 1,572,864 bytes.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
}

// A camera with one handle open on VZ-30-0, and the calls a host makes on it.
class Rig {
public:
    // Uses the quick config by default; the other constructor takes a camera already built, such
    // as one made from the environment.
    explicit Rig(VirtualCameraConfig config = quickConfig())
        : Rig(std::make_unique<VirtualCamera>(std::move(config))) {}
    // cam is declared before handle, so it is already set when handle's initializer opens instance
    // 0 through it.
    explicit Rig(std::unique_ptr<VirtualCamera> camera)
        : cam(std::move(camera)), handle(cam->open(linkPath(0))) {}

    // Returns true only when control succeeds and exactly four reply bytes came back; the reply
    // word is decoded whenever control succeeds, even on a short count.
    bool send(std::uint32_t word, std::uint32_t* reply = nullptr) {
        const auto input = devlink::VendorRequest::forCommand(word).encode();
        std::array<std::uint8_t, 4> out{};
        std::uint32_t n = 0;
        if (!cam->control(handle, devlink::kIoctlVendorRequest, input, out, n)) return false;
        if (reply) *reply = devlink::replyWordFromBytes(out);
        return n == 4;
    }

    std::optional<std::vector<std::uint8_t>> read(std::size_t size) { return readOn(handle, size); }

    // Reads from the picture pipe on any handle, giving nullopt when control fails and adding a
    // test failure when fewer bytes than asked arrive.
    std::optional<std::vector<std::uint8_t>> readOn(DeviceHandle h, std::size_t size) {
        std::vector<std::uint8_t> data(size);
        const auto pipe = devlink::encodePipeNumber(devlink::kPicturePipe);
        std::uint32_t n = 0;
        if (!cam->control(h, devlink::kIoctlBulkRead, pipe, data, n)) return std::nullopt;
        EXPECT_EQ(n, size);
        return data;
    }

    // Sizes the read from the camera's current width and height, so it follows resolution
    // commands.
    std::optional<std::vector<std::uint8_t>> readFrame() {
        const auto s = cam->state();
        return read(frameBytes(s.width, s.height));
    }

    bool abort() {
        const auto pipe = devlink::encodePipeNumber(devlink::kPicturePipe);
        std::uint32_t n = 0;
        return cam->control(handle, devlink::kIoctlAbortPipe, pipe, {}, n);
    }

    // Polls each millisecond for up to 10 s. A failed ASSERT only leaves this helper, so the
    // calling test goes on. Callers use it to be sure a read is pending before they cancel it.
    void waitForReads(int count) {
        const auto deadline = Clock::now() + 10s;
        while (cam->readsInFlight() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(cam->readsInFlight(), count);
    }

    std::unique_ptr<VirtualCamera> cam;
    DeviceHandle handle;
};

// The result of a read started with std::async. A read still pending after 10 s is a
// failure; the cable is then pulled to free it, so that a fault fails the test
// instead of hanging the suite.
bool outcome(std::future<bool>& read, VirtualCamera* cam) {
    // cam is null when the test has already destroyed the camera, and then there is nothing to
    // unplug.
    if (read.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the read is still pending";
        if (cam) cam->unplug();
    }
    return read.get();
}

// ---- pixels ------------------------------------------------------------------------

struct Pixel {
    // Plain ints, because the rounded conversion can land outside 0 to 255.
    int r, g, b;
};

Pixel pixelAt(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
    // x & ~1 moves an odd x back to the even pixel that starts its group. Example: width 1024, x
    // 5, y 1 gives (1024 + 4) * 2 = 2056, so Cr is at 2056 and Cb at 2058, and odd x takes its
    // luma from Y1 at 2059.
    const std::size_t group = (static_cast<std::size_t>(y) * width + (x & ~1)) * 2;
    const double cr = frame[group] - 128.0, cb = frame[group + 2] - 128.0;
    const double luma = frame[group + 1 + ((x & 1) ? 2 : 0)];
    // The usual YCbCr to RGB conversion with chroma centred on 128; the uniform scene's group Cr
    // 182, Y 124, Cb 86 comes back as (200, 100, 50) after rounding.
    return {static_cast<int>(std::lround(luma + 1.402 * cr)),
            static_cast<int>(std::lround(luma - 0.714 * cr - 0.344 * cb)),
            static_cast<int>(std::lround(luma + 1.772 * cb))};
}

std::array<std::uint8_t, 4> groupAt(const std::vector<std::uint8_t>& frame, int width, int x,
                                    int y) {
    // Same offset as pixelAt, but gives the raw four bytes so probes compare exactly, free of
    // rounding.
    const std::size_t g = (static_cast<std::size_t>(y) * width + (x & ~1)) * 2;
    return {frame[g], frame[g + 1], frame[g + 2], frame[g + 3]};
}

enum class Hue { Black, Red, Blue, Other };

Hue hueAt(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
    const Pixel p = pixelAt(frame, width, x, y);
    // The bands leave gaps between them, so a pixel blended at an edge or border falls into Other
    // instead of being taken for a colour.
    if (p.r < 20 && p.g < 20 && p.b < 20) return Hue::Black;
    if (p.r > 200 && p.g < 60 && p.b < 60) return Hue::Red;
    if (p.b > 200 && p.r < 60 && p.g < 60) return Hue::Blue;
    return Hue::Other;
}

struct Means {
    double luma = 0, cb = 0, cr = 0;
};

Means means(const std::vector<std::uint8_t>& frame) {
    Means m;
    // Chroma is summed once per group and luma twice, which is why luma alone is divided by 2 *
    // groups.
    const std::size_t groups = frame.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        m.cr += frame[g * 4];
        m.luma += frame[g * 4 + 1] + frame[g * 4 + 3];
        m.cb += frame[g * 4 + 2];
    }
    m.cr /= groups;
    m.cb /= groups;
    m.luma /= 2.0 * groups;
    return m;
}

// ---- scene files ---------------------------------------------------------------------

std::string tempPath(const std::string& name) {
    // The process id plus a counter shared by every call keeps names apart between test processes
    // and between files of one run.
    static std::atomic<int> counter{0};
    return ::testing::TempDir() + "vcam_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + name;
}

// A binary PPM, which the image loader reads like any other picture file.
std::string writePpm(int width, int height, const std::function<Pixel(int, int)>& colour) {
    const std::string path = tempPath("scene.ppm");
    std::ofstream out(path, std::ios::binary);
    // Binary PPM: magic, width and height, maximum sample value, then three bytes per pixel row by
    // row from the top. Channels are narrowed to char, so colours must stay within 0 to 255.
    out << "P6\n" << width << ' ' << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = colour(x, y);
            out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
        }
    return path;
}

std::string writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = tempPath(name);
    // Writes the bytes unchanged; raw frames are given the .vyuy extension, other files are read
    // as pictures.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// (200, 100, 50) everywhere; as a frame group: Cr 182, Y 124, Cb 86, Y 124.
std::string uniformScene() {
    return writePpm(64, 48, [](int, int) { return Pixel{200, 100, 50}; });
}

std::string redBlueScene() {  // left half red, right half blue
    return writePpm(64, 48, [](int x, int) {
        return x < 32 ? Pixel{255, 0, 0} : Pixel{0, 0, 255};
    });
}

VirtualCameraConfig withScene(std::string path) {
    // Built on the quick config, so scene tests stay free of busy answers and rate limits.
    VirtualCameraConfig config = quickConfig();
    config.scenePath = std::move(path);
    return config;
}

// Status bits the command table checks.
constexpr std::uint32_t kALamp = 1u << 2, kAExt = 1u << 6, kAAperture = 1u << 10, kAHz = 1u << 11,
                        kALimited = 1u << 12, kABusy = 1u << 22;
// Status A is compared under this mask, so bits outside it never affect a test.
constexpr std::uint32_t kAMask = kALamp | kAExt | kAAperture | kAHz | kALimited | kABusy;
constexpr std::uint32_t kBDivided = 1u << 10, kBAsks = 1u << 11, kBFrozen = 1u << 14,
                        kBRecalled = 1u << 15;
// Bits 10 to 15 of status B: divided at 10, asks at 11, the rotation step in 12 and 13 (see the
// rotate cases), frozen at 14 and recalled at 15.
constexpr std::uint32_t kBMask = 0xFC00;

// Pseudo-words in command tables: pause with the held function running, or press the
// recall button on the camera itself.
constexpr std::uint32_t kPause = 0xFFFFFFFF, kPressRecall = 0xFFFFFFFE;

void play(Rig& rig, const std::vector<std::uint32_t>& words) {
    // A failed ASSERT returns from play at the first refused word, so later words are skipped
    // while the calling test goes on. A pause of 150 ms gives a held function time to move.
    for (const std::uint32_t w : words) {
        if (w == kPause)
            std::this_thread::sleep_for(150ms);
        else if (w == kPressRecall)
            rig.cam->pressRecallOnCamera();
        else
            ASSERT_TRUE(rig.send(w)) << std::hex << w;
    }
}

// ================================================================ links

TEST(VirtualCameraLinks, OpensOnlyConfiguredInstancesByTheirExactName) {
    // Only instances 0 and 5 exist. A name opens only in its exact decimal form after the prefix,
    // so leading zeros, signs, a trailing space, other numbers and a bare name are all refused.
    VirtualCameraConfig config = quickConfig();
    config.instances = {0, 5};
    VirtualCamera cam(config);
    const std::string prefix = devlink::kLinkPathPrefix;
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {prefix + "VZ-30-0", true},   {prefix + "VZ-30-5", true},   {prefix + "VZ-30-1", false},
        {prefix + "VZ-30-31", false}, {prefix + "VZ-30-05", false}, {prefix + "VZ-30-+5", false},
        {prefix + "VZ-30--0", false}, {prefix + "VZ-30-0 ", false}, {prefix + "VZ-30-", false},
        {prefix + "VZ-31-0", false},  {"VZ-30-0", false},           {"", false},
    };
    for (const auto& c : cases) {
        const DeviceHandle h = cam.open(c.path);
        EXPECT_EQ(h != kInvalidHandle, c.opens) << c.path;
        if (h != kInvalidHandle) {
            EXPECT_GE(h, 0);
        }
        // Close also runs on refused handles; the final count of zero shows closing kInvalidHandle
        // changes nothing.
        cam.close(h);
    }
    EXPECT_EQ(cam.openHandles(), 0);
}

TEST(VirtualCameraLinks, HandlesAreDistinctAndCloseReleasesThem) {
    Rig rig;
    // Three opens of one link give three distinct handles; closing second and the no-op close of
    // kInvalidHandle leave two.
    const DeviceHandle second = rig.cam->open(linkPath(0));
    const DeviceHandle third = rig.cam->open(linkPath(0));
    EXPECT_NE(rig.handle, second);
    EXPECT_NE(second, third);
    EXPECT_NE(rig.handle, third);
    EXPECT_EQ(rig.cam->openHandles(), 3);

    rig.cam->close(second);
    rig.cam->close(kInvalidHandle);
    EXPECT_EQ(rig.cam->openHandles(), 2);
    EXPECT_FALSE(rig.readOn(second, 64)) << "a closed handle no longer works";
    EXPECT_TRUE(rig.readOn(third, 64));
}

TEST(VirtualCameraLinks, VanishedAndRemovedLinksStopOpening) {
    VirtualCameraConfig config = quickConfig();
    config.instances = {0, 1};
    config.vanishAfterOpens = 3;
    VirtualCamera cam(config);

    // The refused open of removed instance 1 does not use up the allowance of three. a, b and c
    // all succeed, and closing c gives nothing back, so the fourth open fails.
    cam.setRemovedInstances({1});
    EXPECT_EQ(cam.open(linkPath(1)), kInvalidHandle);
    cam.setRemovedInstances({});
    const DeviceHandle a = cam.open(linkPath(1));
    const DeviceHandle b = cam.open(linkPath(0));
    const DeviceHandle c = cam.open(linkPath(0));
    EXPECT_NE(a, kInvalidHandle);
    EXPECT_NE(b, kInvalidHandle);
    EXPECT_NE(c, kInvalidHandle);
    cam.close(c);
    EXPECT_EQ(cam.open(linkPath(0)), kInvalidHandle) << "only the first three opens succeed";

    VirtualCameraConfig none = quickConfig();
    none.instances = {};
    // An empty instance list opens nothing at all.
    EXPECT_EQ(VirtualCamera(none).open(linkPath(0)), kInvalidHandle);
}

// ================================================================ control codes

TEST(VirtualCameraPipeInfo, ReportsThePicturePipeAndItsPacketSize) {
    for (const auto& [speed, packet] :
         {std::pair{UsbSpeed::High, 512}, std::pair{UsbSpeed::Full, 64}}) {
        VirtualCameraConfig config = quickConfig();
        config.speed = speed;
        Rig rig(config);
        std::vector<std::uint8_t> out(devlink::kPipeInfoBufferSize);
        std::uint32_t n = 0;
        ASSERT_TRUE(rig.cam->control(rig.handle, devlink::kIoctlPipeInfo, {}, out, n));
        EXPECT_EQ(n, devlink::PipeInfo::kHeaderSize + 2 * devlink::PipeInfo::kEntrySize);
        const std::span<const std::uint8_t> record(out.data(), n);
        EXPECT_EQ(devlink::PipeInfo::maximumPacketSize(record, 1), packet);
        EXPECT_EQ(out[devlink::PipeInfo::kHeaderSize + devlink::PipeInfo::kEntrySize + 2], 0x82);
    }
}

TEST(VirtualCameraPipeInfo, RejectsAShortBufferAndAnyInputWithoutWritingPastIt) {
    Rig rig;
    std::vector<std::uint8_t> out(100, 0xEE);
    // n starts nonzero to show that a refused call resets it.
    std::uint32_t n = 99;
    const std::size_t record = devlink::PipeInfo::kHeaderSize + 2 * devlink::PipeInfo::kEntrySize;
    EXPECT_FALSE(rig.cam->control(rig.handle, devlink::kIoctlPipeInfo, {},
                                  std::span(out).first(record - 1), n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(
        std::all_of(out.begin() + record - 1, out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    const std::array<std::uint8_t, 4> input{};
    // Pipe info takes no input, so even four zero bytes make it fail.
    EXPECT_FALSE(rig.cam->control(rig.handle, devlink::kIoctlPipeInfo, input, out, n));
}

TEST(VirtualCameraRequests, MalformedCallsFailWithoutTouchingTheBuffers) {
    Rig rig;
    // good is the encoded status A query; the 9- and 11-byte cases show a request must be exactly
    // 10 bytes long.
    const auto good = devlink::VendorRequest::forCommand(0x610000).encode();
    auto with = [&](std::size_t index, std::uint8_t value) {
        std::vector<std::uint8_t> v(good.begin(), good.end());
        v[index] = value;
        return v;
    };
    const auto pipe1 = devlink::encodePipeNumber(1);
    const auto pipe0 = devlink::encodePipeNumber(0);
    const struct {
        const char* name;
        std::uint32_t code;
        std::vector<std::uint8_t> input;
        std::size_t outSize;
    } cases[] = {
        {"request of 9 bytes", devlink::kIoctlVendorRequest, {good.begin(), good.end() - 1}, 4},
        {"request of 11 bytes", devlink::kIoctlVendorRequest,
         [&] {
             std::vector<std::uint8_t> v(good.begin(), good.end());
             v.push_back(0);
             return v;
         }(),
         4},
        {"direction out", devlink::kIoctlVendorRequest, with(0, 0), 4},
        {"standard type", devlink::kIoctlVendorRequest, with(1, 0), 4},
        {"interface recipient", devlink::kIoctlVendorRequest, with(2, 1), 4},
        {"other request number", devlink::kIoctlVendorRequest, with(4, 0xB1), 4},
        {"reply buffer of 3 bytes", devlink::kIoctlVendorRequest, {good.begin(), good.end()}, 3},
        {"bulk read on pipe 0", devlink::kIoctlBulkRead, {pipe0.begin(), pipe0.end()}, 64},
        {"bulk read with 2-byte input",
         devlink::kIoctlBulkRead,
         {pipe1.begin(), pipe1.begin() + 2},
         64},
        {"bulk read of nothing", devlink::kIoctlBulkRead, {pipe1.begin(), pipe1.end()}, 0},
        {"abort pipe 0", devlink::kIoctlAbortPipe, {pipe0.begin(), pipe0.end()}, 0},
        {"unknown code", 0x222004, {}, 64},
    };
    for (const auto& c : cases) {
        // Sixteen spare bytes past the span, all 0xEE, and n set to 77 show that a refused call
        // neither writes anywhere in the buffer nor leaves a count.
        std::vector<std::uint8_t> out(c.outSize + 16, 0xEE);
        std::uint32_t n = 77;
        EXPECT_FALSE(
            rig.cam->control(rig.handle, c.code, c.input, std::span(out).first(c.outSize), n))
            << c.name;
        EXPECT_EQ(n, 0u) << c.name;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }))
            << c.name;
    }
    std::array<std::uint8_t, 4> reply{};
    std::uint32_t n = 0;
    // 12345 is not a handle this camera issued.
    EXPECT_FALSE(rig.cam->control(12345, devlink::kIoctlVendorRequest, good, reply, n))
        << "unknown handle";
    EXPECT_TRUE(rig.send(0x610000)) << "the camera still answers";
    // None of the refused calls, bulk reads included, counted as a delivered frame.
    EXPECT_EQ(rig.cam->state().framesDelivered, 0u);
}

// ================================================================ commands

TEST(VirtualCameraCommands, EachCommandChangesStateAndStatusBits) {
    using S = const VirtualCameraState&;
    // The unknown command case mixes an unknown word with arguments no other case uses and expects
    // none of them to change anything. The limited cases show that model refuses rotation,
    // memories and presets, still lets the lamp work, and always reports kALimited.
    const struct {
        const char* name;
        bool limited;
        std::vector<std::uint32_t> words;
        std::uint32_t a;  // status A bits under kAMask
        std::uint32_t b;  // status B bits 10-15
        std::function<bool(S)> check;
    } cases[] = {
        {"lamp on", false, {0x030005}, kALamp, 0, [](S s) { return s.lamp; }},
        {"lamp off", false, {0x030005, 0x03000A}, 0, 0, [](S s) { return !s.lamp; }},
        {"external input", false, {0x04000A}, kAExt, 0, [](S s) { return s.externalInput; }},
        {"external input cleared",
         false,
         {0x04000A, 0x040005},
         0,
         0,
         [](S s) { return !s.externalInput; }},
        {"aperture", false, {0x09000A}, kAAperture, 0, [](S s) { return s.aperture; }},
        {"hz", false, {0x0A000A}, kAHz, 0, [](S s) { return s.hz; }},
        {"hz cleared", false, {0x0A000A, 0x0A0005}, 0, 0, [](S s) { return !s.hz; }},
        {"freeze", false, {0x120005}, 0, kBFrozen, [](S s) { return s.frozen; }},
        {"unfreeze", false, {0x120005, 0x12000A}, 0, 0, [](S s) { return !s.frozen; }},
        {"rotate 1", false, {0x110008}, 0, 1u << 12, [](S s) { return s.rotationStep == 1; }},
        {"rotate 2", false, {0x11000A}, 0, 2u << 12, [](S s) { return s.rotationStep == 2; }},
        {"rotate 3", false, {0x11000D}, 0, 3u << 12, [](S s) { return s.rotationStep == 3; }},
        {"rotate back", false, {0x11000D, 0x110005}, 0, 0, [](S s) { return s.rotationStep == 0; }},
        {"recall",
         false,
         {0x130004, 0x140004},
         0,
         kBRecalled,
         [](S s) { return s.recalledMemory == 4; }},
        {"divide two", false, {0x150003}, 0, kBDivided, [](S s) { return s.divided == 2; }},
        {"divide nine",
         false,
         {0x150009, 0x160005},
         0,
         kBDivided,
         [](S s) { return s.divided == 9; }},
        {"recall ends division",
         false,
         {0x150003, 0x140002},
         0,
         kBRecalled,
         [](S s) { return s.divided == 0 && s.recalledMemory == 2; }},
        {"camera asks for a number",
         false,
         {kPressRecall},
         0,
         kBAsks,
         [](S s) { return s.asksForRecallNumber; }},
        {"recall answers it",
         false,
         {kPressRecall, 0x140001},
         0,
         kBRecalled,
         [](S s) { return !s.asksForRecallNumber; }},
        {"image free clears it all",
         false,
         {kPressRecall, 0x120005, 0x11000D, 0x150009, 0x1F0005},
         0,
         0,
         [](S s) {
             return !s.frozen && s.rotationStep == 0 && s.divided == 0 && s.recalledMemory == 0;
         }},
        {"auto white",
         false,
         {0x230005, kPause, 0x2F0005, 0x24000A, kPause, 0x2F0005, 0x010005},
         0,
         0,
         [](S s) { return s.redGain == 128 && s.blueGain == 128; }},
        {"auto focus",
         false,
         {0x25000A, kPause, 0x2F0005, 0x020005},
         0,
         0,
         [](S s) { return s.focus == 500; }},
        {"preset keeps the lamp",
         false,
         {0x030005, 0x170001, 0x03000A, 0x180001},
         kALamp,
         0,
         [](S s) { return s.lamp; }},
        {"resolution 512",
         false,
         {0x310001},
         0,
         0,
         [](S s) { return s.width == 512 && s.height == 384; }},
        {"resolution 256",
         false,
         {0x310002},
         0,
         0,
         [](S s) { return s.width == 256 && s.height == 192; }},
        {"resolution back", false, {0x310002, 0x310000}, 0, 0, [](S s) { return s.width == 1024; }},
        {"exit notice", false, {0x330005}, 0, 0, [](S s) { return s.exitNoticed; }},
        {"unknown command",
         false,
         {0x7F1234, 0x030007, 0x11000F, 0x140009},
         0,
         0,
         [](S s) {
             return !s.lamp && s.rotationStep == 0 && s.recalledMemory == 0 && !s.exitNoticed;
         }},
        {"limited: no rotation",
         true,
         {0x110008},
         kALimited,
         0,
         [](S s) { return s.rotationStep == 0; }},
        {"limited: no memories",
         true,
         {0x130001, 0x140001, 0x150009},
         kALimited,
         0,
         [](S s) { return s.recalledMemory == 0 && s.divided == 0; }},
        {"limited: no presets",
         true,
         {0x030005, 0x170001, 0x03000A, 0x180001},
         kALimited,
         0,
         [](S s) { return !s.lamp; }},
        {"limited: lamp works",
         true,
         {0x030005},
         kALimited | kALamp,
         0,
         [](S s) { return s.lamp; }},
    };
    // Each case starts on a fresh camera. It checks status A and B both as the camera holds them
    // and as the wire answers queries 0x610000 and 0x620000, whose replies add 0x61800000 and
    // 0x62800000. With zero busy polls, no case expects the busy bit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualCameraConfig config = quickConfig();
        config.limitedModel = c.limited;
        Rig rig(config);
        play(rig, c.words);
        EXPECT_EQ(rig.cam->statusA() & kAMask, c.a);
        EXPECT_EQ(rig.cam->statusB() & kBMask, c.b);
        std::uint32_t a = 0, b = 0;
        ASSERT_TRUE(rig.send(0x610000, &a));
        ASSERT_TRUE(rig.send(0x620000, &b));
        EXPECT_EQ(a, 0x61800000u | c.a) << "status A on the wire";
        EXPECT_EQ(b, 0x62800000u | c.b) << "status B on the wire";
        EXPECT_TRUE(c.check(rig.cam->state()));
    }
}

TEST(VirtualCameraCommands, QueriesAnswerWithTheirPrefixAndBusyCountsDown) {
    VirtualCameraConfig config = quickConfig();
    config.busyPolls = 2;
    Rig rig(config);
    std::uint32_t reply = 0;
    // The lamp command's own reply already shows busy yet uses none of the two busy answers, so
    // the next two status queries are busy and the third is not.
    ASSERT_TRUE(rig.send(0x030005, &reply));
    EXPECT_EQ(reply & kABusy, kABusy) << "other commands do not use up busy answers";
    for (const std::uint32_t busy : {kABusy, kABusy, 0u}) {
        ASSERT_TRUE(rig.send(0x610000, &reply));
        EXPECT_EQ(reply, 0x61800000u | kALamp | busy);
    }
    // Other queries answer with their own prefix in the top byte and a value in the low bits.
    ASSERT_TRUE(rig.send(0x650000, &reply));
    EXPECT_EQ(reply, 0x65000000u | 50u);
    ASSERT_TRUE(rig.send(0x690000, &reply));
    EXPECT_EQ(reply, 0x69000000u);
    ASSERT_TRUE(rig.send(0x7F0000, &reply));
    EXPECT_EQ(reply, 0x61800000u | kALamp) << "an unknown command answers status A";

    // setBusyForever holds the busy bit however many queries arrive, until it is switched off.
    rig.cam->setBusyForever(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.send(0x610000, &reply));
        EXPECT_EQ(reply & kABusy, kABusy);
    }
    rig.cam->setBusyForever(false);
    ASSERT_TRUE(rig.send(0x610000, &reply));
    EXPECT_EQ(reply & kABusy, 0u);
}

TEST(VirtualCameraCommands, FaultsFailRequestsAndTheLogRecordsEveryOne) {
    Rig rig;
    // failRequests(2) refuses the next two requests whatever their word; a refused lamp command
    // leaves the lamp off.
    rig.cam->failRequests(2);
    EXPECT_FALSE(rig.send(0x030005));
    EXPECT_FALSE(rig.send(0x030005));
    EXPECT_FALSE(rig.cam->state().lamp) << "a failed request changes nothing";
    EXPECT_TRUE(rig.send(0x030005));
    // failRequestsMatching refuses only that word while on, so the status query in between still
    // succeeds.
    rig.cam->failRequestsMatching(0x03000A, true);
    EXPECT_FALSE(rig.send(0x03000A));
    EXPECT_TRUE(rig.send(0x610000));
    EXPECT_FALSE(rig.send(0x03000A));
    rig.cam->failRequestsMatching(0x03000A, false);
    EXPECT_TRUE(rig.send(0x03000A));

    // Every request is logged, refused ones included, with its word, outcome, handle and a time
    // that never goes backwards.
    const auto log = rig.cam->requestLog();
    const std::vector<std::pair<std::uint32_t, bool>> expected{
        {0x030005, false}, {0x030005, false}, {0x030005, true}, {0x03000A, false},
        {0x610000, true},  {0x03000A, false}, {0x03000A, true}};
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].word, expected[i].first) << i;
        EXPECT_EQ(log[i].ok, expected[i].second) << i;
        EXPECT_EQ(log[i].handle, rig.handle);
        if (i > 0) {
            EXPECT_LE(log[i - 1].time, log[i].time);
        }
    }
    rig.cam->clearRequestLog();
    EXPECT_TRUE(rig.cam->requestLog().empty());
}

TEST(VirtualCameraCommands, OverlappingRequestsFromTwoThreadsAreSeen) {
    Rig rig;
    const DeviceHandle other = rig.cam->open(linkPath(0));
    // Sequential sends from one thread never overlap, so the peak stays at 1.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(rig.send(0x610000));
    EXPECT_EQ(rig.cam->maxRequestsInFlight(), 1) << "one caller never overlaps itself";

    std::atomic<bool> stop{false};
    // Each thread sends at most 2000 status B queries on its own handle; the stop flag ends both
    // early once two overlapped or 10 s have passed.
    auto hammer = [&](DeviceHandle h) {
        const auto input = devlink::VendorRequest::forCommand(0x620000).encode();
        std::array<std::uint8_t, 4> out{};
        std::uint32_t n = 0;
        for (int i = 0; i < 2000 && !stop; ++i)
            rig.cam->control(h, devlink::kIoctlVendorRequest, input, out, n);
    };
    std::thread a(hammer, rig.handle), b(hammer, other);
    const auto deadline = Clock::now() + 10s;
    while (rig.cam->maxRequestsInFlight() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(rig.cam->maxRequestsInFlight(), 2);
}

// ================================================================ held functions

TEST(VirtualCameraMotion, HeldFunctionsMoveUntilMotionStop) {
    const struct {
        const char* name;
        std::uint32_t start;
        // A member pointer lets one table cover zoom, iris, focus and both gains.
        int VirtualCameraState::*field;
        int direction;  // +1 up, -1 down, 0 already at the end of its range
    } cases[] = {
        {"zoom tele", 0x260005, &VirtualCameraState::zoom, +1},
        {"zoom wide at widest", 0x26000A, &VirtualCameraState::zoom, 0},
        {"iris open", 0x210005, &VirtualCameraState::iris, +1},
        {"iris close", 0x21000A, &VirtualCameraState::iris, -1},
        {"focus far", 0x250005, &VirtualCameraState::focus, +1},
        {"focus near", 0x25000A, &VirtualCameraState::focus, -1},
        {"red up", 0x230005, &VirtualCameraState::redGain, +1},
        {"blue down", 0x24000A, &VirtualCameraState::blueGain, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const int before = rig.cam->state().*c.field;
        ASSERT_TRUE(rig.send(c.start));
        std::this_thread::sleep_for(150ms);
        const int moving = rig.cam->state().*c.field;
        // A direction of 0 is a start at the end of its range, which must leave the value
        // unchanged.
        if (c.direction == 0) {
            EXPECT_EQ(moving, before);
        } else {
            EXPECT_GT((moving - before) * c.direction, 0);
        }
        ASSERT_TRUE(rig.send(0x2F0005));
        // Sampled right after MotionStop and again 100 ms later; any drift would mean the movement
        // went on.
        const int stopped = rig.cam->state().*c.field;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(rig.cam->state().*c.field, stopped) << "MotionStop ends the movement";
    }
}

TEST(VirtualCameraMotion, MovementClampsIsReadableAndANewStartReplacesIt) {
    Rig rig;
    ASSERT_TRUE(rig.send(0x230005));
    std::this_thread::sleep_for(1200ms);  // 127 steps to the top take about 1 s
    EXPECT_EQ(rig.cam->state().redGain, 255);
    // Starting the other direction without MotionStop replaces the running movement.
    ASSERT_TRUE(rig.send(0x23000A));
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(rig.cam->state().redGain, 255) << "the new direction replaced the old one";
    ASSERT_TRUE(rig.send(0x2F0005));

    ASSERT_TRUE(rig.send(0x260005));
    std::this_thread::sleep_for(150ms);
    std::uint32_t reply = 0;
    ASSERT_TRUE(rig.send(0x690000, &reply));
    // While zoom is held, the low 16 bits of the zoom query reply rise above 0.
    EXPECT_GT(reply & 0xFFFF, 0u) << "the zoom query sees the movement while held";
    ASSERT_TRUE(rig.send(0x2F0005));
    const int saved = rig.cam->state().zoom;
    // Storing with 0x170003 and restoring with 0x180003 brings back the saved zoom, even though
    // zoom moved in between.
    ASSERT_TRUE(rig.send(0x170003));
    play(rig, {0x260005, kPause, 0x2F0005});
    EXPECT_GT(rig.cam->state().zoom, saved);
    ASSERT_TRUE(rig.send(0x180003));
    EXPECT_EQ(rig.cam->state().zoom, saved);
}

// ================================================================ frames

TEST(VirtualCameraFrames, WholeFrameReadsMatchRenderFrameAtEachResolution) {
    Rig rig;
    // Motion is off, so renderFrame predicts the next read exactly; each whole frame read adds one
    // to framesDelivered.
    rig.cam->setMoving(false);
    const struct {
        std::uint32_t word;
        int width, height;
    } cases[] = {{0x310001, 512, 384}, {0x310002, 256, 192}, {0x310000, 1024, 768}};
    std::uint64_t frames = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(rig.send(c.word));
        const auto expected = rig.cam->renderFrame();
        ASSERT_EQ(expected.size(), frameBytes(c.width, c.height));
        const auto frame = rig.read(expected.size());
        ASSERT_TRUE(frame);
        EXPECT_TRUE(*frame == expected) << c.width;
        EXPECT_EQ(rig.cam->state().framesDelivered, ++frames);
    }
}

TEST(VirtualCameraFrames, ChunkedReadsReassembleTheWholeFrame) {
    // The default frame of 1,572,864 bytes takes 24 reads of 65,536 or 48 of 32,768; the count
    // stays at 1 until the last piece completes the second frame.
    for (const std::size_t chunk : {std::size_t{65536}, std::size_t{32768}}) {
        SCOPED_TRACE(chunk);
        Rig rig;
        rig.cam->setMoving(false);
        const auto whole = rig.readFrame();
        ASSERT_TRUE(whole);
        std::vector<std::uint8_t> assembled;
        while (assembled.size() < whole->size()) {
            EXPECT_EQ(rig.cam->state().framesDelivered, 1u) << "a frame counts once it is complete";
            const auto piece = rig.read(chunk);
            ASSERT_TRUE(piece);
            assembled.insert(assembled.end(), piece->begin(), piece->end());
        }
        EXPECT_TRUE(assembled == *whole);
        EXPECT_EQ(rig.cam->state().framesDelivered, 2u);
    }
}

TEST(VirtualCameraFrames, SetResolutionRestartsTheStreamAtAFrameBoundary) {
    Rig rig;
    rig.cam->setMoving(false);
    // 65,536 bytes leaves the first frame only partly read; the resolution command drops the rest,
    // and the next read is a whole 512 by 384 frame.
    ASSERT_TRUE(rig.read(65536));
    ASSERT_TRUE(rig.send(0x310001));
    const auto expected = rig.cam->renderFrame();
    const auto frame = rig.read(frameBytes(512, 384));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(*frame == expected);
    EXPECT_EQ(rig.cam->state().framesDelivered, 1u) << "the dropped partial frame is not counted";
}

TEST(VirtualCameraFrames, TheMarkerMovesEachFrameUnlessStoppedOrFrozen) {
    Rig rig;
    rig.cam->setMoving(true);
    const auto first = rig.readFrame();
    const auto second = rig.readFrame();
    ASSERT_TRUE(first && second);
    // Counts the byte positions that differ by summing not_equal_to over the two frames.
    const auto changed = std::inner_product(first->begin(), first->end(), second->begin(),
                                            std::size_t{0}, std::plus<>(), std::not_equal_to<>());
    EXPECT_GT(changed, 0u) << "the picture moves";
    // For the default frame, under one hundredth means fewer than 15,728 differing bytes.
    EXPECT_LT(changed, first->size() / 100) << "only the marker moves";

    // Freezing keeps the picture last delivered, second, both for reads and for renderFrame.
    ASSERT_TRUE(rig.send(0x120005));
    const auto frozenA = rig.readFrame();
    const auto frozenB = rig.readFrame();
    EXPECT_TRUE(*frozenA == *second) << "freezing keeps the picture last delivered";
    EXPECT_TRUE(*frozenB == *second);
    EXPECT_TRUE(rig.cam->renderFrame() == *second);

    ASSERT_TRUE(rig.send(0x12000A));
    EXPECT_FALSE(*rig.readFrame() == *second) << "live again after unfreezing";

    // With motion off, two reads in a row give the same bytes.
    rig.cam->setMoving(false);
    const auto still = rig.readFrame();
    EXPECT_TRUE(*rig.readFrame() == *still);
}

TEST(VirtualCameraFrames, FramesCarryCrYCbYGroupsOfTheScene) {
    Rig rig(withScene(uniformScene()));
    const auto frame = rig.readFrame();
    ASSERT_TRUE(frame);
    // Every group holds the same values, so the 64 by 48 scene fills the whole 1024 by 768 frame.
    for (std::size_t g = 0; g < frame->size(); g += 4) {
        ASSERT_EQ((*frame)[g], 182) << g;      // Cr
        ASSERT_EQ((*frame)[g + 1], 124) << g;  // Y0
        ASSERT_EQ((*frame)[g + 2], 86) << g;   // Cb
        ASSERT_EQ((*frame)[g + 3], 124) << g;  // Y1
    }
}

TEST(VirtualCameraFrames, PictureSettingsChangeThePictureTheWayTheyShould) {
    enum class Expect { Brighter, Darker, Redder, Bluer, Changed, Same };
    const struct {
        const char* name;
        std::vector<std::uint32_t> words;
        Expect expect;
    } cases[] = {
        {"lamp", {0x030005}, Expect::Brighter},
        {"iris open", {0x210005, kPause, 0x2F0005}, Expect::Brighter},
        {"iris close", {0x21000A, kPause, 0x2F0005}, Expect::Darker},
        {"red gain", {0x230005, kPause, 0x2F0005}, Expect::Redder},
        {"blue gain", {0x240005, kPause, 0x2F0005}, Expect::Bluer},
        {"zoom", {0x260005, kPause, 0x2F0005}, Expect::Changed},
        {"focus", {0x25000A, kPause, 0x2F0005}, Expect::Changed},
        {"rotation", {0x11000A}, Expect::Changed},
        {"hz, aperture, ext, exit notice", {0x0A000A, 0x09000A, 0x04000A, 0x330005}, Expect::Same},
        {"a preset brings the picture back",
         {0x170001, 0x030005, 0x260005, kPause, 0x2F0005, 0x180001},
         Expect::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.cam->setMoving(false);
        // before is rendered with the default settings and after is read once the words have run,
        // so each case compares two frames a few settings apart.
        const auto before = rig.cam->renderFrame();
        play(rig, c.words);
        const auto after = rig.readFrame();
        ASSERT_TRUE(after);
        EXPECT_TRUE(*after == rig.cam->renderFrame()) << "renderFrame shows what a read delivers";
        const Means a = means(before), b = means(*after);
        // Brightness is judged by mean luma moving more than 5, colour by mean Cr or Cb rising
        // more than 2; Changed and Same compare bytes exactly.
        switch (c.expect) {
            case Expect::Brighter:
                EXPECT_GT(b.luma, a.luma + 5);
                break;
            case Expect::Darker:
                EXPECT_LT(b.luma, a.luma - 5);
                break;
            case Expect::Redder:
                EXPECT_GT(b.cr, a.cr + 2);
                break;
            case Expect::Bluer:
                EXPECT_GT(b.cb, a.cb + 2);
                break;
            case Expect::Changed:
                EXPECT_FALSE(*after == before);
                break;
            case Expect::Same:
                EXPECT_TRUE(*after == before);
                break;
        }
    }
}

TEST(VirtualCameraFrames, RotationTurnsThePictureInsideBlackBorders) {
    Rig rig(withScene(redBlueScene()));
    // Each step is sent before reading, so every frame shows only the rotation just set.
    auto frameAfter = [&](std::uint32_t word) {
        EXPECT_TRUE(rig.send(word));
        return *rig.readFrame();
    };
    const auto upright = frameAfter(0x110005);
    // The probes lie on row 384, near each side of the 1024-wide frame; a half turn swaps the
    // colours.
    EXPECT_EQ(hueAt(upright, 1024, 100, 384), Hue::Red);
    EXPECT_EQ(hueAt(upright, 1024, 924, 384), Hue::Blue);

    const auto half = frameAfter(0x11000A);
    EXPECT_EQ(hueAt(half, 1024, 100, 384), Hue::Blue);
    EXPECT_EQ(hueAt(half, 1024, 924, 384), Hue::Red);

    const auto quarter = frameAfter(0x110008);
    const auto threeQuarter = frameAfter(0x11000D);
    for (const auto* f : {&quarter, &threeQuarter}) {
        // After a quarter or three-quarter turn, columns 20 and 1003 fall in the black border.
        EXPECT_EQ(hueAt(*f, 1024, 20, 384), Hue::Black);
        EXPECT_EQ(hueAt(*f, 1024, 1003, 384), Hue::Black);
    }
    // Either colour may be on top after a quarter turn, but the bottom must be the other one and
    // the three-quarter turn must reverse both.
    const Hue top = hueAt(quarter, 1024, 512, 100);
    ASSERT_TRUE(top == Hue::Red || top == Hue::Blue);
    EXPECT_EQ(hueAt(quarter, 1024, 512, 668), top == Hue::Red ? Hue::Blue : Hue::Red);
    EXPECT_EQ(hueAt(threeQuarter, 1024, 512, 100), top == Hue::Red ? Hue::Blue : Hue::Red)
        << "step 3 turns the other way";
    EXPECT_EQ(hueAt(threeQuarter, 1024, 512, 668), top);
}

TEST(VirtualCameraFrames, MemoriesRecallAndDividedDisplays) {
    Rig rig(withScene(uniformScene()));
    const auto plain = *rig.readFrame();
    // Memory 1 is stored before the lamp comes on, so it holds the unlit picture while the live
    // one is lit. The two groups at the corner must differ for the later probes to tell them
    // apart.
    ASSERT_TRUE(rig.send(0x130001));  // memory 1: the plain picture
    ASSERT_TRUE(rig.send(0x030005));
    const auto lit = *rig.readFrame();
    const auto plainGroup = groupAt(plain, 1024, 0, 0), litGroup = groupAt(lit, 1024, 0, 0);
    ASSERT_NE(plainGroup, litGroup);
    // Cr and Cb of 128 with zero luma, which pixelAt turns into (0, 0, 0).
    const std::array<std::uint8_t, 4> black{128, 0, 128, 0};

    ASSERT_TRUE(rig.send(0x140001));
    EXPECT_TRUE(*rig.readFrame() == plain) << "recall shows the memory exactly";
    ASSERT_TRUE(rig.send(0x140002));
    // Memory 2 was never stored.
    EXPECT_EQ(groupAt(*rig.readFrame(), 1024, 512, 384), black) << "an empty memory is black";
    ASSERT_TRUE(rig.send(0x1F0005));
    EXPECT_TRUE(*rig.readFrame() == lit) << "image free goes back to live";

    // Each probe is a point in picture coordinates and the group expected there. The two-way and
    // nine-way divisions show live, memory 1 and an empty memory in different places, and adding
    // 0x160005 places them differently.
    const struct {
        std::vector<std::uint32_t> words;
        std::vector<std::tuple<int, int, std::array<std::uint8_t, 4>>> probes;
    } cases[] = {
        {{0x150001}, {{256, 384, litGroup}, {768, 384, plainGroup}}},
        {{0x150001, 0x160005}, {{256, 384, plainGroup}, {768, 384, litGroup}}},
        {{0x150009}, {{170, 128, plainGroup}, {512, 128, black}, {853, 640, litGroup}}},
        {{0x150009, 0x160005}, {{170, 128, litGroup}, {512, 128, plainGroup}, {853, 640, black}}},
    };
    for (const auto& c : cases) {
        play(rig, c.words);
        const auto frame = *rig.readFrame();
        // At high speed the picture's bottom row comes first.
        for (const auto& [x, y, group] : c.probes)
            EXPECT_EQ(groupAt(frame, 1024, x, 767 - y), group) << x << "," << y;
    }
}

TEST(VirtualCameraFrames, HighSpeedSendsTheBottomRowFirstFullSpeedTheTopRow) {
    VirtualCameraConfig high = quickConfig(), full = quickConfig();
    full.speed = UsbSpeed::Full;
    VirtualCamera highCamera(high), fullCamera(full);
    highCamera.setMoving(false);
    fullCamera.setMoving(false);
    const auto bottomFirst = highCamera.renderFrame();
    const auto topFirst = fullCamera.renderFrame();
    ASSERT_EQ(bottomFirst.size(), topFirst.size());
    const std::size_t rowBytes = 1024 * 2;
    const std::size_t rows = topFirst.size() / rowBytes;
    ASSERT_EQ(rows, 768u);
    // Row r of the full-speed frame must equal row 767 - r of the high-speed one; each row is
    // 2,048 bytes.
    for (std::size_t r = 0; r < rows; ++r)
        ASSERT_TRUE(std::equal(topFirst.begin() + r * rowBytes,
                               topFirst.begin() + (r + 1) * rowBytes,
                               bottomFirst.begin() + (rows - 1 - r) * rowBytes))
            << "row " << r;
    // Without this, a picture identical upside down would pass the row check trivially.
    EXPECT_NE(topFirst, bottomFirst) << "the picture is not symmetric";
}

TEST(VirtualCameraFrames, RawFrameFileIsServedByteForByte) {
    std::vector<std::uint8_t> raw(frameBytes(512, 384));
    // A byte pattern made from the index fills the 393,216 bytes of one 512 by 384 frame.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    Rig rig(withScene(writeBytes("frame.vyuy", raw)));
    ASSERT_TRUE(rig.send(0x310001));
    ASSERT_TRUE(rig.send(0x030005));  // no effect reaches a recorded frame
    // Read twice to show the file is served again for every frame.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(*rig.readFrame() == raw) << i;
    ASSERT_TRUE(rig.send(0x310000));
    EXPECT_EQ(rig.readFrame()->size(), frameBytes(1024, 768)) << "other sizes are scaled from it";

    // 1000 bytes match no frame size, so the constructor throws.
    EXPECT_THROW(
        VirtualCamera(withScene(writeBytes("short.vyuy", std::vector<std::uint8_t>(1000)))),
        std::invalid_argument);
}

// ================================================================ bandwidth and blocking

TEST(VirtualCameraBandwidth, ReadsTakeAtLeastTheModelledTime) {
    // A read of 98,304 bytes at 2,000,000 bytes per second takes about 49 ms. Three reads need at
    // least 0.147 s on one thread and 0.295 s on two, so two readers must share the rate rather
    // than each getting it.
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        VirtualCameraConfig config = quickConfig();
        config.bytesPerSecond = 2'000'000;
        Rig rig(config);
        ASSERT_TRUE(rig.send(0x310002));
        const std::size_t size = frameBytes(256, 192);  // 49 ms each at this rate
        constexpr int kReadsEach = 3;
        const auto start = Clock::now();
        std::vector<std::thread> readers;
        for (int t = 0; t < threads; ++t)
            readers.emplace_back([&] {
                for (int i = 0; i < kReadsEach; ++i) EXPECT_TRUE(rig.read(size));
            });
        for (auto& r : readers) r.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(seconds, static_cast<double>(size) * threads * kReadsEach / 2'000'000.0);
    }
}

// A read kept pending, by a stall or by a pipe so slow it never finishes, ends with
// false as soon as it is aborted, the cable is pulled, its handle closed or the
// camera destroyed.
TEST(VirtualCameraBlocking, PendingReadsEndWhenCancelled) {
    enum class Hold { Stall, SlowPipe };
    enum class End { Abort, AbortOnOtherHandle, Unplug, Close, Destroy };
    for (const Hold hold : {Hold::Stall, Hold::SlowPipe}) {
        for (const End end :
             {End::Abort, End::AbortOnOtherHandle, End::Unplug, End::Close, End::Destroy}) {
            // The trace is hold times 10 plus end, e.g. 13 is a slow pipe ended by close.
            SCOPED_TRACE(static_cast<int>(hold) * 10 + static_cast<int>(end));
            VirtualCameraConfig config = quickConfig();
            // One byte per second holds a 4,096-byte read for over an hour. A stall after one
            // frame lets the first whole frame through and holds the next read.
            if (hold == Hold::SlowPipe) config.bytesPerSecond = 1;
            if (hold == Hold::Stall) config.stallAfterFrames = 1;
            Rig rig(config);
            if (hold == Hold::Stall) {
                ASSERT_TRUE(rig.read(frameBytes(1024, 768)));
            }
            auto pending =
                std::async(std::launch::async, [&] { return rig.read(4096).has_value(); });
            // The read must be in flight first, since an abort that comes before a read does not
            // fail it.
            rig.waitForReads(1);
            switch (end) {
                case End::Abort:
                    EXPECT_TRUE(rig.abort());
                    break;
                case End::AbortOnOtherHandle: {
                    const DeviceHandle h = rig.cam->open(linkPath(0));
                    const auto pipe = devlink::encodePipeNumber(devlink::kPicturePipe);
                    std::uint32_t n = 0;
                    // An abort sent through a second handle also ends the read pending on the
                    // first.
                    EXPECT_TRUE(rig.cam->control(h, devlink::kIoctlAbortPipe, pipe, {}, n));
                    break;
                }
                case End::Unplug:
                    rig.cam->unplug();
                    break;
                case End::Close:
                    rig.cam->close(rig.handle);
                    break;
                case End::Destroy:
                    rig.cam.reset();
                    break;
            }
            // After Destroy rig.cam is null, so outcome cannot unplug and the count check is
            // skipped.
            EXPECT_FALSE(outcome(pending, rig.cam.get()));
            if (rig.cam) {
                EXPECT_EQ(rig.cam->readsInFlight(), 0);
            }
        }
    }
}

TEST(VirtualCameraBlocking, AbortCancelsOnlyReadsAlreadyPending) {
    VirtualCameraConfig config = quickConfig();
    config.stallAfterFrames = 1;
    Rig rig(config);
    // An abort with nothing pending still counts as served.
    EXPECT_TRUE(rig.abort());
    ASSERT_TRUE(rig.readFrame()) << "an earlier abort does not fail a later read";
    auto stalled = std::async(std::launch::async, [&] { return rig.readFrame().has_value(); });
    rig.waitForReads(1);
    EXPECT_TRUE(rig.abort());
    EXPECT_FALSE(outcome(stalled, rig.cam.get()));
    // Both aborts count, the early one and the one that ended the stalled read.
    EXPECT_EQ(rig.cam->abortsServed(), 2);

    // The stall is still on, so this read blocks until stallReads(false) releases it;
    // framesDelivered is 2 because the aborted read added nothing.
    auto resumed = std::async(std::launch::async, [&] { return rig.readFrame().has_value(); });
    rig.waitForReads(1);
    rig.cam->stallReads(false);
    EXPECT_TRUE(outcome(resumed, rig.cam.get()))
        << "switching the stall off lets the blocked read finish";
    EXPECT_EQ(rig.cam->state().framesDelivered, 2u);
}

TEST(VirtualCameraBlocking, UnplugAfterFramesPullsTheCable) {
    VirtualCameraConfig config = quickConfig();
    // After two whole frames the cable counts as pulled: reads, requests, aborts and new opens all
    // fail.
    config.unplugAfterFrames = 2;
    Rig rig(config);
    EXPECT_TRUE(rig.readFrame());
    EXPECT_TRUE(rig.readFrame());
    EXPECT_FALSE(rig.read(64));
    EXPECT_FALSE(rig.send(0x610000));
    EXPECT_FALSE(rig.abort());
    EXPECT_EQ(rig.cam->open(linkPath(0)), kInvalidHandle);
}

TEST(VirtualCameraBlocking, DestructionEndsEveryBlockedRead) {
    VirtualCameraConfig config = quickConfig();
    // Zero stalls every read from the first one.
    config.stallAfterFrames = 0;
    Rig rig(config);
    const DeviceHandle second = rig.cam->open(linkPath(0));
    auto a = std::async(std::launch::async, [&] { return rig.read(64).has_value(); });
    auto b = std::async(std::launch::async, [&] { return rig.readOn(second, 64).has_value(); });
    rig.waitForReads(2);
    // a.get and b.get have no time guard, so the reset must wake both reads for the test to
    // return.
    rig.cam.reset();
    EXPECT_FALSE(a.get());
    EXPECT_FALSE(b.get());
}

// ================================================================ environment

class VirtualCameraEnvironment : public ::testing::Test {
protected:
    // Every variable the virtual camera reads is cleared before and after each test, so no value
    // leaks between tests.
    static constexpr const char* kVariables[] = {"VZ30_VIRTUAL_SCENE",
                                                 "VZ30_VIRTUAL_SPEED",
                                                 "VZ30_VIRTUAL_INSTANCES",
                                                 "VZ30_VIRTUAL_MODEL",
                                                 "VZ30_VIRTUAL_BUSY_POLLS",
                                                 "VZ30_VIRTUAL_RATE",
                                                 "VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES",
                                                 "VZ30_VIRTUAL_STALL_AFTER_FRAMES",
                                                 "VZ30_VIRTUAL_VANISH_AFTER_OPENS"};
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* v : kVariables) ::unsetenv(v);
    }
};

// Opens and closes its own handle; a failed call or a record without the size gives 0.
std::uint16_t packetSize(VirtualCamera& cam) {
    const DeviceHandle h = cam.open(linkPath(0));
    std::vector<std::uint8_t> out(devlink::kPipeInfoBufferSize);
    std::uint32_t n = 0;
    const bool ok = cam.control(h, devlink::kIoctlPipeInfo, {}, out, n);
    cam.close(h);
    return ok ? devlink::PipeInfo::maximumPacketSize(std::span(out).first(n), 1).value_or(0) : 0;
}

TEST_F(VirtualCameraEnvironment, GoodValuesConfigureTheCamera) {
    const std::string scene = uniformScene();
    const struct {
        std::vector<std::pair<const char*, std::string>> vars;
        std::function<void(VirtualCamera&)> check;
    } cases[] = {
        {{},
         [](VirtualCamera& c) {
             EXPECT_NE(c.open(linkPath(0)), kInvalidHandle);
             EXPECT_EQ(c.open(linkPath(1)), kInvalidHandle);
             EXPECT_EQ(packetSize(c), 512);
             EXPECT_EQ(c.statusA() & (kABusy | kALimited), kABusy);
         }},
        {{{"VZ30_VIRTUAL_INSTANCES", "5,0"}},
         [](VirtualCamera& c) {
             EXPECT_NE(c.open(linkPath(5)), kInvalidHandle);
             EXPECT_NE(c.open(linkPath(0)), kInvalidHandle);
             EXPECT_EQ(c.open(linkPath(1)), kInvalidHandle);
         }},
        {{{"VZ30_VIRTUAL_INSTANCES", ""}},
         [](VirtualCamera& c) { EXPECT_EQ(c.open(linkPath(0)), kInvalidHandle); }},
        {{{"VZ30_VIRTUAL_SPEED", "full"}}, [](VirtualCamera& c) { EXPECT_EQ(packetSize(c), 64); }},
        {{{"VZ30_VIRTUAL_MODEL", "limited"}, {"VZ30_VIRTUAL_BUSY_POLLS", "0"}},
         [](VirtualCamera& c) { EXPECT_EQ(c.statusA() & (kABusy | kALimited), kALimited); }},
        {{{"VZ30_VIRTUAL_BUSY_POLLS", "forever"}},
         [](VirtualCamera& c) {
             const DeviceHandle h = c.open(linkPath(0));
             const auto input = devlink::VendorRequest::forCommand(0x610000).encode();
             std::array<std::uint8_t, 4> out{};
             std::uint32_t n = 0;
             for (int i = 0; i < 5; ++i)
                 ASSERT_TRUE(c.control(h, devlink::kIoctlVendorRequest, input, out, n));
             EXPECT_EQ(devlink::replyWordFromBytes(out) & kABusy, kABusy);
         }},
        {{{"VZ30_VIRTUAL_VANISH_AFTER_OPENS", "1"}},
         [](VirtualCamera& c) {
             EXPECT_NE(c.open(linkPath(0)), kInvalidHandle);
             EXPECT_EQ(c.open(linkPath(0)), kInvalidHandle);
         }},
        {{{"VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES", "0"}},
         [](VirtualCamera& c) { EXPECT_EQ(c.open(linkPath(0)), kInvalidHandle); }},
        {{{"VZ30_VIRTUAL_SCENE", scene},
          {"VZ30_VIRTUAL_RATE", "unlimited"},
          {"VZ30_VIRTUAL_STALL_AFTER_FRAMES", "7"}},
         [](VirtualCamera& c) {
             const auto frame = c.renderFrame();
             EXPECT_EQ(frame[0], 182);
             EXPECT_EQ(frame[1], 124);
         }},
    };
    for (const auto& c : cases) {
        clear();
        for (const auto& [name, value] : c.vars) ::setenv(name, value.c_str(), 1);
        // error starts non-empty to show that a successful call clears it.
        std::string error = "stale";
        auto cam = VirtualCamera::fromEnvironment(error);
        ASSERT_TRUE(cam) << error;
        EXPECT_EQ(error, "");
        c.check(*cam);
    }
}

TEST_F(VirtualCameraEnvironment, RateAndBusyPollsArePassedOn) {
    ::setenv("VZ30_VIRTUAL_RATE", "2000000", 1);
    ::setenv("VZ30_VIRTUAL_BUSY_POLLS", "1", 1);
    std::string error;
    auto cam = VirtualCamera::fromEnvironment(error);
    ASSERT_TRUE(cam) << error;
    // The camera made from the environment goes into a Rig, which opens instance 0 on it.
    Rig rig(std::move(cam));
    std::uint32_t reply = 0;
    for (const std::uint32_t busy : {kABusy, 0u}) {
        ASSERT_TRUE(rig.send(0x610000, &reply));
        EXPECT_EQ(reply & kABusy, busy);
    }
    ASSERT_TRUE(rig.send(0x310002));
    const auto start = Clock::now();
    ASSERT_TRUE(rig.readFrame());
    // At least 98,304 bytes over 2,000,000 bytes per second, about 49 ms.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(),
              frameBytes(256, 192) / 2'000'000.0);
}

TEST_F(VirtualCameraEnvironment, BadValuesAreRejectedNamingTheVariable) {
    std::vector<std::uint8_t> notAPicture(100, 'x');
    const std::string garbage = writeBytes("garbage.png", notAPicture);
    const std::string shortRaw = writeBytes("short.vyuy", std::vector<std::uint8_t>(1000));
    // The bad values cover instance lists out of range or malformed, wrong letter case, signs,
    // decimals, exponents, a leading space, empty strings, numbers too large for their type, a
    // path to no file, a file that is not a picture and a raw frame too short.
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"VZ30_VIRTUAL_SPEED", "fast"},
        {"VZ30_VIRTUAL_SPEED", "High"},
        {"VZ30_VIRTUAL_INSTANCES", "32"},
        {"VZ30_VIRTUAL_INSTANCES", "-1"},
        {"VZ30_VIRTUAL_INSTANCES", "0,"},
        {"VZ30_VIRTUAL_INSTANCES", ",0"},
        {"VZ30_VIRTUAL_INSTANCES", "0;5"},
        {"VZ30_VIRTUAL_INSTANCES", "one"},
        {"VZ30_VIRTUAL_MODEL", "pro"},
        {"VZ30_VIRTUAL_BUSY_POLLS", "-1"},
        {"VZ30_VIRTUAL_BUSY_POLLS", "3x"},
        {"VZ30_VIRTUAL_BUSY_POLLS", "99999999999"},
        {"VZ30_VIRTUAL_RATE", "0"},
        {"VZ30_VIRTUAL_RATE", "12.5"},
        {"VZ30_VIRTUAL_RATE", "+100"},
        {"VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES", "-2"},
        {"VZ30_VIRTUAL_STALL_AFTER_FRAMES", "1e3"},
        {"VZ30_VIRTUAL_STALL_AFTER_FRAMES", "18446744073709551616"},
        {"VZ30_VIRTUAL_VANISH_AFTER_OPENS", ""},
        {"VZ30_VIRTUAL_VANISH_AFTER_OPENS", " 1"},
        {"VZ30_VIRTUAL_SCENE", ""},
        {"VZ30_VIRTUAL_SCENE", tempPath("missing.png")},
        {"VZ30_VIRTUAL_SCENE", garbage},
        {"VZ30_VIRTUAL_SCENE", shortRaw},
    };
    for (const auto& c : cases) {
        clear();
        ::setenv(c.name, c.value.c_str(), 1);
        std::string error;
        EXPECT_EQ(VirtualCamera::fromEnvironment(error), nullptr) << c.name << "=" << c.value;
        // Each rejection must name the variable it refused and fit on one line.
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
