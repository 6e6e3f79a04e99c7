#pragma once

#include <atomic>

namespace viewer {

// What the viewer keeps for its full-size modes: which panel shows over the
// picture, the mini panel's auto-hide delay and where the picture sits on the
// screen. The live picture's converters read the panel wishes and the origin with
// every frame, so those are atomics; the rest belongs to the UI thread.
struct FullScreenState {
    // The mini panel may show: the mouse moved, or the auto-hide has not fired yet.
    std::atomic<bool> miniPanelWanted{true};
    // The full control panel shows in full screen instead of the mini panel.
    std::atomic<bool> controlPanelInFullScreen{true};
    // The mini panel hides this long after the last mouse activity; 0: never.
    int autoHideDelayMs = 0;
    std::atomic<int> pictureOriginX{0};
    std::atomic<int> pictureOriginY{0};

    // Picture origin in full screen: the 1024 x 768 picture centred on the screen.
    void setScreenSize(int width, int height) {
        pictureOriginX.store((width - 1024) / 2);
        pictureOriginY.store((height - 768) / 2);
    }
};

}  // namespace viewer
