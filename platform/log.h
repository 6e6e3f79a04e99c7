#pragma once

#include <atomic>

namespace platform {

// One subsystem's diagnostics on the standard error, one line each:
// "<category>: warning: <text>" or "<category>: debug: <text>". Warnings are
// always written; debug lines only for the categories named in VZ30_DEBUG_LOG
// (comma-separated, e.g. "vz.usb,vz.media", or "*" for all), read once per category.
// For failures and rare events: nothing on a per-frame path logs unless it fails.
class LogCategory {
public:
    explicit constexpr LogCategory(const char* name) : name_(name) {}
    LogCategory(const LogCategory&) = delete;
    LogCategory& operator=(const LogCategory&) = delete;

    [[nodiscard]] const char* name() const { return name_; }
    [[nodiscard]] bool debugEnabled() const;

    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    const char* name_;
    // 0: not looked up yet, 1: debug off, 2: debug on.
    mutable std::atomic<int> debug_{0};
};

}  // namespace platform
