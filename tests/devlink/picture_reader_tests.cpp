/*
 * Checks that PictureReaders on one DeviceLink take turns in the order they were created.
 * ReaderWorld builds a virtual camera that is never busy, a window port, shell state and the link,
 * finds the camera, and owns a ThreadGroup so reader workers can be waited for. A reader's turn
 * comes only after every earlier reader has ended or been destroyed. A read held in the driver
 * keeps its place even after its reader is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "devlink/device_link.h"
#include "devlink/picture_reader.h"
#include "drivers/virtual/virtual_camera.h"
#include "platform/threads.h"
#include "support/quick_timing.h"
#include "support/recording_window_port.h"

using namespace std::chrono_literals;
using devlink::PictureReader;

namespace {

struct ReaderWorld {
    ReaderWorld()
        : camera([] {
              drivers::VirtualCameraConfig c;
              c.busyPolls = 0;
              return c;
          }()) {
        EXPECT_TRUE(link.FindCameraDevice());
    }
    // The stall is lifted first so a worker still blocked in a read can finish; otherwise waitIdle
    // would run out its 10 s.
    ~ReaderWorld() {
        camera.stallReads(false);
        EXPECT_TRUE(threads.waitIdle(10s));
    }
    // A buffer of one Half frame that the workers may write into after a time-out.
    std::shared_ptr<std::vector<std::uint8_t>> frameBuffer() {
        return std::make_shared<std::vector<std::uint8_t>>(0x60000, 0);
    }

    drivers::VirtualCamera camera;
    testing_support::RecordingWindowPort port;
    devlink::ShellState shell;
    devlink::DeviceLink link{camera, port, shell, testing_support::quickTiming(2000ms)};
    platform::ThreadGroup threads;
};

}  // namespace

TEST(PictureReader, ReadersTakeTheirTurnsInTheOrderTheyWereLaunched) {
    ReaderWorld w;
    auto first = std::make_unique<PictureReader>(w.link);
    auto second = std::make_unique<PictureReader>(w.link);
    PictureReader third(w.link);
    EXPECT_EQ(w.link.pictureReaders().readers(), 3);
    EXPECT_TRUE(first->waitTurn(0ms));
    EXPECT_FALSE(third.waitTurn(30ms)) << "the limit ends the wait";
    std::atomic<bool> wanted{true};
    // The predicate answers wanted on its first call and not wanted on every later one, so the
    // wait ends long before its 10 s limit.
    EXPECT_FALSE(third.waitTurn(10s, [&] { return wanted.exchange(false); }))
        << "a reader no longer wanted stops waiting at once";
    first.reset();
    EXPECT_TRUE(second->waitTurn(0ms));
    EXPECT_FALSE(third.waitTurn(30ms)) << "every earlier reader must have left";
    second->end();
    EXPECT_TRUE(third.waitTurn(0ms));
}

TEST(PictureReader, AReadThatTimesOutAbortsThePipeAndKeepsThePlaceUntilItComesBack) {
    ReaderWorld w;
    auto buffer = w.frameBuffer();
    auto reader = std::make_unique<PictureReader>(w.link);
    ASSERT_TRUE(reader->open());
    auto worker = reader->startWorker(w.threads, "vz-read", *buffer, buffer);

    // A read the driver holds on to even past the pipe's abort.
    w.camera.stallReads(true);
    // With instance 0 removed the abort finds no link, so the stalled read stays in flight after
    // worker.read gives up.
    w.camera.setRemovedInstances({0});  // the abort finds no link to go through
    EXPECT_FALSE(worker.read());
    w.camera.setRemovedInstances({});
    EXPECT_EQ(w.camera.readsInFlight(), 1);
    reader->end();
    worker.stop();
    // Ending, stopping and destroying the reader do not free the pipe while its read is still held
    // in the driver.
    reader.reset();
    PictureReader next(w.link);
    EXPECT_FALSE(next.waitTurn(50ms)) << "the pending read still holds the pipe";
    EXPECT_EQ(w.camera.openHandles(), 1) << "the pending read's handle stays open";

    w.camera.stallReads(false);
    EXPECT_TRUE(next.waitTurn(10s));
    ASSERT_TRUE(w.threads.waitIdle(10s));
    EXPECT_EQ(w.camera.openHandles(), 0) << "closed by the worker, the last owner";
}
