// The scenes the virtual camera can look at: its own document page, an image file,
// or a recorded raw frame.

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "drivers/virtual/bitmap_font.h"
#include "drivers/virtual/picture.h"

namespace drivers::vcam {

namespace {

// Letters `text` with its top-left corner at (x, y), each font pixel `scale` square.
void drawText(RgbImage& img, int x, int y, int scale, Rgb colour, std::string_view text) {
    for (const char c : text) {
        // Column col of a glyph row tests bit 0x10 >> col, so the leftmost column reads bit 4.
        // Each set bit becomes a scale-sized square, and fillRect clips it at the picture edges.
        const auto& rows = glyph(c);
        for (int r = 0; r < kGlyphHeight; ++r)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (rows[static_cast<std::size_t>(r)] & (0x10 >> col))
                    img.fillRect(x + col * scale, y + r * scale, scale, scale, colour);
        // Advances one extra font pixel per character as spacing.
        x += (kGlyphWidth + 1) * scale;
    }
}

int textWidth(std::string_view text, int scale) {
    // This matches drawText's advance, including the trailing gap after the last character, so
    // labels centred with it sit one gap off to the left.
    return static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale;
}

// Letters a paragraph word-wrapped to `width` pixels; returns the y below it.
int drawParagraph(RgbImage& img, int x, int y, int width, int scale, int lineHeight, Rgb colour,
                  std::string_view text) {
    // The number of whole characters that fit in width at this scale.
    const std::size_t perLine = static_cast<std::size_t>(width / ((kGlyphWidth + 1) * scale));
    while (!text.empty()) {
        std::size_t take = std::min(perLine, text.size());
        if (take < text.size()) {
            // Breaks at the last space at or before the full line, so a space right after a full
            // line still counts. With ten per line, "hello world again" breaks after "hello". With
            // no usable space the word is cut mid-way.
            const std::size_t space = text.rfind(' ', take);
            if (space != std::string_view::npos && space > 0) take = space;
        }
        drawText(img, x, y, scale, colour, text.substr(0, take));
        text.remove_prefix(take);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        y += lineHeight;
    }
    return y;
}

Rgb shade(Rgb c, double f) {
    auto ch = [f](std::uint8_t v) {
        // Clamping before the cast keeps bright factors from wrapping. The cast truncates rather
        // than rounds.
        return static_cast<std::uint8_t>(std::clamp(v * f, 0.0, 255.0));
    };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

Scene renderDocumentPage() {
    auto img = std::make_shared<RgbImage>(kSceneWidth, kSceneHeight);

    // The desk: dark wood with a slow grain, a little darker towards the bottom.
    constexpr Rgb kWood{104, 78, 56};
    // A per-column phase bends the horizontal grain bands into slow waves.
    std::vector<double> wave(static_cast<std::size_t>(kSceneWidth));
    for (int x = 0; x < kSceneWidth; ++x)
        wave[static_cast<std::size_t>(x)] = 2.0 * std::sin(x * 0.0031);
    for (int y = 0; y < kSceneHeight; ++y) {
        std::uint8_t* p = img->row(y);
        // Brightness falls from 1.0 at the top to 0.82 at the bottom.
        const double fall = 1.0 - 0.18 * y / kSceneHeight;
        for (int x = 0; x < kSceneWidth; ++x, p += 3) {
            // The grain varies brightness by 7 % either way.
            const double f =
                fall * (1.0 + 0.07 * std::sin(y * 0.043 + wave[static_cast<std::size_t>(x)]));
            const Rgb c = shade(kWood, f);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }

    // The page, with its shadow on the desk.
    constexpr int kPageX = 512, kPageY = 40, kPageW = 1024, kPageH = 1456;
    // The shadow is drawn first, 14 pixels down and right, so the page covers all of it but a
    // strip along its right and bottom edges.
    img->fillRect(kPageX + 14, kPageY + 14, kPageW, kPageH, {46, 34, 26});
    img->fillRect(kPageX, kPageY, kPageW, kPageH, {246, 244, 238});

    constexpr int kLeft = kPageX + 64, kWidth = kPageW - 128;
    constexpr Rgb kInk{28, 28, 30}, kNavy{22, 34, 92}, kGrey{96, 96, 100};
    drawText(*img, kLeft, 96, 5, kNavy, "SURVEY NOTES: NORTH HALL");
    img->fillRect(kLeft, 146, kWidth, 4, kNavy);
    drawText(*img, kLeft, 166, 2, kGrey, "Draft 3 - prepared for the site meeting, page 1 of 4");

    int y = 214;
    for (const std::string_view paragraph : {
             std::string_view{"The north hall was inspected on the morning of the fourth. Floor "
                              "levels were taken at "
                              "twelve points along the east wall and compared with the drawings "
                              "from the previous "
                              "survey. Most readings agree within two millimetres; the exceptions "
                              "are marked on the "
                              "plan overleaf."},
             std::string_view{
                 "Lighting in the hall is uneven. The three fittings nearest the stage have been "
                 "replaced with warmer lamps, which shifts the colour of anything photographed "
                 "there. "
                 "Use the reference patches below when checking prints or screen captures of this "
                 "page."},
             std::string_view{
                 "Action items: confirm the drain cover size with the contractor, order two spare "
                 "lamps of the new type, and repeat the level readings after the screed has cured "
                 "(about 21 days)."},
         }) {
        // Adds a 16-pixel gap after each paragraph. The table below starts from the resulting y.
        y = drawParagraph(*img, kLeft, y, kWidth, 2, 24, kInk, paragraph) + 16;
    }

    // A small table of level readings, ruled.
    drawText(*img, kLeft, y + 8, 3, kNavy, "Level readings (mm)");
    const int tableY = y + 44;
    constexpr std::array<std::string_view, 3> kRows{"Point   1     2     3     4     5     6",
                                                    "East  +0.4  -1.2  +0.1  +2.6  -0.3  +0.8",
                                                    "West  -0.2  +0.5  -3.1  +0.2  +0.9  -0.6"};
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        const int ry = tableY + static_cast<int>(r) * 34;
        img->fillRect(kLeft, ry, kWidth, 2, kGrey);
        drawText(*img, kLeft + 12, ry + 10, 2, r == 0 ? kNavy : kInk, kRows[r]);
    }
    // Closes the table below its third row, four rules 34 pixels apart.
    img->fillRect(kLeft, tableY + 3 * 34, kWidth, 2, kGrey);

    // Colour references: six patches and a grey ramp.
    drawText(*img, kLeft, 742, 3, kNavy, "Colour reference");
    constexpr std::array<Rgb, 6> kPatches{{{220, 30, 30},
                                           {30, 170, 60},
                                           {30, 60, 200},
                                           {30, 190, 210},
                                           {200, 40, 170},
                                           {240, 210, 30}}};
    constexpr std::string_view kPatchNames = "RGBCMY";
    for (std::size_t i = 0; i < kPatches.size(); ++i) {
        const int px = kLeft + static_cast<int>(i) * 150;
        img->fillRect(px, 784, 128, 110, kPatches[i]);
        drawText(*img, px + 58, 902, 2, kGrey, kPatchNames.substr(i, 1));
    }
    for (int i = 0; i < 8; ++i) {
        // Eight steps from 0 to 255: 0, 36, 72, and so on up to 255.
        const auto v = static_cast<std::uint8_t>(i * 255 / 7);
        img->fillRect(kLeft + i * kWidth / 8, 930, kWidth / 8, 70, {v, v, v});
    }

    y = drawParagraph(
        *img, kLeft, 1030, kWidth, 2, 24, kInk,
        "Measurements in this report are in centimetres unless stated otherwise. The ruler along "
        "the bottom edge is printed at full scale so that the page itself can be used to check "
        "the camera's zoom and focus.");

    drawText(*img, kLeft, y + 60, 2, kInk,
             "Checked by: ____________________     Date: ____________");

    // The ruler: 28 units of 32 pixels, a tick every half unit, numbers every two.
    constexpr int kRulerY = 1330, kRulerH = 56, kUnit = 32;
    img->fillRect(kLeft - 2, kRulerY - 2, kWidth + 4, kRulerH + 4, kInk);
    img->fillRect(kLeft, kRulerY, kWidth, kRulerH, {250, 230, 140});
    // Ticks come every 16 pixels while a 2-pixel tick still fits inside the ruler. Every fourth
    // tick is the longest and carries the number t / 2, the unit count, so the labels read 0, 2, 4
    // and so on.
    for (int t = 0; t * kUnit / 2 <= kWidth - 2; ++t) {
        const int tx = kLeft + t * kUnit / 2;
        const int length = t % 4 == 0 ? 26 : t % 2 == 0 ? 18 : 10;
        img->fillRect(tx, kRulerY, 2, length, kInk);
        if (t % 4 == 0) {
            const std::string label = std::to_string(t / 2);
            // Centres the label on the 2-pixel tick, with +1 reaching the tick's midpoint.
            drawText(*img, tx - textWidth(label, 2) / 2 + 1, kRulerY + 32, 2, kInk, label);
        }
    }
    const std::string_view footer = "- 1 -";
    drawText(*img, kPageX + (kPageW - textWidth(footer, 2)) / 2, 1440, 2, kGrey, footer);

    Scene scene;
    scene.image = img;
    // The marker path starts 8 pixels inside the ruler and 18 above it. It is 880 pixels long, so
    // it ends 8 pixels before the ruler's right end.
    scene.rulerStart = PointF{kLeft + 8.0, kRulerY - 18.0};
    scene.rulerLength = kWidth - 16;
    return scene;
}

// Fits `rgb` inside the scene keeping its shape; black fills the rest.
ImagePtr fitToScene(const QImage& rgb) {
    auto scene = std::make_shared<RgbImage>(kSceneWidth, kSceneHeight);
    // Uses the smaller ratio so the whole image fits. A 4000 × 3000 image gives 0.512 and fills
    // the scene exactly, while an 800 × 300 image gives 2.56 and leaves black above and below.
    const double s = std::min(static_cast<double>(kSceneWidth) / rgb.width(),
                              static_cast<double>(kSceneHeight) / rgb.height());
    const int w = std::clamp(static_cast<int>(std::lround(rgb.width() * s)), 1, kSceneWidth);
    const int h = std::clamp(static_cast<int>(std::lround(rgb.height() * s)), 1, kSceneHeight);
    // Shrinking goes through Qt's filtered scaling (it averages); enlarging through
    // the camera's own bilinear sampling, which keeps flat colours exact.
    const QImage src =
        s < 1.0 ? rgb.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : rgb;
    // Copies row by row because Qt pads each scanline to a 4-byte boundary. With RGB888 only the
    // first width × 3 bytes of a row are pixels.
    RgbImage copy(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y)
        std::copy_n(src.constScanLine(y), static_cast<std::size_t>(src.width()) * 3, copy.row(y));
    // Centres the picture. Any margin stays black because the scene starts zeroed.
    resampleInto(copy, 0, 0, copy.width, copy.height, *scene, (kSceneWidth - w) / 2,
                 (kSceneHeight - h) / 2, w, h);
    return scene;
}

Scene loadRawFrame(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::invalid_argument("cannot be read");
    // The raw file is read whole and then matched by its exact size.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                             std::istreambuf_iterator<char>());
    for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{512, 384}, std::pair{256, 192}}) {
        if (bytes->size() != static_cast<std::size_t>(w) * h * 2) continue;
        Scene scene;
        scene.rawWidth = w;
        scene.rawHeight = h;
        // Decodes before bytes is moved into the scene below, since afterwards the local pointer
        // is empty.
        scene.rawPicture = std::make_shared<const RgbImage>(decodeFrame(*bytes, w, h));
        scene.rawFrame = std::move(bytes);
        return scene;
    }
    throw std::invalid_argument(
        "holds " + std::to_string(bytes->size()) +
        " bytes, which matches no frame size (1572864 for 1024x768, 393216 for "
        "512x384, 98304 for 256x192)");
}

}  // namespace

Scene builtInScene() {
    // Rendered once on first use. Each call returns a copy of the Scene whose image pointer is
    // shared.
    static const Scene page = renderDocumentPage();
    return page;
}

Scene loadScene(const std::string& path) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::invalid_argument("is not an existing file");
    // The extension match is case-sensitive, so only a lowercase ".vyuy" ending is read as a raw
    // frame.
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".vyuy") == 0)
        return loadRawFrame(path);
    const QImage image(QString::fromStdString(path));
    if (image.isNull()) throw std::invalid_argument("is not an image file that can be read");
    Scene scene;
    // Converting to three bytes per pixel is what fitToScene's row copy depends on.
    scene.image = fitToScene(image.convertToFormat(QImage::Format_RGB888));
    return scene;
}

}  // namespace drivers::vcam
