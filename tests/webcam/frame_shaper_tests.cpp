#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "webcam/frame_shaper.h"
#include "webcam/frame_sink.h"
#include "webcam/output_format.h"
#include "webcam/picture_yuv.h"

using webcam::FrameLayout;
using webcam::OutputSize;
using webcam::PixelFormat;
using webcam::SourceFrame;

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

SourceFrame yuyvFrame(int width, int height, std::vector<std::uint8_t> bytes) {
    return {SourceFrame::Kind::Yuyv, width, height, std::move(bytes), 1, {}};
}

SourceFrame pictureFrame(int width, int height, std::vector<std::uint8_t> bytes) {
    return {SourceFrame::Kind::Picture, width, height, std::move(bytes), 1, {}};
}

// A solid source: YUYV groups Y Cb Y Cr, or bottom-up BGR pixels.
SourceFrame solidYuyv(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height / 2; ++i) bytes.insert(bytes.end(), {y, cb, y, cr});
    return yuyvFrame(width, height, std::move(bytes));
}

SourceFrame solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height; ++i) bytes.insert(bytes.end(), {b, g, r});
    return pictureFrame(width, height, std::move(bytes));
}

// A full-range level at video range, the levels of every YUV frame the output hands
// out: luma 0..255 to 16..235, chroma to 16..240 around 128.
double videoLuma(double y) {
    return 16 + y * 219 / 255;
}
double videoChroma(double c) {
    return 128 + (c - 128) * 224 / 255;
}
int rounded(double level) {
    return static_cast<int>(std::lround(level));
}

// BT.601 at video range of an RGB colour, unrounded.
struct YuvExact {
    double y, cb, cr;
};
YuvExact bt601Exact(double r, double g, double b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {videoLuma(y), videoChroma(128 + (b - y) / 1.772), videoChroma(128 + (r - y) / 1.402)};
}

struct Yuv {
    int y, cb, cr;
};
Yuv bt601(int r, int g, int b) {
    const YuvExact exact = bt601Exact(r, g, b);
    return {rounded(exact.y), rounded(exact.cb), rounded(exact.cr)};
}

// The camera's bytes (Cr Y0 Cb Y1 groups, full range) as YUYV at video range.
std::vector<std::uint8_t> videoYuyv(const std::uint8_t* src, std::size_t bytes) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 4 <= bytes; i += 4)
        for (int k : {1, 2, 3, 0}) {
            const bool luma = k % 2 == 1;
            out.push_back(
                std::uint8_t(rounded(luma ? videoLuma(src[i + k]) : videoChroma(src[i + k]))));
        }
    return out;
}

FrameLayout layoutOf(PixelFormat format, int width, int height, std::size_t stride = 0) {
    return webcam::frameLayout(format, {width, height}, stride).value();
}

// Every byte of `frame`'s planes (padding left out) compared with `expected(plane, x)`.
template <typename Expected>
void expectPlanes(const FrameLayout& layout, const std::vector<std::uint8_t>& frame, int tolerance,
                  Expected expected) {
    for (int p = 0; p < layout.planes; ++p) {
        const bool chroma = p > 0;
        const int rows = chroma ? layout.height / 2 : layout.height;
        const int rowBytes = layout.format == PixelFormat::Yuyv  ? layout.width * 2
                             : layout.format == PixelFormat::Rgb ? layout.width * 3
                             : chroma                            ? layout.width / 2
                                                                 : layout.width;
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < rowBytes; ++x) {
                const int got = frame[layout.offset[p] + r * layout.stride[p] + x];
                const int want = expected(p, x);
                ASSERT_LE(std::abs(got - want), tolerance)
                    << "plane " << p << " row " << r << " byte " << x;
            }
    }
}

}  // namespace

TEST(OutputFormat, LayoutsOfEachFormat) {
    struct Case {
        PixelFormat format;
        OutputSize size;
        std::size_t stride, bytes;
        std::optional<FrameLayout> want;
    };
    const auto packed = [](PixelFormat f, int w, int h, std::size_t stride, std::size_t bytes) {
        return FrameLayout{f, w, h, 1, {0, 0, 0}, {stride, 0, 0}, bytes};
    };
    const Case cases[] = {
        {PixelFormat::Yuyv, {640, 480}, 0, 0, packed(PixelFormat::Yuyv, 640, 480, 1280, 614400)},
        // A device's wider rows and larger frame are kept.
        {PixelFormat::Yuyv, {640, 480}, 1536, 0, packed(PixelFormat::Yuyv, 640, 480, 1536, 737280)},
        {PixelFormat::Yuyv,
         {640, 480},
         0,
         700000,
         packed(PixelFormat::Yuyv, 640, 480, 1280, 700000)},
        {PixelFormat::Rgb, {1024, 768}, 0, 0, packed(PixelFormat::Rgb, 1024, 768, 3072, 2359296)},
        {PixelFormat::I420,
         {640, 480},
         0,
         0,
         FrameLayout{PixelFormat::I420, 640, 480, 3, {0, 307200, 384000}, {640, 320, 320}, 460800}},
        {PixelFormat::I420,
         {640, 480},
         704,
         0,
         FrameLayout{PixelFormat::I420, 640, 480, 3, {0, 337920, 422400}, {704, 352, 352}, 506880}},
        // Refused: rows too narrow, a frame too small, odd or empty sizes.
        {PixelFormat::Yuyv, {640, 480}, 1000, 0, std::nullopt},
        {PixelFormat::Yuyv, {640, 480}, 0, 614399, std::nullopt},
        {PixelFormat::I420, {640, 480}, 600, 0, std::nullopt},
        {PixelFormat::Yuyv, {641, 480}, 0, 0, std::nullopt},
        {PixelFormat::I420, {640, 481}, 0, 0, std::nullopt},
        {PixelFormat::Rgb, {0, 480}, 0, 0, std::nullopt},
        {PixelFormat::Rgb, {640, -2}, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(webcam::formatName(c.format)) + " " +
                     std::to_string(c.size.width) + "x" + std::to_string(c.size.height) +
                     " stride " + std::to_string(c.stride) + " bytes " + std::to_string(c.bytes));
        EXPECT_EQ(webcam::frameLayout(c.format, c.size, c.stride, c.bytes), c.want);
    }
}

// Every value of every component, through the vector loop (whole runs of groups) and
// through the scalar tail (one group at a time), against the formula in doubles.
TEST(CameraToVideoYuyv, MapsEveryLevelExactlyOnEveryPath) {
    std::vector<std::uint8_t> levels;
    for (int i = 0; i < 256; ++i)  // Cr, Y0, Cb, Y1: each runs through 0..255
        levels.insert(levels.end(), {std::uint8_t(i), std::uint8_t(255 - i),
                                     std::uint8_t(i * 7 + 3), std::uint8_t(i * 13 + 5)});
    const auto want = videoYuyv(levels.data(), levels.size());
    ASSERT_EQ(want[0], 16 + 219) << "the reference: white luma";
    ASSERT_EQ(want[3], 16) << "the reference: the least chroma";

    std::vector<std::uint8_t> got(levels.size());
    webcam::cameraToVideoYuyv(got.data(), levels.data(), levels.size());
    EXPECT_EQ(got, want) << "whole runs";
    for (std::size_t i = 0; i < levels.size(); i += 4)
        webcam::cameraToVideoYuyv(got.data() + i, levels.data() + i, 4);
    EXPECT_EQ(got, want) << "group by group";
}

TEST(CameraToVideoYuyv, WritesWholeGroupsOfAnyLength) {
    const auto src = randomBytes(4 * 1031 + 3);
    for (std::size_t bytes : {0u, 3u, 4u, 12u, 36u, 4u * 1023, 4u * 1031 + 3}) {
        SCOPED_TRACE(bytes);
        std::vector<std::uint8_t> got(src.size() + 8, 0xEE);
        webcam::cameraToVideoYuyv(got.data() + 1, src.data(), bytes);  // unaligned on purpose
        // A partial group at the end is left alone.
        std::vector<std::uint8_t> want(got.size(), 0xEE);
        const auto mapped = videoYuyv(src.data(), bytes);
        std::copy(mapped.begin(), mapped.end(), want.begin() + 1);
        ASSERT_EQ(got, want);
    }
}

// The camera's groups Cr Y0 Cb Y1, bottom row first, are stored as video-range YUYV
// top row first: what the output hands out for the plain picture, byte for byte.
TEST(FrameSink, ACameraFrameIsStoredAsTopDownYuyv) {
    webcam::FrameSink sink;
    constexpr int kW = 6, kH = 3;
    std::vector<std::uint8_t> raw(kW * kH * 2);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i);
    sink.offerCameraFrame(raw, kW, kH);
    const SourceFrame* frame = sink.take(std::chrono::milliseconds(0));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->kind, SourceFrame::Kind::Yuyv);
    std::vector<std::uint8_t> want(raw.size());
    for (int r = 0; r < kH; ++r)
        for (int g = 0; g < kW / 2; ++g) {
            const std::uint8_t* group = raw.data() + (kH - 1 - r) * kW * 2 + g * 4;
            const auto mapped = videoYuyv(group, 4);
            std::copy(mapped.begin(), mapped.end(), want.begin() + r * kW * 2 + g * 4);
        }
    EXPECT_EQ(frame->bytes, want);

    // Half a 4:2:2 group a row is not taken in.
    sink.offerCameraFrame(std::vector<std::uint8_t>(5 * 2 * 2), 5, 2);
    EXPECT_EQ(sink.offered(), 1u);
}

// The two exact paths: the camera's YUYV frame copied as it is and the shown picture
// to RGB with its rows turned top first, the device's row stride kept (padding
// untouched).
TEST(FrameShaper, ExactPathsReverseRowsAndKeepTheStride) {
    constexpr int kW = 12, kH = 6;
    struct Case {
        const char* name;
        SourceFrame source;
        PixelFormat format;
        int pixelBytes;
    };
    const Case cases[] = {
        {"YUYV to YUYV", yuyvFrame(kW, kH, randomBytes(kW * kH * 2)), PixelFormat::Yuyv, 2},
        {"picture to RGB", pictureFrame(kW, kH, randomBytes(kW * kH * 3)), PixelFormat::Rgb, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t row = kW * c.pixelBytes;
        const auto layout = layoutOf(c.format, kW, kH, row + 5);
        webcam::FrameShaper shaper(layout);
        std::vector<std::uint8_t> out(layout.bytes, 0xEE);
        ASSERT_TRUE(shaper.shape(c.source, out));
        const bool yuyv = c.format == PixelFormat::Yuyv;
        for (int r = 0; r < kH; ++r) {
            const std::uint8_t* from = c.source.bytes.data() + (yuyv ? r : kH - 1 - r) * row;
            const std::uint8_t* to = out.data() + r * layout.stride[0];
            for (int x = 0; x < kW * c.pixelBytes; x += c.pixelBytes) {
                if (yuyv) {
                    ASSERT_EQ(to[x], from[x]) << "row " << r;
                    ASSERT_EQ(to[x + 1], from[x + 1]);
                } else {
                    ASSERT_EQ(to[x], from[x + 2]) << "row " << r;
                    ASSERT_EQ(to[x + 1], from[x + 1]);
                    ASSERT_EQ(to[x + 2], from[x]);
                }
            }
            for (std::size_t pad = row; pad < layout.stride[0]; ++pad) ASSERT_EQ(to[pad], 0xEE);
        }
    }
}

// A smaller source (a 512 x 384 mode under a 1024 x 768 output) is scaled up: a solid
// colour stays that colour over the whole frame, whatever the source and format.
TEST(FrameShaper, ScaledSolidSourcesFillTheFrame) {
    const SourceFrame raw = solidYuyv(16, 12, 150, 90, 200);
    const SourceFrame picture = solidPicture(16, 12, 30, 160, 220);
    const Yuv pic = bt601(30, 160, 220);
    // The stored camera frame is at video range already and stays so.
    struct Case {
        const char* name;
        const SourceFrame& source;
        PixelFormat format;
        std::array<int, 4> pattern;  // expected bytes, repeating (plane 0)
        std::array<int, 2> chroma;   // I420's U and V
    };
    const Case cases[] = {
        {"YUYV to YUYV", raw, PixelFormat::Yuyv, {150, 90, 150, 200}, {}},
        {"YUYV to I420", raw, PixelFormat::I420, {150, 150, 150, 150}, {90, 200}},
        {"picture to RGB", picture, PixelFormat::Rgb, {30, 160, 220, 0}, {}},
        {"picture to YUYV", picture, PixelFormat::Yuyv, {pic.y, pic.cb, pic.y, pic.cr}, {}},
        {"picture to I420",
         picture,
         PixelFormat::I420,
         {pic.y, pic.y, pic.y, pic.y},
         {pic.cb, pic.cr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = layoutOf(c.format, 32, 24);
        webcam::FrameShaper shaper(layout);
        std::vector<std::uint8_t> out(layout.bytes, 0xEE);
        ASSERT_TRUE(shaper.shape(c.source, out));
        const int period = c.format == PixelFormat::Rgb ? 3 : 4;
        expectPlanes(layout, out, 1, [&](int plane, int x) {
            return plane == 0 ? c.pattern[x % period] : c.chroma[plane - 1];
        });
    }
}

// The shown picture at the output size in the YUV formats: BT.601 video-range values
// for solid colours, black at 16 and white at 235.
TEST(FrameShaper, PictureToYuvGivesBt601Levels) {
    const std::array<std::array<int, 3>, 7> colours{{{255, 0, 0},
                                                     {0, 255, 0},
                                                     {0, 0, 255},
                                                     {255, 255, 255},
                                                     {0, 0, 0},
                                                     {128, 128, 128},
                                                     {200, 100, 50}}};
    for (PixelFormat format : {PixelFormat::Yuyv, PixelFormat::I420}) {
        const auto layout = layoutOf(format, 16, 8);
        webcam::FrameShaper shaper(layout);
        for (const auto& [r, g, b] : colours) {
            SCOPED_TRACE(std::string(webcam::formatName(format)) + " rgb " + std::to_string(r) +
                         "," + std::to_string(g) + "," + std::to_string(b));
            std::vector<std::uint8_t> out(layout.bytes);
            ASSERT_TRUE(shaper.shape(
                solidPicture(16, 8, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)), out));
            const Yuv want = bt601(r, g, b);
            // Greys exactly: no tint, and the ends of the range where they belong.
            const int tolerance = r == g && g == b ? 0 : 1;
            expectPlanes(layout, out, tolerance, [&](int plane, int x) {
                if (format == PixelFormat::I420)
                    return plane == 0 ? want.y : plane == 1 ? want.cb : want.cr;
                const int yuyv[4] = {want.y, want.cb, want.y, want.cr};
                return yuyv[x % 4];
            });
        }
    }
}

TEST(FrameShaper, MalformedSourcesAreRefusedAndLeaveTheFrame) {
    const auto layout = layoutOf(PixelFormat::Yuyv, 8, 4);
    webcam::FrameShaper shaper(layout);
    const SourceFrame cases[] = {
        yuyvFrame(8, 4, randomBytes(8 * 4 * 2 - 1)),     // short
        pictureFrame(8, 4, randomBytes(8 * 4 * 3 - 1)),  // short
        yuyvFrame(0, 4, {}),                             // empty
        yuyvFrame(7, 4, randomBytes(7 * 4 * 2)),         // half a 4:2:2 group per row
    };
    for (const auto& source : cases) {
        std::vector<std::uint8_t> out(layout.bytes, 0xEE);
        EXPECT_FALSE(shaper.shape(source, out));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0xEE; }));
    }
    std::vector<std::uint8_t> small(layout.bytes - 1);
    EXPECT_FALSE(shaper.shape(yuyvFrame(8, 4, randomBytes(64)), small));
}

// The shown picture into YUV at the output size, by our own fixed-point conversion.

namespace {

// BT.601 of the mean colour of BGR pixels.
YuvExact meanOf(std::initializer_list<const std::uint8_t*> pixels) {
    double r = 0, g = 0, b = 0;
    for (const std::uint8_t* p : pixels) {
        b += p[0];
        g += p[1];
        r += p[2];
    }
    const double n = double(pixels.size());
    return bt601Exact(r / n, g / n, b / n);
}

// How far `got` is from the rounded and clamped level of `exact`.
int missBy(int got, double exact) {
    return std::abs(got - std::clamp(static_cast<int>(std::lround(exact)), 0, 255));
}

// A frame checked against the double-precision conversion of the bottom-up `bgr`
// picture: every level within `tolerance`, padding left at 0xEE. Returns the first
// fault, or an empty string.
std::string checkAgainstBt601(const FrameLayout& layout, const std::vector<std::uint8_t>& frame,
                              const std::vector<std::uint8_t>& bgr, int tolerance) {
    const int w = layout.width, h = layout.height;
    const auto pixel = [&](int x, int outRow) {
        return bgr.data() + (std::size_t(h - 1 - outRow) * w + x) * 3;
    };
    const auto fault = [](const char* what, int x, int r, int got, double want) {
        return std::string(what) + " at x " + std::to_string(x) + " row " + std::to_string(r) +
               ": " + std::to_string(got) + " for " + std::to_string(want);
    };
    std::vector<bool> written(frame.size());
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; x += 2) {
            const std::uint8_t* p0 = pixel(x, r);
            const std::uint8_t* p1 = pixel(x + 1, r);
            const std::uint8_t* pair[2] = {p0, p1};
            const auto lumaFault = [&](const std::uint8_t* ys, int step) -> std::string {
                for (int i = 0; i < 2; ++i) {
                    const double want = bt601Exact(pair[i][2], pair[i][1], pair[i][0]).y;
                    if (missBy(ys[i * step], want) > tolerance)
                        return fault("Y", x + i, r, ys[i * step], want);
                }
                return {};
            };
            if (layout.format == PixelFormat::Yuyv) {
                const std::size_t at = r * layout.stride[0] + x * 2;
                for (int i = 0; i < 4; ++i) written[at + i] = true;
                if (auto f = lumaFault(&frame[at], 2); !f.empty()) return f;
                const YuvExact mean = meanOf({p0, p1});
                if (missBy(frame[at + 1], mean.cb) > tolerance)
                    return fault("Cb", x, r, frame[at + 1], mean.cb);
                if (missBy(frame[at + 3], mean.cr) > tolerance)
                    return fault("Cr", x, r, frame[at + 3], mean.cr);
                continue;
            }
            const std::size_t at = r * layout.stride[0] + x;
            written[at] = written[at + 1] = true;
            if (auto f = lumaFault(&frame[at], 1); !f.empty()) return f;
            if (r % 2 == 1) {
                const YuvExact block = meanOf({p0, p1, pixel(x, r - 1), pixel(x + 1, r - 1)});
                const std::size_t u = layout.offset[1] + (r / 2) * layout.stride[1] + x / 2;
                const std::size_t v = layout.offset[2] + (r / 2) * layout.stride[2] + x / 2;
                written[u] = written[v] = true;
                if (missBy(frame[u], block.cb) > tolerance)
                    return fault("U", x, r, frame[u], block.cb);
                if (missBy(frame[v], block.cr) > tolerance)
                    return fault("V", x, r, frame[v], block.cr);
            }
        }
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (!written[i] && frame[i] != 0xEE)
            return "padding byte " + std::to_string(i) + " written";
    return {};
}

std::vector<pipeline::Isa> vectorVariants() {
    std::vector<pipeline::Isa> found;
    for (pipeline::Isa isa : {pipeline::Isa::Ssse3, pipeline::Isa::Avx2})
        if (webcam::pictureYuvKernels(isa)) found.push_back(isa);
    return found;
}

}  // namespace

// Through the shaper, as the publisher uses it: random pictures whose widths leave
// every kind of row tail, into both formats with a device's wider rows. Each level is
// within 1 of the double-precision formula (pair and block chroma from the mean
// colour), rows come out top first and the padding is left alone.
TEST(PictureYuv, ShapedPicturesMatchBt601WithinOne) {
    const std::pair<int, int> sizes[] = {{2, 2}, {14, 6}, {16, 4}, {34, 2}, {62, 4}, {1026, 4}};
    for (PixelFormat format : {PixelFormat::Yuyv, PixelFormat::I420})
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::string(webcam::formatName(format)) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            const std::size_t row = format == PixelFormat::Yuyv ? w * 2 : w;
            const auto layout = layoutOf(format, w, h, row + 6);
            const auto bgr = randomBytes(std::size_t(w) * h * 3, unsigned(w + h));
            webcam::FrameShaper shaper(layout);
            std::vector<std::uint8_t> out(layout.bytes, 0xEE);
            ASSERT_TRUE(shaper.shape(pictureFrame(w, h, bgr), out));
            EXPECT_EQ(checkAgainstBt601(layout, out, bgr, 1), "");
        }
}

// Each vector variant writes exactly the scalar variant's bytes: whole random pictures
// (widths around the 8- and 16-pixel steps, padded rows), then every colour in both
// pixels of a pair and in every corner of a block.
TEST(PictureYuv, EveryVariantMatchesTheScalarOne) {
    const auto variants = vectorVariants();
    if (variants.empty()) GTEST_SKIP() << "no vector variant runs here";
    const auto& scalar = *webcam::pictureYuvKernels(pipeline::Isa::Scalar);

    for (pipeline::Isa isa : variants) {
        SCOPED_TRACE(pipeline::isaName(isa));
        const auto& kernels = *webcam::pictureYuvKernels(isa);
        for (PixelFormat format : {PixelFormat::Yuyv, PixelFormat::I420})
            for (int w : {2, 6, 8, 10, 16, 18, 24, 30, 32, 34, 46, 48, 50, 1024, 1026}) {
                SCOPED_TRACE(std::string(webcam::formatName(format)) + " width " +
                             std::to_string(w));
                const auto layout = layoutOf(format, w, 4, std::size_t(w) * 2 + 2);
                const auto bgr = randomBytes(std::size_t(w) * 4 * 3, unsigned(w));
                std::vector<std::uint8_t> want(layout.bytes, 0xEE), got(layout.bytes, 0xEE);
                ASSERT_TRUE(webcam::pictureToYuv(want.data(), layout, bgr.data(), scalar));
                ASSERT_TRUE(webcam::pictureToYuv(got.data(), layout, bgr.data(), kernels));
                ASSERT_EQ(got, want);
            }
    }

    // Rows of 4096 colours; the second row runs through the cube another way, so each
    // colour meets many partners.
    constexpr std::size_t kRow = 4096;
    std::vector<std::uint8_t> row0(kRow * 3), row1(kRow * 3);
    std::vector<std::uint8_t> want[4], got[4];
    for (auto* set : {want, got}) {
        set[0].resize(kRow * 2);
        set[1].resize(kRow);
        set[2].resize(kRow / 2);
        set[3].resize(kRow / 2);
    }
    std::vector<std::uint8_t> want1(kRow), got1(kRow);
    for (std::uint32_t start = 0; start < (1u << 24); start += kRow) {
        for (std::size_t i = 0; i < kRow; ++i) {
            const std::uint32_t c0 = start + std::uint32_t(i);
            const std::uint32_t c1 = (c0 * 2654435761u) & 0xFFFFFF;
            for (int k = 0; k < 3; ++k) {
                row0[i * 3 + k] = std::uint8_t(c0 >> (8 * k));
                row1[i * 3 + k] = std::uint8_t(c1 >> (8 * k));
            }
        }
        scalar.rowToYuyv(want[0].data(), row0.data(), kRow);
        scalar.rowsToI420(want[1].data(), want1.data(), want[2].data(), want[3].data(), row0.data(),
                          row1.data(), kRow);
        for (pipeline::Isa isa : variants) {
            const auto& kernels = *webcam::pictureYuvKernels(isa);
            kernels.rowToYuyv(got[0].data(), row0.data(), kRow);
            kernels.rowsToI420(got[1].data(), got1.data(), got[2].data(), got[3].data(),
                               row0.data(), row1.data(), kRow);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(got[k], want[k]) << pipeline::isaName(isa) << " colours from " << start;
            ASSERT_EQ(got1, want1) << pipeline::isaName(isa) << " colours from " << start;
        }
    }
}

// The reference itself against the formula in doubles, for every colour as a pixel
// and in pairs and blocks.
TEST(PictureYuv, ScalarIsWithinOneOfBt601ForEveryColour) {
    const auto& scalar = *webcam::pictureYuvKernels(pipeline::Isa::Scalar);
    constexpr int kW = 4096;
    const auto yuyv = layoutOf(PixelFormat::Yuyv, kW, 2);
    const auto i420 = layoutOf(PixelFormat::I420, kW, 2);
    std::vector<std::uint8_t> bgr(std::size_t(kW) * 2 * 3);
    std::vector<std::uint8_t> outYuyv(yuyv.bytes), outI420(i420.bytes);
    for (std::uint32_t start = 0; start < (1u << 24); start += 2 * kW) {
        for (std::uint32_t i = 0; i < 2 * kW; ++i)
            for (int k = 0; k < 3; ++k) bgr[i * 3 + k] = std::uint8_t((start + i) >> (8 * k));
        ASSERT_TRUE(webcam::pictureToYuv(outYuyv.data(), yuyv, bgr.data(), scalar));
        ASSERT_TRUE(webcam::pictureToYuv(outI420.data(), i420, bgr.data(), scalar));
        ASSERT_EQ(checkAgainstBt601(yuyv, outYuyv, bgr, 1), "") << "colours from " << start;
        ASSERT_EQ(checkAgainstBt601(i420, outI420, bgr, 1), "") << "colours from " << start;
    }
}
