// The high-speed converter's effects: the pixel routine the effect code selects and
// the luma histogram drawn over the picture.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "devlink/frame_geometry.h"
#include "pipeline/effect_settings.h"
#include "pipeline/frame_converters.h"

namespace {

using pipeline::PackedDib;
namespace effect = pipeline::effect;

class LastPicture final : public pipeline::FramePresenter {
public:
    void present(devlink::ConverterSide, const PackedDib& picture) override {
        last = picture.clone();
    }
    PackedDib last;
};

struct Rgb {
    int r, g, b;
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const Rgb&) const = default;
};

// Pixel at (x, y) of the picture, y = 0 the top row.
Rgb at(const PackedDib& p, int x, int y) {
    const std::uint8_t* px = p.row(p.height() - 1 - y) + 3 * x;
    return {px[2], px[1], px[0]};
}

constexpr Rgb kOrange{0xFF, 0xC0, 0x00};
constexpr Rgb kRed{0xFF, 0x00, 0x00};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A 512 x 384 raw frame with chroma 128 whose luma is `y` left of column `split`
// and `right` from there on.
std::vector<std::uint8_t> flatFrame(int y, int right = -1, int split = 512) {
    std::vector<std::uint8_t> raw(512 * 384 * 2);
    for (int row = 0; row < 384; ++row)
        for (int x = 0; x < 512; x += 2) {
            std::uint8_t* g = &raw[(row * 512 + x) * 2];
            const int luma = x < split ? y : right;
            g[0] = 128;
            g[1] = static_cast<std::uint8_t>(luma);
            g[2] = 128;
            g[3] = static_cast<std::uint8_t>(luma);
        }
    return raw;
}

PackedDib convert(std::uint8_t code, const std::vector<std::uint8_t>& raw,
                  std::uint8_t threshold = 128, int rotation = 180, int sharpness = 8) {
    pipeline::EffectSettings settings;
    settings.effectCode = code;
    settings.binaryThreshold = threshold;
    settings.rotationSetting = rotation;
    settings.sharpnessSetting = sharpness;
    LastPicture presenter;
    pipeline::ConvertingConsumer consumer(presenter, &settings);
    auto work = consumer.openConverter(devlink::ConverterSide::A, devlink::geometryForSizeClass(2));
    work->presentFrame(raw);
    return std::move(presenter.last);
}

// Columns (picture x) holding `colour` in the histogram's rows.
std::set<int> columnsOf(const PackedDib& p, Rgb colour) {
    std::set<int> columns;
    for (int y = 32; y <= 160; ++y)
        for (int x = 0; x < 260; ++x)
            if (at(p, x, y) == colour) columns.insert(x);
    return columns;
}

TEST(Effects, GreyWithHistogramDrawsOneFullBarForAFlatFrame) {
    // Every Y = 10: grey level 16 everywhere, all counts in bin 16, drawn at panel
    // column 3 (picture x 11, the pen two pixels wide) from the base to the top.
    const PackedDib p = convert(effect::kGray | effect::kHistogramBit, flatFrame(10));
    EXPECT_EQ(columnsOf(p, kOrange), (std::set<int>{11, 12}));
    for (int y = 33; y <= 159; ++y) EXPECT_EQ(at(p, 11, y), kOrange) << y;
    EXPECT_EQ(at(p, 11, 160), kWhite) << "the base line";
    EXPECT_EQ(at(p, 11, 32), kWhite) << "the top line";
    EXPECT_EQ(at(p, 8, 100), kBlack) << "the left side";
    EXPECT_EQ(at(p, 248, 100), kBlack) << "the right side";
    EXPECT_EQ(at(p, 300, 300), (Rgb{16, 16, 16}));
}

TEST(Effects, BinarizationLevelsAndThresholdMarker) {
    // Every Y = 10 with threshold 128: all dark, bin 10 lies left of the drawn bars,
    // and the marker stands on the column of bin 128 (panel column 115).
    const PackedDib dark = convert(effect::kBinary, flatFrame(10), 128);
    EXPECT_TRUE(columnsOf(dark, kOrange).empty());
    EXPECT_EQ(columnsOf(dark, kRed), (std::set<int>{8 + 115, 8 + 116}));
    EXPECT_EQ(at(dark, 300, 300), (Rgb{16, 16, 16}));

    // Y 128 is dark and Y 129 bright at threshold 128.
    const PackedDib split = convert(effect::kBinary, flatFrame(128, 129, 256), 128);
    EXPECT_EQ(at(split, 255, 300), (Rgb{16, 16, 16}));
    EXPECT_EQ(at(split, 256, 300), (Rgb{252, 252, 252}));
}

TEST(Effects, CodeSelectsTheRoutine) {
    const auto raw = flatFrame(60, 200, 256);
    struct Case {
        std::uint8_t code;
        Rgb left, right;  // at (100, 300) and (400, 300), outside the histogram
    };
    for (const Case& c :
         {Case{effect::kColor, {60, 60, 60}, {200, 200, 200}},
          Case{effect::kColor | effect::kHistogramBit, {60, 60, 60}, {200, 200, 200}},
          Case{effect::kGray, {60, 60, 60}, {200, 200, 200}},
          Case{effect::kNegative, {195, 195, 195}, {55, 55, 55}}}) {
        SCOPED_TRACE(c.code);
        const PackedDib p = convert(c.code, raw);
        EXPECT_EQ(at(p, 100, 300), c.left);
        EXPECT_EQ(at(p, 400, 300), c.right);
        EXPECT_EQ(columnsOf(p, kOrange).empty(), (c.code & effect::kHistogramBit) == 0);
    }
}

TEST(Effects, ImagingEffectsWorkOnTheConvertedPicture) {
    // Dark left half (Y 60), bright right half (Y 200).
    const auto raw = flatFrame(60, 200, 256);
    const Rgb dark{60, 60, 60}, bright{200, 200, 200};

    // The rotation slider at both ends turns the picture half round.
    for (int position : {0, 360}) {
        const PackedDib turned = convert(effect::kRotate, raw, 128, position);
        EXPECT_EQ(at(turned, 100, 300), bright) << position;
        EXPECT_EQ(at(turned, 400, 300), dark) << position;
    }
    const PackedDib upright = convert(effect::kRotate, raw, 128, 180);
    EXPECT_EQ(at(upright, 100, 300), dark);

    // Edges: black on the flat halves, light along the step between them.
    const PackedDib edges = convert(effect::kEdges, raw);
    EXPECT_EQ(at(edges, 100, 300), (Rgb{0, 0, 0}));
    EXPECT_GT(at(edges, 256, 300).g, 100);

    // Emboss: flat areas mid-grey.
    EXPECT_EQ(at(convert(effect::kEmboss, raw), 100, 300), (Rgb{128, 128, 128}));

    // Sharpness 0 leaves the picture as converted; a higher level steepens the step.
    const PackedDib plain = convert(effect::kSharpen, raw, 128, 180, 0);
    EXPECT_EQ(at(plain, 255, 300), dark);
    EXPECT_EQ(at(plain, 256, 300), bright);
    EXPECT_LT(at(convert(effect::kSharpen, raw, 128, 180, 16), 255, 300).g, 60);
}

TEST(Effects, CodeZeroShowsThePreviousPictureAgain) {
    pipeline::EffectSettings settings;
    LastPicture presenter;
    pipeline::ConvertingConsumer consumer(presenter, &settings);
    auto work = consumer.openConverter(devlink::ConverterSide::A, devlink::geometryForSizeClass(2));
    work->presentFrame(flatFrame(90));
    settings.effectCode = effect::kNone;
    work->presentFrame(flatFrame(200));
    EXPECT_EQ(at(presenter.last, 100, 100), (Rgb{90, 90, 90}));
}

}  // namespace
