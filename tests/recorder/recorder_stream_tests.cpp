// The recorder's threads on the virtual camera: preview, recording into real AVI
// files (read back with ffprobe and ffmpeg), and the failures that end a stream.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devlink/device_link.h"
#include "drivers/virtual/virtual_camera.h"
#include "pipeline/pixel_routines.h"
#include "recorder/frame_stamp.h"
#include "recorder/recorder_stream.h"
#include "support/media_probe.h"
#include "support/recording_window_port.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using drivers::VirtualCamera;
using drivers::VirtualCameraConfig;
using recorder::RecorderStream;
using testing_support::commandOutput;
using testing_support::decodeErrors;
using testing_support::probeDuration;
using testing_support::probeVideo;

constexpr int W = 512, H = 384;
// One converted 512 x 384 picture at three bytes a pixel: 589824 bytes.
constexpr std::size_t kPictureBytes = W * H * 3;

// The recorder dialog's side, recorded.
struct Port final : recorder::RecorderPort {
    void showMessage(const platform::Message& m) override {
        std::lock_guard lock(mutex);
        messages.push_back({m.caption, m.text, false});
    }
    void showMessageAndClose(const platform::Message& m) override {
        std::lock_guard lock(mutex);
        messages.push_back({m.caption, m.text, true});
    }
    void presentPreview(const pipeline::PackedDib& picture) override {
        std::lock_guard lock(mutex);
        // Keeps a copy of the latest preview, exactly one picture's bytes, so a test can compare
        // it after the frame is gone.
        last.assign(picture.pixels(), picture.pixels() + kPictureBytes);
        ++previews;
    }
    void showNoCompressionChosen() override { noCompression = true; }
    void recordingLimitReached() override { limitReached = true; }
    void recordingNotStarted(const platform::Message& m) override {
        std::lock_guard lock(mutex);
        messages.push_back({m.caption, m.text, false});
    }
    // Stored inverted: true while the stream has the screen saver switched off.
    void setScreenSaverActive(bool active) override { screenSaverOff = !active; }

    struct Shown {
        std::string caption, text;
        bool closes;
    };
    // Returns a copy taken under the lock, so a caller can read it while threads keep appending.
    std::vector<Shown> shown() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<Shown> messages;
    std::vector<std::uint8_t> last;
    int previews = 0;
    std::atomic<bool> noCompression{false};
    std::atomic<bool> limitReached{false};
    std::atomic<bool> screenSaverOff{false};
};

VirtualCameraConfig highSpeed() {
    VirtualCameraConfig c;
    // Camera bytes per second as for a high-speed USB link; the constructor's usbHighSpeed flag
    // matches it.
    c.bytesPerSecond = VirtualCameraConfig::defaultRate(drivers::UsbSpeed::High);
    return c;
}

// Short pauses, but the real read time-out: the camera's first picture takes a while
// to render in a sanitizer build.
platform::Timing quickTiming() {
    // All pauses shortened to a tenth, except the read time-out, which keeps its full length.
    platform::Timing t = platform::Timing{}.scaled(0.1);
    t.bulkReadTimeout = platform::Timing{}.bulkReadTimeout;
    return t;
}

template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    // Asks once more, so a condition met right at the deadline still counts.
    return done();
}

struct Rig {
    explicit Rig(VirtualCameraConfig config = highSpeed(),
                 std::vector<recorder::media::Compressor> compressors =
                     recorder::media::InstalledCompressors())
        : camera(std::move(config)),
          timing(quickTiming()),
          link(camera, windowPort, shell, timing),
          stream(link, state, port, std::move(compressors)) {
        // Tests compare delivered frames with a picture rendered afterwards, which needs the
        // camera's picture to stand still.
        camera.setMoving(false);
        // The stream needs a found camera; a failure here is reported, but the test goes on.
        EXPECT_TRUE(link.FindCameraDevice());
        state.usbHighSpeed = true;
        // One folder per process for the recorded files, removed by the destructor.
        dir = fs::temp_directory_path() / ("vz-rec-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Rig() {
        // The threads are stopped before the folder is removed and before any member is destroyed.
        stop();
        fs::remove_all(dir);
    }
    void record(const fs::path& file) {
        state.outputFileName = file.string();
        state.recordingActive = true;
        state.readerRunning = true;
        // File name and flags are set before the bulk thread starts, so it sees a recording from
        // its first look.
        stream.startBulkThread();
    }
    // The dialog's Stop: flags down, then the threads end on their own.
    void stop() {
        state.readerRunning = false;
        state.consumerRunning = false;
        // Allows up to 20 seconds for both threads to notice the cleared flags and exit.
        EXPECT_TRUE(stream.waitForThreads(20s));
    }

    VirtualCamera camera;
    platform::Timing timing;
    testing_support::RecordingWindowPort windowPort;
    devlink::ShellState shell;
    devlink::DeviceLink link;
    recorder::RecorderState state;
    Port port;
    RecorderStream stream;
    fs::path dir;
};

// The camera's current 512 x 384 frame as the recorder converts it.
std::vector<std::uint8_t> converted(const VirtualCamera& camera, bool turned) {
    // Renders the frame the camera sends and puts it through the recorder's colour conversion and,
    // if asked, the half turn.
    const std::vector<std::uint8_t> raw = camera.renderFrame();
    std::vector<std::uint8_t> out(kPictureBytes), scratch(kPictureBytes);
    pipeline::ConvertColor(out.data(), raw.data(), raw.size());
    if (turned) recorder::TurnHalf(out, scratch);
    return out;
}

TEST(RecorderStream, PreviewShowsTheCameraPictureTurnedWhenAsked) {
    Rig rig;
    rig.stream.StartPreview();
    // Three frames, so the preview is running steadily before it is compared.
    ASSERT_TRUE(waitUntil([&] { return rig.stream.previewFrames() >= 3; }));
    EXPECT_TRUE(rig.port.screenSaverOff);
    {
        std::lock_guard lock(rig.port.mutex);
        EXPECT_TRUE(rig.port.last == converted(rig.camera, false));
    }
    rig.state.flipImage = true;  // read with every frame
    const auto seen = rig.stream.previewFrames();
    // Waits two more frames, since one already under way may still be unturned.
    ASSERT_TRUE(waitUntil([&] { return rig.stream.previewFrames() >= seen + 2; }));
    {
        std::lock_guard lock(rig.port.mutex);
        EXPECT_TRUE(rig.port.last == converted(rig.camera, true));
    }
    rig.stop();
    EXPECT_EQ(rig.stream.threadsRunning(), 0);
    // A clean preview shows no message.
    EXPECT_TRUE(rig.port.shown().empty());
    // 512 x 384 frames were asked for.
    bool asked = false;
    for (const auto& r : rig.camera.requestLog()) asked |= r.word == 0x00310001;
    EXPECT_TRUE(asked);
}

TEST(RecorderStream, RecordingWritesEveryDeliveredFrameInTheChosenFormat) {
    struct Case {
        std::uint8_t mode;
        const char* codec;
    };
    for (const Case& c : {Case{recorder::kHighQuality, "XVID"}, Case{recorder::kLowQuality, "DIV3"},
                          Case{recorder::kNoCompression, "[0][0][0][0]"}}) {
        SCOPED_TRACE(c.codec);
        Rig rig;
        rig.state.compressionMode = c.mode;
        rig.state.frameRate = 10;
        const fs::path file = rig.dir / "take.avi";
        rig.record(file);
        // At least six frames before stopping mid-recording.
        ASSERT_TRUE(waitUntil([&] { return rig.stream.framesRecorded() >= 6; }));
        rig.stop();  // Stop in the middle of a recording: the file is complete
        EXPECT_TRUE(rig.port.shown().empty());
        // The tag ffprobe reports for each mode: the codec's fourcc, or zero bytes when there is
        // no compression.
        EXPECT_EQ(probeVideo(file, "codec_tag_string"), c.codec);
        // The stream's counter matches the frames in the file, so none were lost at stop.
        EXPECT_EQ(probeVideo(file, "nb_read_frames"), std::to_string(rig.stream.framesRecorded()));
        EXPECT_EQ(probeVideo(file, "r_frame_rate"), "10/1");
        EXPECT_GT(rig.port.previews, 0) << "the preview goes on while recording";
    }
}

// The file's timeline is the wall clock, whether the camera sends more frames than
// the rate asks for (about 90 a second here) or fewer (2.5 a second): a recording of
// W seconds plays W seconds, within one frame.
TEST(RecorderStream, RecordingLastsItsWallTimeWhateverTheCameraRate) {
    struct Case {
        const char* camera;
        std::uint64_t bytesPerSecond;
        int frameRate;
    };
    // A rate chosen so the camera sends about 2.5 frames a second, fewer than either frame rate
    // asks for.
    const std::uint64_t slow = 393216 * 5 / 2;
    for (const Case& c :
         {Case{"fast", 0, 5}, Case{"fast", 0, 20}, Case{"slow", slow, 5}, Case{"slow", slow, 20}}) {
        SCOPED_TRACE(std::string(c.camera) + " camera at " + std::to_string(c.frameRate));
        VirtualCameraConfig config = highSpeed();
        // A zero rate keeps the high-speed default, the fast case.
        if (c.bytesPerSecond) config.bytesPerSecond = c.bytesPerSecond;
        Rig rig(config);
        rig.state.frameRate = c.frameRate;
        const fs::path file = rig.dir / "timeline.avi";
        rig.record(file);
        // The wall time is measured from recordingStart, which has a value once the recording has
        // begun.
        ASSERT_TRUE(waitUntil([&] { return rig.stream.recordingStart().has_value(); }));
        std::this_thread::sleep_for(2200ms);
        // Taken before stop(), so the wait for the threads is left out of the wall time.
        const auto stopAt = std::chrono::steady_clock::now();
        rig.stop();
        const double wall =
            std::chrono::duration<double>(stopAt - *rig.stream.recordingStart()).count();
        const double frame = 1.0 / c.frameRate;
        // The tolerance is one frame period: 0.2 s at 5 frames a second, 0.05 s at 20.
        EXPECT_NEAR(probeDuration(file), wall, frame);
        EXPECT_EQ(probeVideo(file, "nb_read_frames"), std::to_string(rig.stream.framesRecorded()));
        // ffmpeg reports no broken frames.
        EXPECT_EQ(decodeErrors(file), "");
        EXPECT_TRUE(rig.port.shown().empty());
    }
}

// The time limit counts on the same clock: exactly its frames, then the dialog hears
// of it with the file finished.
TEST(RecorderStream, TimeLimitEndsTheRecordingAfterExactlyItsFrames) {
    Rig rig;
    rig.state.frameRate = 10;
    rig.state.timeLimitMs = 1500;
    const fs::path file = rig.dir / "limit.avi";
    rig.record(file);
    // limitReached is set through the port, and the stream then winds down without stop().
    ASSERT_TRUE(waitUntil([&] { return rig.port.limitReached.load(); }));
    EXPECT_TRUE(rig.stream.waitForThreads(10s)) << "the stream ends by itself";
    // 1500 ms at 10 frames a second is 15 frames, lasting exactly 1.5 s.
    EXPECT_EQ(probeVideo(file, "nb_read_frames"), "15");
    EXPECT_NEAR(probeDuration(file), 1.5, 0.001);
    EXPECT_TRUE(rig.port.shown().empty());
}

TEST(RecorderStream, StampIsInTheFileButNotInThePreview) {
    Rig rig;
    rig.state.compressionMode = recorder::kNoCompression;
    rig.state.stampLocalTime = true;
    rig.state.stampCaption = true;
    rig.state.captionText = "Lab 3";
    // With the picture turned, the stamp must still land at the file's top-left, over the turned
    // picture.
    rig.state.flipImage = true;
    const fs::path file = rig.dir / "stamped.avi";
    rig.record(file);
    ASSERT_TRUE(waitUntil([&] { return rig.stream.framesRecorded() >= 2; }));
    rig.stop();
    // Uncompressed, so file pixels can be compared byte for byte.
    const std::vector<std::uint8_t> camera = converted(rig.camera, true);
    {
        std::lock_guard lock(rig.port.mutex);
        EXPECT_TRUE(rig.port.last == camera) << "the preview is the turned picture, unstamped";
    }
    // The file's first frame, top row first: a black box with white text at the
    // top-left, the turned camera picture elsewhere.
    const std::string raw = commandOutput("ffmpeg -v error -i '" + file.string() +
                                          "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
    ASSERT_EQ(raw.size(), kPictureBytes);
    const auto file_px = [&](int x, int y) {
        // The decoded frame is BGR, top row first, so pixel (x, y) sits at y * W + x.
        return reinterpret_cast<const std::uint8_t*>(raw.data()) + (y * W + x) * 3;
    };
    // converted() is stored bottom row first, hence row H - 1 - y; its channels are compared with
    // the BGR file directly.
    const auto camera_px = [&](int x, int y) { return camera.data() + ((H - 1 - y) * W + x) * 3; };
    int white = 0;
    // Row 8 is expected to cross the text, so some of its first 100 pixels must be white.
    for (int x = 0; x < 100; ++x) white += file_px(x, 8)[0] > 200;
    EXPECT_GT(white, 5);
    EXPECT_EQ(file_px(1, 0)[0], 0) << "the box is black";
    // Three pixels outside the box: right of it on the top rows, below it, and the bottom-right
    // corner.
    for (auto [x, y] : {std::pair{500, 5}, {10, 100}, {511, 383}})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(file_px(x, y)[c], camera_px(x, y)[c]);
}

TEST(RecorderStream, MissingCodecWarnsOnceAndRecordsUncompressed) {
    // No compressors installed, while high quality asks for one.
    Rig rig(highSpeed(), {});
    rig.state.compressionMode = recorder::kHighQuality;
    const fs::path file = rig.dir / "plain.avi";
    rig.record(file);
    ASSERT_TRUE(waitUntil([&] { return rig.stream.framesRecorded() >= 2; }));
    rig.stop();
    const auto shown = rig.port.shown();
    // Exactly one warning, however many frames followed.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error (AVI00012)");
    // The warning leaves the dialog open.
    EXPECT_FALSE(shown[0].closes);
    EXPECT_TRUE(rig.port.noCompression);
    // The chosen mode stays as set; only this recording falls back.
    EXPECT_EQ(rig.state.compressionMode.load(), recorder::kHighQuality);
    EXPECT_EQ(probeVideo(file, "codec_name"), "rawvideo");
}

TEST(RecorderStream, FullDiskEndsTheRecordingWithTheFailingCode) {
    Rig rig;
    rig.state.compressionMode = recorder::kNoCompression;
    // Writing to /dev/full fails for lack of space.
    rig.record("/dev/full");
    ASSERT_TRUE(waitUntil([&] { return !rig.port.shown().empty(); }));
    const auto shown = rig.port.shown();
    // The message names the failing code on its last line.
    EXPECT_EQ(shown[0].caption, "Error (AVI00024)");
    EXPECT_EQ(shown[0].text,
              "Disk Error or Disk Full !!    \nIf your file systme is FAT32, maximum file size is "
              "4 GB!    \n(0x80070070)");
    // Shown through showMessageAndClose.
    EXPECT_TRUE(shown[0].closes);
}

// A file-size limit (FAT's 4 GiB, here lowered) is met before it bites: the
// recording ends a few seconds of data short of it, with its file finished, and then
// says why. Uncompressed at 5 frames a second: about 3 MB a second.
TEST(RecorderStream, FileSizeLimitEndsTheRecordingWithAFinishedFile) {
    Rig rig;
    rig.state.compressionMode = recorder::kNoCompression;
    rig.state.frameRate = 5;
    // 16 MiB; at about 3 MB a second (589824 bytes times 5) the limit is a few seconds away.
    const std::uint64_t limit = 16u << 20;
    rig.state.fileSizeLimit = limit;
    const fs::path file = rig.dir / "capped.avi";
    rig.record(file);
    // The stream ends on its own and reports once.
    ASSERT_TRUE(waitUntil([&] { return !rig.port.shown().empty(); }));
    EXPECT_TRUE(rig.stream.waitForThreads(10s));
    const auto shown = rig.port.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error (AVI00024)");
    EXPECT_EQ(shown[0].text,
              "Disk Error or Disk Full !!    \nIf your file systme is FAT32, maximum file size is "
              "4 GB!    \n(0x800700DF)");
    EXPECT_TRUE(shown[0].closes);
    // The file stays below the limit because the stream stops with room to spare.
    EXPECT_LT(fs::file_size(file), limit);
    EXPECT_GE(rig.stream.framesRecorded(), 3);
    EXPECT_EQ(probeVideo(file, "nb_read_frames"), std::to_string(rig.stream.framesRecorded()));
    // Duration is the frame count over the rate: 20 frames give 4.0 s.
    EXPECT_NEAR(probeDuration(file), rig.stream.framesRecorded() / 5.0, 0.001);
    EXPECT_EQ(decodeErrors(file), "");
}

TEST(RecorderStream, FileThatCannotBeCreatedEndsTheRecordingWithAMessage) {
    Rig rig;
    // The folder is never created, so the file cannot be opened.
    rig.record(rig.dir / "missing-folder" / "x.avi");
    ASSERT_TRUE(waitUntil([&] { return !rig.port.shown().empty(); }));
    EXPECT_EQ(rig.port.shown()[0].caption, "Error (AVI00019)");
    EXPECT_TRUE(rig.port.shown()[0].closes);
    // The threads may already have ended; stop() also waits for them.
    rig.stop();
    EXPECT_EQ(rig.stream.threadsRunning(), 0);
}

TEST(RecorderStream, CablePulledEndsTheStreamAndClosesTheProgram) {
    VirtualCameraConfig config = highSpeed();
    // The camera stops answering after four frames, as if unplugged.
    config.unplugAfterFrames = 4;
    Rig rig(config);
    rig.stream.StartPreview();
    ASSERT_TRUE(waitUntil([&] { return !rig.port.shown().empty(); }));
    const auto shown = rig.port.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error (ABK00005)");
    EXPECT_TRUE(shown[0].closes);
    // The stream clears the reader's running flag and raises its abort flag.
    EXPECT_EQ(rig.state.readerRunning.load(), 0);
    EXPECT_EQ(rig.state.readerAbort.load(), 1);
    // The reader signals its exit event within ten seconds.
    EXPECT_TRUE(rig.stream.events()->readerExited.wait(10s));
    EXPECT_TRUE(rig.stream.waitForThreads(10s));
}

TEST(RecorderStream, StopAndRestartNeverOverlapTwoReaders) {
    Rig rig;
    std::atomic<bool> sampling{true};
    std::atomic<int> most{0};
    // Samples the camera's reads in flight every 200 microseconds and keeps the highest count
    // seen; only this thread writes most.
    std::thread sampler([&] {
        while (sampling) {
            most = std::max(most.load(), rig.camera.readsInFlight());
            std::this_thread::sleep_for(200us);
        }
    });
    // Restarts faster than a stream can wind down: the flags go up again while the
    // old threads still run.
    for (int i = 0; i < 5; ++i) {
        rig.stream.StartPreview();
        std::this_thread::sleep_for(20ms);
        rig.state.readerRunning = false;
        rig.state.consumerRunning = false;
    }
    rig.stream.StartPreview();
    const auto seen = rig.stream.previewFrames();
    // Three new frames show that the last preview really runs.
    EXPECT_TRUE(waitUntil([&] { return rig.stream.previewFrames() >= seen + 3; }));
    sampling = false;
    sampler.join();
    // Exactly one: never two readers at once, and at least one read was seen.
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(rig.port.shown().empty());
}

TEST(RecorderStream, RecordingRightAfterThePreviewStopsReplacesIt) {
    // Capture clears the flags and, when the file dialog answers at once, raises
    // them again before the preview's bulk thread has looked: the recording must
    // still take over.
    Rig rig;
    rig.state.compressionMode = recorder::kNoCompression;
    rig.stream.StartPreview();
    ASSERT_TRUE(waitUntil([&] { return rig.stream.previewFrames() >= 2; }));
    // Only readerRunning is cleared, and record() raises it again at once.
    rig.state.readerRunning = false;
    rig.record(rig.dir / "quick.avi");
    // Allows eight seconds for two recorded frames.
    ASSERT_TRUE(waitUntil([&] { return rig.stream.framesRecorded() >= 2; }, 8s));
    rig.stop();
    // Every counted frame is in the file.
    EXPECT_EQ(probeVideo(rig.dir / "quick.avi", "nb_read_frames"),
              std::to_string(rig.stream.framesRecorded()));
}

}  // namespace
