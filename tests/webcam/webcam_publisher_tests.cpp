#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "webcam/webcam_publisher.h"

using namespace std::chrono_literals;
using webcam::FrameLayout;
using webcam::OutputSize;
using webcam::PixelFormat;
using webcam::VideoOutput;

namespace {

constexpr OutputSize kSize{16, 8};

// An output that records what it is handed and fails when told to, taking frames
// either by deliver() or in place (acquireFrame/submitFrame, into memory it hands out
// full of stale bytes). Every call comes from the publisher thread; the test reads
// and programs it under the lock.
class FakeOutput final : public VideoOutput {
public:
    explicit FakeOutput(bool inPlace) : inPlace_(inPlace) {}

    struct Record {
        FrameLayout layout;
        std::vector<std::uint8_t> frame;
        std::chrono::steady_clock::time_point at;
    };

    std::optional<std::string> open(OutputSize size, int fps) override {
        std::lock_guard lock(mutex_);
        ++opens_;
        EXPECT_EQ(size, kSize);
        EXPECT_EQ(fps, 30);
        if (failOpens_ > 0) {
            --failOpens_;
            return "the device is gone";
        }
        open_ = true;
        return std::nullopt;
    }
    std::optional<FrameLayout> layout() override {
        std::lock_guard lock(mutex_);
        return webcam::frameLayout(format_, kSize);
    }
    bool offersFrames() const override { return inPlace_; }
    std::span<std::uint8_t> acquireFrame(const FrameLayout& layout) override {
        std::lock_guard lock(mutex_);
        EXPECT_TRUE(inPlace_);
        EXPECT_FALSE(acquired_) << "acquired twice";
        if (failDeliveries_ > 0 || layout != webcam::frameLayout(format_, kSize)) return {};
        acquired_ = true;
        memory_.assign(layout.bytes, 0xEE);
        return memory_;
    }
    Delivery submitFrame() override {
        std::vector<std::uint8_t> frame;
        {
            std::lock_guard lock(mutex_);
            if (!acquired_) {
                if (failDeliveries_ == 0) return Delivery::Skipped;
                --failDeliveries_;
                return Delivery::Failed;
            }
            acquired_ = false;
            frame.swap(memory_);
        }
        return deliver(frame);
    }
    Delivery deliver(std::span<const std::uint8_t> frame) override {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(open_);
        if (failDeliveries_ > 0) {
            --failDeliveries_;
            return Delivery::Failed;
        }
        deliveries_.push_back({*webcam::frameLayout(format_, kSize),
                               {frame.begin(), frame.end()},
                               std::chrono::steady_clock::now()});
        changed_.notify_all();
        const auto block = block_;
        lock.unlock();
        // An output may take its time, within its own limit.
        if (block > 0ms) std::this_thread::sleep_for(block);
        return Delivery::Delivered;
    }
    std::string failure() const override { return "the write failed"; }
    void close() override {
        std::lock_guard lock(mutex_);
        open_ = false;
        ++closes_;
    }

    // Waits until `done(deliveries)` holds.
    template <typename Done>
    bool waitUntil(Done done, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(deliveries_); });
    }
    template <typename Use>
    auto with(Use use) {
        std::lock_guard lock(mutex_);
        return use(*this);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Record> deliveries_;
    PixelFormat format_ = PixelFormat::Yuyv;
    int failOpens_ = 0;
    int failDeliveries_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    bool open_ = false;
    std::chrono::milliseconds block_{0};
    const bool inPlace_;
    bool acquired_ = false;
    std::vector<std::uint8_t> memory_;
};

// The output's luma for the camera's `y`: mapped to video range.
std::uint8_t videoLuma(std::uint8_t y) {
    return static_cast<std::uint8_t>(16 + std::lround(y * 219.0 / 255.0));
}

// A plain camera frame whose luma is `y` everywhere: it comes out as Y 128 Y 128 with
// Y = videoLuma(y).
std::vector<std::uint8_t> rawOf(std::uint8_t y) {
    std::vector<std::uint8_t> raw;
    for (int i = 0; i < kSize.width * kSize.height / 2; ++i)
        raw.insert(raw.end(), {128, y, 128, y});
    return raw;
}

struct Rig {
    webcam::FrameSink sink;
    FakeOutput* output = nullptr;
    std::mutex reportMutex;
    std::vector<std::string> reports;
    std::unique_ptr<webcam::WebcamPublisher> publisher;

    explicit Rig(bool inPlace) {
        sink.setWanted(true);
        auto fake = std::make_unique<FakeOutput>(inPlace);
        output = fake.get();
        publisher = std::make_unique<webcam::WebcamPublisher>(
            sink, std::move(fake), kSize, [this](std::string text) {
                std::lock_guard lock(reportMutex);
                reports.push_back(std::move(text));
            });
    }
    void offer(std::uint8_t y) { sink.offerCameraFrame(rawOf(y), kSize.width, kSize.height); }
    // Offers `y` and waits for it to go out.
    bool send(std::uint8_t y) {
        offer(y);
        return output->waitUntil(
            [y](auto& d) { return !d.empty() && d.back().frame[0] == videoLuma(y); });
    }
    std::vector<std::string> reported() {
        std::lock_guard lock(reportMutex);
        return reports;
    }
};

// Each test runs against an output taking frames by deliver() and one taking them in
// place.
class WebcamPublisher : public ::testing::TestWithParam<bool> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Outputs, WebcamPublisher, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "Copied"; });

// Black before any frame, then the frames in order, then the last one again while
// nothing new comes; a new layout reshapes the last frame at once.
TEST_P(WebcamPublisher, DeliversInOrderRepeatsTheLastAndFollowsTheLayout) {
    Rig rig(GetParam());
    rig.publisher->start();
    ASSERT_TRUE(rig.output->waitUntil([](auto& d) { return !d.empty(); }));
    rig.output->with([](FakeOutput& o) {
        const auto& black = o.deliveries_.front().frame;
        EXPECT_EQ(black[0], 16);  // video range
        EXPECT_EQ(black[1], 128);
        return 0;
    });

    for (std::uint8_t y = 20; y < 30; ++y) {
        ASSERT_TRUE(rig.send(y));
        std::this_thread::sleep_for(20ms);  // a camera's pace
    }
    std::size_t last = 0;
    rig.output->with([&](FakeOutput& o) {
        std::uint8_t previous = 0;
        for (const auto& d : o.deliveries_) {
            EXPECT_GE(d.frame[0], previous) << "out of order";
            previous = d.frame[0];
        }
        last = o.deliveries_.size();
        return 0;
    });

    // Nothing new: the last frame again, at least three times, spaced by the repeat
    // interval (twice the frame interval, at least 40 ms).
    ASSERT_TRUE(rig.output->waitUntil([&](auto& d) { return d.size() >= last + 3; }));
    rig.output->with([&](FakeOutput& o) {
        for (std::size_t i = last; i < o.deliveries_.size(); ++i) {
            EXPECT_EQ(o.deliveries_[i].frame, o.deliveries_[last - 1].frame);
            EXPECT_GE(o.deliveries_[i].at - o.deliveries_[i - 1].at, 35ms);
        }
        o.format_ = PixelFormat::Rgb;
        return 0;
    });
    ASSERT_TRUE(
        rig.output->waitUntil([](auto& d) { return d.back().layout.format == PixelFormat::Rgb; }));
    rig.output->with([](FakeOutput& o) {
        const auto& frame = o.deliveries_.back().frame;
        EXPECT_EQ(frame.size(), std::size_t{kSize.width} * kSize.height * 3);
        // Luma 29 with neutral chroma: grey 29 in RGB, not black.
        EXPECT_NEAR(frame[0], 29, 1);
        EXPECT_NEAR(frame[frame.size() - 1], 29, 1);
        return 0;
    });
    rig.publisher->stop();
    EXPECT_TRUE(rig.reported().empty());
    EXPECT_FALSE(rig.output->with([](FakeOutput& o) { return o.open_; }));
}

// A write fails, the reopening fails twice more: one message; the output is closed
// and opened again every second until it works, and frames go out again.
TEST_P(WebcamPublisher, ReportsAFailureOnceAndResumesAfterRecovery) {
    Rig rig(GetParam());
    rig.publisher->start();
    ASSERT_TRUE(rig.send(40));
    rig.output->with([](FakeOutput& o) {
        o.failDeliveries_ = 1;
        o.failOpens_ = 2;
        return 0;
    });
    const auto broke = std::chrono::steady_clock::now();
    rig.offer(41);
    ASSERT_TRUE(rig.output->waitUntil(
        [](auto& d) { return !d.empty() && d.back().frame[0] == videoLuma(41); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - broke,
              2500ms);  // three reopenings, a second apart
    ASSERT_TRUE(rig.send(42));
    rig.publisher->stop();

    const auto reports = rig.reported();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("The webcam output stopped: the write failed"), std::string::npos);
    rig.output->with([](FakeOutput& o) {
        EXPECT_EQ(o.opens_, 4);
        EXPECT_EQ(o.closes_, 4);  // after the write, after each failed open, at the end
        return 0;
    });
}

TEST_P(WebcamPublisher, AnOutputThatNeverOpensIsReportedOnceAndStopIsPrompt) {
    Rig rig(GetParam());
    rig.output->with([](FakeOutput& o) { return o.failOpens_ = 1000; });
    rig.publisher->start();
    std::this_thread::sleep_for(1500ms);
    const auto start = std::chrono::steady_clock::now();
    rig.publisher->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const auto reports = rig.reported();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("the device is gone"), std::string::npos);
    EXPECT_EQ(rig.output->with([](FakeOutput& o) { return o.opens_; }), 2);
}

// stop() waits for the output call in progress, no longer.
TEST_P(WebcamPublisher, StopEndsWithinOneBlockingDelivery) {
    Rig rig(GetParam());
    rig.output->with([](FakeOutput& o) { return o.block_ = 300ms; });
    rig.publisher->start();
    ASSERT_TRUE(rig.output->waitUntil([](auto& d) { return !d.empty(); }));
    rig.offer(50);
    const auto start = std::chrono::steady_clock::now();
    rig.publisher->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_GE(rig.publisher->delivered(), 1u);
}
