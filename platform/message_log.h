#pragma once

#include <functional>

#include "platform/window_port.h"

namespace platform {

// Scripted runs (and the programs' own tests) read the messages from a file instead
// of dismissing boxes: with VZ30_MESSAGE_LOG set, each message becomes one line of
// that file, its caption, a tab, and its text with line breaks written as "\n".
// Empty when the variable is not set.
[[nodiscard]] std::function<void(const Message&)> messageLogFromEnvironment();

}  // namespace platform
