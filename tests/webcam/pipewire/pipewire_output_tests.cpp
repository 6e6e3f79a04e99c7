// The PipeWire camera node as consumers meet it. Each test starts a private daemon
// with no session manager, and without one nothing links a consumer to the node:
// pipewiresrc's target-object= (or path=) and pw-v4l2's choice of node are only
// wishes that a session manager (WirePlumber on a desktop) carries out. The tests do
// its part with pw-link once both ports exist:
//   pw-link -o            ->  deskview-camera:out_0
//   pw-link -i            ->  vz-gst-reader:in_0   (pipewiresrc client-name=vz-gst-reader)
//   pw-link deskview-camera:out_0 vz-gst-reader:in_0
// A program under pw-v4l2 shows up as a node named after the program ("ffmpeg").
// Once linked, the node (a driver) starts a graph cycle per delivered frame and the
// consumer's process callback gets the buffer: see the latency test for how long
// that takes.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "support/pipewire_daemon.h"
#include "webcam/pipewire/pipewire_output.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using webcam::PipeWireOutput;
using webcam::PixelFormat;
using Delivery = webcam::VideoOutput::Delivery;

constexpr webcam::OutputSize kSize{320, 240};
constexpr int kRate = 30;
const std::string kNode = "deskview-camera";

// A frame whose every byte depends on its place, so a shifted, cut or mixed-up
// frame does not compare equal.
std::vector<std::uint8_t> patternFrame(const webcam::FrameLayout& layout) {
    std::vector<std::uint8_t> frame(layout.bytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
    return frame;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the publisher: delivers a frame in the agreed layout every ~15 ms on a
// thread of its own, and counts what came back. `stamp` writes the frame's number
// into its first bytes (for the latency probe); `inPlace` writes each frame into the
// node's own buffer (acquireFrame/submitFrame) instead of deliver().
class Feeder {
public:
    explicit Feeder(PipeWireOutput& output, bool stamp = false, bool inPlace = false)
        : output_(output), stamp_(stamp), inPlace_(inPlace) {
        thread_ = std::thread([this] { run(); });
    }
    ~Feeder() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t count(Delivery d) const { return counts_[static_cast<int>(d)].load(); }
    Clock::duration longestCall() const { return Clock::duration(longest_.load()); }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // When frame `number` was handed over.
    std::map<std::uint64_t, Clock::time_point> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void run() {
        std::optional<webcam::FrameLayout> current;
        std::vector<std::uint8_t> frame;
        for (std::uint64_t number = 0; !stopping_; std::this_thread::sleep_for(15ms)) {
            // As the publisher does: nothing is handed over while no layout is agreed.
            const auto layout = output_.layout();
            if (!layout) continue;
            if (layout != current) {
                current = layout;
                frame = patternFrame(*layout);
            }
            if (stamp_ && frame.size() >= 8) std::memcpy(frame.data(), &++number, 8);
            const auto begin = Clock::now();
            Delivery result;
            if (inPlace_) {
                const auto memory = output_.acquireFrame(*layout);
                if (!memory.empty()) std::copy(frame.begin(), frame.end(), memory.begin());
                result = output_.submitFrame();
            } else {
                result = output_.deliver(frame);
            }
            const auto took = Clock::now() - begin;
            longest_ = std::max(longest_.load(), took.count());
            counts_[static_cast<int>(result)]++;
            std::lock_guard lock(mutex_);
            if (result == Delivery::Failed && failure_.empty()) failure_ = output_.failure();
            if (result == Delivery::Delivered && stamp_) sent_[number] = begin;
        }
    }

    PipeWireOutput& output_;
    const bool stamp_;
    const bool inPlace_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> counts_[3]{};
    std::atomic<Clock::duration::rep> longest_{0};
    mutable std::mutex mutex_;
    std::string failure_;                              // guarded by mutex_
    std::map<std::uint64_t, Clock::time_point> sent_;  // guarded by mutex_
    std::thread thread_;
};

// An in-process consumer that notes when each stamped frame arrives: the time from
// deliver() to a consumer's buffer, with both ends on one clock. It processes on its
// thread loop (no real-time flag), as most apps do.
class LatencyProbe {
public:
    explicit LatencyProbe(webcam::OutputSize frameSize) {
        loop_ = pw_thread_loop_new("vz-probe", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (core_) {
            stream_ = pw_stream_new(
                core_, "vz-latency-probe",
                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                  PW_KEY_NODE_NAME, "vz-latency-probe", nullptr));
            static constexpr pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.process = &LatencyProbe::onProcess;
                e.param_changed = &LatencyProbe::onParamChanged;
                return e;
            }();
            pw_stream_add_listener(stream_, &listener_, &events, this);
            std::uint8_t buffer[256];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            spa_rectangle size{static_cast<std::uint32_t>(frameSize.width),
                               static_cast<std::uint32_t>(frameSize.height)};
            const auto* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
                SPA_POD_Rectangle(&size)));
            pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, PW_STREAM_FLAG_MAP_BUFFERS,
                              &format, 1);
        }
        pw_thread_loop_unlock(loop_);
    }
    ~LatencyProbe() {
        pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (core_) pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
    std::map<std::uint64_t, Clock::time_point> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // The format agreed with the node, once there is one.
    std::optional<spa_video_info_raw> format() const {
        std::lock_guard lock(mutex_);
        return format_;
    }

private:
    // The probe's loop thread.
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<LatencyProbe*>(data);
        spa_video_info_raw info{};
        if (id != SPA_PARAM_Format || !param || spa_format_video_raw_parse(param, &info) < 0)
            return;
        std::lock_guard lock(self->mutex_);
        self->format_ = info;
    }

    // The probe's loop thread.
    static void onProcess(void* data) {
        auto* self = static_cast<LatencyProbe*>(data);
        const auto now = Clock::now();
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
        if (!b) return;
        const spa_data& d = b->buffer->datas[0];
        if (d.data && d.chunk->size >= 8) {
            std::uint64_t number = 0;
            std::memcpy(&number, static_cast<const std::uint8_t*>(d.data) + d.chunk->offset, 8);
            std::lock_guard lock(self->mutex_);
            self->received_.emplace(number, now);
        }
        pw_stream_queue_buffer(self->stream_, b);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Clock::time_point> received_;  // guarded by mutex_
    std::optional<spa_video_info_raw> format_;             // guarded by mutex_
};

class PipeWireOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start()) << "the private PipeWire daemon did not start";
        const auto failed = output.open(kSize, kRate);
        ASSERT_FALSE(failed) << *failed;
    }

    // Reads `frames` frames in `caps` with GStreamer into a file; true when it ended well.
    bool readWithGStreamer(const std::string& caps, int frames, const std::filesystem::path& file) {
        testsupport::ChildProcess reader(
            {"gst-launch-1.0", "-q", "pipewiresrc", "client-name=vz-gst-reader",
             "target-object=" + kNode, "always-copy=true", "num-buffers=" + std::to_string(frames),
             "!", caps, "!", "filesink", "location=" + file.string()},
            daemon.runtimeDir() + "/gst.log");
        if (!reader.started() || !daemon.link(kNode, "vz-gst-reader")) return false;
        return reader.wait(20s) == 0;
    }

    testsupport::PipeWireDaemon daemon;
    PipeWireOutput output;
};

TEST_F(PipeWireOutputTest, NodeCarriesTheCameraProperties) {
    const auto dump = testsupport::runCommand("pw-dump");
    ASSERT_TRUE(dump);
    QJsonObject props;
    for (const auto& value : QJsonDocument::fromJson(QByteArray::fromStdString(*dump)).array()) {
        const auto object = value.toObject();
        const auto p = object["info"].toObject()["props"].toObject();
        if (object["type"].toString() == "PipeWire:Interface:Node" &&
            p["node.name"].toString().toStdString() == kNode) {
            props = p;
            EXPECT_EQ(static_cast<std::uint32_t>(object["id"].toInt()), output.nodeId());
        }
    }
    ASSERT_FALSE(props.isEmpty()) << "no node named " << kNode;
    EXPECT_EQ(props["media.class"].toString(), "Video/Source");
    EXPECT_EQ(props["media.role"].toString(), "Camera");
    EXPECT_EQ(props["media.type"].toString(), "Video");
    EXPECT_EQ(props["media.category"].toString(), "Capture");
    EXPECT_EQ(props["node.description"].toString(), "Document camera (deskview)");
    // No consumer yet: no format agreed, frames are skipped, nothing fails.
    EXPECT_FALSE(output.layout());
    EXPECT_EQ(output.deliver(std::vector<std::uint8_t>(kSize.width * kSize.height * 2)),
              Delivery::Skipped);
}

TEST_F(PipeWireOutputTest, GStreamerReceivesTheFramesSentInEachFormat) {
    struct Case {
        const char* caps;
        PixelFormat format;
    };
    for (const bool inPlace : {false, true})
        for (const Case c : {Case{"video/x-raw,format=YUY2", PixelFormat::Yuyv},
                             Case{"video/x-raw,format=RGB", PixelFormat::Rgb},
                             Case{"video/x-raw,format=I420", PixelFormat::I420}}) {
            SCOPED_TRACE(std::string(c.caps) + (inPlace ? " in place" : " delivered"));
            const auto file = std::filesystem::path(daemon.runtimeDir()) / "frames.raw";
            std::filesystem::remove(file);
            Feeder feeder(output, /*stamp=*/false, inPlace);
            ASSERT_TRUE(readWithGStreamer(c.caps, 3, file));
            feeder.stop();
            const auto layout = webcam::frameLayout(c.format, kSize);
            const auto expected = patternFrame(*layout);
            const auto got = readFile(file);
            ASSERT_EQ(got.size(), 3 * expected.size());
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(
                    std::equal(expected.begin(), expected.end(), got.begin() + i * expected.size()))
                    << "frame " << i;
            }
            EXPECT_EQ(feeder.count(Delivery::Failed), 0u) << feeder.failure();
        }
}

TEST_F(PipeWireOutputTest, V4l2ProgramReceivesFramesThroughPwV4l2) {
    const auto file = std::filesystem::path(daemon.runtimeDir()) / "v4l2.yuv";
    Feeder feeder(output);
    // pw-v4l2 shows PipeWire's video sources as /dev/video* to the program; its
    // stream is named after the program.
    testsupport::ChildProcess reader(
        {"pw-v4l2", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "v4l2", "-input_format",
         "yuyv422", "-video_size", "320x240", "-i", "/dev/video0", "-frames:v", "5", "-f",
         "rawvideo", "-y", file.string()},
        daemon.runtimeDir() + "/ffmpeg.log");
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(daemon.link(kNode, "ffmpeg"));
    ASSERT_EQ(reader.wait(30s), 0) << readFile(daemon.runtimeDir() + "/ffmpeg.log").data();
    feeder.stop();
    const auto expected = patternFrame(*webcam::frameLayout(PixelFormat::Yuyv, kSize));
    const auto got = readFile(file);
    ASSERT_EQ(got.size(), 5 * expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
}

TEST_F(PipeWireOutputTest, ConsumersComingAndGoingNeverBreakTheOutput) {
    // In place: a renegotiation never takes a buffer from under the writer.
    Feeder feeder(output, /*stamp=*/false, /*inPlace=*/true);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(readWithGStreamer("video/x-raw,format=YUY2", 2,
                                      std::filesystem::path(daemon.runtimeDir()) / "round.raw"));
    }
    std::this_thread::sleep_for(100ms);  // deliveries with nobody linked again
    feeder.stop();
    EXPECT_EQ(feeder.count(Delivery::Failed), 0u) << feeder.failure();
    EXPECT_GE(feeder.count(Delivery::Delivered), 8u);
    EXPECT_LT(feeder.longestCall(), 500ms);
}

TEST_F(PipeWireOutputTest, DaemonLostAbsentOrSilentFailsInTimeAndANewOneTakesTheNodeAgain) {
    {
        // No consumer is linked, so no layout is agreed: the loss must show anyway,
        // or the node would stay gone for every app; also when no frame memory is
        // handed out.
        Feeder feeder(output, /*stamp=*/false, /*inPlace=*/true);
        std::this_thread::sleep_for(50ms);
        daemon.kill();
        const auto deadline = Clock::now() + 3s;
        while (feeder.count(Delivery::Failed) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        feeder.stop();
        EXPECT_GT(feeder.count(Delivery::Failed), 0u);
        EXPECT_NE(feeder.failure().find("PipeWire"), std::string::npos) << feeder.failure();
        EXPECT_LT(feeder.longestCall(), 500ms);
    }
    output.close();
    // Nobody there: open() says so at once instead of waiting.
    const auto begin = Clock::now();
    const auto absent = output.open(kSize, kRate);
    EXPECT_LT(Clock::now() - begin, 1s);
    ASSERT_TRUE(absent);
    EXPECT_NE(absent->find("PipeWire daemon"), std::string::npos) << *absent;

    ASSERT_TRUE(daemon.start());
    // A daemon that takes the connection but never answers: open() gives up in time.
    daemon.pause();
    PipeWireOutput impatient({.answerTimeout = 300ms});
    const auto stalledAt = Clock::now();
    const auto stalled = impatient.open(kSize, kRate);
    EXPECT_LT(Clock::now() - stalledAt, 1s);
    ASSERT_TRUE(stalled);
    EXPECT_NE(stalled->find("does not answer"), std::string::npos) << *stalled;
    impatient.close();
    daemon.resume();

    const auto reopened = output.open(kSize, kRate);
    ASSERT_FALSE(reopened) << *reopened;
    Feeder feeder(output);
    const auto file = std::filesystem::path(daemon.runtimeDir()) / "after.raw";
    ASSERT_TRUE(readWithGStreamer("video/x-raw,format=YUY2", 2, file));
    EXPECT_EQ(readFile(file).size(), 2u * kSize.width * kSize.height * 2);
}

// At the default size, from the start of deliver() (the 1.5 MB copy included) to
// the consumer's process callback. Measured on 2 shared cores (RelWithDebInfo, other
// builds running): median about 0.3 ms, max 5 to 10 ms over ~190 frames, the max
// being a scheduling delay of the consumer's thread. The test prints the run's
// figures and asserts no timing.
TEST_F(PipeWireOutputTest, ConsumerAgreesOnVideoRangeBt601AndLatencyIsMeasured) {
    output.close();
    const auto failed = output.open(webcam::kDefaultOutputSize, kRate);
    ASSERT_FALSE(failed) << *failed;
    LatencyProbe probe(webcam::kDefaultOutputSize);
    ASSERT_TRUE(daemon.link(kNode, "vz-latency-probe"));
    Feeder feeder(output, /*stamp=*/true, /*inPlace=*/true);
    std::this_thread::sleep_for(3s);
    feeder.stop();
    const auto sent = feeder.sent();
    const auto received = probe.received();
    std::vector<double> latencies;
    for (const auto& [number, at] : sent) {
        if (auto it = received.find(number); it != received.end())
            latencies.push_back(std::chrono::duration<double, std::milli>(it->second - at).count());
    }
    ASSERT_GE(latencies.size(), sent.size() * 9 / 10) << "frames delivered but not received";
    // The YUV frames are BT.601 at video range, and the format says so.
    const auto format = probe.format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->format, SPA_VIDEO_FORMAT_YUY2);
    EXPECT_EQ(format->color_range, SPA_VIDEO_COLOR_RANGE_16_235);
    EXPECT_EQ(format->color_matrix, SPA_VIDEO_COLOR_MATRIX_BT601);
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::cout << "deliver() -> consumer buffer over " << latencies.size() << " frames: median "
              << median << " ms, max " << latencies.back() << " ms\n";
    RecordProperty("latency_median_ms", std::to_string(median));
    RecordProperty("latency_max_ms", std::to_string(latencies.back()));
}

}  // namespace
