#include "webcam/webcam_publisher.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/log.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "webcam/frame_shaper.h"

namespace webcam {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const platform::LogCategory kLog("vz.webcam");

// Consumers read the offered rate as the most they will get; the camera's own rate
// is lower in every mode.
constexpr int kFramesPerSecond = 30;
// A broken output is tried again this often, for as long as the publisher runs.
constexpr auto kRetryInterval = milliseconds(1000);
// Without a new frame the last one goes again after twice the recent interval, so
// a consumer that times out on a silent source keeps its picture.
constexpr auto kShortestRepeat = milliseconds(40);
constexpr auto kLongestRepeat = milliseconds(250);

// Black in each format: YUV at the video-range levels every frame uses.
void fillBlack(const FrameLayout& layout, std::span<std::uint8_t> frame) {
    switch (layout.format) {
        case PixelFormat::Yuyv:
            for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
                frame[i] = 16;
                frame[i + 1] = 128;
            }
            break;
        case PixelFormat::I420:
            std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(layout.offset[1]),
                      16);
            std::fill(frame.begin() + static_cast<std::ptrdiff_t>(layout.offset[1]), frame.end(),
                      128);
            break;
        case PixelFormat::Rgb:
            std::fill(frame.begin(), frame.end(), 0);
            break;
    }
}

}  // namespace

WebcamPublisher::WebcamPublisher(FrameSink& sink, std::unique_ptr<VideoOutput> output,
                                 OutputSize size, Report report)
    : sink_(sink), output_(std::move(output)), size_(size), report_(std::move(report)) {}

WebcamPublisher::~WebcamPublisher() {
    stop();
}

void WebcamPublisher::start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    // Below the camera's threads: a busy machine drops webcam frames, never the
    // viewer's.
    thread_ =
        platform::startThread(platform::ThreadPriority::Lowest, "vz-webcam", [this] { run(); });
}

void WebcamPublisher::stop() {
    stopping_.store(true);
    sink_.wake();
    if (thread_.joinable()) thread_.join();
}

// The publisher thread. Everything below is its own; the sink and the output are the
// only things it shares (each with its own locking).
void WebcamPublisher::run() {
    bool isOpen = false;
    bool reported = false;  // the current outage has been told to the user
    auto nextOpen = Clock::now();

    std::optional<FrameLayout> layout;  // the output's, as last seen
    std::unique_ptr<FrameShaper> shaper;
    // The shaped frame, delivered and repeated; unused when the output offers its
    // own frames (each is then shaped in place, a repeat shaped again).
    std::vector<std::uint8_t> frame;
    const bool inPlace = output_->offersFrames();

    // The newest frame taken: the sink keeps it unchanged until the next take that
    // returns one, so it can be shaped again when the output's layout changes.
    const SourceFrame* source = nullptr;
    bool fresh = false;  // `source` has not gone out yet
    std::optional<Clock::time_point> lastOfferedAt;
    auto interval = milliseconds(1000 / kFramesPerSecond);
    Clock::time_point lastSent{};  // long ago: the first frame goes at once

    const auto fail = [&](const std::string& why) {
        if (!reported) {
            kLog.warning("output stopped: %s", why.c_str());
            if (report_) report_(messages::webcamStopped(why));
            reported = true;
        } else {
            kLog.debug("still failing: %s", why.c_str());
        }
        output_->close();
        isOpen = false;
        nextOpen = Clock::now() + kRetryInterval;
        layout.reset();
        shaper.reset();
    };

    while (!stopping_.load()) {
        auto now = Clock::now();
        if (!isOpen && now >= nextOpen) {
            if (auto failure = output_->open(size_, kFramesPerSecond)) {
                fail(*failure);
                continue;
            }
            isOpen = true;
            if (reported) kLog.warning("output works again");
            reported = false;
        }

        const auto repeatAfter = std::clamp(2 * interval, kShortestRepeat, kLongestRepeat);
        const auto until = isOpen ? lastSent + repeatAfter : nextOpen;
        const auto wait = std::clamp(std::chrono::duration_cast<milliseconds>(until - now),
                                     milliseconds(0), kLongestRepeat);
        if (const SourceFrame* taken = sink_.take(wait)) {
            if (lastOfferedAt && taken->offeredAt > *lastOfferedAt)
                interval = std::clamp(
                    std::chrono::duration_cast<milliseconds>(taken->offeredAt - *lastOfferedAt),
                    milliseconds(1), milliseconds(1000));
            lastOfferedAt = taken->offeredAt;
            source = taken;
            fresh = true;
        }
        if (stopping_.load()) break;
        if (!isOpen) continue;

        now = Clock::now();
        const auto agreed = output_->layout();
        if (!agreed) {
            // No format agreed yet (a consumer is negotiating): nothing to hand over.
            lastSent = now;
            continue;
        }
        if (!layout || *agreed != *layout) {
            layout = agreed;
            shaper = std::make_unique<FrameShaper>(*layout);
            if (!inPlace) {
                frame.assign(layout->bytes, 0);
                fillBlack(*layout, frame);
            }
            fresh = source != nullptr;
        }

        const bool send = fresh || now - lastSent >= repeatAfter;
        if (!send) continue;
        VideoOutput::Delivery delivery = VideoOutput::Delivery::Skipped;
        if (inPlace) {
            fresh = false;
            const auto memory = output_->acquireFrame(*layout);
            if (!memory.empty() && (source == nullptr || !shaper->shape(*source, memory))) {
                // Black before the first frame; the sink hands out no frame the shaper
                // refuses, but should one come, black beats stale memory.
                fillBlack(*layout, memory);
                source = nullptr;
            }
            delivery = output_->submitFrame();
        } else {
            if (fresh) {
                fresh = false;
                // A malformed frame leaves the last good one in place.
                (void)shaper->shape(*source, frame);
            }
            delivery = output_->deliver(frame);
        }
        switch (delivery) {
            case VideoOutput::Delivery::Delivered:
                delivered_.fetch_add(1);
                lastSent = now;
                break;
            case VideoOutput::Delivery::Skipped:  // nobody watching: normal
                lastSent = now;
                break;
            case VideoOutput::Delivery::Failed:
                fail(output_->failure());
                break;
        }
    }
    if (isOpen) output_->close();
}

}  // namespace webcam
