#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// An auto-reset event: set() lets exactly one waiter through (or the next one to
// arrive), after which the event is non-signalled again. Setting a signalled event
// changes nothing, so signals do not count up.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySignalled = false) : signalled_(initiallySignalled) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    // Puts the event back to non-signalled without waking anyone.
    void reset();
    // Waits without limit.
    void wait();
    // Waits at most `timeout`; true when the event was taken, false on time-out.
    [[nodiscard]] bool wait(std::chrono::milliseconds timeout);
    // True when the event is signalled at this moment (does not take it).
    [[nodiscard]] bool isSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
};

}  // namespace platform
