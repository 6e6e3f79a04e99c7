/*
 * Builds the text stamped on recorded frames and draws it into 512 x 384 bottom-up pictures.
 * StampText composes the line from the local time and the caption. FrameStamp picks its font once,
 * renders each line white on black into a small RGB888 box, then copies that box into the
 * picture's top rows, reversing row order and swapping red and blue. TurnHalf rotates a picture by
 * 180 degrees through a scratch buffer of the same size.
 */
#include "recorder/frame_stamp.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>

namespace recorder {

namespace {

// Bytes in one picture row: 512 x 3 = 1536. That is already a multiple of 4, so rows carry no
// padding and row r starts at r * kRowBytes.
constexpr std::size_t kRowBytes = FrameStamp::kWidth * 3;

}  // namespace

std::string StampText(const std::tm& t, bool withTime, bool withCaption,
                      const std::string& caption) {
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. The 64-byte buffer
    // easily holds the 19-character result.
    char time[64];
    std::snprintf(time, sizeof time, "%04d.%02d.%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (withTime && withCaption) return std::string(time) + "  " + caption;
    if (withTime) return time;
    if (withCaption) return caption;
    return {};
}

struct FrameStamp::Surface {
    QFont font;
    QImage box;  // the text line, drawn here and copied into the picture
    int ascent = 0;
};

FrameStamp::FrameStamp() : surface_(std::make_unique<Surface>()) {
    // A 16-pixel line: the largest Arial whose line height is 16 pixels.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // Tries 16 px down to 7 px and stops at the first size whose line height fits. If none fits,
    // the font is left at 7 px.
    for (int px = kLineHeight; px > 6; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= kLineHeight) break;
    }
    surface_->font = font;
    surface_->ascent = QFontMetrics(font).ascent();
    surface_->box = QImage(kWidth, kLineHeight, QImage::Format_RGB888);
}

FrameStamp::~FrameStamp() = default;

void FrameStamp::draw(std::span<std::uint8_t> picture, const std::string& text) {
    // A buffer smaller than 512 x 384 x 3 bytes is skipped silently, so the row arithmetic below
    // never writes past its end.
    if (text.empty() || picture.size() < kRowBytes * kHeight) return;
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Only the text's own width is copied, clipped to 512, so the black box is as wide as the text
    // and the rest of the rows keep the camera picture.
    const int width = std::min(kWidth, QFontMetrics(surface_->font).horizontalAdvance(line));
    if (width <= 0) return;

    QImage& box = surface_->box;
    box.fill(Qt::black);
    {
        QPainter painter(&box);
        painter.setFont(surface_->font);
        painter.setPen(Qt::white);
        painter.drawText(0, surface_->ascent, line);
    }
    // Row y of the box is row y from the top of the picture, which is stored
    // (kHeight - 1 - y) rows from the start.
    for (int y = 0; y < kLineHeight; ++y) {
        const std::uint8_t* from = box.constScanLine(y);
        std::uint8_t* to = picture.data() + (kHeight - 1 - y) * kRowBytes;
        for (int x = 0; x < width; ++x) {
            // The box stores red first (RGB888), but the picture stores blue first, so bytes 0 and
            // 2 swap places.
            to[3 * x + 0] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x + 0];
        }
    }
}

void TurnHalf(std::span<std::uint8_t> picture, std::span<std::uint8_t> scratch) {
    constexpr int w = FrameStamp::kWidth, h = FrameStamp::kHeight;
    // Either buffer too small makes this a no-op rather than a partial turn.
    if (picture.size() < kRowBytes * h || scratch.size() < kRowBytes * h) return;
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* row = picture.data() + r * kRowBytes;
        std::uint8_t* out = scratch.data() + r * kRowBytes;
        // Column x takes the pixel from column 511 - x, mirroring the row left to right.
        for (int x = 0; x < w; ++x) std::memcpy(out + 3 * x, row + 3 * (w - 1 - x), 3);
    }
    // Writing row r from scratch row 383 - r flips the picture top to bottom. Together with the
    // mirror this gives the 180-degree turn.
    for (int r = 0; r < h; ++r)
        std::memcpy(picture.data() + r * kRowBytes, scratch.data() + (h - 1 - r) * kRowBytes,
                    kRowBytes);
}

}  // namespace recorder
