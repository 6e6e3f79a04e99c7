/*
 * Drives DeviceLink against the virtual camera and a recording window port, with the timing table
 * cut to a hundredth so waits and retries run fast. The tests cover finding and opening the
 * camera, telling USB 2.0 from 1.1 by the picture pipe's packet size, and waiting for the camera
 * to report ready. They also cover the synchronous, queued and probing ways of sending a command,
 * which failure each one reports, and the control lock that keeps one vendor request on the wire
 * at a time. Each World builds the camera, port and shell state before the link that refers to
 * them, so a test can inspect each of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "devlink/camera_commands.h"
#include "devlink/control_codes.h"
#include "devlink/device_link.h"
#include "drivers/virtual/virtual_camera.h"
#include "platform/messages.h"
#include "support/recording_window_port.h"

using namespace std::chrono_literals;
using devlink::DeviceLink;
using drivers::VirtualCamera;
using drivers::VirtualCameraConfig;
using Port = testing_support::RecordingWindowPort;
namespace cmd = devlink::cmd;
namespace msg = ::messages;

namespace {

// The link's time table scaled by 0.01, so the waits and poll pauses in these tests stay short.
const platform::Timing kFast = platform::Timing{}.scaled(0.01);

// Builds the message a failing link is expected to show, owned by the main window unless a test
// names another.
platform::Message warning(std::string_view text, std::string_view caption,
                          platform::Window owner = platform::Window::Main) {
    return {owner, platform::MessageIcon::Warning, std::string(text), std::string(caption)};
}

VirtualCameraConfig config(std::vector<int> instances = {0},
                           drivers::UsbSpeed speed = drivers::UsbSpeed::High) {
    VirtualCameraConfig c;
    c.instances = std::move(instances);
    c.speed = speed;
    // No busy replies by default: the first status probe finds the camera ready, so
    // WaitCameraReady sends only that probe and the model query.
    c.busyPolls = 0;
    return c;
}

// A camera, the recording windows and a link, with the time table scaled down.
struct World {
    explicit World(VirtualCameraConfig c = config()) : camera(std::move(c)) {}
    VirtualCamera camera;
    Port port;
    devlink::ShellState shell;
    // Declared after camera, port and shell, so all three exist before the link is constructed
    // with references to them.
    DeviceLink link{camera, port, shell, kFast};

    std::vector<std::uint32_t> wordsSent() const {
        std::vector<std::uint32_t> out;
        for (const auto& r : camera.requestLog()) out.push_back(r.word);
        return out;
    }
};

}  // namespace

TEST(FindCameraDevice, KeepsTheHighestInstanceThatOpens) {
    struct Case {
        std::vector<int> instances;
        const char* expected;
    };
    // The name ends in the highest instance number that opened, whatever the order: 0 and 5 give
    // VZ-30-5, and 31 and 7 give VZ-30-31.
    for (const Case& c :
         {Case{{0, 5}, "VZ-30-5"}, Case{{0}, "VZ-30-0"}, Case{{31, 7}, "VZ-30-31"}}) {
        World w(config(c.instances));
        EXPECT_TRUE(w.link.FindCameraDevice());
        EXPECT_EQ(w.link.deviceLinkName(), c.expected);
        EXPECT_TRUE(w.port.messages().empty());
        EXPECT_EQ(w.camera.openHandles(), 0) << "every probe handle is closed again";
    }
}

TEST(FindCameraDevice, NoCameraGivesOneMessageAndLeavesEndingToTheCaller) {
    World w(config({}));
    EXPECT_FALSE(w.link.FindCameraDevice());
    EXPECT_EQ(w.port.messages(),
              std::vector<platform::Message>{warning(msg::kDriverNotFound, msg::kAHL00001)});
    // There is no end result: the link only shows the message and leaves ending the window to the
    // caller.
    EXPECT_FALSE(w.port.endResult());
}

TEST(OpenCameraDevice, NameTooLongForTheLinkPathDoesNotReachTheDriver) {
    World w;
    devlink::DeviceHandle h = 42;
    // A 60-character name is refused before the driver sees it, and the handle is reset from 42 to
    // kInvalidHandle instead of being left as it was.
    EXPECT_FALSE(w.link.OpenCameraDevice(h, std::string(60, 'V')));
    EXPECT_EQ(h, devlink::kInvalidHandle);
    // A normal name still opens afterwards, and the handle is closed again so the camera holds
    // none.
    EXPECT_TRUE(w.link.OpenCameraDevice(h, "VZ-30-0"));
    w.link.CloseCameraDevice(h);
}

TEST(DetectUsbMode, PacketSizeOfThePicturePipeDecides) {
    for (auto [speed, expected] :
         {std::pair{drivers::UsbSpeed::High, true}, {drivers::UsbSpeed::Full, false}}) {
        World w(config({0}, speed));
        ASSERT_TRUE(w.link.FindCameraDevice());
        EXPECT_EQ(w.link.DetectUsbMode(platform::Window::Main), expected);
        EXPECT_FALSE(w.port.endResult());
    }
}

TEST(DetectUsbMode, LinkVanishingAfterTheSearchEndsTheMainWindow) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    // Removing instance 0 after the search makes the mode query's open fail; the message goes to
    // the splash window the caller named, and the main window ends with result 1.
    w.camera.setRemovedInstances({0});
    EXPECT_FALSE(w.link.DetectUsbMode(platform::Window::Splash));
    EXPECT_EQ(w.port.messages(),
              std::vector<platform::Message>{
                  warning(msg::kCannotDetectMode, msg::kAHL00002, platform::Window::Splash)});
    EXPECT_EQ(w.port.endResult(), 1);
}

namespace {

// A driver that answers the pipe query with whatever a test hands it.
class PipeQueryDriver final : public devlink::CameraDriver {
public:
    bool succeed = true;
    std::vector<std::uint8_t> record;
    std::optional<std::uint32_t> reportedBytes;  // default: the record's size

    devlink::DeviceHandle open(std::string_view) override { return 1; }
    // Only the pipe query is answered: up to out.size() bytes of the record are copied, and the
    // reported count is the copy's size unless reportedBytes overrides it.
    bool control(devlink::DeviceHandle, std::uint32_t code, std::span<const std::uint8_t>,
                 std::span<std::uint8_t> out, std::uint32_t& bytes) override {
        if (code != devlink::kIoctlPipeInfo) return false;
        const std::size_t n = std::min(out.size(), record.size());
        std::copy_n(record.begin(), n, out.begin());
        bytes = reportedBytes.value_or(static_cast<std::uint32_t>(n));
        return succeed;
    }
    void close(devlink::DeviceHandle) override {}
};

std::vector<std::uint8_t> pipeRecord(std::uint32_t pipes, std::uint16_t packet) {
    devlink::PipeInfo info;
    info.pipeCount = pipes;
    info.pipes[0].maximumPacketSize = packet;
    info.pipes[1].maximumPacketSize = packet;
    std::vector<std::uint8_t> r(info.encodedSize());
    info.encode(r);
    // Whatever lies past the record must not count as pipe 1.
    r.resize(64, 0);
    // Bytes 36 and 37 always hold the packet size, also for a one-pipe record, so only the
    // record's own length and count may keep the value from being read.
    r[36] = static_cast<std::uint8_t>(packet);
    r[37] = static_cast<std::uint8_t>(packet >> 8);
    return r;
}

}  // namespace

TEST(DetectUsbMode, FailedOrMalformedPipeQueryMeansFullSpeed) {
    struct Case {
        const char* what;
        bool succeed;
        std::vector<std::uint8_t> record;
        std::optional<std::uint32_t> bytes;
        bool highSpeed;
    };
    // Only a successful query with two pipes and a 512-byte packet size means USB 2.0; a 64-byte
    // packet, a failed query, a single pipe, or a reported count of 20 or 0 bytes all mean full
    // speed.
    const Case cases[] = {
        {"good record, 512", true, pipeRecord(2, 512), std::nullopt, true},
        {"good record, 64", true, pipeRecord(2, 64), std::nullopt, false},
        {"query failed", false, pipeRecord(2, 512), std::nullopt, false},
        {"only one pipe", true, pipeRecord(1, 512), std::nullopt, false},
        {"driver returned 20 bytes", true, pipeRecord(2, 512), 20u, false},
        {"nothing returned", true, {}, 0u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PipeQueryDriver driver;
        driver.succeed = c.succeed;
        driver.record = c.record;
        driver.reportedBytes = c.bytes;
        Port port;
        devlink::ShellState shell;
        DeviceLink link(driver, port, shell, kFast);
        // The name is set directly, because this driver has no instances to search.
        link.setDeviceLinkName("VZ-30-0");
        EXPECT_EQ(link.DetectUsbMode(platform::Window::Main), c.highSpeed);
        // The open here always succeeds, and none of these query outcomes shows a message or ends
        // a window.
        EXPECT_TRUE(port.calls().empty());
    }
}

TEST(WaitCameraReady, BusyOnEveryProbeFailsAfter101Probes) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    w.camera.setBusyForever(true);
    // Every probe answers busy, so the wait gives up after 101 status probes and sends nothing
    // else.
    EXPECT_FALSE(w.link.WaitCameraReady());
    const auto sent = w.wordsSent();
    EXPECT_EQ(sent.size(), 101u);
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](auto x) { return x == cmd::GetStatusA; }));
    EXPECT_TRUE(w.port.calls().empty()) << "the caller reports the failure";
}

TEST(WaitCameraReady, WaitsOutTheBusyProbesThenReadsTheModel) {
    for (bool limited : {false, true}) {
        auto c = config();
        c.busyPolls = 3;
        // The model query after the ready probe sets limitedModel to what the camera reports,
        // checked both ways.
        c.limitedModel = limited;
        World w(c);
        ASSERT_TRUE(w.link.FindCameraDevice());
        EXPECT_TRUE(w.link.WaitCameraReady());
        EXPECT_EQ(w.wordsSent().size(), 5u) << "3 busy probes, the ready one, then the model query";
        EXPECT_EQ(w.shell.limitedModel.load(), limited);
        EXPECT_TRUE(w.link.linkAlive());
    }
}

TEST(WaitCameraReady, DeadLinkFailsAtOnceWithoutAMessage) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    // After unplugging, the first probe fails: no retries follow, and the link is marked dead.
    w.camera.unplug();
    EXPECT_FALSE(w.link.WaitCameraReady());
    EXPECT_FALSE(w.link.linkAlive());
    EXPECT_TRUE(w.port.calls().empty());
}

TEST(SendCameraCommand, ReturnsTheBigEndianReplyOfTheCamera) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    EXPECT_EQ(w.link.SendCameraCommand(cmd::GetStatusA), w.camera.statusA());
    // The zoom reply carries the camera's zoom value in its low bits under a fixed high part.
    EXPECT_EQ(w.link.SendCameraCommand(cmd::GetZoom),
              0x69000000u | static_cast<std::uint32_t>(w.camera.state().zoom));
    // Either order of evaluating these two arguments compares the same zoom reply, because the
    // GetZoom just before has already stored it.
    EXPECT_EQ(w.link.replyWord(), w.link.SendCameraCommand(cmd::GetZoom));
    // No handle stays open after the commands.
    EXPECT_EQ(w.camera.openHandles(), 0);
}

TEST(SendCameraCommand, RotationAtStepThreeSendsTheTurnBackToZero) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    for (int i = 0; i < 3; ++i)
        w.link.SendCameraCommand(cmd::RotateStep(w.link.SendCameraCommand(cmd::GetStatusB)));
    const std::uint32_t statusB = w.link.SendCameraCommand(cmd::GetStatusB);
    ASSERT_EQ(statusB & cmd::status::kRotationMaskB, 0x3000u);
    w.link.SendCameraCommand(cmd::RotateStep(statusB));
    // At step 3 the word sent is 0x110005, as in the command-word table, and the camera is back at
    // step 0.
    EXPECT_EQ(w.wordsSent().back(), 0x110005u);
    EXPECT_EQ(w.camera.state().rotationStep, 0);
}

TEST(QueueCameraCommand, OnlyTheLastOfTwoQueuedCommandsIsSent) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    w.link.QueueCameraCommand(cmd::LampOn);
    // The second queue replaces the first in the single slot, so LampOn is never sent.
    w.link.QueueCameraCommand(cmd::ZoomTele);
    EXPECT_TRUE(w.link.commandPending());
    EXPECT_TRUE(w.link.PostCameraCommand());
    EXPECT_FALSE(w.link.commandPending());
    EXPECT_FALSE(w.link.PostCameraCommand()) << "the slot is empty until the next queue";
    // The post only hands the word on, and waitForCommands lets its send finish before the log is
    // read.
    w.link.waitForCommands();
    EXPECT_EQ(w.wordsSent(), std::vector<std::uint32_t>{cmd::ZoomTele});
    EXPECT_EQ(w.link.commandWord(), cmd::ZoomTele);
}

TEST(CommandFailures, EachPathReportsItsOwnMessageAndEndsTheMainWindow) {
    enum class Path { Post, Send };
    enum class Fault { Open, Request };
    struct Case {
        Path path;
        Fault fault;
        std::string_view text, caption;
    };
    const Case cases[] = {
        {Path::Post, Fault::Open, msg::kDriverNotFound, msg::kAHL00003},
        {Path::Post, Fault::Request, msg::kCommunicationProblem, msg::kAEP00003},
        {Path::Send, Fault::Open, msg::kDriverNotFound, msg::kAHL00004},
        {Path::Send, Fault::Request, msg::kCommunicationProblem, msg::kAEP00004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption));
        World w;
        ASSERT_TRUE(w.link.FindCameraDevice());
        // A reply stored before the fault, to show that the failing command leaves replyWord
        // unchanged.
        const std::uint32_t before = w.link.SendCameraCommand(cmd::GetZoom);
        // Removing the instance makes the open fail; failRequests(1) makes one request fail.
        if (c.fault == Fault::Open)
            w.camera.setRemovedInstances({0});
        else
            w.camera.failRequests(1);
        if (c.path == Path::Send) {
            EXPECT_EQ(w.link.SendCameraCommand(cmd::GetStatusA), before)
                << "a failed reply is never stored";
        } else {
            w.link.QueueCameraCommand(cmd::LampOn);
            // Posting still returns true, and the failure only shows once the queued send runs.
            EXPECT_TRUE(w.link.PostCameraCommand());
        }
        w.link.waitForCommands();
        EXPECT_EQ(w.port.messages(), std::vector<platform::Message>{warning(c.text, c.caption)});
        EXPECT_EQ(w.port.endResult(), 1);
        EXPECT_EQ(w.link.replyWord(), before);
        EXPECT_TRUE(w.link.controlLock().isSet()) << "the lock is free again";
    }
}

TEST(CommandFailures, ProbeFailsSilentlyAndMarksTheLinkDead) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    w.camera.failRequests(1);
    // ProbeCameraCommand reports nothing on failure; it only clears linkAlive.
    w.link.ProbeCameraCommand(cmd::GetStatusA);
    EXPECT_FALSE(w.link.linkAlive());
    w.link.ProbeCameraCommand(cmd::GetStatusA);
    EXPECT_FALSE(w.link.linkAlive()) << "nothing sets it again";
    EXPECT_TRUE(w.port.calls().empty());
}

namespace {

// Runs a test's check at the moment a failure is reported.
class ObservingPort final : public platform::NullWindowPort {
public:
    std::function<void()> onMessage;
    // Runs the test's check at the point where the link reports the failure, in place of showing
    // the message.
    void showMessageAndEndMainWindow(const platform::Message&, int) override { onMessage(); }
};

}  // namespace

TEST(CommandFailures, LockAndCompletionAreReleasedBeforeTheMessage) {
    VirtualCamera camera(config());
    ObservingPort port;
    devlink::ShellState shell;
    DeviceLink link(camera, port, shell, kFast);
    ASSERT_TRUE(link.FindCameraDevice());
    camera.failRequests(1);

    std::promise<void> returned;
    const auto senderReturned = returned.get_future().share();
    bool lockFree = false;
    bool senderWasReleased = false;
    // The check runs at the moment of the report: the lock must already be free, and the failed
    // SendCameraCommand must already have returned, with up to 5 s allowed for it. A report made
    // while the sender is still held would find the future not ready.
    port.onMessage = [&] {
        lockFree = link.controlLock().isSet();
        senderWasReleased = senderReturned.wait_for(5s) == std::future_status::ready;
    };
    // The failing command runs on its own thread, so the check inside the report can wait for it
    // to return.
    auto failed = std::async(std::launch::async, [&] {
        const auto reply = link.SendCameraCommand(cmd::GetStatusA);
        returned.set_value();
        return reply;
    });
    failed.wait();
    // Waits for the link's queued work, so the check inside the report has run before its results
    // are read.
    link.waitForCommands();
    EXPECT_TRUE(lockFree);
    EXPECT_TRUE(senderWasReleased) << "the sender waited for the message";
    EXPECT_EQ(link.SendCameraCommand(cmd::GetStatusB), camera.statusB())
        << "the next command goes out";
}

TEST(ControlLock, NeverLetsTwoVendorRequestsOverlap) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    std::vector<std::thread> posters;
    // Six threads each queue and post 25 words while the main thread sends 25 commands of its own,
    // and the camera records how many requests overlap.
    for (int t = 0; t < 6; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                w.link.QueueCameraCommand(cmd::word(0x70 + t, i));
                w.link.PostCameraCommand();
            }
        });
    // One synchronous sender at a time, as the stream threads take turns.
    for (int i = 0; i < 25; ++i)
        w.link.SendCameraCommand(i % 2 ? cmd::GetStatusA : cmd::GetStatusB);
    for (auto& t : posters) t.join();
    w.link.waitForCommands();
    // Queued words may replace one another, so the count of all 175 words is checked only against
    // a floor of 31.
    EXPECT_GE(w.wordsSent().size(), 31u);
    // At most one vendor request was ever in flight.
    EXPECT_EQ(w.camera.maxRequestsInFlight(), 1);
    EXPECT_EQ(w.camera.openHandles(), 0);
    EXPECT_TRUE(w.port.calls().empty());
}

TEST(SendCameraCommand, CallersOnSeveralThreadsEachGetTheirOwnReply) {
    World w;
    ASSERT_TRUE(w.link.FindCameraDevice());
    // Status A and status B replies carry their own signatures, so a reply handed to
    // the wrong caller shows; a completion taken by the wrong caller leaves one
    // waiting, which the rescue below ends so that the test fails instead of hanging.
    std::atomic<int> wrong{0};
    std::vector<std::future<void>> senders;
    for (int t = 0; t < 4; ++t)
        senders.push_back(std::async(std::launch::async, [&, t] {
            const bool a = t % 2 == 0;
            for (int i = 0; i < 100; ++i) {
                const std::uint32_t reply =
                    w.link.SendCameraCommand(a ? cmd::GetStatusA : cmd::GetStatusB);
                if (a ? !cmd::status::isStatusA(reply) : !cmd::status::isStatusB(reply)) ++wrong;
            }
        }));
    bool hung = false;
    // A sender still running after 10 s counts as stuck; setting controlDone frees it, so the loop
    // can end and hung fails the test.
    for (auto& s : senders)
        while (s.wait_for(10s) != std::future_status::ready) {
            hung = true;
            w.link.controlDone().set();
        }
    EXPECT_FALSE(hung) << "a caller waited for a completion that never came";
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(w.camera.maxRequestsInFlight(), 1);
}

TEST(ReflectCameraStatus, PassesOnlyValidChangedWords) {
    World w;
    auto& words = w.link.words();
    using K = Port::Kind;

    // A status B word without its signature is dropped: nothing is shown, and lastStatusB keeps 0.
    words.statusWordB = 0x00004000;  // signature missing
    w.link.ReflectCameraStatus();
    EXPECT_TRUE(w.port.calls().empty());
    EXPECT_EQ(words.lastStatusB.load(), 0u);

    // Both words carry their signatures and differ from the stored copies, so each is shown once.
    words.statusWordA = 0x61800044;
    words.statusWordB = 0x62804000;
    w.link.ReflectCameraStatus();
    EXPECT_EQ(w.port.statusWords(K::StatusA), std::vector<std::uint32_t>{0x61800044});
    EXPECT_EQ(w.port.statusWords(K::StatusB), std::vector<std::uint32_t>{0x62804000});

    // Same low half with other high bits: nothing to show, but the copy follows.
    words.statusWordA = 0x61C00044;
    w.link.ReflectCameraStatus();
    // The count stays at one, while lastStatusA now holds the new word, so a later change is
    // compared against that word.
    EXPECT_EQ(w.port.statusWords(K::StatusA).size(), 1u);
    EXPECT_EQ(words.lastStatusA.load(), 0x61C00044u);

    // Clearing the copies (a stream restart) shows unchanged words again.
    words.lastStatusA = 0;
    words.lastStatusB = 0;
    w.link.ReflectCameraStatus();
    EXPECT_EQ(w.port.statusWords(K::StatusA).size(), 2u);
    EXPECT_EQ(w.port.statusWords(K::StatusB).size(), 2u);
}
