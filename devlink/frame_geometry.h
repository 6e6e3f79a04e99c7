#pragma once

#include <cstddef>
#include <cstdint>

#include "devlink/camera_commands.h"
#include "devlink/shell_state.h"

namespace devlink {

// Size of the raw frames a stream reads: 2 bytes per pixel, and at full speed the
// size of the pieces a frame is read in.
struct FrameGeometry {
    int width = 512;
    int height = 384;
    std::size_t frameBytes = 0x60000;
    std::uint32_t resolutionCommand = 0x310001;
    std::size_t chunkBytes = 0x10000;

    [[nodiscard]] int chunksPerFrame() const { return static_cast<int>(frameBytes / chunkBytes); }
    bool operator==(const FrameGeometry&) const = default;
};

// Geometry by frame size class (1, 2 or 4; anything else is treated as 2).
[[nodiscard]] constexpr FrameGeometry geometryForSizeClass(int sizeClass) {
    switch (sizeClass) {
        case 1:
            return {1024, 768, 0x180000, 0x310000, 0x10000};
        case 4:
            return {256, 192, 0x18000, 0x310002, 0x8000};
        default:
            return {512, 384, 0x60000, 0x310001, 0x10000};
    }
}

// The geometry a stream starting in `displayMode` uses. At full speed with
// `alwaysFull` the stream works on 1024 x 768 frames whatever the mode.
[[nodiscard]] constexpr FrameGeometry streamGeometry(std::uint8_t displayMode, bool highSpeed,
                                                     bool alwaysFull) {
    const int sizeClass = displayMode & 0x0F;
    if (!highSpeed && alwaysFull && sizeClass != 1) return geometryForSizeClass(1);
    return geometryForSizeClass(sizeClass);
}

}  // namespace devlink
