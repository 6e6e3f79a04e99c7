/*
 * Tests the platform layer's concurrency and process primitives: an auto-reset event that lets one
 * waiter through per set, a thread group whose destructor waits for its workers, priority classes
 * seen as nice values, scaled timing settings and a single-instance lock. Each test builds its
 * object locally, drives it from extra threads or forked child processes, and checks only the
 * outcome visible from outside. The lock tests use a name carrying the process id inside gtest's
 * temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/auto_reset_event.h"
#include "platform/single_instance.h"
#include "platform/threads.h"
#include "platform/timing.h"

using namespace std::chrono_literals;

// Three waiters block on one event, and each set() must release exactly one of them. After the
// n-th set, exactly n must have passed, and the 30 ms pause gives a second waiter time to slip
// through if one set released two.
TEST(AutoResetEvent, OneSetReleasesExactlyOneWaiter) {
    platform::AutoResetEvent event;
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.wait(10s)) ++passed;
        });
    auto waitForPassed = [&](int n) {
        // Polls up to 1000 times 5 ms, about 5 s, which is under the waiters' 10 s wait, so a
        // missed release shows as a wrong count.
        for (int i = 0; i < 1000 && passed.load() < n; ++i) std::this_thread::sleep_for(5ms);
        return passed.load();
    };
    for (int n = 1; n <= 3; ++n) {
        event.set();
        EXPECT_EQ(waitForPassed(n), n);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(passed.load(), n) << "one set let more than one waiter through";
    }
    for (auto& t : waiters) t.join();
    EXPECT_FALSE(event.isSet());
}

TEST(AutoResetEvent, SignalsDoNotAccumulateAndTimeOutReportsFalse) {
    platform::AutoResetEvent event(true);
    event.set();  // already signalled: still one pass
    // An event built signalled and then set again still allows one pass. The zero-timeout wait
    // succeeds, and the next wait times out and returns false.
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_FALSE(event.wait(20ms));
    event.set();
    event.reset();
    EXPECT_FALSE(event.wait(0ms));
}

TEST(AutoResetEvent, TheWaiterItWokeMayDestroyItAtOnce) {
    // As a converter does with its stream's events once the still thread has set one:
    // set() must not touch the event after the waiter can return (ThreadSanitizer
    // reports the destruction racing with the wake-up otherwise).
    for (int i = 0; i < 2000; ++i) {
        // Each of the 2000 rounds makes a fresh event, so a race between the setter's wake-up and
        // the destruction has many chances to show.
        auto event = std::make_unique<platform::AutoResetEvent>();
        std::thread setter([raw = event.get()] { raw->set(); });
        event->wait();
        // This is unique_ptr::reset, which destroys the event while the setter thread may still be
        // inside set().
        event.reset();
        setter.join();
    }
}

TEST(ThreadGroup, WaitsForEveryThreadItStarted) {
    std::atomic<int> finished{0};
    {
        platform::ThreadGroup group;
        for (int i = 0; i < 8; ++i)
            group.start(platform::ThreadPriority::Lowest, "worker", [&] {
                std::this_thread::sleep_for(20ms);
                ++finished;
            });
        // All 8 workers sleep 20 ms, so none has finished and waitIdle with 1 ms must report
        // false.
        EXPECT_FALSE(group.waitIdle(1ms));
    }  // the destructor waits
    EXPECT_EQ(finished.load(), 8);
}

TEST(ThreadPriority, StartedThreadRunsAtItsClass) {
    int nice = 0;
    auto t = platform::startThread(platform::ThreadPriority::Idle, "idle", [&] {
        // Reads the nice value of this thread through its kernel thread id, since Linux keeps the
        // value per thread.
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    });
    t.join();
    EXPECT_EQ(nice, 19);
}

TEST(Timing, ScalingKeepsCountsAndAtLeastOneMillisecond) {
    const platform::Timing base;
    EXPECT_EQ(base.bulkReadTimeout, 5000ms);
    EXPECT_EQ(base.readyPollInterval, 100ms);
    // Scaling by 0.01 turns 5000 ms into 50 ms. No duration goes below 1 ms, and poll counts are
    // not scaled.
    const auto fast = base.scaled(0.01);
    EXPECT_EQ(fast.bulkReadTimeout, 50ms);
    EXPECT_EQ(fast.readerBStartDelay, 1ms);  // 0.3 ms rounds up to the floor of 1 ms
    EXPECT_EQ(fast.readyMaxPolls, base.readyMaxPolls);
}

TEST(SingleInstanceLock, OnlyOneHolderAtATimeAcrossProcesses) {
    const std::string dir = ::testing::TempDir();
    const std::string name = "vz-lock-" + std::to_string(::getpid());
    {
        platform::SingleInstanceLock first(name, dir);
        ASSERT_TRUE(first.acquired());
        platform::SingleInstanceLock second(name, dir);
        EXPECT_FALSE(second.acquired()) << "a second holder in the same process";

        // Another process is refused too.
        const pid_t child = ::fork();
        if (child == 0) {
            platform::SingleInstanceLock other(name, dir);
            ::_exit(other.acquired() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    platform::SingleInstanceLock after(name, dir);
    EXPECT_TRUE(after.acquired()) << "released with its holder";
}

TEST(SingleInstanceLock, ReleasedWhenTheHoldingProcessDies) {
    const std::string dir = ::testing::TempDir();
    const std::string name = "vz-lock-dies-" + std::to_string(::getpid());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::SingleInstanceLock held(name, dir);
        const char ok = held.acquired() ? 'y' : 'n';
        (void)::write(ready[1], &ok, 1);
        ::pause();  // killed below, without any clean-up of its own
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // The lock stays refused while the child lives. After SIGKILL and waitpid it is free, even
    // though the holder ran no clean-up of its own.
    EXPECT_FALSE(platform::SingleInstanceLock(name, dir).acquired());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(platform::SingleInstanceLock(name, dir).acquired());
    ::close(ready[0]);
    ::close(ready[1]);
}
