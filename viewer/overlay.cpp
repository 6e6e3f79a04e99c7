/*
 * Chooses where the picture sits in each display mode, which single line of text the live picture
 * carries, and draws that line. A converter calls overlayFor once per frame with the overlay row
 * from placementFor; when it gets a line, it passes it to drawOverlay with the picture's origin.
 * The shared shell flags and camera words are only read here, through atomic loads.
 */
#include "viewer/overlay.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <cstdio>

#include "devlink/camera_commands.h"

namespace viewer {

PicturePlacement placementFor(std::uint8_t displayMode, const FullScreenState& fullScreen) {
    switch (displayMode) {
        case devlink::ModeFull:
            return {0, 0, 739};
        case devlink::ModeQuarter:
            return {172, 142, 173};
        case devlink::ModeScreen:
            // Screen mode has no fixed origin; it takes the one the full-screen state holds at the
            // moment of the call.
            return {fullScreen.pictureOriginX.load(), fullScreen.pictureOriginY.load(), 749};
        case devlink::ModeHalf:
        default:
            return {44, 46, 365};
    }
}

std::optional<OverlayText> overlayFor(bool fullSpeedConverter, int overlayRow,
                                      const devlink::ShellState& shell,
                                      const devlink::CameraWords& words) {
    // Only the full-speed converter shows this, at its own fixed row 6 rather than the mode's
    // overlay row, while a capture is held or streaming has stopped.
    if (fullSpeedConverter && (shell.captureHeld.load() || !shell.streamingActive.load()))
        return OverlayText{"Please Wait! Now Processing...!", kOverlayYellow, 9, 6};
    OverlayText line{{}, kOverlayYellow, 9, overlayRow};
    if (shell.zoomReadout.load()) {
        // Only the low 16 bits of the word are the position.
        const unsigned zoom = words.zoomWord.load() & 0xFFFF;
        const bool digital = devlink::cmd::isDigitalZoom(zoom);
        // %4.4u pads to at least four digits, so a zoom of 37 reads "Zoom Value : 0037"; snprintf
        // cuts the text to the fixed buffer.
        std::snprintf(line.text, sizeof line.text,
                      digital ? "Zoom Value : %4.4u (Digital Zoom)" : "Zoom Value : %4.4u", zoom);
        if (digital) line.rgb = kOverlayRed;
        return line;
    }
    if (shell.irisReadout.load()) {
        std::snprintf(line.text, sizeof line.text, "IRIS Value : %3.3u",
                      words.irisWord.load() & 0xFFFF);
        return line;
    }
    return std::nullopt;
}

void drawOverlay(QPainter& painter, int originX, int originY, const OverlayText& overlay) {
    // Text is placed by the top-left of its line, as the window system's text output
    // does, not by its baseline.
    const int baseline = QFontMetrics(painter.font()).ascent();
    const QString text = QString::fromLatin1(overlay.text);
    const int x = originX + overlay.x;
    // drawText takes a baseline, so the ascent is added: with ascent 11, overlay.y 6 and originY
    // 46, the baseline is at 63 and the text's top at 52.
    const int y = originY + overlay.y + baseline;
    if (overlay.shadow) {
        painter.setPen(Qt::black);
        painter.drawText(x + 1, y + 1, text);
    }
    painter.setPen(QColor::fromRgb(overlay.rgb));
    painter.drawText(x, y, text);
}

}  // namespace viewer
