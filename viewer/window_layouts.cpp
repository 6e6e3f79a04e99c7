/*
 * Computes where each viewer window goes on a screen, centring the normal layout's block and
 * placing the other windows from it.
 */
#include "viewer/window_layouts.h"

namespace viewer::layouts {

namespace {

// The normal layout's block: the main window and the control panel side by side,
// the effect panel under them.
constexpr QSize kNormalBlock{847, 630};

// Example: a 1920 x 1080 screen at (0, 0) gives the origin (536, 225); integer division drops the
// half pixel.
QPoint normalBlockOrigin(const QRect& screen) {
    return {screen.x() + (screen.width() - kNormalBlock.width()) / 2,
            screen.y() + (screen.height() - kNormalBlock.height()) / 2};
}

}  // namespace

QRect mainNormal(const QRect& screen) {
    return {normalBlockOrigin(screen), kMainNormal};
}

QRect controlPanel(const QRect& screen) {
    return {normalBlockOrigin(screen) + QPoint(kMainNormal.width(), 0), kControlPanel};
}

QRect effectPanel(const QRect& screen) {
    return {normalBlockOrigin(screen) + QPoint(0, kMainNormal.height()), kEffectPanel};
}

QRect miniPanel(const QRect& screen) {
    return {QPoint(screen.x() + screen.width() - kMiniPanel.width(), screen.y()), kMiniPanel};
}

QRect mainFull1024(const QRect& screen, int titleBarHeight) {
    // Example: a 1920 x 1080 screen with a 30-pixel title bar gives x 448 and top (1080 - 30 -
    // 768) / 2 = 141; screens 768 high or less start at the top.
    const int top = screen.height() > 768 ? (screen.height() - titleBarHeight - 768) / 2 : 0;
    return {screen.x() + (screen.width() - 1024) / 2, screen.y() + top, 1024, 768};
}

QRect mainFullScreen(const QRect& screen) {
    return screen;
}

QRect backdrop(const QRect& screen) {
    return {0, 0, screen.width() + 16, screen.height() + 12};
}

QRect splash(const QRect& workArea) {
    return {workArea.x() + (workArea.width() - kSplash.width()) / 2,
            workArea.y() + (workArea.height() - kSplash.height()) / 2, kSplash.width(),
            kSplash.height()};
}

}  // namespace viewer::layouts
