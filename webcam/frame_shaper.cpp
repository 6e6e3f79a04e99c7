#include "webcam/frame_shaper.h"
#include "webcam/picture_yuv.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace webcam {

namespace {

// n / 510 rounded to nearest, for n never an odd multiple of 255 (no ties).
constexpr int roundedBy510(int n) {
    return n >= 0 ? (n + 255) / 510 : -((-n + 255) / 510);
}

// Full range to video range, one table per component: the exact integer formulas
// (twice the numerator over twice 255).
constexpr std::array<std::uint8_t, 256> kVideoLuma = [] {
    std::array<std::uint8_t, 256> table{};
    for (int y = 0; y < 256; ++y)
        table[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(16 + roundedBy510(y * 438));
    return table;
}();
constexpr std::array<std::uint8_t, 256> kVideoChroma = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(128 + roundedBy510((c - 128) * 448));
    return table;
}();
static_assert(kVideoLuma[0] == 16 && kVideoLuma[255] == 235);
static_assert(kVideoChroma[0] == 16 && kVideoChroma[128] == 128 && kVideoChroma[255] == 240);

// The reference, and what the vector version finishes a length with.
void cameraToVideoYuyvScalar(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
    const std::size_t groups = bytes / 4;
    for (std::size_t i = 0; i < groups; ++i, src += 4, dst += 4) {
        const std::uint8_t cr = src[0], y0 = src[1], cb = src[2], y1 = src[3];
        dst[0] = kVideoLuma[y0];
        dst[1] = kVideoChroma[cb];
        dst[2] = kVideoLuma[y1];
        dst[3] = kVideoChroma[cr];
    }
}

// A bottom-up BGR row into a top-down RGB row.
void bgrToRgbScalar(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst += 3;
        src += 3;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VZ_WEBCAM_X86 1

// Words [Y, C] at full range to video range with pmulhrsw, (x * m + 2^14) >> 15:
// luma x = Y, m = 28142 (219/255 on a 2^15 scale); chroma x = C - 128, m = 28785
// (224/255). The weights' error moves x * m by at most 26 (luma) or 13 (chroma), and
// the exact quotients are never nearer a half than 2^15 / 510 = 64, so this rounds
// exactly as the tables do.
__attribute__((target("avx2"), always_inline)) inline __m256i toVideoRange(__m256i words) {
    const __m256i centre = _mm256_set1_epi32(128 << 16);
    const __m256i scale = _mm256_set1_epi32((28785 << 16) | 28142);
    const __m256i offset = _mm256_set1_epi32((128 << 16) | 16);
    return _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_sub_epi16(words, centre), scale), offset);
}

// Two byte shuffles both reorder and widen (pshufb zeroes a byte for index -1), one
// per half of each lane, so the packing afterwards restores the byte order.
__attribute__((target("avx2"))) void cameraToVideoYuyvAvx2(std::uint8_t* dst,
                                                           const std::uint8_t* src,
                                                           std::size_t bytes) {
    const __m256i low = _mm256_setr_epi8(1, -1, 2, -1, 3, -1, 0, -1, 5, -1, 6, -1, 7, -1, 4, -1, 1,
                                         -1, 2, -1, 3, -1, 0, -1, 5, -1, 6, -1, 7, -1, 4, -1);
    const __m256i high =
        _mm256_setr_epi8(9, -1, 10, -1, 11, -1, 8, -1, 13, -1, 14, -1, 15, -1, 12, -1, 9, -1, 10,
                         -1, 11, -1, 8, -1, 13, -1, 14, -1, 15, -1, 12, -1);
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i a = toVideoRange(_mm256_shuffle_epi8(v, low));
        const __m256i b = toVideoRange(_mm256_shuffle_epi8(v, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(a, b));
    }
    cameraToVideoYuyvScalar(dst + i, src + i, bytes - i);
}

// Four pixels per 16-byte load; the last 4 bytes of each load wait for the next one,
// and the loop stops while a whole load still fits in the row.
__attribute__((target("ssse3"))) void bgrToRgbSsse3(std::uint8_t* dst, const std::uint8_t* src,
                                                    std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const std::size_t bytes = pixels * 3;
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_shuffle_epi8(v, order));
    }
    bgrToRgbScalar(dst + i, src + i, (bytes - i) / 3);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

void bgrToRgb(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
#ifdef VZ_WEBCAM_X86
    if (kHasSsse3) return bgrToRgbSsse3(dst, src, pixels);
#endif
    bgrToRgbScalar(dst, src, pixels);
}

}  // namespace

void cameraToVideoYuyv(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
#ifdef VZ_WEBCAM_X86
    if (kHasAvx2) return cameraToVideoYuyvAvx2(dst, src, bytes);
#endif
    cameraToVideoYuyvScalar(dst, src, bytes);
}

namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPointer = std::unique_ptr<SwsContext, SwsDeleter>;

AVPixelFormat avFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuyv:
            return AV_PIX_FMT_YUYV422;
        case PixelFormat::I420:
            return AV_PIX_FMT_YUV420P;
        case PixelFormat::Rgb:
            return AV_PIX_FMT_RGB24;
    }
    return AV_PIX_FMT_NONE;
}

// Bilinear throughout, with exact rounding: without it libswscale takes faster paths
// that miss the levels by up to 20. Into RGB the chroma is also
// interpolated per pixel.
int scaleFlags(PixelFormat format) {
    return format == PixelFormat::Rgb ? SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                                      : SWS_BILINEAR | SWS_ACCURATE_RND;
}

std::size_t sourceBytes(const SourceFrame& source) {
    const auto pixels =
        static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    return pixels * (source.kind == SourceFrame::Kind::Yuyv ? 2 : 3);
}

}  // namespace

// The scaling state of one source size and kind.
struct FrameShaper::Scaler {
    SourceFrame::Kind kind = SourceFrame::Kind::Picture;
    int width = 0;
    int height = 0;
    SwsPointer context;
};

FrameShaper::FrameShaper(const FrameLayout& layout) : layout_(layout) {}

FrameShaper::~FrameShaper() = default;

bool FrameShaper::shape(const SourceFrame& source, std::span<std::uint8_t> out) {
    if (out.size() < layout_.bytes || source.width <= 0 || source.height <= 0) return false;
    const bool yuyv = source.kind == SourceFrame::Kind::Yuyv;
    // 4:2:2 groups hold two pixels: a YUYV frame has an even width.
    if (yuyv && source.width % 2 != 0) return false;
    if (source.bytes.size() < sourceBytes(source)) return false;

    const int width = source.width;
    const int height = source.height;
    const bool atSize = width == layout_.width && height == layout_.height;
    std::uint8_t* const base = out.data();

    // The plain camera frame is already what goes out.
    if (yuyv && atSize && layout_.format == PixelFormat::Yuyv) {
        const std::size_t row = static_cast<std::size_t>(width) * 2;
        std::uint8_t* const to = base + layout_.offset[0];
        if (layout_.stride[0] == row) {
            std::memcpy(to, source.bytes.data(), row * static_cast<std::size_t>(height));
            return true;
        }
        for (int r = 0; r < height; ++r)
            std::memcpy(to + static_cast<std::size_t>(r) * layout_.stride[0],
                        source.bytes.data() + static_cast<std::size_t>(r) * row, row);
        return true;
    }
    // The shown picture is stored bottom row first; the output is top row first.
    // Unchanged: a consumer's frame compares equal to the screen's.
    if (!yuyv && atSize && layout_.format == PixelFormat::Rgb) {
        const std::size_t row = static_cast<std::size_t>(width) * 3;
        for (int r = 0; r < height; ++r)
            bgrToRgb(base + layout_.offset[0] + static_cast<std::size_t>(r) * layout_.stride[0],
                     source.bytes.data() + static_cast<std::size_t>(height - 1 - r) * row,
                     static_cast<std::size_t>(width));
        return true;
    }
    // The shown picture into YUV at its own size: our exact fixed-point conversion,
    // several times cheaper than libswscale's accurate rounding.
    if (!yuyv && atSize) return pictureToYuv(base, layout_, source.bytes.data());

    if (!scaler_ || scaler_->kind != source.kind || scaler_->width != width ||
        scaler_->height != height) {
        auto scaler = std::make_unique<Scaler>();
        scaler->kind = source.kind;
        scaler->width = width;
        scaler->height = height;
        scaler->context.reset(
            sws_getContext(width, height, yuyv ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR24,
                           layout_.width, layout_.height, avFormat(layout_.format),
                           scaleFlags(layout_.format), nullptr, nullptr, nullptr));
        if (!scaler->context) return false;
        // The sink stores the camera's frame at video range already; a picture is RGB.
        // Every YUV frame we hand out is at video range, the levels YUV consumers
        // assume whatever a label says (RGB stays full).
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        const int outRange = layout_.format == PixelFormat::Rgb ? 1 : 0;
        const int inRange = yuyv ? 0 : 1;
        (void)sws_setColorspaceDetails(scaler->context.get(), bt601, inRange, bt601, outRange, 0,
                                       1 << 16, 1 << 16);
        scaler_ = std::move(scaler);
    }

    // The scaler reads top row first: a picture is walked back from its last stored
    // row.
    const int rowBytes = width * (yuyv ? 2 : 3);
    const std::uint8_t* const sourcePlanes[4] = {yuyv ? source.bytes.data()
                                                      : source.bytes.data() +
                                                            static_cast<std::size_t>(height - 1) *
                                                                static_cast<std::size_t>(rowBytes)};
    const int sourceStrides[4] = {yuyv ? rowBytes : -rowBytes};
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < layout_.planes; ++i) {
        planes[i] = base + layout_.offset[static_cast<std::size_t>(i)];
        strides[i] = static_cast<int>(layout_.stride[static_cast<std::size_t>(i)]);
    }
    return sws_scale(scaler_->context.get(), sourcePlanes, sourceStrides, 0, height, planes,
                     strides) == layout_.height;
}

}  // namespace webcam
