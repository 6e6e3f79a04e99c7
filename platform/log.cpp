/*
 * Formats each line in a fixed stack buffer and writes it to stderr; a category looks up its debug
 * switch once, on first use, by matching its name against the environment list.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// Items are compared whole and case-sensitively; a null or empty list names nothing.
bool namedIn(const char* list, std::string_view name) {
    std::string_view rest = list ? list : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (item == "*" || item == name) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// The whole line goes out in one write, so that lines of different threads do not mix.
void writeLine(const char* category, const char* level, const char* format, va_list args) {
    char text[1024];
    int n = std::snprintf(text, sizeof text, "%s: %s: ", category, level);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof text) {
        const int m =
            std::vsnprintf(text + n, sizeof text - static_cast<std::size_t>(n), format, args);
        if (m > 0) n += m;
    }
    // vsnprintf reports the untruncated length, so n can exceed the buffer; clamping to sizeof
    // text - 2 keeps a slot for the newline, e.g. n = 1500 writes 1022 bytes of text plus the
    // newline.
    std::size_t length = std::min(static_cast<std::size_t>(n), sizeof text - 2);
    text[length++] = '\n';
    std::fwrite(text, 1, length, stderr);
}

}  // namespace

bool LogCategory::debugEnabled() const {
    int state = debug_.load(std::memory_order_relaxed);
    if (state == 0) {
        // Two threads may both look up on first use; they store the same answer, so relaxed order
        // suffices.
        state = namedIn(std::getenv("VZ30_DEBUG_LOG"), name_) ? 2 : 1;
        debug_.store(state, std::memory_order_relaxed);
    }
    return state == 2;
}

void LogCategory::warning(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    writeLine(name_, "warning", format, args);
    va_end(args);
}

void LogCategory::debug(const char* format, ...) const {
    if (!debugEnabled()) return;
    va_list args;
    va_start(args, format);
    writeLine(name_, "debug", format, args);
    va_end(args);
}

}  // namespace platform
