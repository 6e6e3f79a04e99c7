#pragma once

#include <atomic>
#include <cstdint>

namespace devlink {

// Display modes. The low four bits are the frame size class, bit 4 marks full screen.
enum DisplayMode : std::uint8_t {
    ModeFull = 0x01,
    ModeHalf = 0x02,
    ModeQuarter = 0x04,
    ModeScreen = 0x11,
};

// True for the modes that work on 1024 x 768 frames (Full and Screen).
[[nodiscard]] constexpr bool isFullSizeMode(std::uint8_t mode) {
    return (mode & 0x0F) == 1;
}

// The viewer's shared flags and words. The UI thread writes most of them and the
// stream, display and still threads poll them at their next loop pass; each is an
// atomic so that those polls are well defined. One instance per program run,
// passed to whoever needs it.
struct ShellState {
    std::atomic<std::uint8_t> displayMode{ModeHalf};
    std::atomic<std::uint8_t> requestedDisplayMode{ModeHalf};
    std::atomic<bool> modeChangePending{false};
    std::atomic<bool> streamingActive{false};
    std::atomic<bool> captureHeld{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> usbHighSpeed{false};
    std::atomic<bool> limitedModel{false};
    std::atomic<bool> saveRequest{false};
    std::atomic<bool> printRequest{false};
    std::atomic<bool> quickSaveRequest{false};
    std::atomic<bool> quickSaveBusy{false};
    std::atomic<bool> stillReady{false};
    std::atomic<bool> safeMode{false};
    std::atomic<bool> alwaysFull{false};
    std::atomic<bool> zoomReadout{false};
    std::atomic<bool> irisReadout{false};

    // A display-mode button or key: records the wish and, when it differs from the
    // current mode, stops the stream so that the stream thread applies it as it
    // ends. The requested mode and the pending mark are written before the stream
    // is told to stop: a reader that sees the stop must also see the change, or it
    // would end without restarting. True when a change was started.
    bool requestDisplayMode(std::uint8_t mode) {
        requestedDisplayMode.store(mode);
        if (mode == displayMode.load()) return false;
        modeChangePending.store(true);
        streamingActive.store(false);
        return true;
    }
};

}  // namespace devlink
