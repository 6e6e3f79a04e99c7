/*
 * Test doubles for devlink's converter side and still-picture starter. openConverter() logs each
 * geometry and returns a Work bound to this consumer and one converter side. The converters then
 * call presentFrame() or presentChunk() on that Work, and both paths funnel into record(), which
 * appends a Presented entry under the mutex and wakes waitFor(). Tests steer the converters
 * through the atomic fields, which the test thread may change while converter threads read them.
 * RecordingStills only counts its calls and signals the still event before returning.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devlink/frame_consumer.h"

namespace testing_support {

// A frame consumer that records what the converters present, in order.
class RecordingConsumer final : public devlink::FrameConsumer {
public:
    struct Presented {
        devlink::ConverterSide side;
        std::size_t bytes;
        std::uint64_t sum;  // byte sum, to tell frames apart
    };

    std::atomic<int> delayAMs{0};         // converter A takes this long per frame
    std::atomic<int> delayBMs{0};         // converter B takes this long per frame
    std::atomic<bool> failToOpen{false};  // converters get no picture memory

    std::unique_ptr<devlink::ConverterWork> openConverter(
        devlink::ConverterSide side, const devlink::FrameGeometry& g) override {
        {
            std::lock_guard lock(mutex_);
            geometries_.push_back(g);
        }
        // The geometry is logged before this check, so it is kept even when opening fails.
        if (failToOpen) return nullptr;
        return std::make_unique<Work>(*this, side);
    }

    std::vector<Presented> presented() const {
        std::lock_guard lock(mutex_);
        return presented_;
    }
    std::vector<devlink::FrameGeometry> geometries() const {
        std::lock_guard lock(mutex_);
        return geometries_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return presented_.size();
    }
    // Waits until `n` more pieces than `from` were presented.
    bool waitFor(std::size_t n,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        // n is compared with the total recorded since the last clear(), not with a count taken
        // earlier.
        return changed_.wait_for(lock, timeout, [&] { return presented_.size() >= n; });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // Only the presented list is cleared; geometries keep accumulating.
        presented_.clear();
    }

private:
    struct Work final : devlink::ConverterWork {
        Work(RecordingConsumer& c, devlink::ConverterSide s) : owner(c), side(s) {}
        void presentFrame(std::span<const std::uint8_t> raw) override {
            const int delay = side == devlink::ConverterSide::A ? owner.delayAMs : owner.delayBMs;
            // Only whole frames are delayed; chunks are recorded at once.
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            owner.record(side, raw);
        }
        void presentChunk(std::span<const std::uint8_t> chunk) override {
            owner.record(side, chunk);
        }
        // A reference, so the consumer must outlive every Work it hands out.
        RecordingConsumer& owner;
        devlink::ConverterSide side;
    };

    void record(devlink::ConverterSide side, std::span<const std::uint8_t> data) {
        std::uint64_t sum = 0;
        // Samples every 61st byte: for 200 bytes it adds bytes 0, 61, 122 and 183, which keeps
        // recording cheap for large frames.
        for (std::size_t i = 0; i < data.size(); i += 61) sum += data[i];
        {
            std::lock_guard lock(mutex_);
            presented_.push_back({side, data.size(), sum});
        }
        // Notified after the lock is released so a woken waitFor() can take the mutex straight
        // away.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Presented> presented_;
    std::vector<devlink::FrameGeometry> geometries_;
};

// Held-picture threads that take a copy of what they are given and say so at once.
class RecordingStills final : public devlink::StillStarter {
public:
    std::atomic<int> highSpeedStarts{0};
    std::atomic<int> fullSpeedStarts{0};
    std::atomic<std::size_t> lastFrameBytes{0};

    void startHighSpeedStill(std::span<const std::uint8_t> raw, const devlink::FrameGeometry&,
                             platform::AutoResetEvent& stillStarted) override {
        // Only the high-speed path records a frame size; the full-speed path gets no raw bytes.
        lastFrameBytes = raw.size();
        ++highSpeedStarts;
        stillStarted.set();
    }
    void startFullSpeedStill(devlink::ConverterWork&,
                             platform::AutoResetEvent& stillStarted) override {
        ++fullSpeedStarts;
        stillStarted.set();
    }
};

}  // namespace testing_support
