#pragma once

#include <chrono>

namespace platform {

using std::chrono::milliseconds;

// Every duration the camera programs wait or pause for, in one table. The programs
// use the defaults; tests may scale the table so that a suite built on real waits
// stays fast (a 5 s read time-out becomes 50 ms at scale 0.01).
struct Timing {
    // Device link and camera commands.
    milliseconds readyPollInterval{100};  // between status probes while the camera is busy
    int readyMaxPolls = 100;              // probes after which the ready wait gives up (plus one)
    milliseconds bulkReadTimeout{5000};   // a bulk read still pending after this has failed

    // Streaming.
    milliseconds threadExitWait{1000};   // a reader waiting for its partner or converter
    milliseconds readerBStartDelay{30};  // the second high-speed reader's start-up pause
    milliseconds safeModePause{75};      // per high-speed cycle when safe mode is on
    milliseconds modeChangePause{50};    // before the new layout is applied
    milliseconds stillPollPause{60};     // held-picture status polling
    milliseconds quickSavePause{40};     // after a quick save, before live streaming resumes

    // Shell.
    milliseconds exitPause{200};        // after clearing the stream flags at exit
    milliseconds shutdownWait{3000};    // for the full-speed stream to end at exit
    milliseconds terminateGrace{100};   // before the full-speed reader is checked at exit
    milliseconds readoutHold{2000};     // zoom/iris readout after a hold button is released
    milliseconds slotArmTimeout{5000};  // an armed memory/preset slot selection

    // Recorder.
    milliseconds captureStopWait{300};    // Capture stops the preview before the file dialog
    milliseconds restartStopWait{500};    // Stop waits for the stream before the preview restarts
    milliseconds recorderExitWait{1000};  // at exit, and for a consumer to end
    milliseconds recorderStopPause{100};  // after clearing the stream flags
    milliseconds sampleBufferTimeout{2000};
    milliseconds sampleRetryPause1{200};
    milliseconds sampleRetryPause2{500};
    milliseconds recorderTick{1000};

    // The table with every duration multiplied by `factor` (at least 1 ms each);
    // counts stay as they are.
    [[nodiscard]] Timing scaled(double factor) const;
};

}  // namespace platform
