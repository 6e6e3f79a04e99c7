/*
 * Builds a scaled copy of the duration table: each field named in the list is multiplied by the
 * factor and rounded to whole milliseconds, while the table it was called on stays as it is.
 */
#include "platform/timing.h"

#include <algorithm>
#include <cmath>

namespace platform {

Timing Timing::scaled(double factor) const {
    auto scale = [factor](milliseconds& d) {
        const auto ms =
            static_cast<long long>(std::llround(static_cast<double>(d.count()) * factor));
        // At factor 0.01, readerBStartDelay's 30 ms gives llround(0.3) = 0, which is raised to 1
        // ms.
        d = milliseconds(std::max<long long>(1, ms));
    };
    Timing t = *this;
    for (milliseconds* d :
         {&t.readyPollInterval, &t.bulkReadTimeout,     &t.threadExitWait,    &t.readerBStartDelay,
          &t.safeModePause,     &t.modeChangePause,     &t.stillPollPause,    &t.quickSavePause,
          &t.exitPause,         &t.shutdownWait,        &t.terminateGrace,    &t.readoutHold,
          &t.slotArmTimeout,    &t.captureStopWait,     &t.restartStopWait,   &t.recorderExitWait,
          &t.recorderStopPause, &t.sampleBufferTimeout, &t.sampleRetryPause1, &t.sampleRetryPause2,
          &t.recorderTick})
        scale(*d);
    return t;
}

}  // namespace platform
