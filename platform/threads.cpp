#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

int niceFor(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Idle:
            return 19;
        case ThreadPriority::Lowest:
            return 5;
        case ThreadPriority::Normal:
            return 0;
        case ThreadPriority::Highest:
            return -5;
    }
    return 0;
}

}  // namespace

bool setCurrentThreadPriority(ThreadPriority priority) {
    // On Linux a nice value set with the thread id applies to that thread alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, niceFor(priority)) == 0;
}

std::thread startThread(ThreadPriority priority, std::string name, std::function<void()> body) {
    return std::thread([priority, name = std::move(name), body = std::move(body)] {
        if (!name.empty()) ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        setCurrentThreadPriority(priority);
        body();
    });
}

ThreadGroup::~ThreadGroup() {
    waitIdle();
}

void ThreadGroup::start(ThreadPriority priority, std::string name, std::function<void()> body) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    startThread(priority, std::move(name), [this, body = std::move(body)]() mutable {
        {
            // Run and destroy the body (and whatever it captured) before the
            // group counts this thread as finished.
            auto run = std::move(body);
            run();
        }
        // The notify happens under the lock: the destructor may run as soon as
        // running_ reaches zero and must not find the condition variable gone.
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

bool ThreadGroup::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void ThreadGroup::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

int ThreadGroup::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace platform
