#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "devlink/device_link.h"
#include "devlink/frame_consumer.h"
#include "devlink/frame_geometry.h"
#include "devlink/picture_reader.h"
#include "platform/auto_reset_event.h"
#include "platform/threads.h"

namespace devlink {

// The hand-off events of one stream. A stream start makes a fresh set, so that no
// signal of an old stream reaches a new one; threads of an old stream keep theirs.
struct StreamEvents {
    platform::AutoResetEvent readTurnA, readTurnB;
    platform::AutoResetEvent frameReadyA, frameReadyB;
    platform::AutoResetEvent bufferFreeA, bufferFreeB;
    platform::AutoResetEvent displayTurnA, displayTurnB;
    platform::AutoResetEvent stillStarted;
    platform::AutoResetEvent readerBExited, converterAExited, converterBExited;
};

struct StreamRun;

// The live stream of raw frames from bulk pipe 1, in its two variants: at USB 2.0
// high speed two readers take turns reading whole frames into two buffers, each
// handed to its own converter; at USB 1.1 full speed one reader reads each frame in
// chunks into one buffer and one converter repaints after every chunk. Every cycle
// (every chunk) also carries exactly one camera command.
//
// Threads: ToggleCapture and start() run on the UI thread (ToggleCapture also on a
// reader finishing a mode change); everything else runs on the stream's own
// threads, which hold the stream's buffers, events and picture reader in shared
// ownership, so a thread that is late never touches freed memory. The destructor
// waits until every stream thread has ended; each ends on its own. The link, the
// consumer and the still starter must outlive the stream.
class FrameStream {
public:
    FrameStream(DeviceLink& link, FrameConsumer& consumer, StillStarter* stills = nullptr);
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // Start-up: the first stream, on the events made with the stream object.
    // streamingActive must already be set.
    void start();
    // Stops the live stream and holds the picture, or starts a new stream.
    void ToggleCapture();

    // Set by the last stream thread to end while the viewer is closing.
    platform::AutoResetEvent& shutdownDone() { return shutdownDone_; }
    // Exit at full speed: lets a reader that waits for its buffer reach its exit test.
    void releaseFullSpeedReader();

    // Waits until no stream thread runs; false when `timeout` passed first.
    [[nodiscard]] bool waitForThreads(std::chrono::milliseconds timeout);
    [[nodiscard]] int threadsRunning() const { return threads_.running(); }
    // Streams started so far (the first one included).
    [[nodiscard]] int streamsStarted() const { return streamsStarted_.load(); }

private:
    void launchReader();
    // Streaming is on and `run` is the stream that is on: a reader of an earlier
    // stream, late with its cycle, must not carry on in a later one.
    [[nodiscard]] bool streaming(const StreamRun& run) const;
    void spawn(platform::ThreadPriority priority, std::string_view name,
               std::function<void()> body);

    void highSpeedReaderA(std::shared_ptr<StreamRun> run);
    void highSpeedReaderB(std::shared_ptr<StreamRun> run);
    void highSpeedCycles(StreamRun& run, PictureReader::Worker& worker, ConverterSide side);
    void fullSpeedReader(std::shared_ptr<StreamRun> run);
    void highSpeedConverter(std::shared_ptr<StreamRun> run, ConverterSide side);
    void fullSpeedConverter(std::shared_ptr<StreamRun> run);

    bool streamStart(StreamRun& run);
    // The cycle's one command; a failure of a sent request comes back to be
    // reported with the cycle's read.
    [[nodiscard]] std::optional<platform::Message> sendCycleCommand(
        std::uint32_t readoutWord, std::atomic<std::uint32_t>& readoutTarget, bool readout,
        std::uint32_t statusWord, std::atomic<std::uint32_t>& statusTarget);
    void readFailure(StreamRun& run);
    void commonEnding(StreamRun& run);

    DeviceLink& link_;
    ShellState& shell_;
    platform::WindowPort& port_;
    FrameConsumer& consumer_;
    StillStarter* stills_;

    std::mutex toggleMutex_;  // one ToggleCapture at a time (UI thread and a reader's mode change)
    std::shared_ptr<StreamEvents> events_;  // guarded by toggleMutex_
    platform::AutoResetEvent shutdownDone_;
    std::atomic<int> streamsStarted_{0};
    StreamStarts starts_;

    platform::ThreadGroup threads_;  // last member: waited for first in destruction
};

}  // namespace devlink
