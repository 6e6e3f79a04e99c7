#pragma once

#include <chrono>

#include "platform/timing.h"

namespace testing_support {

// The program's pauses and waits cut to a twentieth, but a read keeps `readTimeout`
// before it counts as failed: the virtual camera composes each picture on the read
// path, which takes a while in a sanitizer build.
inline platform::Timing quickTiming(
    std::chrono::milliseconds readTimeout = platform::Timing{}.bulkReadTimeout) {
    platform::Timing timing = platform::Timing{}.scaled(0.05);
    timing.bulkReadTimeout = readTimeout;
    return timing;
}

}  // namespace testing_support
