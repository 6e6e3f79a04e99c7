#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// The four scheduling classes the camera threads use. On Linux they map to nice
// values of the thread (best effort: raising above normal needs privileges and is
// skipped silently when refused).
enum class ThreadPriority { Idle, Lowest, Normal, Highest };

// Applies `priority` to the calling thread. Returns false when the system refused.
bool setCurrentThreadPriority(ThreadPriority priority);

// Starts `body` on a new thread running at `priority`; `name` shows in debuggers
// and `top -H` (cut to 15 characters).
std::thread startThread(ThreadPriority priority, std::string name, std::function<void()> body);

// Short-lived worker threads that nobody joins one by one (a command sent without
// waiting, a status reflection). The group counts them so that the owner can wait
// until the last one has finished before it frees what they use.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    // Waits for every thread started through the group.
    ~ThreadGroup();

    void start(ThreadPriority priority, std::string name, std::function<void()> body);
    // Waits until no thread of the group runs; false when `timeout` passed first.
    [[nodiscard]] bool waitIdle(std::chrono::milliseconds timeout);
    void waitIdle();
    [[nodiscard]] int running() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace platform
