#pragma once

#include <QRect>
#include <QSize>

// Where the viewer's windows go on the screen. Plain geometry, no windows: the
// places of every display mode can be checked without a display.
//
// `screen` is the primary screen's geometry; on a desktop of several monitors it
// need not start at (0, 0), and every place is inside it.
namespace viewer::layouts {

// The windows' fixed sizes.
inline constexpr QSize kMainNormal{602, 524};  // the skinned main window
inline constexpr QSize kControlPanel{245, 524};
inline constexpr QSize kMiniPanel{108, 106};
inline constexpr QSize kEffectPanel{400, 106};
inline constexpr QSize kSplash{441, 211};

// Quarter and Half: one block of 847 x 630 centred on the screen, with the main
// window at its top left, the control panel on its right and the effect panel
// under it.
[[nodiscard]] QRect mainNormal(const QRect& screen);
[[nodiscard]] QRect controlPanel(const QRect& screen);
[[nodiscard]] QRect effectPanel(const QRect& screen);
// The mini panel of the full-size modes: the screen's top-right corner.
[[nodiscard]] QRect miniPanel(const QRect& screen);

// Full: a 1024 x 768 client area under the window system's title bar
// (`titleBarHeight` high), the whole window centred when the screen is taller than
// that. The place is the frame's top left with the client's size.
[[nodiscard]] QRect mainFull1024(const QRect& screen, int titleBarHeight);
// Screen: exactly the screen; a few pixels more would show on a neighbouring monitor.
[[nodiscard]] QRect mainFullScreen(const QRect& screen);

// The black backdrop of the full-size modes, in the main window's client: it covers
// the largest client area with room to spare.
[[nodiscard]] QRect backdrop(const QRect& screen);
// The splash, centred in the work area (the screen without the desktop's panels).
[[nodiscard]] QRect splash(const QRect& workArea);

}  // namespace viewer::layouts
