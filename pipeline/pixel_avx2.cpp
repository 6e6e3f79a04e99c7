// AVX2 variant of the pixel routines. Built with -mavx2; nothing here may be reached
// unless isaAvailable(Isa::Avx2). Library templates (std::min and the like) are kept out
// of this unit: the linker may merge their copies with the baseline unit's and so run
// AVX2 code on a processor without it.
//
// One step converts 64 source bytes (16 groups, 32 pixels) into 96 output bytes, all in
// 16-bit lanes: chroma offsets are computed once per group and added to Y, and the
// saturating packs do the clamping. On the machines measured the shuffle, shift and
// multiply units are the limit, so the layout below is chosen to need few of them.

#include <immintrin.h>

#include <cstring>

#include "pipeline/pixel_counting.h"
#include "pipeline/pixel_routines.h"

namespace pipeline {
namespace {

constexpr size_t kStepBytes = 64;
constexpr size_t kStepOut = ConvertedBytes(kStepBytes);

struct alignas(32) Mask {
    int8_t bytes[32];
};

// pshufb picks: -1 writes zero. Both 128-bit lanes use the same pattern because the
// instruction shuffles within each lane.
constexpr Mask laneMask(int (*pick)(int)) {
    Mask mask{};
    for (int i = 0; i < 16; ++i) {
        mask.bytes[i] = static_cast<int8_t>(pick(i));
        mask.bytes[i + 16] = static_cast<int8_t>(pick(i));
    }
    return mask;
}

// Per group (dword) of the source with the chroma top bits flipped: words
// [Cb' << 8, Cr' << 8], the group's chroma swapped and moved to the high bytes.
constexpr Mask kSwapChroma = laneMask([](int i) {
    switch (i % 4) {
        case 1:
            return (i / 4) * 4 + 2;
        case 3:
            return (i / 4) * 4;
        default:
            return -1;
    }
});

// Output byte n of a lane's 48 is channel n % 3 (blue, green, red) of pixel n / 3.
// Red and blue of eight pixels share one register (see colorStep): bytes 0-7 hold
// [R0, B1, R2, B3, ...] and bytes 8-15 [B0, R1, B2, R3, ...]. Green of all 16 pixels is in
// a register of its own.
constexpr int redBluePick(int n) {
    const int pixel = (n / 3) % 8;
    const int channel = n % 3;
    if (channel == 1) return -1;
    const bool firstHalf = (channel == 2) == (pixel % 2 == 0);  // red of even, blue of odd
    return firstHalf ? pixel : 8 + pixel;
}

constexpr Mask kRedBlue0 = laneMask([](int i) { return redBluePick(i); });
constexpr Mask kRedBlue1 = laneMask([](int i) { return redBluePick(16 + i); });
constexpr Mask kRedBlue2 = laneMask([](int i) { return redBluePick(32 + i); });
constexpr Mask kGreen0 = laneMask([](int i) { return i % 3 == 1 ? i / 3 : -1; });
constexpr Mask kGreen1 = laneMask([](int i) { return (16 + i) % 3 == 1 ? (16 + i) / 3 : -1; });
constexpr Mask kGreen2 = laneMask([](int i) { return (32 + i) % 3 == 1 ? (32 + i) / 3 : -1; });
constexpr Mask kGray0 = laneMask([](int i) { return i / 3; });
constexpr Mask kGray1 = laneMask([](int i) { return (16 + i) / 3; });
constexpr Mask kGray2 = laneMask([](int i) { return (32 + i) / 3; });

#define VZ_INLINE inline __attribute__((always_inline))

VZ_INLINE __m256i load(const Mask& mask) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask.bytes));
}

VZ_INLINE __m128i load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VZ_INLINE void store128(uint8_t* p, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), value);
}

// Source bytes p[0..15] in the low lane and p[32..47] in the high lane. Loading a step as
// (p, p + 16) pairs this way makes the per-lane packs come out with pixels 0-15 in the
// low lane and 16-31 in the high lane.
VZ_INLINE __m256i loadSplit(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), load128(p + 32), 1);
}

// Colour words for the four groups of each lane of `raw`, not yet clamped.
//
// With s = 256 * Y and an arithmetic shift, (s + x) >> 8 == Y + (x >> 8), so each channel
// is Y plus a chroma offset that is the same for both pixels of a group:
//   red   (359v) >> 8 == mulhi(256v, 359)
//   blue  (454u) >> 8 == mulhi(256u, 454)
//   green (-(183v + 88u)) >> 8 == ((-183v >> 1) - 44u) >> 7, because flooring by 2 and
//         then by 128 floors by 256; -183v >> 1 == mulhi(256v, -183 * 128) and
//         -44u == mulhi(256u, -44 * 256), and every intermediate fits in 16 bits.
// Instead of copying each group's chroma to both of its pixels (a shuffle per channel),
// the offsets are computed on the chroma words as they lie, [256v, 256u], and swapped,
// [256u, 256v]. Added to the luma words [Y0, Y1] they give [R0, B1] and [B0, R1], and the
// green terms of both orders add up to the same sum in both words. With FloorLuma the
// luma words are raised to kLumaFloor before the offsets are added.
struct ColorWords {
    __m256i redBlue;  // [R0, B1] per group
    __m256i blueRed;  // [B0, R1]
    __m256i green;    // [G0, G1]
};

template <bool FloorLuma>
VZ_INLINE ColorWords colorWords(__m256i raw) {
    __m256i y = _mm256_srli_epi16(raw, 8);
    if (FloorLuma) y = _mm256_max_epi16(y, _mm256_set1_epi16(kLumaFloor));
    const __m256i centred = _mm256_xor_si256(raw, _mm256_set1_epi16(0x0080));
    const __m256i chroma = _mm256_slli_epi16(centred, 8);
    const __m256i swapped = _mm256_shuffle_epi8(centred, load(kSwapChroma));
    const __m256i offsetRB = _mm256_mulhi_epi16(chroma, _mm256_set1_epi32(359 | 454 << 16));
    const __m256i offsetBR = _mm256_mulhi_epi16(swapped, _mm256_set1_epi32(454 | 359 << 16));
    constexpr int kGreenV = (-183 * 128) & 0xFFFF;
    constexpr int kGreenU = (-44 * 256) & 0xFFFF;
    const __m256i greenHalf =
        _mm256_add_epi16(_mm256_mulhi_epi16(chroma, _mm256_set1_epi32(kGreenV | kGreenU << 16)),
                         _mm256_mulhi_epi16(swapped, _mm256_set1_epi32(kGreenU | kGreenV << 16)));
    return {_mm256_add_epi16(y, offsetRB), _mm256_add_epi16(y, offsetBR),
            _mm256_add_epi16(y, _mm256_srai_epi16(greenHalf, 7))};
}

// Each lane holds its 48 output bytes as chunks c0, c1, c2; the low lane's go to
// dst[0..47] and the high lane's to dst[48..95]. Six 16-byte stores measured faster than
// rebuilding 32-byte stores with lane permutes, which would compete with the shuffles.
VZ_INLINE void storeChunks(uint8_t* dst, __m256i c0, __m256i c1, __m256i c2) {
    store128(dst, _mm256_castsi256_si128(c0));
    store128(dst + 16, _mm256_castsi256_si128(c1));
    store128(dst + 32, _mm256_castsi256_si128(c2));
    store128(dst + 48, _mm256_extracti128_si256(c0, 1));
    store128(dst + 64, _mm256_extracti128_si256(c1, 1));
    store128(dst + 80, _mm256_extracti128_si256(c2, 1));
}

// One colour step; `flip` is xor-ed into every output byte (all ones for the negative).
template <bool FloorLuma>
VZ_INLINE void colorStep(uint8_t* dst, const uint8_t* src, __m256i flip) {
    const ColorWords a = colorWords<FloorLuma>(loadSplit(src));       // pixels 0-7 of each lane
    const ColorWords b = colorWords<FloorLuma>(loadSplit(src + 16));  // pixels 8-15
    const __m256i redBlueA = _mm256_packus_epi16(a.redBlue, a.blueRed);
    const __m256i redBlueB = _mm256_packus_epi16(b.redBlue, b.blueRed);
    const __m256i green = _mm256_packus_epi16(a.green, b.green);
    // The middle chunk (pixels 5-10) takes bytes 6, 7, 12, 14, 15 of the first half and
    // 0, 1, 8, 9, 11 of the second. Those lie in disjoint dwords, so one blend makes a
    // single source for its shuffle.
    const __m256i redBlueMid = _mm256_blend_epi32(redBlueA, redBlueB, 0x55);
    auto chunk = [&](__m256i redBlue, const Mask& rb, const Mask& g) {
        return _mm256_xor_si256(_mm256_or_si256(_mm256_shuffle_epi8(redBlue, load(rb)),
                                                _mm256_shuffle_epi8(green, load(g))),
                                flip);
    };
    storeChunks(dst, chunk(redBlueA, kRedBlue0, kGreen0), chunk(redBlueMid, kRedBlue1, kGreen1),
                chunk(redBlueB, kRedBlue2, kGreen2));
}

// Y of the 32 pixels of a step, pixels 0-15 in the low lane.
VZ_INLINE __m256i lumaStep(const uint8_t* src) {
    return _mm256_packus_epi16(_mm256_srli_epi16(loadSplit(src), 8),
                               _mm256_srli_epi16(loadSplit(src + 16), 8));
}

VZ_INLINE void storeGray(uint8_t* dst, __m256i value) {
    storeChunks(dst, _mm256_shuffle_epi8(value, load(kGray0)),
                _mm256_shuffle_epi8(value, load(kGray1)), _mm256_shuffle_epi8(value, load(kGray2)));
}

// Runs `step` over every whole step, then once more over the last groups copied into a
// zeroed step-sized buffer, so partial steps give exactly what whole ones do and nothing
// past dst + ConvertedBytes(byteCount) is written.
template <class Step>
VZ_INLINE void run(uint8_t* dst, const uint8_t* src, size_t byteCount, Step step) {
    size_t remaining = byteCount / 4 * 4;
    for (; remaining >= kStepBytes; remaining -= kStepBytes) {
        step(dst, src);
        src += kStepBytes;
        dst += kStepOut;
    }
    if (remaining != 0) {
        uint8_t in[kStepBytes] = {};
        uint8_t out[kStepOut];
        std::memcpy(in, src, remaining);
        step(out, in);
        std::memcpy(dst, out, ConvertedBytes(remaining));
    }
}

template <bool FloorLuma>
void colorPixels(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    const __m256i keep = _mm256_setzero_si256();
    run(dst, src, byteCount,
        [keep](uint8_t* d, const uint8_t* s) { colorStep<FloorLuma>(d, s, keep); });
}

void color(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    colorPixels<false>(dst, src, byteCount);
}

void negative(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    const __m256i invert = _mm256_set1_epi8(-1);
    run(dst, src, byteCount,
        [invert](uint8_t* d, const uint8_t* s) { colorStep<false>(d, s, invert); });
}

void gray(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    const __m256i floor = _mm256_set1_epi8(static_cast<char>(kLumaFloor));
    run(dst, src, byteCount, [floor](uint8_t* d, const uint8_t* s) {
        storeGray(d, _mm256_max_epu8(lumaStep(s), floor));
    });
}

void binaryPixels(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold) {
    // Unsigned Y > threshold as a signed compare of both with the top bit flipped.
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
    const __m256i dark = _mm256_set1_epi8(static_cast<char>(kBinaryDark));
    const __m256i bright = _mm256_set1_epi8(static_cast<char>(kBinaryBright));
    run(dst, src, byteCount, [=](uint8_t* d, const uint8_t* s) {
        const __m256i above = _mm256_cmpgt_epi8(_mm256_xor_si256(lumaStep(s), bias), limit);
        storeGray(d, _mm256_blendv_epi8(dark, bright, above));
    });
}

void colorCounted(uint8_t* dst, const uint8_t* src, size_t byteCount, uint32_t histogram[256]) {
    counted(dst, src, byteCount, histogram, true, colorPixels<true>);
}

void grayCounted(uint8_t* dst, const uint8_t* src, size_t byteCount, uint32_t histogram[256]) {
    counted(dst, src, byteCount, histogram, true, gray);
}

void binary(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold,
            uint32_t histogram[256]) {
    counted(
        dst, src, byteCount, histogram, false,
        [threshold](uint8_t* d, const uint8_t* s, size_t n) { binaryPixels(d, s, n, threshold); });
}

}  // namespace

namespace detail {
const PixelKernels kAvx2Kernels = {
    Isa::Avx2, color, colorCounted, gray, grayCounted, binary, negative,
};
}  // namespace detail

}  // namespace pipeline
