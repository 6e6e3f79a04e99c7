#include "pipeline/histogram.h"

#include <algorithm>

namespace pipeline {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kOrange{0xFF, 0xC0, 0x00};
constexpr Rgb kRed{0xFF, 0x00, 0x00};

constexpr int kPanelHeight = 128;
constexpr int kDashOn = 6;  // dash and gap lengths of the marker
constexpr int kDashOff = 2;

// Draws in panel coordinates: origin at the frame's base-left corner, y upwards
// (logical y = -row), onto the bottom-up rows of the picture.
class PanelCanvas {
public:
    PanelCanvas(PackedDib& picture, int x, int y)
        : picture_(picture), originX_(x + 8), originY_(y + 160) {}

    void plot(int px, int py, Rgb c) {
        const int col = originX_ + px;
        const int row = originY_ - py;  // top-down row of the picture
        if (col < 0 || row < 0 || col >= picture_.width() || row >= picture_.height()) return;
        std::uint8_t* p = picture_.row(picture_.height() - 1 - row) + col * 3;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    // A vertical line from height 0 up to (not including) `h`, `width` pixels wide.
    void vertical(int px, int h, Rgb c, int width = 1, bool dashed = false) {
        for (int py = 0; py < h; ++py) {
            if (dashed && py % (kDashOn + kDashOff) >= kDashOn) continue;
            for (int w = 0; w < width; ++w) plot(px + w, py, c);
        }
    }
    // A horizontal line at height `py` from x0 up to (not including) x1.
    void horizontal(int x0, int x1, int py, Rgb c) {
        for (int px = x0; px < x1; ++px) plot(px, py, c);
    }

private:
    PackedDib& picture_;
    int originX_;
    int originY_;
};

void drawPanel(PackedDib& picture, const LumaHistogram& counts, const std::uint8_t* threshold,
               int x, int y) {
    if (!picture.valid()) return;
    PanelCanvas canvas(picture, x, y);
    const std::uint32_t most = *std::max_element(counts, counts + 256);

    // Lines end one pixel short of their end point, as the window system draws them;
    // the white base and top are drawn last, over everything.
    canvas.vertical(0, kPanelHeight, kBlack);
    canvas.vertical(240, kPanelHeight, kBlack);
    if (most != 0) {
        for (int c = 3; c <= 239; ++c) {
            const auto h =
                static_cast<int>(static_cast<std::uint64_t>(counts[c + 13]) * kPanelHeight / most);
            canvas.vertical(c, h, kOrange, 2);
        }
    }
    if (threshold) canvas.vertical(*threshold - 13, kPanelHeight, kRed, 2, true);
    canvas.horizontal(0, 240, 0, kWhite);
    canvas.horizontal(0, 241, kPanelHeight, kWhite);
}

}  // namespace

void DrawHistogram(PackedDib& picture, const LumaHistogram& counts, int x, int y) {
    drawPanel(picture, counts, nullptr, x, y);
}

void DrawHistogramWithThreshold(PackedDib& picture, const LumaHistogram& counts,
                                std::uint8_t threshold, int x, int y) {
    drawPanel(picture, counts, &threshold, x, y);
}

}  // namespace pipeline
