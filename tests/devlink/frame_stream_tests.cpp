/*
 * Tests run a FrameStream against a virtual camera, a recording window port, a recording consumer,
 * and either recorded or real still threads. They check the frames presented, the command words
 * the camera logged, the messages and window calls recorded, and how many streams and stills
 * started. StreamWorld builds each fixture. Its constructor finds the device and stores the
 * detected USB speed in the shell state. start() raises streamingActive before starting the
 * stream. The destructor clears the shell flags and releases the full-speed reader, then waits for
 * both stream and still threads. Because the stream runs on its own threads, every check polls
 * with a bounded wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "devlink/camera_commands.h"
#include "devlink/device_link.h"
#include "devlink/frame_stream.h"
#include "drivers/virtual/virtual_camera.h"
#include "platform/messages.h"
#include "stills/still_threads.h"
#include "support/quick_timing.h"
#include "support/recording_consumer.h"
#include "support/recording_window_port.h"

using namespace std::chrono_literals;
using devlink::ConverterSide;
using devlink::FrameStream;
using drivers::UsbSpeed;
using Port = testing_support::RecordingWindowPort;
namespace cmd = devlink::cmd;

namespace {

// Threads wait 50 ms for each other at their end; a read keeps 2 s.
const platform::Timing kStreamTiming = testing_support::quickTiming(2000ms);

// Tests that need slow reads pass a nonzero rate; for example, 4'000'000 bytes per second turns a
// 0x60000-byte (393,216) Half frame into a read of about 98 ms.
drivers::VirtualCameraConfig cameraConfig(UsbSpeed speed, std::uint64_t rate = 0) {
    drivers::VirtualCameraConfig c;
    c.speed = speed;
    c.busyPolls = 0;
    c.bytesPerSecond = rate;
    return c;
}

// Which held-picture threads the stream starts.
enum class Stills {
    Recorded,  // record the start and take nothing from the camera
    Grabbing,  // the real still threads, which grab their picture from the pipe
};

// A camera, a link and a stream over recording windows, consumer and stills.
struct StreamWorld {
    explicit StreamWorld(UsbSpeed speed = UsbSpeed::High, std::uint64_t rate = 0,
                         platform::Timing timing = kStreamTiming,
                         Stills stillKind = Stills::Recorded)
        : camera(cameraConfig(speed, rate)), timing(timing), stillKind(stillKind) {
        // Both expectations run before any test body, so a fixture whose detected speed differs
        // from the configured one fails at once instead of streaming in the wrong mode.
        EXPECT_TRUE(link.FindCameraDevice());
        shell.usbHighSpeed = link.DetectUsbMode(platform::Window::Main);
        EXPECT_EQ(shell.usbHighSpeed.load(), speed == UsbSpeed::High);
    }
    // Sets closing first and drops both flags, then releases the full-speed reader, as the exit
    // test does for full speed. Only then does it wait 10 s for the stream's threads and the still
    // threads, so a test that returns mid-stream still ends every thread.
    ~StreamWorld() {
        shell.closing = true;
        shell.streamingActive = false;
        shell.captureHeld = false;
        stream.releaseFullSpeedReader();
        EXPECT_TRUE(stream.waitForThreads(10s)) << "a stream thread did not end";
        EXPECT_TRUE(grabbingStills.waitForThreads(10s)) << "a still thread did not end";
    }

    // The flag must be up before start(); the open-failure test shows it keeps its value when the
    // start fails.
    void start() {
        shell.streamingActive = true;
        stream.start();
    }
    // The words come back in the order the camera logged them; clearRequestLog() empties that log,
    // so later checks see only newer requests.
    std::vector<std::uint32_t> wordsSent() const {
        std::vector<std::uint32_t> out;
        for (const auto& r : camera.requestLog()) out.push_back(r.word);
        return out;
    }
    // Waits up to 2 s until `n` streams have started.
    bool waitForStreams(int n) const {
        // Polls at most 400 times at 5 ms, which gives the 2 s. Returning equality rather than "at
        // least" makes an extra stream fail too.
        for (int i = 0; i < 400 && stream.streamsStarted() < n; ++i)
            std::this_thread::sleep_for(5ms);
        return stream.streamsStarted() == n;
    }
    // Only the caption is compared, so a message matches whatever its text and icon.
    bool hasMessage(std::string_view caption) const {
        const auto m = port.messages();
        return std::any_of(m.begin(), m.end(), [&](const auto& x) { return x.caption == caption; });
    }

    drivers::VirtualCamera camera;
    platform::Timing timing;
    Port port;
    devlink::ShellState shell;
    testing_support::RecordingConsumer consumer;
    testing_support::RecordingStills stills;
    const Stills stillKind;
    devlink::DeviceLink link{camera, port, shell, timing};
    // Built with a setup pointing at link even when the stream uses the recording stills, so the
    // destructor can wait on it in every fixture.
    stills::StillThreads grabbingStills{[this] {
        stills::StillSetup s;
        s.link = &link;
        return s;
    }()};
    // The initializer reads stillKind, which is declared above stream and is therefore already set
    // here.
    FrameStream stream{link, consumer,
                       stillKind == Stills::Grabbing
                           ? static_cast<devlink::StillStarter*>(&grabbingStills)
                           : &stills};
};

}  // namespace

// Waits for 40 presented frames. Even indices must come from converter A and odd ones from B, each
// a 0x60000-byte Half frame.
TEST(HighSpeedStream, ConvertersPresentStrictlyInTurnFromA) {
    StreamWorld w;
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(40));
    const auto shown = w.consumer.presented();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(shown[i].side, i % 2 ? ConverterSide::B : ConverterSide::A) << "frame " << i;
        ASSERT_EQ(shown[i].bytes, 0x60000u);
    }
    // The stream asked for the Half picture first and then alternated the statuses.
    const auto sent = w.wordsSent();
    // Guards the three indexed reads below.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], 0x310001u);
    EXPECT_EQ(sent[1], cmd::GetStatusA);
    EXPECT_EQ(sent[2], cmd::GetStatusB);
}

// With reader A delayed 20 ms per frame, the hold arrives while reader A waits for its buffer. One
// high-speed still must start with the last frame's 0x60000 bytes. The camera handle must be
// closed, and exactly one PictureHeld call must be made with on false.
TEST(HighSpeedStream, HoldWhileReaderAWaitsForItsBufferEndsEveryThreadAndStartsOneStill) {
    StreamWorld w;
    w.consumer.delayAMs = 20;  // reader A spends its time waiting for buffer A
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(5));
    w.stream.ToggleCapture();
    EXPECT_TRUE(w.shell.captureHeld.load());
    EXPECT_FALSE(w.shell.streamingActive.load());
    ASSERT_TRUE(w.stream.waitForThreads(5s));
    EXPECT_EQ(w.stills.highSpeedStarts.load(), 1);
    EXPECT_EQ(w.stills.lastFrameBytes.load(), 0x60000u);
    EXPECT_TRUE(w.shell.stillReady.load());
    EXPECT_EQ(w.camera.openHandles(), 0) << "the stream's handle is closed";
    EXPECT_EQ(w.port.count(Port::Kind::PictureHeld), 1u);
    for (const auto& c : w.port.calls()) {
        if (c.kind == Port::Kind::PictureHeld) {
            EXPECT_FALSE(c.on) << "Half is not a full-size mode";
        }
    }

    // Cap again: a new stream, the still flag cleared, frames flowing.
    const auto before = w.consumer.count();
    // The second toggle must start a second stream, clear stillReady, and make one PictureLive
    // call.
    w.stream.ToggleCapture();
    ASSERT_TRUE(w.consumer.waitFor(before + 4));
    EXPECT_FALSE(w.shell.stillReady.load());
    EXPECT_EQ(w.stream.streamsStarted(), 2);
    EXPECT_EQ(w.port.count(Port::Kind::PictureLive), 1u);
}

// After 4 frames the request log is cleared, so the search below looks only at requests from
// around the change onward.
TEST(HighSpeedStream, ModeChangeToQuarterRestartsWithTheSmallFrame) {
    StreamWorld w;
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(4));
    w.camera.clearRequestLog();
    ASSERT_TRUE(w.shell.requestDisplayMode(devlink::ModeQuarter));
    ASSERT_TRUE(w.waitForStreams(2));
    // Clearing the consumer makes every frame checked below come from the new stream, each 98,304
    // bytes.
    w.consumer.clear();
    ASSERT_TRUE(w.consumer.waitFor(6));
    for (const auto& p : w.consumer.presented()) EXPECT_EQ(p.bytes, 98'304u);
    EXPECT_EQ(w.shell.displayMode.load(), devlink::ModeQuarter);
    EXPECT_FALSE(w.shell.modeChangePending.load());
    // The layout must be reported exactly once, with the Quarter mode.
    EXPECT_EQ(w.port.statusWords(Port::Kind::Layout),
              std::vector<std::uint32_t>{devlink::ModeQuarter});
    const auto sent = w.wordsSent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0x310002u), sent.end());
    EXPECT_EQ(w.stills.highSpeedStarts.load(), 0) << "a mode change holds no picture";
}

// At 4'000'000 bytes per second a 393,216-byte read takes about 98 ms. The 150 ms sleep after the
// fourth frame lands while reader B waits for its slow converter.
TEST(HighSpeedStream, ModeChangeWhileConverterBLagsEndsTheOldReaderBBeforeTheNewStreamReads) {
    // A read takes 100 ms; converter B takes 500 ms per frame, much longer than reader
    // A waits for reader B at the end.
    StreamWorld w(UsbSpeed::High, 4'000'000);
    w.consumer.delayBMs = 500;
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(4));  // A, B, A, B: converter B has just presented
    // Reader B reads its next frame, then waits for its buffer while reader A reads:
    // the stream stops now, and reader A ends long before reader B can.
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(w.shell.requestDisplayMode(devlink::ModeQuarter));
    ASSERT_TRUE(w.waitForStreams(2));
    ASSERT_TRUE(w.consumer.waitFor(w.consumer.count() + 6));
    w.stream.ToggleCapture();  // hold
    // If the old reader B were left waiting, this wait would time out. maxReadsInFlight of 1 shows
    // the new stream never read beside it.
    EXPECT_TRUE(w.stream.waitForThreads(5s)) << "a thread of the old stream is left waiting";
    EXPECT_EQ(w.camera.maxReadsInFlight(), 1) << "two readers read the pipe at once";
    EXPECT_TRUE(w.port.messages().empty());
}

// The first request comes after 4 frames. The second comes 200 ms later, inside the 400 ms pause.
// The stream count must reach exactly 2 and end in ModeFull with nothing pending.
TEST(HighSpeedStream, ASecondModeRequestInTheChangesPauseIsTakenAndLeavesNoChangePending) {
    // A long pause before the new layout, and a double click on two mode buttons:
    // the second request arrives while the first change pauses. The held picture is
    // grabbed from the pipe as in the viewer.
    platform::Timing timing = kStreamTiming;
    timing.modeChangePause = 400ms;
    StreamWorld w(UsbSpeed::High, 0, timing, Stills::Grabbing);
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(4));
    ASSERT_TRUE(w.shell.requestDisplayMode(devlink::ModeQuarter));
    std::this_thread::sleep_for(200ms);  // the old stream has ended; the pause goes on
    ASSERT_TRUE(w.shell.requestDisplayMode(devlink::ModeFull));
    ASSERT_TRUE(w.waitForStreams(2));
    w.consumer.clear();
    ASSERT_TRUE(w.consumer.waitFor(4));
    EXPECT_EQ(w.shell.displayMode.load(), devlink::ModeFull) << "the last request wins";
    EXPECT_FALSE(w.shell.modeChangePending.load());

    // Cap now holds the picture, and it stays held: no stream starts behind the still.
    const int streams = w.stream.streamsStarted();
    w.stream.ToggleCapture();
    ASSERT_TRUE(w.stream.waitForThreads(5s));
    // Sleeps 2 × 400 + 100 = 900 ms, longer than two pauses, so a stream started late by either
    // request would have raised the count.
    std::this_thread::sleep_for(2 * timing.modeChangePause + 100ms);
    EXPECT_TRUE(w.shell.captureHeld.load());
    EXPECT_FALSE(w.shell.streamingActive.load());
    EXPECT_EQ(w.stream.streamsStarted(), streams);
    EXPECT_EQ(w.grabbingStills.stillsStarted(), 1);
    EXPECT_TRUE(w.port.messages().empty()) << "the still's grab did not fail";
    EXPECT_EQ(w.camera.maxReadsInFlight(), 1) << "two readers read the pipe at once";
}

// At 2'000'000 bytes per second a Half read takes about 197 ms. The loop below waits up to 400 × 5
// ms = 2 s for the still's grab to appear as an in-flight read.
TEST(HighSpeedStream, CapWhileTheHeldPictureIsGrabbedStartsReadingOnlyAfterTheGrab) {
    // A Half frame takes 200 ms on the pipe: long enough to press Cap during the grab.
    StreamWorld w(UsbSpeed::High, 2'000'000, kStreamTiming, Stills::Grabbing);
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(2));
    w.stream.ToggleCapture();  // hold: the stream ends and the still grabs a frame
    ASSERT_TRUE(w.stream.waitForThreads(5s));
    for (int i = 0; i < 400 && w.camera.readsInFlight() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(w.camera.readsInFlight(), 1) << "the grab is reading";
    const auto shown = w.consumer.count();
    // Pressed while the grab reads. Two new frames must arrive and the maximum of one read in
    // flight must hold, so the new stream waited for the grab.
    w.stream.ToggleCapture();  // live again
    ASSERT_TRUE(w.consumer.waitFor(shown + 2));
    EXPECT_EQ(w.camera.maxReadsInFlight(), 1) << "the new stream read beside the grab";
    EXPECT_EQ(w.shell.captureHeld.load(), 0);
    EXPECT_TRUE(w.port.messages().empty());
}

TEST(HighSpeedStream, CommandQueuedAsTheModeChangesGoesOutFirstInTheNewStream) {
    StreamWorld w;
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(3));
    // Queued while the old stream is over and the new one not yet started: as the
    // layout changes.
    w.port.onLayout = [&](std::uint8_t) { w.link.QueueCameraCommand(cmd::LampOn); };
    ASSERT_TRUE(w.shell.requestDisplayMode(devlink::ModeQuarter));
    ASSERT_TRUE(w.waitForStreams(2));
    const auto n = w.consumer.count();
    ASSERT_TRUE(w.consumer.waitFor(n + 3));
    const auto sent = w.wordsSent();
    const auto resolution = std::find(sent.begin(), sent.end(), 0x310002u);
    ASSERT_NE(resolution, sent.end());
    // Checked before dereferencing the next word.
    ASSERT_NE(resolution + 1, sent.end());
    EXPECT_EQ(*(resolution + 1), cmd::LampOn) << "before the new stream's first status request";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), cmd::LampOn), 1);
}

// At 35'000'000 bytes per second a read takes about 11 ms, so six more frames come quickly after
// the command is queued.
TEST(HighSpeedStream, AQueuedCommandReplacesExactlyOneStatusRequest) {
    StreamWorld w(UsbSpeed::High, 35'000'000);
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(3));
    w.link.QueueCameraCommand(cmd::LampOn);
    const auto n = w.consumer.count();
    ASSERT_TRUE(w.consumer.waitFor(n + 6));
    const auto sent = w.wordsSent();
    ASSERT_EQ(std::count(sent.begin(), sent.end(), cmd::LampOn), 1);
    const auto at = std::find(sent.begin(), sent.end(), cmd::LampOn) - sent.begin();
    // Both guards make sent[at - 1] and sent[at + 1] valid indices.
    ASSERT_GT(at, 0);
    ASSERT_LT(at + 1, static_cast<long>(sent.size()));
    // The neighbours are the other reader's status requests: one of this reader's
    // status requests was left out.
    EXPECT_EQ(sent[at - 1], sent[at + 1]);
    EXPECT_TRUE(sent[at - 1] == cmd::GetStatusA || sent[at - 1] == cmd::GetStatusB);
    EXPECT_TRUE(w.camera.state().lamp);
}

// Each case clears the log after 3 frames. The sum check then proves every later word is either
// the zoom request or the kept status.
TEST(Stream, ZoomReadoutReplacesOnlyTheMatchingStatusRequest) {
    struct Case {
        UsbSpeed speed;
        std::uint32_t keptStatus;
    };
    // High speed: reader A asks for the zoom, reader B keeps status B. Full speed:
    // the even chunks ask for the zoom, the odd ones keep status A.
    for (const Case c :
         {Case{UsbSpeed::High, cmd::GetStatusB}, Case{UsbSpeed::Full, cmd::GetStatusA}}) {
        StreamWorld w(c.speed);
        w.shell.zoomReadout = true;
        w.start();
        ASSERT_TRUE(w.consumer.waitFor(3));
        w.camera.clearRequestLog();
        const auto n = w.consumer.count();
        ASSERT_TRUE(w.consumer.waitFor(n + 8));
        const auto sent = w.wordsSent();
        EXPECT_GT(std::count(sent.begin(), sent.end(), cmd::GetZoom), 2);
        EXPECT_GT(std::count(sent.begin(), sent.end(), c.keptStatus), 2);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), cmd::GetZoom) +
                      std::count(sent.begin(), sent.end(), c.keptStatus),
                  static_cast<long>(sent.size()));
    }
}

// Starts full speed in Quarter with alwaysFull. The single geometry is 0x180000 bytes, which is 24
// × 65,536. After 50 chunks (2 frames plus 2 chunks) at least 2 frames must have been delivered.
TEST(FullSpeedStream, AlwaysFullInQuarterReadsWholeFramesIn24Chunks) {
    StreamWorld w(UsbSpeed::Full);
    w.shell.displayMode = devlink::ModeQuarter;
    w.shell.requestedDisplayMode = devlink::ModeQuarter;
    w.shell.alwaysFull = true;
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(50));
    const auto sent = w.wordsSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 0x310000u);
    ASSERT_EQ(w.consumer.geometries().size(), 1u);
    EXPECT_EQ(w.consumer.geometries()[0].frameBytes, 0x180000u);
    for (const auto& p : w.consumer.presented()) {
        EXPECT_EQ(p.bytes, 65'536u);
        EXPECT_EQ(p.side, ConverterSide::Full);
    }
    EXPECT_GE(w.camera.state().framesDelivered, 2u) << "24 chunks make a frame";
}

// A Half frame is 6 chunks. If the hold came after, say, 8 presented chunks, the stream must stop
// at 12, so the count stays a multiple of 6.
TEST(FullSpeedStream, HoldFinishesTheFrameThenStartsTheStill) {
    StreamWorld w(UsbSpeed::Full);
    w.start();  // Half: 6 chunks of 64 KiB per frame
    ASSERT_TRUE(w.consumer.waitFor(8));
    w.stream.ToggleCapture();
    ASSERT_TRUE(w.stream.waitForThreads(5s));
    EXPECT_EQ(w.consumer.count() % 6, 0u) << "the frame under way was completed";
    EXPECT_EQ(w.stills.fullSpeedStarts.load(), 1);
    EXPECT_TRUE(w.shell.stillReady.load());
}

TEST(Stream, ReadThatNeverCompletesAbortsThePipeAndEndsTheMainWindow) {
    struct Case {
        UsbSpeed speed;
        std::string_view caption;
    };
    for (const Case c :
         {Case{UsbSpeed::High, "Error (ABK00005)"}, Case{UsbSpeed::Full, "Error (ABK00006)"}}) {
        // Labels any failure with the caption of the case being run.
        SCOPED_TRACE(std::string(c.caption));
        StreamWorld w(c.speed);
        w.start();
        ASSERT_TRUE(w.consumer.waitFor(4));
        // Stalling reads leaves the stream blocked until the pipe is aborted, which abortsServed
        // confirms.
        w.camera.stallReads(true);
        ASSERT_TRUE(w.stream.waitForThreads(5s)) << "every stream thread ends";
        EXPECT_GE(w.camera.abortsServed(), 1);
        EXPECT_FALSE(w.shell.streamingActive.load());
        const platform::Message expected{platform::Window::Main, platform::MessageIcon::Warning,
                                         std::string(messages::kCommunicationProblem),
                                         std::string(c.caption)};
        // Comparing the whole vector requires exactly one message, shown on the main window with a
        // warning icon.
        EXPECT_EQ(w.port.messages(), std::vector<platform::Message>{expected});
        EXPECT_EQ(w.port.endResult(), 1);
        // A failed stream must not start a still.
        EXPECT_EQ(w.stills.highSpeedStarts + w.stills.fullSpeedStarts, 0);
    }
}

TEST(Stream, CablePulledWhileStreamingReportsTheBulkFailureAndEnds) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        StreamWorld w(speed);
        w.start();
        ASSERT_TRUE(w.consumer.waitFor(4));
        // Unplugging can fail a status request or the bulk read first. Either way only the bulk
        // failure's caption may be shown.
        w.camera.unplug();
        ASSERT_TRUE(w.stream.waitForThreads(5s));
        // One message, the bulk failure's, whatever request failed first.
        ASSERT_EQ(w.port.messages().size(), 1u);
        EXPECT_TRUE(
            w.hasMessage(speed == UsbSpeed::High ? "Error (ABK00005)" : "Error (ABK00006)"));
        EXPECT_EQ(w.port.endResult(), 1);
    }
}

TEST(Stream, FailingStatusRequestWhileFramesStillArriveIsReportedOnce) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        StreamWorld w(speed);
        w.start();
        ASSERT_TRUE(w.consumer.waitFor(4));
        w.camera.failRequestsMatching(devlink::cmd::GetStatusA, true);
        // Polls up to 500 × 10 ms = 5 s for the main window to end. Frames keep arriving, so the
        // test then clears streamingActive itself to let the threads end.
        for (int i = 0; i < 500 && !w.port.endResult(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(w.port.endResult(), 1);
        w.shell.streamingActive = false;
        ASSERT_TRUE(w.stream.waitForThreads(5s));
        const auto shown = w.port.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Error (AEP00004)");
    }
}

TEST(Stream, OpenFailureAtStartShowsItsMessageAndStartsNothing) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        StreamWorld w(speed);
        // Marking instance 0 removed makes the stream's open fail before any converter gets a
        // geometry.
        w.camera.setRemovedInstances({0});
        w.start();
        ASSERT_TRUE(w.stream.waitForThreads(5s));
        EXPECT_TRUE(
            w.hasMessage(speed == UsbSpeed::High ? "Error (AHL00005)" : "Error (AHL00006)"));
        EXPECT_EQ(w.consumer.geometries().size(), 0u) << "no converter was started";
        EXPECT_TRUE(w.shell.streamingActive.load()) << "the flag keeps its value";
    }
}

TEST(Stream, ConverterWithoutPictureMemoryStopsTheStreamInsteadOfHanging) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        StreamWorld w(speed);
        // The consumer refuses to open, so the stream must stop with one message and
        // streamingActive false rather than wait forever.
        w.consumer.failToOpen = true;
        w.start();
        ASSERT_TRUE(w.stream.waitForThreads(5s));
        EXPECT_TRUE(w.hasMessage("Error (AIG00002)"));
        EXPECT_EQ(w.port.messages().size(), 1u) << "reported once";
        EXPECT_FALSE(w.shell.streamingActive.load());
    }
}

TEST(Stream, ExitWhileStreamingSignalsShutdownAndEndsEveryThread) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        StreamWorld w(speed);
        w.start();
        ASSERT_TRUE(w.consumer.waitFor(4));
        w.shell.closing = true;
        w.shell.streamingActive = false;
        w.shell.captureHeld = false;
        // Only full speed needs its reader released here. shutdownDone must signal within 3 s, and
        // no message may appear.
        if (speed == UsbSpeed::Full) w.stream.releaseFullSpeedReader();
        EXPECT_TRUE(w.stream.shutdownDone().wait(3s));
        EXPECT_TRUE(w.stream.waitForThreads(3s));
        EXPECT_TRUE(w.port.messages().empty());
    }
}

// The first loop holds and restarts 1000 times, and each round must add exactly one high-speed
// still.
TEST(StreamStress, ThousandHoldRestartCyclesAndThousandModeChanges) {
    StreamWorld w;
    w.start();
    ASSERT_TRUE(w.consumer.waitFor(2));
    for (int i = 0; i < 1000; ++i) {
        w.stream.ToggleCapture();  // hold
        ASSERT_TRUE(w.stream.waitForThreads(5s)) << "hold " << i;
        ASSERT_EQ(w.stills.highSpeedStarts.load(), i + 1);
        const auto n = w.consumer.count();
        w.stream.ToggleCapture();  // live again
        ASSERT_TRUE(w.consumer.waitFor(n + 2, 5s)) << "restart " << i;
    }
    // Consecutive entries differ, and the first differs from the starting Half mode, so every
    // request is a real change that must start exactly one stream.
    const std::uint8_t modes[] = {devlink::ModeQuarter, devlink::ModeFull, devlink::ModeHalf,
                                  devlink::ModeScreen};
    for (int i = 0; i < 1000; ++i) {
        const int started = w.stream.streamsStarted();
        ASSERT_TRUE(w.shell.requestDisplayMode(modes[i % 4]));
        // Polls up to 2000 × 1 ms, about 2 s, for the next stream. On failure the message prints
        // the shell flags and running threads.
        for (int t = 0; t < 2000 && w.stream.streamsStarted() == started; ++t)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(w.stream.streamsStarted(), started + 1)
            << "mode change " << i << ": messages " << w.port.messages().size() << ", streaming "
            << w.shell.streamingActive << ", pending " << w.shell.modeChangePending << ", mode "
            << int(w.shell.displayMode) << ", threads " << w.stream.threadsRunning();
        const auto n = w.consumer.count();
        ASSERT_TRUE(w.consumer.waitFor(n + 2, 5s)) << "mode change " << i;
    }
    w.stream.ToggleCapture();
    ASSERT_TRUE(w.stream.waitForThreads(5s));
    // Queued commands are waited for before counting open handles, so none is still held by a
    // command.
    w.link.waitForCommands();
    EXPECT_EQ(w.camera.openHandles(), 0) << "no stream left a handle open";
    EXPECT_TRUE(w.port.messages().empty());
}
