/*
 * Tests the image bitmap record and the effects applied to it, on a 16 x 12 fixture with no
 * symmetry. Golden tables pin edge detection, emboss, sharpen and rotation, and each effect must
 * also treat the three channels independently; exact properties then cover flat pictures, vertical
 * steps, half and quarter turns. Later groups cover creation, DIB import and export with broken
 * headers, reuse of the pixel and scratch buffers, painting, printing, and saving to BMP and JPEG.
 * Pictures are built as 8-bit planes packed into 0xAARRGGBB pixels and read back per channel, so a
 * failure prints a table ready to paste as the new expected value.
 */
#include "pipeline/image_bitmap.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/packed_dib.h"

namespace pipeline {
namespace {

// Width and height differ, so a transposed result cannot pass for the right one.
constexpr int kW = 16;
constexpr int kH = 12;
using Plane = std::array<uint8_t, kW * kH>;

// The grey test picture: dark background, a light rectangle, a mid-grey staircase
// triangle and one bright dot. No symmetry, so a wrong mirror or turn shows.
Plane fixturePlane() {
    Plane p;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t v = 40;
            // Light rectangle: columns 2 to 6, rows 2 to 5.
            if (x >= 2 && x <= 6 && y >= 2 && y <= 5) v = 200;
            // Staircase from row 6 to row 10, starting at column 9 and widening by one column per
            // row: row 8 covers columns 9 to 11, row 10 columns 9 to 13.
            if (y >= 6 && y <= 10 && x >= 9 && x <= 9 + (y - 6)) v = 120;
            // The bright dot sits alone at (13, 2).
            if (x == 13 && y == 2) v = 250;
            p[y * kW + x] = v;
        }
    return p;
}

uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    // The fourth byte is forced to 0xff; for example rgb(200, 100, 50) is 0xffc86432.
    return 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A bitmap whose three channels carry three (possibly different) grey planes.
ImageBitmap bitmapFromPlanes(const Plane& red, const Plane& green, const Plane& blue,
                             int width = kW, int height = kH) {
    ImageBitmap b;
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that yields
    // a value.
    EXPECT_TRUE(CreateBitmap(b, width, height));
    for (int i = 0; i < width * height; ++i) b.pixels[i] = rgb(red[i], green[i], blue[i]);
    return b;
}

ImageBitmap greyBitmap(const Plane& p) {
    return bitmapFromPlanes(p, p, p);
}

Plane channel(const ImageBitmap& b, int shift) {
    Plane p{};
    // Shift 0 reads blue, 8 green, 16 red and 24 the fourth byte; the cast keeps the low 8 bits.
    for (int i = 0; i < kW * kH; ++i) p[i] = uint8_t(b.pixels[i] >> shift);
    return p;
}

// A table as it would be pasted into a test, so that a failure shows the new picture.
std::string table(const Plane& p) {
    std::string s;
    for (int y = 0; y < kH; ++y) {
        // Each value is followed by a comma, so the text matches the initializer layout of
        // kGolden.
        for (int x = 0; x < kW; ++x) s += std::to_string(p[y * kW + x]) + ",";
        s += "\n";
    }
    return s;
}

Plane filled(uint8_t v) {
    Plane p;
    p.fill(v);
    return p;
}

// Each channel of a grey result must agree, and the fourth byte stays 0xff.
Plane greyResult(const ImageBitmap& b) {
    const Plane blue = channel(b, 0);
    // A grey input must give equal channels; blue is then returned as the grey plane.
    EXPECT_TRUE(channel(b, 8) == blue && channel(b, 16) == blue) << "channels differ";
    EXPECT_TRUE(channel(b, 24) == filled(255)) << "fourth byte is not 0xff";
    return blue;
}

// Lo on the left, hi from column 4 on.
Plane verticalStep(uint8_t lo, uint8_t hi) {
    Plane p;
    // i % kW is the column: columns 0 to 3 get lo, columns 4 to 15 get hi, on every row.
    for (int i = 0; i < kW * kH; ++i) p[i] = i % kW < 4 ? lo : hi;
    return p;
}

// ---- Golden pictures: the fixture through each effect with the live picture's arguments.

struct Golden {
    // Used as the instance name and printed by PrintTo.
    const char* name;
    // Runs one effect in place with the arguments the live picture uses.
    std::function<void(ImageBitmap&)> apply;
    // The grey plane the effect must make from fixturePlane.
    Plane expected;
};

// clang-format off
const Golden kGolden[] = {
    {"edges_70_25_0", [](ImageBitmap& b) { DetectEdges(b, 70, 25, 0); }, {
          0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
          0,102,255,255,255,255,255,102,  0,  0,  0,  0,255,255,255,  0,
          0,255,255,255,255,255,255,255,  0,  0,  0,  0,255,  0,255,  0,
          0,255,255,  0,  0,  0,255,255,  0,  0,  0,  0,255,255,255,  0,
          0,255,255,  0,  0,  0,255,255,  0,  0,  0,  0,  0,  0,  0,  0,
          0,255,255,255,255,255,255,255,  0,  0,  0,  0,  0,  0,  0,  0,
          0,102,255,255,255,255,255,102,102,102,255,  0,  0,  0,  0,  0,
          0,  0,  0,  0,  0,  0,  0,  0,102,102,255,255,  0,  0,  0,  0,
          0,  0,  0,  0,  0,  0,  0,  0,102,102,  0,255,255,  0,  0,  0,
          0,  0,  0,  0,  0,  0,  0,  0,102,102,  0,  0,255,255,  0,  0,
          0,  0,  0,  0,  0,  0,  0,  0,102,255,102,102,102,102,  0,  0,
          0,  0,  0,  0,  0,  0,  0,  0,  0,102,102,102,102,102,  0,  0,
    }},
    {"emboss_1_500", [](ImageBitmap& b) { Emboss(b, 1, 500); }, {
        128,128,128,128,128,128,128,128,128,128,128,128,128,128,128,128,
        128,128,208,255,255,255,255,208,128,128,128,128,128,233,233,128,
        128, 48,128,255,255,255,255,255,128,128,128,128, 23,128,233,128,
        128,  0,  0,128,128,128,255,255,128,128,128,128, 23, 23,128,128,
        128,  0,  0,128,128,128,255,255,128,128,128,128,128,128,128,128,
        128,  0,  0,  0,  0,  0,128,208,128,168,168,128,128,128,128,128,
        128, 48,  0,  0,  0,  0, 48,128, 88,168,248,168,128,128,128,128,
        128,128,128,128,128,128,128,128, 48, 88,248,248,168,128,128,128,
        128,128,128,128,128,128,128,128, 48, 48,168,248,248,168,128,128,
        128,128,128,128,128,128,128,128, 48, 48,128,168,248,248,168,128,
        128,128,128,128,128,128,128,128, 48,  8, 48, 48, 88,168,168,128,
        128,128,128,128,128,128,128,128, 88, 48, 48, 48, 48, 88,128,128,
    }},
    {"sharpen_8", [](ImageBitmap& b) { Sharpen(b, 8); }, {
         40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
         40, 30, 10,  0,  0,  0, 10, 30, 40, 40, 40, 40, 27, 14, 27, 40,
         40, 10,255,240,240,240,255, 10, 40, 40, 40, 40, 14,255, 14, 40,
         40,  0,240,200,200,200,240,  0, 40, 40, 40, 40, 27, 14, 27, 40,
         40,  0,240,200,200,200,240,  0, 40, 40, 40, 40, 40, 40, 40, 40,
         40, 10,255,240,240,240,255, 10, 35, 30, 35, 40, 40, 40, 40, 40,
         40, 30, 10,  0,  0,  0, 10, 30, 25,165, 15, 35, 40, 40, 40, 40,
         40, 40, 40, 40, 40, 40, 40, 40, 20,145,145, 15, 35, 40, 40, 40,
         40, 40, 40, 40, 40, 40, 40, 40, 20,140,125,145, 15, 35, 40, 40,
         40, 40, 40, 40, 40, 40, 40, 40, 20,140,120,125,145, 15, 35, 40,
         40, 40, 40, 40, 40, 40, 40, 40, 25,155,140,140,145,165, 30, 40,
         40, 40, 40, 40, 40, 40, 40, 40, 35, 25, 20, 20, 20, 25, 35, 40,
    }},
    {"rotate_minus_4500", [](ImageBitmap& b) { RotateBitmap(b, -4500); }, {
          0,  0,  0,  0,  5, 34, 40, 40, 40, 71, 40, 40, 40, 29,  1,  0,
          0,  0,  0,  5, 34, 40, 40, 40, 40, 40, 40, 40, 40, 40, 29,  1,
          0,  0,  5, 34, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 29,
          0,  5, 34, 40, 49, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
          5, 34, 40, 81,181, 74, 40, 40, 40, 55, 51, 40, 53, 54, 43, 48,
         34, 40, 81,194,200,187, 74, 40, 48,113,116,110,118,120,111, 77,
         40, 81,194,200,200,200,187, 57, 40, 57,113,120,120,120, 84, 34,
         46,169,200,200,200,200,120, 40, 40, 40, 57,113,120, 84, 34,  5,
         40, 61,174,200,200,120, 40, 40, 40, 40, 40, 57, 80, 34,  5,  0,
         29, 40, 61,174,120, 40, 40, 40, 40, 40, 40, 40, 34,  5,  0,  0,
          0, 29, 40, 51, 40, 40, 40, 40, 40, 40, 40, 34,  5,  0,  0,  0,
          0,  0, 29, 40, 40, 40, 40, 40, 40, 40, 34,  5,  0,  0,  0,  0,
    }},
};
// clang-format on

void PrintTo(const Golden& golden, std::ostream* os) {
    *os << golden.name;
}

// Parameterised over kGolden; each golden case runs both tests below.
class GoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, FixtureMatchesTable) {
    // greyBitmap copies the fixture into all three channels.
    ImageBitmap b = greyBitmap(fixturePlane());
    GetParam().apply(b);
    const Plane got = greyResult(b);
    // On failure the whole result is printed as a table ready to replace the expected plane.
    EXPECT_TRUE(got == GetParam().expected) << "got:\n" << table(got);
}

// Effects work on each channel alone: a picture whose channels are three different
// planes gives, per channel, what that plane gives as a grey picture.
TEST_P(GoldenTest, ChannelsAreIndependent) {
    Plane mirrored;
    const Plane f = fixturePlane();
    // Index reversal is the point mirror of the fixture, so red and green carry features in
    // different places.
    for (int i = 0; i < kW * kH; ++i) mirrored[i] = f[kW * kH - 1 - i];
    const Plane step = verticalStep(10, 230);
    ImageBitmap mixed = bitmapFromPlanes(f, mirrored, step);
    GetParam().apply(mixed);
    // Each channel shift is paired with the plane it was built from: red the fixture, green the
    // mirror, blue the step.
    const std::pair<int, Plane> channels[] = {{16, f}, {8, mirrored}, {0, step}};
    for (const auto& [shift, plane] : channels) {
        ImageBitmap grey = greyBitmap(plane);
        GetParam().apply(grey);
        EXPECT_TRUE(channel(mixed, shift) == channel(grey, 0))
            << "channel at bit " << shift << ":\n"
            << table(channel(mixed, shift)) << "alone:\n"
            << table(channel(grey, 0));
    }
}

// Names each instance after its golden case, for example edges_70_25_0.
INSTANTIATE_TEST_SUITE_P(Effects, GoldenTest, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Exact properties.

TEST(ImageEffects, FlatPicturesGiveNeutralResults) {
    // Black, a middle grey and white: with no contrast, edges give 0, emboss its neutral 128 and
    // sharpen the input unchanged.
    for (uint8_t v : {0, 97, 255}) {
        ImageBitmap edges = greyBitmap(filled(v));
        DetectEdges(edges, 70, 25, 0);
        EXPECT_TRUE(greyResult(edges) == filled(0)) << int(v);

        ImageBitmap emboss = greyBitmap(filled(v));
        Emboss(emboss, 1, 500);
        EXPECT_TRUE(greyResult(emboss) == filled(128)) << int(v);

        ImageBitmap sharp = greyBitmap(filled(v));
        Sharpen(sharp, 16);
        EXPECT_TRUE(greyResult(sharp) == filled(v)) << int(v);
    }
}

TEST(ImageEffects, SharpenLevelZeroAndRotateZeroLeaveThePicture) {
    const ImageBitmap original = greyBitmap(fixturePlane());
    // A copy, so original keeps the untouched pixels for the comparison.
    ImageBitmap b = original;
    Sharpen(b, 0);
    RotateBitmap(b, 0);
    // Exact equality: level 0 and angle 0 may not change even one byte through rounding.
    EXPECT_EQ(b.pixels, original.pixels);
}

// On a vertical step lo | hi between columns 3 and 4, the two columns beside the step
// carry the response; every other column is flat.
struct StepCase {
    // Printed by SCOPED_TRACE to name the failing case.
    const char* what;
    uint8_t lo, hi;
    std::function<void(ImageBitmap&)> apply;
    // Expected values for column 3, column 4, columns 0 to 2 and columns 5 to 15.
    uint8_t atStep3, atStep4, elsewhereLeft, elsewhereRight;
};

// Every row of a vertical step is alike, so each case is fully described by four column values.
const StepCase kStepCases[] = {
    // Edge strength is the contrast (200); above 70 + 25 it is white.
    {"edges strong", 0, 200, [](ImageBitmap& b) { DetectEdges(b, 70, 25, 0); }, 255, 255, 0, 0},
    // Contrast 80 lies 10 of 25 levels up the ramp: 255 * 10 / 25.
    {"edges on the ramp", 0, 80, [](ImageBitmap& b) { DetectEdges(b, 70, 25, 0); }, 102, 102, 0, 0},
    {"edges at threshold", 0, 70, [](ImageBitmap& b) { DetectEdges(b, 70, 25, 0); }, 0, 0, 0, 0},
    {"edges falling step", 200, 0, [](ImageBitmap& b) { DetectEdges(b, 70, 25, 0); }, 255, 255, 0,
     0},
    {"edges inverted", 0, 200, [](ImageBitmap& b) { DetectEdges(b, 70, 25, 1); }, 0, 0, 255, 255},
    {"edges hard cut", 0, 71, [](ImageBitmap& b) { DetectEdges(b, 70, 0, 0); }, 255, 255, 0, 0},
    // Emboss: 128 + depth/1000 * (far side - facing side). From the east the far side is
    // lo, facing hi: 128 + 0.5 * 3 * (100 - 140).
    {"emboss from east", 100, 140, [](ImageBitmap& b) { Emboss(b, 2, 500); }, 68, 68, 128, 128},
    {"emboss from west", 100, 140, [](ImageBitmap& b) { Emboss(b, 6, 500); }, 188, 188, 128, 128},
    {"emboss from north", 100, 140, [](ImageBitmap& b) { Emboss(b, 0, 500); }, 128, 128, 128, 128},
    // North-east: two of the three facing neighbours are on the high side.
    {"emboss from north-east", 100, 140, [](ImageBitmap& b) { Emboss(b, 1, 500); }, 88, 88, 128,
     128},
    {"emboss deeper", 100, 140, [](ImageBitmap& b) { Emboss(b, 1, 1000); }, 48, 48, 128, 128},
    {"emboss saturates", 0, 255, [](ImageBitmap& b) { Emboss(b, 6, 500); }, 255, 255, 128, 128},
    {"emboss depth 0", 0, 255, [](ImageBitmap& b) { Emboss(b, 6, 0); }, 128, 128, 128, 128},
    // Unsharp mask: the blur differs by a quarter of the step beside it, and level / 8
    // of that difference is added: level 8 moves each side by 20 of the 80.
    {"sharpen 4", 100, 180, [](ImageBitmap& b) { Sharpen(b, 4); }, 90, 190, 100, 180},
    {"sharpen 8", 100, 180, [](ImageBitmap& b) { Sharpen(b, 8); }, 80, 200, 100, 180},
    {"sharpen 16", 100, 180, [](ImageBitmap& b) { Sharpen(b, 16); }, 60, 220, 100, 180},
    {"sharpen clamps", 20, 240, [](ImageBitmap& b) { Sharpen(b, 16); }, 0, 255, 20, 240},
};

TEST(ImageEffects, StepResponses) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.what);
        ImageBitmap b = greyBitmap(verticalStep(c.lo, c.hi));
        c.apply(b);
        const Plane got = greyResult(b);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The step is vertical, so only the column picks the expected value; rows are not
                // distinguished.
                const uint8_t want = x == 3   ? c.atStep3
                                     : x == 4 ? c.atStep4
                                     : x < 3  ? c.elsewhereLeft
                                              : c.elsewhereRight;
                ASSERT_EQ(got[y * kW + x], want) << "at " << x << "," << y << "\n" << table(got);
            }
        }
    }
}

Plane colourPlane(int seed) {
    Plane p;
    // The column factor 37 and row term 11 make neighbours and rows differ, and the seed shifts
    // the whole plane per channel: seed 1 gives 101 at index 0 and (629 + 101 + 11) & 0xff = 229
    // at row 1, column 1.
    for (int i = 0; i < kW * kH; ++i) p[i] = uint8_t((i * 37 + seed * 101 + (i / kW) * 11) & 0xff);
    return p;
}

TEST(ImageEffects, HalfTurnIsThePointMirror) {
    const ImageBitmap original = bitmapFromPlanes(colourPlane(1), colourPlane(2), colourPlane(3));
    // Both signs of a half turn must give the same exact point mirror.
    for (int angle : {18000, -18000}) {
        ImageBitmap b = original;
        RotateBitmap(b, angle);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(b.row(y)[x], original.row(kH - 1 - y)[kW - 1 - x])
                    << angle << " at " << x << "," << y;
    }
}

TEST(ImageEffects, QuarterTurnsOfASquareAreExact) {
    // A square keeps its size under a quarter turn, so every pixel has an exact source.
    constexpr int n = kH;  // 12 x 12, the top-left corner of the colour planes
    const ImageBitmap original =
        bitmapFromPlanes(colourPlane(4), colourPlane(5), colourPlane(6), n, n);
    ImageBitmap clockwise = original;
    // 18000 is a half turn above, so 9000 is a quarter turn clockwise and -9000 counter-clockwise.
    RotateBitmap(clockwise, 9000);
    ImageBitmap counter = original;
    RotateBitmap(counter, -9000);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Clockwise, the left column becomes the top row read bottom to top.
            ASSERT_EQ(clockwise.row(y)[x], original.row(n - 1 - x)[y]) << x << "," << y;
            // Counter-clockwise, pixel (x, y) comes from row x, column n - 1 - y: the top-left
            // takes the original top-right (11, 0).
            ASSERT_EQ(counter.row(y)[x], original.row(x)[n - 1 - y]) << x << "," << y;
        }
}

// ---- Record: create, import, buffers.

TEST(ImageBitmapRecord, CreateGivesABlackPictureOrRefuses) {
    ImageBitmap b;
    ASSERT_TRUE(CreateBitmap(b, 3, 2));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.viewOrientation, 1);
    EXPECT_EQ(b.pixels, std::vector<uint32_t>(6, rgb(0, 0, 0)));
    // Zero and negative sizes and a 16385-wide picture are refused, and each refusal leaves the
    // record empty.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {16385, 1}}) {
        EXPECT_FALSE(CreateBitmap(b, w, h)) << w << "x" << h;
        EXPECT_TRUE(b.empty());
    }
}

PackedDib numberedDib(int w, int h) {
    PackedDib dib(w, h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.row(r) + 3 * x;
            // Each channel encodes the position, so a misplaced pixel shows which stored row or
            // column it came from.
            p[0] = uint8_t(10 * r + x);  // blue
            p[1] = uint8_t(100 + r);     // green
            p[2] = uint8_t(200 + x);     // red
        }
    return dib;
}

TEST(ImageBitmapRecord, ImportPutsTheBottomUpRowsRightWayUp) {
    const PackedDib dib = numberedDib(4, 3);
    ImageBitmap b;
    // Starting at 7 x 7 shows that the import resizes the record rather than keeping its size.
    ASSERT_TRUE(CreateBitmap(b, 7, 7));  // the import gives the record the DIB's size
    ASSERT_TRUE(ImportDib(b, dib));
    ASSERT_EQ(b.width, 4);
    ASSERT_EQ(b.height, 3);
    const QImage view = BitmapView(b);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // For example view (1, 0) reads stored row 2 and must be red 201, green 102, blue 21.
            const int stored = 2 - y;  // top row is the last stored row
            EXPECT_EQ(view.pixel(x, y), qRgb(200 + x, 100 + stored, 10 * stored + x))
                << x << "," << y;
        }
    // Exported back, the rows land where they came from.
    PackedDib back(4, 3);
    // ExportDib fills an existing 4 x 3 DIB, which is then compared byte for byte with the source.
    ExportDib(b, back);
    EXPECT_TRUE(std::equal(dib.pixels(), dib.pixels() + dib.pixelBytes(), back.pixels()));
}

TEST(ImageBitmapRecord, ImportRefusesBrokenDibsAndKeepsThePicture) {
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
        // The value is written little-endian over this many bytes at offset into the header.
        int bytes;
    };
    // Offsets follow the Windows BITMAPINFOHEADER layout. Width 5 no longer matches the pixel
    // data, 0xfffffffd is a height of -3 (top-down rows), and the image size is one more than the
    // 36 pixel bytes of a 4 x 3 picture with 12-byte rows.
    const Damage damages[] = {
        {"header size", 0, 124, 4},
        {"width", 4, 5, 4},
        {"top-down height", 8, 0xfffffffd, 4},
        {"planes", 12, 2, 2},
        {"32 bits", 14, 32, 2},
        {"compressed", 16, 1, 4},
        {"image size", 20, 4 * 3 * 3 + 1, 4},
    };
    ImageBitmap b = greyBitmap(fixturePlane());
    const std::vector<uint32_t> before = b.pixels;
    // An empty DIB is refused too.
    EXPECT_FALSE(ImportDib(b, PackedDib()));
    for (const Damage& d : damages) {
        PackedDib dib = numberedDib(4, 3);
        // The header is corrupted in place in this freshly made local DIB.
        uint8_t* header = const_cast<uint8_t*>(dib.data());
        // Byte i takes bits 8i to 8i + 7 of value.
        for (int i = 0; i < d.bytes; ++i) header[d.offset + i] = uint8_t(d.value >> (8 * i));
        EXPECT_FALSE(ImportDib(b, dib)) << d.what;
    }
    // After every refusal the record still holds the 16 x 12 fixture, pixels unchanged.
    EXPECT_EQ(b.width, kW);
    EXPECT_EQ(b.pixels, before);
}

TEST(ImageBitmapRecord, FrameWorkKeepsItsBuffers) {
    const PackedDib dib = numberedDib(kW, kH);
    ImageBitmap b;
    ASSERT_TRUE(CreateBitmap(b, kW, kH));
    // Both addresses are noted so the two-frame loop can show that neither vector is reallocated.
    const uint32_t* pixels = b.pixels.data();
    const uint32_t* scratch = b.scratch.data();
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(ImportDib(b, dib));
        DetectEdges(b, 70, 25, 0);
        Emboss(b, 1, 500);
        RotateBitmap(b, 1234);
        Sharpen(b, 8);
    }
    EXPECT_EQ(b.pixels.data(), pixels);
    EXPECT_EQ(b.scratch.data(), scratch);

    // After freeing, the record is empty and its view null, yet the next import still fills it.
    FreeBitmapData(b);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(BitmapView(b).isNull());
    ASSERT_TRUE(ImportDib(b, dib));  // the next import fills the record again
    EXPECT_EQ(b.width, kW);
}

// ---- Painting, printing, files.

TEST(ImageBitmapOutput, PaintScalesIntoTheRectangleOnly) {
    ImageBitmap b;
    ASSERT_TRUE(CreateBitmap(b, 2, 1));
    // Left pixel red, right pixel blue; the canvas is green so any drawing outside the rectangle
    // shows.
    b.pixels = {rgb(255, 0, 0), rgb(0, 0, 255)};
    QImage canvas(40, 20, QImage::Format_RGB32);
    canvas.fill(qRgb(0, 255, 0));
    {
        QPainter painter(&canvas);
        PaintBitmap(painter, b, QRect(4, 4, 20, 10));
    }
    // (5, 8) lies at the left end of the rectangle from x 4 to 23, (22, 8) near its right end.
    EXPECT_EQ(canvas.pixel(5, 8), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(22, 8), qRgb(0, 0, 255));
    const int blendRed = qRed(canvas.pixel(14, 8));  // the middle is a smooth blend
    // Between 30 and 225 means a mix of both pixels, so scaling is smooth rather than nearest
    // pixel.
    EXPECT_GT(blendRed, 30);
    EXPECT_LT(blendRed, 225);
    // Points just outside each edge: x 3 and x 24 left and right, y 3 and y 14 above and below the
    // rows 4 to 13.
    for (auto [x, y] : {std::pair{3, 8}, {24, 8}, {10, 3}, {10, 14}})
        EXPECT_EQ(canvas.pixel(x, y), qRgb(0, 255, 0)) << x << "," << y;
}

TEST(ImageBitmapOutput, PrintNeedsAnActivePainter) {
    const ImageBitmap b = greyBitmap(fixturePlane());
    // A painter that was never begun is not active, so PrintBitmap must refuse it.
    QPainter idle;
    EXPECT_FALSE(PrintBitmap(idle, b, QRect(0, 0, 16, 12)));
    QImage page(16, 12, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    EXPECT_TRUE(PrintBitmap(painter, b, QRect(0, 0, 16, 12)));
    painter.end();
    // The rectangle matches the picture size, so the fixture's dot of 250 lands unscaled at (13,
    // 2).
    EXPECT_EQ(page.pixel(13, 2), qRgb(250, 250, 250));
}

QImage readBack(const QString& path, const QByteArray& expectedFormat) {
    QImageReader reader(path);
    // Checks the format found in the file's content, not only the extension.
    EXPECT_EQ(reader.format(), expectedFormat);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

TEST(ImageBitmapOutput, BmpRoundTripIsExactAnd24Bit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ImageBitmap b = bitmapFromPlanes(colourPlane(1), colourPlane(2), colourPlane(3));
    const QString path = dir.filePath("still.bmp");
    QString error;
    ASSERT_TRUE(SaveBitmap(path, b, StillFormat::Bmp, &error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 30);
    // Offset 28 is biBitCount: the 14-byte file header plus offset 14 within the info header.
    EXPECT_EQ(uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8, 24);  // biBitCount

    const QImage back = readBack(path, "bmp");
    ASSERT_EQ(back.size(), QSize(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(back.pixel(x, y), b.row(y)[x]) << x << "," << y;
}

TEST(ImageBitmapOutput, JpegRoundTripIsClose) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Smooth colour ramps, the kind of content JPEG keeps well at high quality.
    constexpr int w = 64, h = 48;
    ImageBitmap b;
    ASSERT_TRUE(CreateBitmap(b, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.row(y)[x] = rgb(x * 4, y * 5, 128 + (x - y));
    const QString path = dir.filePath("still.jpg");
    QString error;
    ASSERT_TRUE(SaveBitmap(path, b, StillFormat::Jpeg, &error)) << error.toStdString();

    const QImage back = readBack(path, "jpeg");
    ASSERT_EQ(back.size(), QSize(w, h));
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = back.pixel(x, y), e = b.row(y)[x];
            worst = std::max({worst, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                              std::abs(qBlue(a) - qBlue(e))});
        }
    // No channel of any pixel may be more than 6 levels off after the JPEG round trip.
    EXPECT_LE(worst, 6);
}

TEST(ImageBitmapOutput, SaveIntoAMissingFolderFailsWithAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ImageBitmap b = greyBitmap(fixturePlane());
    for (StillFormat format : {StillFormat::Jpeg, StillFormat::Bmp}) {
        // The folder "missing" is never created, so the save must fail with a message.
        const QString path = dir.filePath("missing/still");
        QString error;
        EXPECT_FALSE(SaveBitmap(path, b, format, &error));
        EXPECT_FALSE(error.isEmpty());
        // A failed save must not leave a file at the path.
        EXPECT_FALSE(QFile::exists(path));
    }
    QString error;
    // A default ImageBitmap has no pixels and is refused with a reason as well.
    EXPECT_FALSE(SaveBitmap(dir.filePath("empty.bmp"), ImageBitmap{}, StillFormat::Bmp, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace pipeline
