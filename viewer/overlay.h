#pragma once

#include <cstdint>
#include <optional>

#include "devlink/device_link.h"
#include "devlink/shell_state.h"
#include "pipeline/frame_mailbox.h"
#include "viewer/full_screen_state.h"

class QPainter;

namespace viewer {

// Where the picture sits in the main window's client area in each display mode, and
// the row (below the picture's top) of the zoom and iris readouts.
struct PicturePlacement {
    int x = 0;
    int y = 0;
    int overlayRow = 0;
};
[[nodiscard]] PicturePlacement placementFor(std::uint8_t displayMode,
                                            const FullScreenState& fullScreen);

// One line of text over the picture: drawn as a black shadow one pixel right and
// down (unless the line asks for none), then in its colour, the text's top-left at `x`, `y`
// (relative to the picture's top-left). Fixed in size: the converters make one per frame.
using OverlayText = pipeline::FrameCaption;

inline constexpr std::uint32_t kOverlayYellow = 0xFFFF00;
inline constexpr std::uint32_t kOverlayRed = 0xFF0000;

// The text the live picture carries, if any, first match wins: the full-speed
// stream's "please wait" while it finishes a frame after a stop, the zoom readout
// (red with "(Digital Zoom)" above the last optical position), the iris readout.
// Read once per frame by the converter that presents it.
[[nodiscard]] std::optional<OverlayText> overlayFor(bool fullSpeedConverter, int overlayRow,
                                                    const devlink::ShellState& shell,
                                                    const devlink::CameraWords& words);

// Draws `overlay` with the picture's top-left at (originX, originY).
void drawOverlay(QPainter& painter, int originX, int originY, const OverlayText& overlay);

}  // namespace viewer
