// AVX2 variant of the picture-to-YUV rows. Built with -mavx2; nothing here may be
// reached unless pipeline::isaAvailable(Isa::Avx2). No library templates in this unit:
// the linker may merge their copies with the baseline unit's and so run AVX2 code on a
// processor without it.
//
// The arithmetic is the SSSE3 variant's (picture_yuv_ssse3.cpp) in each 128-bit lane.
// One step takes 16 pixels (48 bytes): register A holds pixels 0-3 and 8-11, register B
// pixels 4-7 and 12-15, so that the per-lane packs come out in pixel order. As there, B's
// loads start 4 bytes early and no load reaches past the step's own bytes.

#include <immintrin.h>

#include <cstring>

#include "webcam/picture_yuv.h"

namespace webcam {
namespace {

using namespace detail;

constexpr std::size_t kStep = 16;  // pixels

struct alignas(32) Mask {
    std::int8_t bytes[32];
};

// pshufb picks within each lane: both lanes use the same pattern.
constexpr Mask laneMask(int (*pick)(int)) {
    Mask mask{};
    for (int i = 0; i < 16; ++i) {
        mask.bytes[i] = static_cast<std::int8_t>(pick(i));
        mask.bytes[i + 16] = static_cast<std::int8_t>(pick(i));
    }
    return mask;
}

// Words [B, G] per pixel k of 4, the pixels starting at byte `Base` of the lane.
template <int Base>
constexpr int blueGreenPick(int i) {
    return i % 2 == 1 ? -1 : Base + (i / 4) * 3 + (i % 4) / 2;
}
// Words [R, 0] per pixel.
template <int Base>
constexpr int redPick(int i) {
    return i % 4 == 0 ? Base + (i / 4) * 3 + 2 : -1;
}
// packus(luma words y0..y7, chroma words [U0..U3, V0..V3]) into Y0 U0 Y1 V0 Y2 U1 ...
constexpr int yuyvPick(int i) {
    constexpr int order[16] = {0, 8, 1, 12, 2, 9, 3, 13, 4, 10, 5, 14, 6, 11, 7, 15};
    return order[i];
}

constexpr Mask kBlueGreen0 = laneMask(blueGreenPick<0>);
constexpr Mask kBlueGreen4 = laneMask(blueGreenPick<4>);
constexpr Mask kRed0 = laneMask(redPick<0>);
constexpr Mask kRed4 = laneMask(redPick<4>);
constexpr Mask kYuyvOrder = laneMask(yuyvPick);

#define VZ_INLINE inline __attribute__((always_inline))

VZ_INLINE __m256i load(const Mask& mask) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask.bytes));
}

VZ_INLINE __m128i loadu(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// p[0..15] in the low lane, p[24..39] in the high one.
VZ_INLINE __m256i loadLanes(const std::uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(loadu(p)), loadu(p + 24), 1);
}

VZ_INLINE __m256i weights(int first, int second) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(first) & 0xFFFFu) |
                                              (static_cast<unsigned>(second) << 16)));
}

// Eight pixels as the words pmaddwd takes.
struct Pixels {
    __m256i blueGreen;
    __m256i red;
};

VZ_INLINE Pixels pixels(__m256i loaded, const Mask& blueGreen, const Mask& red) {
    return {_mm256_shuffle_epi8(loaded, load(blueGreen)), _mm256_shuffle_epi8(loaded, load(red))};
}

// Pixels 0-3 and 8-11 of the step at `p`.
VZ_INLINE Pixels pixelsA(const std::uint8_t* p) {
    return pixels(loadLanes(p), kBlueGreen0, kRed0);
}
// Pixels 4-7 and 12-15.
VZ_INLINE Pixels pixelsB(const std::uint8_t* p) {
    return pixels(loadLanes(p + 8), kBlueGreen4, kRed4);
}

VZ_INLINE __m256i weighted(const Pixels& p, __m256i blueGreenWeights, __m256i redWeights) {
    return _mm256_add_epi32(_mm256_madd_epi16(p.blueGreen, blueGreenWeights),
                            _mm256_madd_epi16(p.red, redWeights));
}

VZ_INLINE __m256i luma(const Pixels& p) {
    const __m256i sum = weighted(p, weights(kYb, kYg), weights(kYr, 0));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kLumaBias)), kWeightShift);
}

VZ_INLINE __m256i scaled(__m256i sum, int bias, int shift) {
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(bias)), shift);
}

// The pixel words of neighbouring pixels added, pair by pair: [p0 + p1, p2 + p3] of `a`,
// then the same of `b`. Channels stay within their words (at most 4 x 255), so the
// dword additions add each word on its own.
VZ_INLINE Pixels pairSums(const Pixels& a, const Pixels& b) {
    return {_mm256_hadd_epi32(a.blueGreen, b.blueGreen), _mm256_hadd_epi32(a.red, b.red)};
}

// Chroma dwords [Cb x4, Cr x4] (per lane) of four pairs or blocks, from their summed
// pixel words.
VZ_INLINE __m256i chroma(const Pixels& sums, int bias, int shift) {
    const __m256i cb = weighted(sums, weights(kCbB, kCbG), weights(kCbR, 0));
    const __m256i cr = weighted(sums, weights(kCrB, kCrG), weights(kCrR, 0));
    return _mm256_packs_epi32(scaled(cb, bias, shift), scaled(cr, bias, shift));
}

VZ_INLINE Pixels sum(const Pixels& a, const Pixels& b) {
    return {_mm256_add_epi16(a.blueGreen, b.blueGreen), _mm256_add_epi16(a.red, b.red)};
}

void rowToYuyv(std::uint8_t* dst, const std::uint8_t* bgr, std::size_t width) {
    std::size_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const std::uint8_t* p = bgr + x * 3;
        const Pixels a = pixelsA(p);
        const Pixels b = pixelsB(p);
        const __m256i y = _mm256_packs_epi32(luma(a), luma(b));
        const __m256i c = chroma(pairSums(a, b), kPairBias, kPairShift);
        const __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi16(y, c), load(kYuyvOrder));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x * 2), out);
    }
    if (x < width) kScalarPictureYuv.rowToYuyv(dst + x * 2, bgr + x * 3, width - x);
}

void rowsToI420(std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v,
                const std::uint8_t* bgr0, const std::uint8_t* bgr1, std::size_t width) {
    std::size_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const Pixels a0 = pixelsA(bgr0 + x * 3);
        const Pixels b0 = pixelsB(bgr0 + x * 3);
        const Pixels a1 = pixelsA(bgr1 + x * 3);
        const Pixels b1 = pixelsB(bgr1 + x * 3);
        // [row 0: 0-7, row 1: 0-7 | row 0: 8-15, row 1: 8-15], lanes then in row order.
        const __m256i lumas =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_packs_epi32(luma(a0), luma(b0)),
                                                         _mm256_packs_epi32(luma(a1), luma(b1))),
                                     0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm256_castsi256_si128(lumas));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm256_extracti128_si256(lumas, 1));
        // The two rows' words added, then the pairs: one set of multiplies per block.
        const __m256i c = chroma(pairSums(sum(a0, a1), sum(b0, b1)), kBlockBias, kBlockShift);
        // Per lane [U x4, V x4]; gathered into [U0..U7, V0..V7].
        const __m256i lanes = _mm256_packus_epi16(c, c);
        const __m128i planes = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), planes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(planes, 8));
    }
    if (x < width)
        kScalarPictureYuv.rowsToI420(y0 + x, y1 + x, u + x / 2, v + x / 2, bgr0 + x * 3,
                                     bgr1 + x * 3, width - x);
}

}  // namespace

namespace detail {
const PictureYuvKernels kAvx2PictureYuv = {pipeline::Isa::Avx2, rowToYuyv, rowsToI420};
}  // namespace detail

}  // namespace webcam
