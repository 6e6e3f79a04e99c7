/*
 * Stands in for the program's WindowPort in tests. Each override packs its arguments into a Call,
 * and record() appends it under the mutex and then wakes anyone in waitForCalls(). The query
 * methods take a copy through calls() and filter it, so they never hold the lock while scanning.
 * Fields that a kind does not use keep their defaults, so assertions should read only the field
 * that kind fills.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/window_port.h"

namespace testing_support {

// A WindowPort that records every call, in order, for assertions. Thread-safe.
class RecordingWindowPort final : public platform::WindowPort {
public:
    enum class Kind {
        Message,
        EndMainWindow,
        MessageAndEnd,
        PictureHeld,
        PictureLive,
        StillGrabDone,
        StillPictureReady,
        StreamFailed,
        Layout,
        RepaintScreen,
        ScreenSaver,
        StatusA,
        StatusB
    };
    struct Call {
        Kind kind;
        platform::Message message{};
        int result = 0;
        platform::Window window = platform::Window::None;
        int controlId = 0;
        bool on = false;
        // Holds the status words and, for Layout, the mode widened from eight bits.
        std::uint32_t word = 0;
    };

    void showMessage(const platform::Message& m) override { record({Kind::Message, m}); }
    void endMainWindow(int result) override {
        Call c{Kind::EndMainWindow};
        c.result = result;
        record(c);
    }
    void showMessageAndEndMainWindow(const platform::Message& m, int result) override {
        Call c{Kind::MessageAndEnd, m};
        c.result = result;
        record(c);
    }
    void pictureHeld(bool fullSizeMode) override {
        // control() is given Window::None and id 0 everywhere here; only on carries information,
        // either the full-size mode or the screen-saver state.
        record(control(Kind::PictureHeld, platform::Window::None, 0, fullSizeMode));
    }
    void pictureLive(bool fullSizeMode) override {
        record(control(Kind::PictureLive, platform::Window::None, 0, fullSizeMode));
    }
    void stillGrabDone() override { record(Call{Kind::StillGrabDone}); }
    void stillPictureReady() override { record(Call{Kind::StillPictureReady}); }
    void streamFailed(const platform::Message& m) override { record({Kind::StreamFailed, m}); }
    void applyLayout(std::uint8_t mode) override {
        record(status(Kind::Layout, mode));
        // Runs after record() has released the lock, so the callback may query this port without
        // deadlocking.
        if (onLayout) onLayout(mode);
    }
    void repaintScreen() override { record(Call{Kind::RepaintScreen}); }
    void setScreenSaverActive(bool on) override {
        record(control(Kind::ScreenSaver, platform::Window::None, 0, on));
    }
    void reflectStatusA(std::uint32_t word) override { record(status(Kind::StatusA, word)); }
    void reflectStatusB(std::uint32_t word) override { record(status(Kind::StatusB, word)); }

    // Runs on the caller's thread right after a layout call is recorded; set it
    // before the layout can happen.
    std::function<void(std::uint8_t)> onLayout;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Every message shown, with or without ending the main window.
    std::vector<platform::Message> messages() const {
        std::vector<platform::Message> out;
        // StreamFailed counts as a message too, so stream failures appear in the same list as
        // ordinary messages.
        for (const Call& c : calls())
            if (c.kind == Kind::Message || c.kind == Kind::MessageAndEnd ||
                c.kind == Kind::StreamFailed)
                out.push_back(c.message);
        return out;
    }
    // The result the main window was ended with, if it was.
    std::optional<int> endResult() const {
        // Returns the first ending found, plain or with a message; any later one is ignored.
        for (const Call& c : calls())
            if (c.kind == Kind::EndMainWindow || c.kind == Kind::MessageAndEnd) return c.result;
        return std::nullopt;
    }
    std::vector<std::uint32_t> statusWords(Kind kind) const {
        std::vector<std::uint32_t> out;
        for (const Call& c : calls())
            if (c.kind == kind) out.push_back(c.word);
        return out;
    }
    // How many calls of `kind` were recorded.
    std::size_t count(Kind kind) const {
        std::size_t n = 0;
        // The bool converts to 0 or 1.
        for (const Call& c : calls()) n += c.kind == kind;
        return n;
    }
    // Waits until at least `count` calls were recorded.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        // count is compared with all calls of every kind since the last clear(), so after clear()
        // the tally starts again from zero.
        return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    static Call control(Kind kind, platform::Window w, int id, bool on) {
        Call c{kind};
        c.window = w;
        c.controlId = id;
        c.on = on;
        return c;
    }
    static Call status(Kind kind, std::uint32_t word) {
        Call c{kind};
        c.word = word;
        return c;
    }
    void record(Call c) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(c));
        }
        // Notified after unlocking so that woken waiters do not block at once on the mutex.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

}  // namespace testing_support
