/*
 * Checks end to end that frames from a still virtual camera, read through a device link and a
 * frame stream into a converting consumer, reach a presenter as the exact colour conversion of the
 * raw frame. The local presenter clones each picture under a mutex and signals a condition
 * variable, so the test thread can block until enough pictures have arrived. The test then stops
 * streaming through the shared shell flags, joins the stream's threads and compares every stored
 * row with a row converted directly by ConvertColor, once per USB speed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "devlink/device_link.h"
#include "devlink/frame_stream.h"
#include "drivers/virtual/virtual_camera.h"
#include "pipeline/frame_converters.h"
#include "pipeline/pixel_routines.h"
#include "support/quick_timing.h"
#include "support/recording_window_port.h"

using namespace std::chrono_literals;

namespace {

// Keeps a copy of the last picture presented and counts the presentations.
class KeepingPresenter final : public pipeline::FramePresenter {
public:
    // Stores a clone and bumps the count under the lock, then wakes every waiter so waitFor
    // rechecks its predicate.
    void present(devlink::ConverterSide, const pipeline::PackedDib& picture) override {
        std::lock_guard lock(mutex_);
        last_ = picture.clone();
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock lock(mutex_);
        // Returns false if fewer than n presentations arrive within 20 seconds; the predicate also
        // absorbs spurious wakeups.
        return changed_.wait_for(lock, 20s, [&] { return count_ >= n; });
    }
    pipeline::PackedDib last() {
        std::lock_guard lock(mutex_);
        return last_.clone();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    pipeline::PackedDib last_;
    int count_ = 0;
};

}  // namespace

// The picture is the exact conversion of the camera's frame, with the first raw row
// at the bottom at USB 2.0 and at the top at USB 1.1.
TEST(ConvertingConsumer, PictureIsTheConvertedFrameInEachModesRowOrder) {
    for (auto speed : {drivers::UsbSpeed::High, drivers::UsbSpeed::Full}) {
        const bool high = speed == drivers::UsbSpeed::High;
        SCOPED_TRACE(high ? "high speed" : "full speed");
        drivers::VirtualCameraConfig config;
        config.speed = speed;
        config.busyPolls = 0;
        drivers::VirtualCamera camera(config);
        // The test later compares the last picture with renderFrame, so it relies on the unmoving
        // camera giving the same frame each time.
        camera.setMoving(false);
        testing_support::RecordingWindowPort port;
        devlink::ShellState shell;
        devlink::DeviceLink link(camera, port, shell, testing_support::quickTiming(2000ms));
        KeepingPresenter presenter;
        pipeline::ConvertingConsumer consumer(presenter);
        {
            devlink::FrameStream stream(link, consumer);
            ASSERT_TRUE(link.FindCameraDevice());
            // The stream reads these shared flags; the speed chosen here decides the row order
            // checked at the end.
            shell.usbHighSpeed = high;
            shell.streamingActive = true;
            stream.start();
            // Two whole frames (6 chunks each at full speed in Half).
            ASSERT_TRUE(presenter.waitFor(high ? 4 : 12));
            // Shutdown order: mark closing and stop streaming, release the full-speed reader, and
            // only then wait up to 5 s for the stream's threads.
            shell.closing = true;
            shell.streamingActive = false;
            stream.releaseFullSpeedReader();
            ASSERT_TRUE(stream.waitForThreads(5s));
        }
        const auto raw = camera.renderFrame();
        // 512 x 384 pixels at 2 raw bytes each: 1024 bytes per raw row, 393216 bytes in all.
        ASSERT_EQ(raw.size(), 512u * 384 * 2);
        const auto picture = presenter.last();
        ASSERT_TRUE(picture.valid());
        ASSERT_EQ(picture.width(), 512);
        ASSERT_EQ(picture.height(), 384);
        std::vector<std::uint8_t> row(512 * 3);
        for (int r = 0; r < 384; ++r) {
            pipeline::ConvertColor(row.data(), raw.data() + static_cast<std::size_t>(r) * 1024,
                                   1024);
            // At full speed the rows are reversed: raw row 0 is stored as picture row 383, raw row
            // 383 as row 0.
            const int stored = high ? r : 383 - r;
            ASSERT_EQ(std::memcmp(picture.row(stored), row.data(), row.size()), 0)
                << "raw row " << r;
        }
    }
}
