#include "viewer/overlay.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <cstdio>

#include "devlink/camera_commands.h"

namespace viewer {

PicturePlacement placementFor(std::uint8_t displayMode, const devlink::ShellState& shell) {
    switch (displayMode) {
        case devlink::ModeFull:
            return {0, 0, 739};
        case devlink::ModeQuarter:
            return {172, 142, 173};
        case devlink::ModeScreen:
            return {shell.pictureOriginX.load(), shell.pictureOriginY.load(), 749};
        case devlink::ModeHalf:
        default:
            return {44, 46, 365};
    }
}

std::optional<OverlayText> overlayFor(bool fullSpeedConverter, int overlayRow,
                                      const devlink::ShellState& shell,
                                      const devlink::CameraWords& words) {
    if (fullSpeedConverter && (shell.captureHeld.load() || !shell.streamingActive.load()))
        return OverlayText{"Please Wait! Now Processing...!", kOverlayYellow, 9, 6};
    char text[64];
    if (shell.zoomReadout.load()) {
        const unsigned zoom = words.zoomWord.load() & 0xFFFF;
        const bool digital = devlink::cmd::isDigitalZoom(zoom);
        std::snprintf(text, sizeof text,
                      digital ? "Zoom Value : %4.4u (Digital Zoom)" : "Zoom Value : %4.4u", zoom);
        return OverlayText{text, digital ? kOverlayRed : kOverlayYellow, 9, overlayRow};
    }
    if (shell.irisReadout.load()) {
        std::snprintf(text, sizeof text, "IRIS Value : %3.3u", words.irisWord.load() & 0xFFFF);
        return OverlayText{text, kOverlayYellow, 9, overlayRow};
    }
    return std::nullopt;
}

void drawOverlay(QPainter& painter, int originX, int originY, const OverlayText& overlay) {
    // Text is placed by the top-left of its line, as the window system's text output
    // does, not by its baseline.
    const int baseline = QFontMetrics(painter.font()).ascent();
    const QString text = QString::fromStdString(overlay.text);
    const int x = originX + overlay.x;
    const int y = originY + overlay.y + baseline;
    painter.setPen(Qt::black);
    painter.drawText(x + 1, y + 1, text);
    painter.setPen(QColor::fromRgb(overlay.rgb));
    painter.drawText(x, y, text);
}

}  // namespace viewer
