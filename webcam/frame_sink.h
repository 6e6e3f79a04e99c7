#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "pipeline/frame_converters.h"

namespace webcam {

// A picture as the converters offered it, before it is shaped for the output.
struct SourceFrame {
    enum class Kind : std::uint8_t {
        Yuyv,     // the plain camera frame as video-range YUYV (Y0 Cb Y1 Cr), top row first
        Picture,  // the shown picture: bottom-up 24-bit rows (a PackedDib's pixels)
    };
    Kind kind = Kind::Picture;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t sequence = 0;  // 1 for the first frame offered, and so on
    std::chrono::steady_clock::time_point offeredAt{};
};

// The webcam output's own latest-frame-wins slot on the converters' side: a
// converter copies its picture in and goes on (the plain camera frame already turned
// into the output's YUYV, which costs what a plain copy does); the publisher thread takes the
// newest one when it is ready. A slow or absent consumer drops frames here and
// never holds up a converter for longer than one copy. Three buffers rotate
// (being written, ready, being published); once they have grown to the largest
// picture nothing is allocated per frame.
class FrameSink final : public pipeline::PictureTap {
public:
    FrameSink();

    // Off until set: the converters then skip the sink at the cost of one load.
    void setWanted(bool wanted) { wanted_.store(wanted); }
    [[nodiscard]] bool wanted() const override { return wanted_.load(); }

    // Converter and still threads. A camera frame of odd width (half a 4:2:2 group a
    // row) or shorter than its size says is not taken in.
    void offerCameraFrame(std::span<const std::uint8_t> raw, int width, int height) override;
    void offerPicture(const pipeline::PackedDib& picture) override;

    // Publisher thread: the newest frame offered since the last take, waiting up to
    // `timeout` for one; nullptr when none came in time or wake() was called. The
    // frame stays valid and unchanged until the next take that returns one.
    const SourceFrame* take(std::chrono::milliseconds timeout);
    // Ends a take() that is waiting (the publisher is stopping).
    void wake();

    [[nodiscard]] std::uint64_t offered() const { return offered_.load(); }
    [[nodiscard]] std::uint64_t dropped() const { return dropped_.load(); }

private:
    template <typename Fill>
    void offer(SourceFrame::Kind kind, int width, int height, std::size_t bytes, Fill fill);

    std::atomic<bool> wanted_{false};
    SourceFrame buffers_[3];
    std::mutex writerMutex_;  // converters of two streams may overlap at a mode change
    int writing_ = 0;         // guarded by writerMutex_
    int publishing_ = 2;      // the publisher's, outside the lock
    std::mutex mutex_;
    std::condition_variable fresh_;
    int ready_ = 1;          // guarded by mutex_
    bool hasFresh_ = false;  // guarded by mutex_
    bool woken_ = false;     // guarded by mutex_
    std::atomic<std::uint64_t> offered_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace webcam
