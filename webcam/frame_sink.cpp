#include "webcam/frame_sink.h"

#include <cstring>
#include <utility>

#include "webcam/frame_shaper.h"

namespace webcam {

namespace {
// The largest picture the camera shows: 1024 x 768 at 3 bytes a pixel. Every buffer
// gets it up front, so neither the first frames nor a mode change allocate.
constexpr std::size_t kLargestFrameBytes = std::size_t{1024} * 768 * 3;
}  // namespace

FrameSink::FrameSink() {
    for (auto& buffer : buffers_) buffer.bytes.reserve(kLargestFrameBytes);
}

template <typename Fill>
void FrameSink::offer(SourceFrame::Kind kind, int width, int height, std::size_t bytes, Fill fill) {
    std::lock_guard writer(writerMutex_);
    // The copy happens outside the publisher's lock, into the buffer only the writer
    // touches.
    SourceFrame& frame = buffers_[writing_];
    frame.kind = kind;
    frame.width = width;
    frame.height = height;
    frame.bytes.resize(bytes);  // within the reserved capacity: no allocation
    fill(frame.bytes.data());
    frame.offeredAt = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        frame.sequence = offered_.load() + 1;
        offered_.store(frame.sequence);
        if (hasFresh_) dropped_.fetch_add(1);
        std::swap(writing_, ready_);
        hasFresh_ = true;
    }
    fresh_.notify_one();
}

void FrameSink::offerCameraFrame(std::span<const std::uint8_t> raw, int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 != 0) return;
    const std::size_t row = static_cast<std::size_t>(width) * 2;
    const std::size_t bytes = row * static_cast<std::size_t>(height);
    if (raw.size() < bytes) return;
    // The camera stores the bottom row first. Shuffling (and mapping to video range)
    // here instead of copying means the publisher's work for the plain frame is one
    // copy into the output.
    offer(SourceFrame::Kind::Yuyv, width, height, bytes, [&](std::uint8_t* to) {
        for (int r = 0; r < height; ++r)
            cameraToVideoYuyv(to + static_cast<std::size_t>(r) * row,
                              raw.data() + static_cast<std::size_t>(height - 1 - r) * row, row);
    });
}

void FrameSink::offerPicture(const pipeline::PackedDib& picture) {
    if (!picture.valid()) return;
    offer(SourceFrame::Kind::Picture, picture.width(), picture.height(), picture.pixelBytes(),
          [&](std::uint8_t* to) { std::memcpy(to, picture.pixels(), picture.pixelBytes()); });
}

const SourceFrame* FrameSink::take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    fresh_.wait_for(lock, timeout, [this] { return hasFresh_ || woken_; });
    if (woken_) {
        woken_ = false;
        return nullptr;
    }
    if (!hasFresh_) return nullptr;
    std::swap(publishing_, ready_);
    hasFresh_ = false;
    return &buffers_[publishing_];
}

void FrameSink::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    fresh_.notify_all();
}

}  // namespace webcam
