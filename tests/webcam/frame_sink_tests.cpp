#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "webcam/frame_shaper.h"
#include "webcam/frame_sink.h"

using namespace std::chrono_literals;
using webcam::FrameSink;
using webcam::SourceFrame;

namespace {

// Allocations made by this thread while counting is on.
thread_local bool counting = false;
thread_local int allocations = 0;

std::vector<std::uint8_t> rawOf(int width, int height, std::uint8_t value) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 2, value);
}

// What the sink keeps of a camera frame filled with `value`: its levels as video-range
// YUYV (the rows all alike, so their order does not show).
std::vector<std::uint8_t> storedOf(int width, int height, std::uint8_t value) {
    const auto raw = rawOf(width, height, value);
    std::vector<std::uint8_t> stored(raw.size());
    webcam::cameraToVideoYuyv(stored.data(), raw.data(), raw.size());
    return stored;
}

pipeline::PackedDib pictureOf(int width, int height, std::uint8_t value) {
    pipeline::PackedDib dib(width, height);
    std::fill(dib.pixels(), dib.pixels() + dib.pixelBytes(), value);
    return dib;
}

}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(FrameSink, TheNewestFrameWinsAndStaysUntilTheNextTake) {
    FrameSink sink;
    EXPECT_FALSE(sink.wanted());
    sink.setWanted(true);
    EXPECT_EQ(sink.take(0ms), nullptr);

    const auto first = rawOf(8, 4, 1);
    sink.offerCameraFrame(first, 8, 4);
    sink.offerPicture(pictureOf(6, 2, 2));
    const SourceFrame* frame = sink.take(0ms);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->kind, SourceFrame::Kind::Picture);
    EXPECT_EQ(frame->width, 6);
    EXPECT_EQ(frame->height, 2);
    EXPECT_EQ(frame->sequence, 2u);
    EXPECT_EQ(frame->bytes, std::vector<std::uint8_t>(6 * 2 * 3, 2));
    EXPECT_EQ(sink.dropped(), 1u);

    // Later offers rotate through the other two buffers: the taken frame stays put,
    // also across a take that finds nothing.
    for (std::uint8_t v = 3; v < 10; ++v) sink.offerCameraFrame(rawOf(8, 4, v), 8, 4);
    EXPECT_EQ(frame->bytes, std::vector<std::uint8_t>(6 * 2 * 3, 2));
    const SourceFrame* next = sink.take(0ms);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->kind, SourceFrame::Kind::Yuyv);
    EXPECT_EQ(next->bytes, storedOf(8, 4, 9));
    EXPECT_EQ(sink.take(0ms), nullptr);
    EXPECT_EQ(next->bytes, storedOf(8, 4, 9));

    // A frame shorter than its size says is not taken in.
    sink.offerCameraFrame(std::span(first).first(10), 8, 4);
    EXPECT_EQ(sink.offered(), 9u);
}

TEST(FrameSink, TakeWaitsBoundedAndWakeEndsIt) {
    FrameSink sink;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sink.take(50ms), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        sink.wake();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(sink.take(20s), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    waker.join();

    // A frame offered while the publisher waits ends the wait with that frame.
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        sink.offerCameraFrame(rawOf(4, 2, 5), 4, 2);
    });
    const SourceFrame* frame = sink.take(20s);
    writer.join();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->bytes, storedOf(4, 2, 5));
}

// A fast converter and a slow publisher: the publisher sees frames in order, each
// complete (never one being written), and the rest are counted as dropped.
TEST(FrameSink, FastWriterSlowReaderSeesWholeFramesInOrder) {
    FrameSink sink;
    sink.setWanted(true);
    constexpr int kFrames = 400;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<std::uint8_t> raw(64 * 48 * 2);
        for (int i = 1; i <= kFrames; ++i) {
            std::fill(raw.begin(), raw.end(), static_cast<std::uint8_t>(i));
            sink.offerCameraFrame(raw, 64, 48);
        }
        done = true;
    });
    std::uint64_t last = 0;
    int taken = 0;
    while (true) {
        const bool finished = done.load();
        const SourceFrame* frame = sink.take(5ms);
        if (frame == nullptr) {
            if (finished) break;
            continue;
        }
        ++taken;
        ASSERT_GT(frame->sequence, last);
        last = frame->sequence;
        const auto tag = static_cast<std::uint8_t>(frame->sequence);
        ASSERT_TRUE(frame->bytes == storedOf(64, 48, tag))
            << "frame " << frame->sequence << " torn";
        std::this_thread::sleep_for(1ms);
    }
    writer.join();
    EXPECT_EQ(last, static_cast<std::uint64_t>(kFrames));
    EXPECT_EQ(sink.offered(), static_cast<std::uint64_t>(kFrames));
    EXPECT_EQ(sink.dropped() + static_cast<std::uint64_t>(taken), sink.offered());
}

TEST(FrameSink, NothingIsAllocatedPerFrame) {
    FrameSink sink;
    sink.setWanted(true);
    const auto raw = rawOf(1024, 768, 9);
    const auto picture = pictureOf(1024, 768, 4);
    const auto small = pictureOf(256, 192, 4);
    counting = true;
    for (int i = 0; i < 10; ++i) {
        sink.offerCameraFrame(raw, 1024, 768);
        sink.offerPicture(i % 2 ? picture : small);
        (void)sink.take(0ms);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
}
