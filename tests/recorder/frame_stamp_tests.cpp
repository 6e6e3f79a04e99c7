// The recorder's frame stamp and half turn on real pictures.

#include <gtest/gtest.h>

#include <vector>

#include "recorder/frame_stamp.h"

namespace {

using recorder::FrameStamp;

// Picture size as the stamp code defines it; every buffer in these tests is W x H pixels of three
// bytes each.
constexpr int W = FrameStamp::kWidth, H = FrameStamp::kHeight;

// Pixel (x, y) counted from the top-left of the picture as shown.
const std::uint8_t* at(const std::vector<std::uint8_t>& p, int x, int y) {
    // Rows are stored bottom row first, so screen row y is buffer row H - 1 - y; for y = 0 that is
    // the last stored row.
    return p.data() + (static_cast<std::size_t>(H - 1 - y) * W + x) * 3;
}

std::vector<std::uint8_t> greyPicture() {
    // Every byte is 0x80, so any byte that a draw changes stands out against it.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 3, 0x80);
}

TEST(StampText, TheFourCombinations) {
    std::tm t{};
    t.tm_year = 2006 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 2;
    // tm_mon counts from zero and tm_year from 1900, so month 2 prints as 03 and the year as 2006;
    // date-time and caption are joined by two spaces.
    EXPECT_EQ(recorder::StampText(t, true, true, "Lab 3"), "2006.03.05 09:07:02  Lab 3");
    EXPECT_EQ(recorder::StampText(t, true, false, "Lab 3"), "2006.03.05 09:07:02");
    EXPECT_EQ(recorder::StampText(t, false, true, "Lab 3"), "Lab 3");
    EXPECT_EQ(recorder::StampText(t, false, false, "Lab 3"), "");
}

// The stamp's box: how far its black-and-white pixels reach along the top line.
int boxWidth(const std::vector<std::uint8_t>& p) {
    // Only the first byte of each pixel is tested; the width is one past the rightmost changed
    // pixel, and 0 if none changed.
    int width = 0;
    for (int x = 0; x < W; ++x)
        if (at(p, x, 0)[0] != 0x80) width = x + 1;
    return width;
}

TEST(FrameStamp, WhiteTextOnABlackBoxAtTheTopLeftOnly) {
    FrameStamp stamp;
    auto p = greyPicture();
    stamp.draw(p, "2006.03.05 09:07:02  Lab 3");
    const int width = boxWidth(p);
    EXPECT_GT(width, 100);
    EXPECT_LT(width, W);
    int white = 0, other = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* px = at(p, x, y);
            // The box is kLineHeight rows tall and as wide as the changed part of the top line.
            const bool inBox = y < FrameStamp::kLineHeight && x < width;
            if (!inBox) {
                other += px[0] != 0x80 || px[1] != 0x80 || px[2] != 0x80;
            } else {
                white += px[0] > 200;
                EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << "grey levels only";
            }
        }
    EXPECT_GT(white, 100);
    EXPECT_EQ(other, 0) << "nothing outside the box changes";

    // A longer line is cut at the right edge; an empty one draws nothing.
    auto q = greyPicture();
    stamp.draw(q, std::string(200, 'W'));
    EXPECT_EQ(boxWidth(q), W);
    auto r = greyPicture();
    stamp.draw(r, "");
    EXPECT_EQ(r, greyPicture());
}

TEST(TurnHalf, TopLeftBecomesBottomRightAndTwiceIsNothing) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(W) * H * 3);
    // A pattern that varies from pixel to pixel, so a pixel or channel landing in the wrong place
    // would be caught.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / 1536);
    const auto original = p;
    std::vector<std::uint8_t> scratch(p.size());
    recorder::TurnHalf(p, scratch);
    // A half turn maps (x, y) to (W - 1 - x, H - 1 - y); for example (0, 0) must now hold the old
    // bottom-right pixel.
    for (auto [x, y] : {std::pair{0, 0}, {W - 1, 0}, {5, 200}, {W - 1, H - 1}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(at(p, x, y)[c], at(original, W - 1 - x, H - 1 - y)[c]) << x << "," << y;
    // The same scratch buffer is reused, and a second turn must restore every byte.
    recorder::TurnHalf(p, scratch);
    EXPECT_EQ(p, original);
}

}  // namespace
