#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "platform/timing.h"

namespace devlink {

class DeviceLink;

// The line of readers at the picture pipe (bulk pipe 1). Every reader of the pipe,
// the live stream, the held picture's grab and the recorder's stream, takes a place
// when it is launched and reads only once every reader that took its place earlier
// has left, so that two readers never read the pipe at once. One per device link.
class PictureReaderLine {
public:
    using Place = std::uint64_t;

    [[nodiscard]] Place join();
    // Waits until every reader ahead of `place` has left, at most `limit`; false
    // when the limit passed first or `wanted` turned false while waiting.
    [[nodiscard]] bool waitTurn(Place place, std::chrono::milliseconds limit,
                                const std::function<bool()>& wanted);
    void leave(Place place);
    // Readers in line, waiting or reading.
    [[nodiscard]] int readers() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Place> line_;  // in the order the places were taken
    Place next_ = 0;
};

// The starts of one stream. A thread of an earlier start that is late with its
// cycle must not carry on in a later one: it holds its start's number and asks
// whether that is still the current one.
class StreamStarts {
public:
    // A new start; every earlier one is over from here on.
    int begin() { return ++current_; }
    [[nodiscard]] int current() const { return current_.load(); }
    [[nodiscard]] bool isCurrent(int start) const { return current_.load() == start; }

private:
    std::atomic<int> current_{0};
};

// How long a reader of the viewer waits for the reader ahead of it: one read's
// time-out and the exit waits of the threads that end a stream.
[[nodiscard]] std::chrono::milliseconds turnLimit(const platform::Timing& timing);

// One reader of the picture pipe: its place in the link's line, the device handle
// its reads go through, and the worker threads that carry the reads out.
//
// The place is taken when the reader is made and given back once end() was called
// and no read of the reader is in flight; the handle is closed by the last owner,
// a worker whose read is still pending after its time-out included, so that such
// a read never writes into freed memory.
//
// Threads: made on the thread that launches the reader; any thread may end it.
// A worker is used by the one thread that started it.
class PictureReader {
public:
    explicit PictureReader(DeviceLink& link);
    // Ends the reader.
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // Waits until the readers ahead have left, at most `limit`, and while `wanted`
    // (when given) stays true. False when it stopped waiting without the turn.
    [[nodiscard]] bool waitTurn(std::chrono::milliseconds limit,
                                const std::function<bool()>& wanted = {});
    // Opens the handle the reads go through. False when the link did not open.
    [[nodiscard]] bool open();
    // No more reads will start: the place goes as soon as no read is in flight.
    void end();

    class Worker;
    // Starts a worker thread `name` on `threads` that reads into `buffer`; `owner`
    // keeps the buffer alive for as long as the worker may write into it.
    [[nodiscard]] Worker startWorker(platform::ThreadGroup& threads, std::string name,
                                     std::span<std::uint8_t> buffer,
                                     std::shared_ptr<const void> owner);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The thread that carries out one loop's reads, so that the loop can do other work
// while a read runs (the stream sends its cycle's camera command) and give up on a
// read after its time-out. One thread for the loop's life; a read allocates nothing.
class PictureReader::Worker {
public:
    Worker() = default;
    // Stops the thread.
    ~Worker();
    Worker(Worker&&) noexcept = default;
    Worker& operator=(Worker&& other) noexcept;

    // Starts the next read into the buffer.
    void begin();
    // Waits for the read at most the read time-out. True when it arrived whole;
    // otherwise the pipe has been aborted, which also ends a read still pending.
    [[nodiscard]] bool finish();
    [[nodiscard]] bool read() {
        begin();
        return finish();
    }
    // Lets the thread end once its read, if any, has come back.
    void stop();

    struct Core;

private:
    friend class PictureReader;
    explicit Worker(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

}  // namespace devlink
