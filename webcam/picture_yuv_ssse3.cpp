// SSSE3 variant of the picture-to-YUV rows. Built with -mssse3; nothing here may be
// reached unless pipeline::isaAvailable(Isa::Ssse3). No library templates in this unit:
// the linker may merge their copies with the baseline unit's and so run SSSE3 code on a
// processor without it.
//
// One step takes 8 pixels (24 bytes) in two loads, at +0 and +8, so that a step never
// reads past its own bytes (the picture's last stored row ends the buffer). Each load's
// four pixels become words [B, G] and [R, 0] per pixel; pmaddwd with the weights gives
// the exact 32-bit weighted sums of the scalar variant. For chroma, phaddd first adds the
// words of each pair (and paddw those of two rows), so each pair or block takes one set
// of multiplies. The AVX2 variant does the same per 128-bit lane.

#include <tmmintrin.h>

#include <cstring>

#include "webcam/picture_yuv.h"

namespace webcam {
namespace {

using namespace detail;

constexpr std::size_t kStep = 8;  // pixels

struct alignas(16) Mask {
    std::int8_t bytes[16];
};

constexpr Mask makeMask(int (*pick)(int)) {
    Mask mask{};
    for (int i = 0; i < 16; ++i) mask.bytes[i] = static_cast<std::int8_t>(pick(i));
    return mask;
}

// Words [B, G] per pixel k of 4, the pixels starting at byte `base` of the load.
template <int Base>
constexpr int blueGreenPick(int i) {
    return i % 2 == 1 ? -1 : Base + (i / 4) * 3 + (i % 4) / 2;
}
// Words [R, 0] per pixel.
template <int Base>
constexpr int redPick(int i) {
    return i % 4 == 0 ? Base + (i / 4) * 3 + 2 : -1;
}

constexpr Mask kBlueGreen0 = makeMask(blueGreenPick<0>);
constexpr Mask kBlueGreen4 = makeMask(blueGreenPick<4>);
constexpr Mask kRed0 = makeMask(redPick<0>);
constexpr Mask kRed4 = makeMask(redPick<4>);

// packus(luma words y0..y7, chroma words [U0..U3, V0..V3]) into Y0 U0 Y1 V0 Y2 U1 ...
constexpr Mask kYuyvOrder = {{0, 8, 1, 12, 2, 9, 3, 13, 4, 10, 5, 14, 6, 11, 7, 15}};

#define VZ_INLINE inline __attribute__((always_inline))

VZ_INLINE __m128i load(const Mask& mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask.bytes));
}

VZ_INLINE __m128i loadu(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VZ_INLINE __m128i weights(int first, int second) {
    return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(first) & 0xFFFFu) |
                                           (static_cast<unsigned>(second) << 16)));
}

// Four pixels as the words pmaddwd takes.
struct Pixels {
    __m128i blueGreen;
    __m128i red;
};

VZ_INLINE Pixels pixels(__m128i loaded, const Mask& blueGreen, const Mask& red) {
    return {_mm_shuffle_epi8(loaded, load(blueGreen)), _mm_shuffle_epi8(loaded, load(red))};
}

VZ_INLINE __m128i weighted(const Pixels& p, __m128i blueGreenWeights, __m128i redWeights) {
    return _mm_add_epi32(_mm_madd_epi16(p.blueGreen, blueGreenWeights),
                         _mm_madd_epi16(p.red, redWeights));
}

// Luma dwords of four pixels.
VZ_INLINE __m128i luma(const Pixels& p) {
    const __m128i sum = weighted(p, weights(kYb, kYg), weights(kYr, 0));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kLumaBias)), kWeightShift);
}

VZ_INLINE __m128i scaled(__m128i sum, int bias, int shift) {
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(bias)), shift);
}

// The pixel words of neighbouring pixels added, pair by pair: [p0 + p1, p2 + p3] of `a`,
// then the same of `b`. Channels stay within their words (at most 4 x 255), so the
// dword additions add each word on its own.
VZ_INLINE Pixels pairSums(const Pixels& a, const Pixels& b) {
    return {_mm_hadd_epi32(a.blueGreen, b.blueGreen), _mm_hadd_epi32(a.red, b.red)};
}

// Chroma dwords [Cb x4, Cr x4] (per lane) of four pairs or blocks, from their summed
// pixel words.
VZ_INLINE __m128i chroma(const Pixels& sums, int bias, int shift) {
    const __m128i cb = weighted(sums, weights(kCbB, kCbG), weights(kCbR, 0));
    const __m128i cr = weighted(sums, weights(kCrB, kCrG), weights(kCrR, 0));
    return _mm_packs_epi32(scaled(cb, bias, shift), scaled(cr, bias, shift));
}

VZ_INLINE Pixels sum(const Pixels& a, const Pixels& b) {
    return {_mm_add_epi16(a.blueGreen, b.blueGreen), _mm_add_epi16(a.red, b.red)};
}

void rowToYuyv(std::uint8_t* dst, const std::uint8_t* bgr, std::size_t width) {
    std::size_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const std::uint8_t* p = bgr + x * 3;
        const Pixels a = pixels(loadu(p), kBlueGreen0, kRed0);
        const Pixels b = pixels(loadu(p + 8), kBlueGreen4, kRed4);
        const __m128i y = _mm_packs_epi32(luma(a), luma(b));
        const __m128i c = chroma(pairSums(a, b), kPairBias, kPairShift);
        const __m128i out = _mm_shuffle_epi8(_mm_packus_epi16(y, c), load(kYuyvOrder));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 2), out);
    }
    if (x < width) kScalarPictureYuv.rowToYuyv(dst + x * 2, bgr + x * 3, width - x);
}

void rowsToI420(std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v,
                const std::uint8_t* bgr0, const std::uint8_t* bgr1, std::size_t width) {
    std::size_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const std::uint8_t* p0 = bgr0 + x * 3;
        const std::uint8_t* p1 = bgr1 + x * 3;
        const Pixels a0 = pixels(loadu(p0), kBlueGreen0, kRed0);
        const Pixels b0 = pixels(loadu(p0 + 8), kBlueGreen4, kRed4);
        const Pixels a1 = pixels(loadu(p1), kBlueGreen0, kRed0);
        const Pixels b1 = pixels(loadu(p1 + 8), kBlueGreen4, kRed4);
        const __m128i lumas = _mm_packus_epi16(_mm_packs_epi32(luma(a0), luma(b0)),
                                               _mm_packs_epi32(luma(a1), luma(b1)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), lumas);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), _mm_srli_si128(lumas, 8));
        // The two rows' words added, then the pairs: one set of multiplies per block.
        const __m128i c = chroma(pairSums(sum(a0, a1), sum(b0, b1)), kBlockBias, kBlockShift);
        const __m128i planes = _mm_packus_epi16(c, c);
        const int us = _mm_cvtsi128_si32(planes);
        const int vs = _mm_cvtsi128_si32(_mm_srli_si128(planes, 4));
        std::memcpy(u + x / 2, &us, 4);
        std::memcpy(v + x / 2, &vs, 4);
    }
    if (x < width)
        kScalarPictureYuv.rowsToI420(y0 + x, y1 + x, u + x / 2, v + x / 2, bgr0 + x * 3,
                                     bgr1 + x * 3, width - x);
}

}  // namespace

namespace detail {
const PictureYuvKernels kSsse3PictureYuv = {pipeline::Isa::Ssse3, rowToYuyv, rowsToI420};
}  // namespace detail

}  // namespace webcam
