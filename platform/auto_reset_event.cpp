#include "platform/auto_reset_event.h"

namespace platform {

void AutoResetEvent::set() {
    // The wake-up is given while the lock is held: a waiter that takes the event may
    // end the life of the object that holds it (a still thread hands a stream's event
    // to the converter, whose stream is then replaced), so set() must be done with the
    // event before the waiter can return.
    std::lock_guard lock(mutex_);
    signalled_ = true;
    cv_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

void AutoResetEvent::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}

bool AutoResetEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

}  // namespace platform
