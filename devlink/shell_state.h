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
    std::atomic<std::int32_t> modeChangePending{0};
    std::atomic<std::int32_t> streamingActive{0};
    std::atomic<std::int32_t> captureHeld{0};
    std::atomic<std::int32_t> closing{0};
    std::atomic<std::int32_t> usbHighSpeed{0};
    std::atomic<std::uint8_t> limitedModel{0};
    std::atomic<std::int32_t> saveRequest{0};
    std::atomic<std::int32_t> printRequest{0};
    std::atomic<std::int32_t> quickSaveRequest{0};
    std::atomic<std::int32_t> quickSaveBusy{0};
    std::atomic<std::int32_t> stillReady{0};
    std::atomic<std::int32_t> safeMode{0};
    std::atomic<std::int32_t> alwaysFull{0};
    std::atomic<std::int32_t> zoomReadout{0};
    std::atomic<std::int32_t> irisReadout{0};

    // A display-mode button or key: records the wish and, when it differs from the
    // current mode, stops the stream so that the stream thread applies it as it
    // ends. The requested mode and the pending mark are written before the stream
    // is told to stop: a reader that sees the stop must also see the change, or it
    // would end without restarting. True when a change was started.
    bool requestDisplayMode(std::uint8_t mode) {
        requestedDisplayMode.store(mode);
        if (mode == displayMode.load()) return false;
        modeChangePending.store(1);
        streamingActive.store(0);
        return true;
    }
};

}  // namespace devlink
