// AVX-512 variant of the pixel routines (F, BW, VL and VBMI). Built with those flags;
// nothing here may be reached unless isaAvailable(Isa::Avx512). Library templates are
// kept out of this unit for the reason given in pixel_avx2.cpp.
//
// One step converts 128 source bytes (32 groups, 64 pixels) into 192 output bytes, three
// full registers. The arithmetic is the AVX2 variant's idea (pixel_avx2.cpp shows why
// Y + chroma offset is exact) with fewer instructions per pixel:
//   - each 32-bit lane is one group; the chroma offsets are computed once per lane, red
//     and blue by one multiply-high, green by one multiply-add whose high word is the
//     floored sum of both terms;
//   - instead of moving the offsets next to each pixel, the luma words are swapped within
//     the lane ([Y0, Y1] and [Y1, Y0]), so four additions give every channel of both
//     pixels somewhere in the lane;
//   - the saturating packs clamp, and byte permutes across the whole register (vpermt2b)
//     put the 192 bytes straight into blue-green-red order, one permute per output
//     register except the middle one, which draws on both halves of the step.
// On the processors measured the vector units are the limit, so the count of vector
// instructions per step is what this layout keeps small.

#include <immintrin.h>

#include "pipeline/pixel_routines.h"

namespace pipeline {
namespace {

constexpr size_t kStepBytes = 128;
constexpr size_t kHalfBytes = 64;
constexpr size_t kStepOut = ConvertedBytes(kStepBytes);

struct alignas(64) Index {
    uint8_t bytes[64];
};

// Where output byte n (0-191) of a colour step comes from. Each half of the step (64
// source bytes, 16 groups) packs into two registers:
//   red/blue: per 128-bit lane of 4 groups, bytes 2j, 2j + 1 = R0, B1 of group j and
//             bytes 8 + 2j, 9 + 2j = R1, B0;
//   green:    bytes 2j + 1 = G1 and 9 + 2j = G0 (the even bytes are unused).
// `table` 0 is red/blue and 1 green, as vpermt2b's index bit 6 selects.
struct Source {
    int half;
    int table;
    int byte;
};

constexpr Source colorSource(int n) {
    const int pixel = n / 3;
    const int channel = n % 3;  // blue, green, red
    const int group = pixel / 2;
    const bool second = pixel % 2 != 0;
    const int local = group % 16;
    const int base = (local / 4) * 16 + 2 * (local % 4);
    switch (channel) {
        case 0:
            return {group / 16, 0, second ? base + 1 : base + 9};
        case 1:
            return {group / 16, 1, second ? base + 1 : base + 9};
        default:
            return {group / 16, 0, second ? base + 8 : base};
    }
}

// Y of the pixel behind output byte n of a grey step: table = half of the source.
constexpr Source graySource(int n) {
    const int pixel = n / 3;
    const int group = pixel / 2;
    return {group / 16, group / 16, (group % 16) * 4 + 1 + 2 * (pixel % 2)};
}

constexpr Index makeIndex(int out, Source (*source)(int)) {
    Index index{};
    for (int i = 0; i < 64; ++i) {
        const Source s = source(64 * out + i);
        index.bytes[i] = static_cast<uint8_t>(s.table << 6 | s.byte);
    }
    return index;
}

// Bytes of the middle output register that come from the first half of the step.
constexpr __mmask64 firstHalfMask(Source (*source)(int)) {
    __mmask64 mask = 0;
    for (int i = 0; i < 64; ++i)
        if (source(64 + i).half == 0) mask |= __mmask64{1} << i;
    return mask;
}

constexpr Index kColor0 = makeIndex(0, colorSource);
constexpr Index kColor1 = makeIndex(1, colorSource);
constexpr Index kColor2 = makeIndex(2, colorSource);
constexpr __mmask64 kColorFirstHalf = firstHalfMask(colorSource);
constexpr Index kGray0 = makeIndex(0, graySource);
constexpr Index kGray1 = makeIndex(1, graySource);
constexpr Index kGray2 = makeIndex(2, graySource);

#define VZ_INLINE inline __attribute__((always_inline))

VZ_INLINE __m512i load(const Index& index) {
    return _mm512_load_si512(index.bytes);
}

// Two 16-bit constants in every 32-bit lane.
constexpr int wordPair(int low, int high) {
    return (low & 0xFFFF) | (high << 16);
}

struct Step {
    __m512i out[3];
};

struct Packed {
    __m512i redBlue;
    __m512i green;
};

// The 16 groups of `raw` packed as colourSource() describes, clamped. With FloorLuma every
// Y is raised to kLumaFloor first.
template <bool FloorLuma>
VZ_INLINE Packed colorHalf(__m512i raw) {
    const __m512i chroma = _mm512_slli_epi16(_mm512_xor_si512(raw, _mm512_set1_epi16(0x0080)), 8);
    __m512i y = _mm512_srli_epi16(raw, 8);  // [Y0, Y1]
    if (FloorLuma) y = _mm512_max_epi16(y, _mm512_set1_epi16(kLumaFloor));
    // [Y1, Y0]. (The zero-masking form with every lane selected is the plain rotate;
    // GCC 12 warns about the plain intrinsic's undefined pass-through operand.)
    const __m512i ySwapped = _mm512_maskz_rol_epi32(0xFFFF, y, 16);
    // [(359v) >> 8, (454u) >> 8]
    const __m512i offsetRB = _mm512_mulhi_epi16(chroma, _mm512_set1_epi32(wordPair(359, 454)));
    // High word: (-(183v + 88u)) >> 8, as 256 * (-183v - 88u) fits the 32-bit sum.
    const __m512i green = _mm512_madd_epi16(chroma, _mm512_set1_epi32(wordPair(-183, -88)));
    return {_mm512_packus_epi16(_mm512_add_epi16(y, offsetRB),          // [R0, B1]
                                _mm512_add_epi16(ySwapped, offsetRB)),  // [R1, B0]
            _mm512_packus_epi16(_mm512_add_epi16(y, green),             // [-, G1]
                                _mm512_add_epi16(ySwapped, green))};    // [-, G0]
}

template <bool FloorLuma>
VZ_INLINE Step colorStep(__m512i first, __m512i second, __m512i flip) {
    const Packed a = colorHalf<FloorLuma>(first);
    const Packed b = colorHalf<FloorLuma>(second);
    // The middle register: the first half's bytes, with the second half's indices left in
    // the other bytes for the next permute to look up.
    const __m512i mixed =
        _mm512_mask2_permutex2var_epi8(a.redBlue, load(kColor1), kColorFirstHalf, a.green);
    return {{
        _mm512_xor_si512(_mm512_permutex2var_epi8(a.redBlue, load(kColor0), a.green), flip),
        _mm512_xor_si512(
            _mm512_mask2_permutex2var_epi8(b.redBlue, mixed, ~kColorFirstHalf, b.green), flip),
        _mm512_xor_si512(_mm512_permutex2var_epi8(b.redBlue, load(kColor2), b.green), flip),
    }};
}

// Output registers of a grey step from per-pixel values at the Y positions of the source.
VZ_INLINE Step grayStep(__m512i first, __m512i second) {
    return {{
        _mm512_permutex2var_epi8(first, load(kGray0), second),
        _mm512_permutex2var_epi8(first, load(kGray1), second),
        _mm512_permutex2var_epi8(first, load(kGray2), second),
    }};
}

VZ_INLINE __mmask64 firstBytes(size_t count) {
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

VZ_INLINE size_t minus(size_t a, size_t b) {
    return a > b ? a - b : 0;
}

// Converts the first `bytes` (a multiple of 4, at most one step) with masked loads and
// stores: the missing source bytes read as zero and nothing past dst + ConvertedBytes(bytes)
// is written.
template <class StepFn>
VZ_INLINE void partialStep(uint8_t* dst, const uint8_t* src, size_t bytes, StepFn step) {
    const Step s =
        step(_mm512_maskz_loadu_epi8(firstBytes(bytes), src),
             _mm512_maskz_loadu_epi8(firstBytes(minus(bytes, kHalfBytes)), src + kHalfBytes));
    const size_t out = ConvertedBytes(bytes);
    _mm512_mask_storeu_epi8(dst, firstBytes(out), s.out[0]);
    _mm512_mask_storeu_epi8(dst + 64, firstBytes(minus(out, 64)), s.out[1]);
    _mm512_mask_storeu_epi8(dst + 128, firstBytes(minus(out, 128)), s.out[2]);
}

// Runs `step` over every whole step and then once over the remaining groups. `each`
// (src, bytes) follows every step.
template <class StepFn, class Each>
VZ_INLINE void run(uint8_t* dst, const uint8_t* src, size_t byteCount, StepFn step, Each each) {
    size_t remaining = byteCount / 4 * 4;
    for (; remaining >= kStepBytes; remaining -= kStepBytes) {
        const Step s = step(_mm512_loadu_si512(src), _mm512_loadu_si512(src + kHalfBytes));
        _mm512_storeu_si512(dst, s.out[0]);
        _mm512_storeu_si512(dst + 64, s.out[1]);
        _mm512_storeu_si512(dst + 128, s.out[2]);
        each(src, kStepBytes);
        src += kStepBytes;
        dst += kStepOut;
    }
    if (remaining != 0) {
        partialStep(dst, src, remaining, step);
        each(src, remaining);
    }
}

template <class StepFn>
VZ_INLINE void run(uint8_t* dst, const uint8_t* src, size_t byteCount, StepFn step) {
    run(dst, src, byteCount, step, [](const uint8_t*, size_t) {});
}

// Luma counts split over four tables, as detail::LumaCounter, but inlined into the step
// loop so that the scalar increments and the vector conversion overlap.
struct StepCounter {
    uint32_t tables[4][256];

    VZ_INLINE void add(const uint8_t* src, size_t byteCount) {
        size_t groups = byteCount / 4;
        for (; groups >= 2; groups -= 2, src += 8) {
            uint64_t word;
            __builtin_memcpy(&word, src, sizeof word);
            ++tables[0][(word >> 8) & 0xFF];
            ++tables[1][(word >> 24) & 0xFF];
            ++tables[2][(word >> 40) & 0xFF];
            ++tables[3][word >> 56];
        }
        if (groups != 0) {
            ++tables[0][src[1]];
            ++tables[1][src[3]];
        }
    }
};

// Counts raw Y; with floorLuma the counts below kLumaFloor are added to kLumaFloor's.
template <class StepFn>
VZ_INLINE void runCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                          uint32_t histogram[256], bool floorLuma, StepFn step) {
    StepCounter counter;
    __builtin_memset(&counter, 0, sizeof counter);
    run(dst, src, byteCount, step, [&counter](const uint8_t* s, size_t n) { counter.add(s, n); });
    for (int value = 0; value < 256; ++value)
        histogram[floorLuma && value < kLumaFloor ? kLumaFloor : value] +=
            counter.tables[0][value] + counter.tables[1][value] + counter.tables[2][value] +
            counter.tables[3][value];
}

template <bool FloorLuma>
VZ_INLINE Step colorStepPlain(__m512i a, __m512i b) {
    return colorStep<FloorLuma>(a, b, _mm512_setzero_si512());
}

// Raising every source byte, chroma included, is as cheap as raising Y alone; the
// permutes then pick only the Y bytes.
VZ_INLINE Step grayStepFloored(__m512i a, __m512i b) {
    const __m512i floor = _mm512_set1_epi8(static_cast<char>(kLumaFloor));
    return grayStep(_mm512_max_epu8(a, floor), _mm512_max_epu8(b, floor));
}

void color(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    run(dst, src, byteCount, colorStepPlain<false>);
}

void colorCounted(uint8_t* dst, const uint8_t* src, size_t byteCount, uint32_t histogram[256]) {
    runCounted(dst, src, byteCount, histogram, true, colorStepPlain<true>);
}

void negative(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    const __m512i invert = _mm512_set1_epi8(-1);
    run(dst, src, byteCount,
        [invert](__m512i a, __m512i b) { return colorStep<false>(a, b, invert); });
}

void gray(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    run(dst, src, byteCount, grayStepFloored);
}

void grayCounted(uint8_t* dst, const uint8_t* src, size_t byteCount, uint32_t histogram[256]) {
    runCounted(dst, src, byteCount, histogram, true, grayStepFloored);
}

void binary(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold,
            uint32_t histogram[256]) {
    const __m512i limit = _mm512_set1_epi8(static_cast<char>(threshold));
    const __m512i dark = _mm512_set1_epi8(static_cast<char>(kBinaryDark));
    const __m512i bright = _mm512_set1_epi8(static_cast<char>(kBinaryBright));
    // Every source byte becomes bright or dark; the grey permutes then pick those at the
    // Y positions.
    runCounted(dst, src, byteCount, histogram, false, [=](__m512i a, __m512i b) {
        return grayStep(_mm512_mask_blend_epi8(_mm512_cmpgt_epu8_mask(a, limit), dark, bright),
                        _mm512_mask_blend_epi8(_mm512_cmpgt_epu8_mask(b, limit), dark, bright));
    });
}

}  // namespace

namespace detail {
const PixelKernels kAvx512Kernels = {
    Isa::Avx512, color, colorCounted, gray, grayCounted, binary, negative,
};
}  // namespace detail

}  // namespace pipeline
