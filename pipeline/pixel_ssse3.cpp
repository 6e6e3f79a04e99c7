// SSSE3 variant of the pixel routines. Built with -mssse3; nothing here may be reached
// unless isaAvailable(Isa::Ssse3). Library templates are kept out of this unit for the
// reason given in pixel_avx2.cpp.
//
// The arithmetic and data layout are the AVX2 variant's (pixel_avx2.cpp explains why the
// 16-bit offsets are exact) on 128-bit registers: one step converts 32 source bytes
// (8 groups, 16 pixels) into 48 output bytes.

#include <tmmintrin.h>

#include <cstring>

#include "pipeline/pixel_counting.h"
#include "pipeline/pixel_routines.h"

namespace pipeline {
namespace {

constexpr size_t kStepBytes = 32;
constexpr size_t kStepOut = ConvertedBytes(kStepBytes);

struct alignas(16) Mask {
    int8_t bytes[16];
};

constexpr Mask makeMask(int (*pick)(int)) {
    Mask mask{};
    for (int i = 0; i < 16; ++i) mask.bytes[i] = static_cast<int8_t>(pick(i));
    return mask;
}

// Per group: words [Cb' << 8, Cr' << 8].
constexpr Mask kSwapChroma = makeMask([](int i) {
    switch (i % 4) {
        case 1:
            return (i / 4) * 4 + 2;
        case 3:
            return (i / 4) * 4;
        default:
            return -1;
    }
});

// Output byte n of 48 is channel n % 3 (blue, green, red) of pixel n / 3. Red/blue
// registers hold [R0, B1, R2, B3, ...] in bytes 0-7 and [B0, R1, B2, R3, ...] in 8-15.
constexpr int redBluePick(int n) {
    const int pixel = (n / 3) % 8;
    const int channel = n % 3;
    if (channel == 1) return -1;
    const bool firstHalf = (channel == 2) == (pixel % 2 == 0);
    return firstHalf ? pixel : 8 + pixel;
}

constexpr Mask kRedBlue0 = makeMask([](int i) { return redBluePick(i); });
constexpr Mask kRedBlue1 = makeMask([](int i) { return redBluePick(16 + i); });
constexpr Mask kRedBlue2 = makeMask([](int i) { return redBluePick(32 + i); });
constexpr Mask kGreen0 = makeMask([](int i) { return i % 3 == 1 ? i / 3 : -1; });
constexpr Mask kGreen1 = makeMask([](int i) { return (16 + i) % 3 == 1 ? (16 + i) / 3 : -1; });
constexpr Mask kGreen2 = makeMask([](int i) { return (32 + i) % 3 == 1 ? (32 + i) / 3 : -1; });
constexpr Mask kGray0 = makeMask([](int i) { return i / 3; });
constexpr Mask kGray1 = makeMask([](int i) { return (16 + i) / 3; });
constexpr Mask kGray2 = makeMask([](int i) { return (32 + i) / 3; });

#define VZ_INLINE inline __attribute__((always_inline))

VZ_INLINE __m128i load(const Mask& mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask.bytes));
}

VZ_INLINE __m128i loadu(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VZ_INLINE void store(uint8_t* p, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), value);
}

struct ColorWords {
    __m128i redBlue;  // [R0, B1] per group
    __m128i blueRed;  // [B0, R1]
    __m128i green;    // [G0, G1]
};

template <bool FloorLuma>
VZ_INLINE ColorWords colorWords(__m128i raw) {
    __m128i y = _mm_srli_epi16(raw, 8);
    if (FloorLuma) y = _mm_max_epi16(y, _mm_set1_epi16(kLumaFloor));
    const __m128i centred = _mm_xor_si128(raw, _mm_set1_epi16(0x0080));
    const __m128i chroma = _mm_slli_epi16(centred, 8);
    const __m128i swapped = _mm_shuffle_epi8(centred, load(kSwapChroma));
    const __m128i offsetRB = _mm_mulhi_epi16(chroma, _mm_set1_epi32(359 | 454 << 16));
    const __m128i offsetBR = _mm_mulhi_epi16(swapped, _mm_set1_epi32(454 | 359 << 16));
    constexpr int kGreenV = (-183 * 128) & 0xFFFF;
    constexpr int kGreenU = (-44 * 256) & 0xFFFF;
    const __m128i greenHalf =
        _mm_add_epi16(_mm_mulhi_epi16(chroma, _mm_set1_epi32(kGreenV | kGreenU << 16)),
                      _mm_mulhi_epi16(swapped, _mm_set1_epi32(kGreenU | kGreenV << 16)));
    return {_mm_add_epi16(y, offsetRB), _mm_add_epi16(y, offsetBR),
            _mm_add_epi16(y, _mm_srai_epi16(greenHalf, 7))};
}

template <bool FloorLuma>
VZ_INLINE void colorStep(uint8_t* dst, const uint8_t* src, __m128i flip) {
    const ColorWords a = colorWords<FloorLuma>(loadu(src));       // pixels 0-7
    const ColorWords b = colorWords<FloorLuma>(loadu(src + 16));  // pixels 8-15
    const __m128i redBlueA = _mm_packus_epi16(a.redBlue, a.blueRed);
    const __m128i redBlueB = _mm_packus_epi16(b.redBlue, b.blueRed);
    const __m128i green = _mm_packus_epi16(a.green, b.green);
    // Dwords 1 and 3 from the first half, 0 and 2 from the second (SSSE3 has no blend).
    const __m128i firstDwords = _mm_set_epi32(-1, 0, -1, 0);
    const __m128i redBlueMid =
        _mm_or_si128(_mm_and_si128(firstDwords, redBlueA), _mm_andnot_si128(firstDwords, redBlueB));
    auto chunk = [&](__m128i redBlue, const Mask& rb, const Mask& g) {
        return _mm_xor_si128(
            _mm_or_si128(_mm_shuffle_epi8(redBlue, load(rb)), _mm_shuffle_epi8(green, load(g))),
            flip);
    };
    store(dst, chunk(redBlueA, kRedBlue0, kGreen0));
    store(dst + 16, chunk(redBlueMid, kRedBlue1, kGreen1));
    store(dst + 32, chunk(redBlueB, kRedBlue2, kGreen2));
}

VZ_INLINE __m128i lumaStep(const uint8_t* src) {
    return _mm_packus_epi16(_mm_srli_epi16(loadu(src), 8), _mm_srli_epi16(loadu(src + 16), 8));
}

VZ_INLINE void storeGray(uint8_t* dst, __m128i value) {
    store(dst, _mm_shuffle_epi8(value, load(kGray0)));
    store(dst + 16, _mm_shuffle_epi8(value, load(kGray1)));
    store(dst + 32, _mm_shuffle_epi8(value, load(kGray2)));
}

// Whole steps, then the last groups through a zeroed step-sized buffer, so partial steps
// give exactly what whole ones do and nothing past dst + ConvertedBytes(byteCount) is
// written.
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
    const __m128i keep = _mm_setzero_si128();
    run(dst, src, byteCount,
        [keep](uint8_t* d, const uint8_t* s) { colorStep<FloorLuma>(d, s, keep); });
}

void color(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    colorPixels<false>(dst, src, byteCount);
}

void negative(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    const __m128i invert = _mm_set1_epi8(-1);
    run(dst, src, byteCount,
        [invert](uint8_t* d, const uint8_t* s) { colorStep<false>(d, s, invert); });
}

void gray(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    const __m128i floor = _mm_set1_epi8(static_cast<char>(kLumaFloor));
    run(dst, src, byteCount,
        [floor](uint8_t* d, const uint8_t* s) { storeGray(d, _mm_max_epu8(lumaStep(s), floor)); });
}

void binaryPixels(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold) {
    // Unsigned Y > threshold as a signed compare of both with the top bit flipped; then
    // dark | (above & (bright ^ dark)) picks the level without SSE4.1's blend.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    const __m128i dark = _mm_set1_epi8(static_cast<char>(kBinaryDark));
    const __m128i lift = _mm_set1_epi8(static_cast<char>(kBinaryBright ^ kBinaryDark));
    run(dst, src, byteCount, [=](uint8_t* d, const uint8_t* s) {
        const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(lumaStep(s), bias), limit);
        storeGray(d, _mm_xor_si128(dark, _mm_and_si128(above, lift)));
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
const PixelKernels kSsse3Kernels = {
    Isa::Ssse3, color, colorCounted, gray, grayCounted, binary, negative,
};
}  // namespace detail

}  // namespace pipeline
