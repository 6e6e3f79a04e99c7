#pragma once

// A still thread asking the UI thread for something that takes the user's time (a
// dialog), and waiting for the answer. The UI thread never waits for the still thread
// meanwhile: the request is queued to it, and it hands the answer back whenever it has
// one, also from a later event (a dialog shown without a nested event loop answers
// when it is closed).

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace stills {

// The answer to one request, shared by the asking thread and the UI thread. The first
// answer counts; answers after the asker gave up are dropped.
template <typename T>
class UiReply {
public:
    // Any thread.
    void answer(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_ || abandoned_) return;
            value_ = std::move(value);
        }
        changed_.notify_all();
    }
    // True once the asker stopped waiting: a UI step that has not started yet skips
    // its work.
    [[nodiscard]] bool abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    // Asking thread: waits for the answer, checking `giveUp` every `poll`; nothing
    // when it gave up first.
    std::optional<T> wait(const std::function<bool()>& giveUp, std::chrono::milliseconds poll) {
        std::unique_lock lock(mutex_);
        while (!value_) {
            if (giveUp && giveUp()) {
                abandoned_ = true;
                return std::nullopt;
            }
            changed_.wait_for(lock, poll);
        }
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
    bool abandoned_ = false;
};

// Runs `start` on the thread of `context` (the UI thread) and waits for the answer
// it gives through the reply, now or later. Called on the UI thread itself, `start`
// runs at once and only an answer it gives before returning counts. Nothing comes back when
// `giveUp` held first (the program is closing) or `context` was destroyed before the request ran.
template <typename T>
std::optional<T> askUiThread(QObject* context,
                             std::function<void(std::shared_ptr<UiReply<T>>)> start,
                             const std::function<bool()>& giveUp,
                             std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
    auto reply = std::make_shared<UiReply<T>>();
    if (!context) context = QCoreApplication::instance();
    if (!context) return std::nullopt;
    if (context->thread() == QThread::currentThread()) {
        // The UI thread cannot wait for itself: only an answer given at once counts.
        start(reply);
        return reply->wait([] { return true; }, poll);
    }
    QMetaObject::invokeMethod(
        context,
        [reply, start = std::move(start)] {
            if (!reply->abandoned()) start(reply);
        },
        Qt::QueuedConnection);
    return reply->wait(giveUp, poll);
}

}  // namespace stills
