/*
 * Converts four-byte groups, each two pixels sharing one chroma pair, into six bytes of
 * blue-green-red output as colour, grey, two-level or negative images, and chooses at run time
 * which variant's routines do the work. Each public Convert* function forwards to bestKernels(),
 * which detects the processor once and caches the matching PixelKernels table. The scalar routines
 * here fill kScalarKernels; the vector variants reach the same values another way. Counted
 * routines also add each pixel's Y to a histogram the caller supplies, through
 * detail::LumaCounter. Bytes past the last whole group are neither read nor converted.
 */
#include "pipeline/pixel_routines.h"

#include <cstring>

// The scalar variant, the histogram counter and the run-time choice of variant. This unit
// is built for the baseline processor; the vector variants are in pixel_ssse3.cpp,
// pixel_avx2.cpp and pixel_avx512.cpp.

namespace pipeline {

namespace {

// Saturates the way the vector packs do, so 278 becomes 255 and -3 becomes 0.
constexpr uint8_t clampToByte(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

constexpr int floored(int y) {
    return y < kLumaFloor ? kLumaFloor : y;
}

// The colour formula as written, on the full 256 * Y scale. The vector variants reach the
// same values another way and are checked against this one.
template <bool FloorLuma>
inline void colorPair(uint8_t* dst, const uint8_t* group) {
    // A group is [V, Y0, U, Y1], with chroma centred so that 128 means no offset. For example,
    // {128, 100, 128, 200} gives u = v = 0, and the output is 100, 100, 100 and then 200, 200,
    // 200.
    const int v = group[0] - 128;
    const int u = group[2] - 128;
    const int ys[2] = {FloorLuma ? floored(group[1]) : group[1],
                       FloorLuma ? floored(group[3]) : group[3]};
    for (int y : ys) {
        const int s = y * 256;
        dst[0] = clampToByte((s + 454 * u) >> 8);
        dst[1] = clampToByte((s - (183 * v + 88 * u)) >> 8);
        // The shift is arithmetic, so it floors negative sums before clamping. For example, v =
        // 127 with Y = 100 gives (25600 + 45593) >> 8 = 278, and the clamp makes it 255.
        dst[2] = clampToByte((s + 359 * v) >> 8);
        dst += 3;
    }
}

inline void grayPixel(uint8_t* dst, uint8_t value) {
    dst[0] = value;
    dst[1] = value;
    dst[2] = value;
}

template <bool FloorLuma>
void scalarColorPixels(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    // Handles byteCount / 4 groups and writes six bytes for each; a trailing one to three bytes
    // are ignored.
    for (size_t n = byteCount / 4; n != 0; --n, src += 4, dst += 6) colorPair<FloorLuma>(dst, src);
}

void scalarColor(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    scalarColorPixels<false>(dst, src, byteCount);
}

void scalarNegative(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    for (size_t n = byteCount / 4; n != 0; --n, src += 4, dst += 6) {
        colorPair<false>(dst, src);
        // 255 - x is the all-ones xor that the vector variants apply, and it comes after clamping.
        for (int i = 0; i < 6; ++i) dst[i] = static_cast<uint8_t>(255 - dst[i]);
    }
}

void scalarGray(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    for (size_t n = byteCount / 4; n != 0; --n, src += 4, dst += 6) {
        // Grey output always raises luma to kLumaFloor, in both the plain and the counted forms.
        grayPixel(dst, static_cast<uint8_t>(floored(src[1])));
        grayPixel(dst + 3, static_cast<uint8_t>(floored(src[3])));
    }
}

void scalarBinaryPixels(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold) {
    for (size_t n = byteCount / 4; n != 0; --n, src += 4, dst += 6) {
        // The compare is strict, so a Y equal to threshold gives kBinaryDark.
        grayPixel(dst, src[1] > threshold ? kBinaryBright : kBinaryDark);
        grayPixel(dst + 3, src[3] > threshold ? kBinaryBright : kBinaryDark);
    }
}

void scalarColorCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                        uint32_t histogram[256]) {
    // The whole buffer is converted first and then read again for counting. Raw Y is counted, and
    // bins below kLumaFloor are folded only in addTo.
    scalarColorPixels<true>(dst, src, byteCount);
    detail::LumaCounter counter;
    counter.add(src, byteCount);
    counter.addTo(histogram, true);
}

void scalarGrayCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                       uint32_t histogram[256]) {
    scalarGray(dst, src, byteCount);
    detail::LumaCounter counter;
    counter.add(src, byteCount);
    counter.addTo(histogram, true);
}

void scalarBinary(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold,
                  uint32_t histogram[256]) {
    scalarBinaryPixels(dst, src, byteCount, threshold);
    detail::LumaCounter counter;
    counter.add(src, byteCount);
    // Binary output counts raw Y with no folding.
    counter.addTo(histogram, false);
}

// The AVX-512 variant uses the byte and word instructions (BW), 128/256-bit forms of the
// mask operations (VL) and the byte permutes (VBMI).
bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

Isa detectBestIsa() {
    __builtin_cpu_init();
    // libgcc reports avx2 and avx512* only when the operating system also saves the
    // wider vector and mask registers.
    if (hasAvx512()) return Isa::Avx512;
    // Instruction sets are tried from widest to narrowest, and Scalar is the fallback.
    if (__builtin_cpu_supports("avx2")) return Isa::Avx2;
    if (__builtin_cpu_supports("ssse3")) return Isa::Ssse3;
    return Isa::Scalar;
}

}  // namespace

namespace detail {

const PixelKernels kScalarKernels = {
    Isa::Scalar,       scalarColor,  scalarColorCounted, scalarGray,
    scalarGrayCounted, scalarBinary, scalarNegative,
};

// Zeroing every table is required, because add only increments.
LumaCounter::LumaCounter() : tables_{} {}

void LumaCounter::add(const uint8_t* src, size_t byteCount) {
    size_t groups = byteCount / 4;
    // Two groups (four pixels) per step, one table per pixel position.
    for (; groups >= 2; groups -= 2, src += 8) {
        uint64_t word;
        // On little-endian x86, bytes 1, 3, 5 and 7 of this word are Y0 and Y1 of two consecutive
        // groups, which the shifts below pick out.
        std::memcpy(&word, src, sizeof word);
        ++tables_[0][(word >> 8) & 0xFF];
        ++tables_[1][(word >> 24) & 0xFF];
        ++tables_[2][(word >> 40) & 0xFF];
        ++tables_[3][word >> 56];
    }
    if (groups != 0) {
        // An odd final group goes to the first two tables.
        ++tables_[0][src[1]];
        ++tables_[1][src[3]];
    }
}

void LumaCounter::addTo(uint32_t histogram[256], bool floorLuma) const {
    for (int value = 0; value < 256; ++value) {
        uint32_t sum = 0;
        for (int table = 0; table < kTables; ++table) sum += tables_[table][value];
        // The sums are added to histogram rather than stored, so totals build up across calls
        // unless the caller clears it. With floorLuma, a count at Y = 3 lands in bin kLumaFloor.
        histogram[floorLuma && value < kLumaFloor ? kLumaFloor : value] += sum;
    }
}

}  // namespace detail

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Scalar:
            return "scalar";
        case Isa::Ssse3:
            return "ssse3";
        case Isa::Avx2:
            return "avx2";
        case Isa::Avx512:
            return "avx512";
    }
    // This is reached only for a value outside the listed enumerators.
    return "unknown";
}

bool isaAvailable(Isa isa) {
    switch (isa) {
        case Isa::Scalar:
            return true;
        case Isa::Ssse3:
            __builtin_cpu_init();
            return __builtin_cpu_supports("ssse3");
        case Isa::Avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
        case Isa::Avx512:
            return hasAvx512();
    }
    return false;
}

// No availability check is made here; callers must first confirm isaAvailable before running the
// table returned. Scalar and any unlisted value give the scalar table.
const PixelKernels& kernelsFor(Isa isa) {
    switch (isa) {
        case Isa::Ssse3:
            return detail::kSsse3Kernels;
        case Isa::Avx2:
            return detail::kAvx2Kernels;
        case Isa::Avx512:
            return detail::kAvx512Kernels;
        case Isa::Scalar:
            break;
    }
    return detail::kScalarKernels;
}

const PixelKernels& bestKernels() {
    // A function-local static is initialised once, safely across threads, so detection runs only
    // on the first call.
    static const PixelKernels& best = kernelsFor(detectBestIsa());
    return best;
}

void ConvertColor(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    bestKernels().convertColor(dst, src, byteCount);
}

void ConvertColorCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                         uint32_t histogram[256]) {
    bestKernels().convertColorCounted(dst, src, byteCount, histogram);
}

void ConvertGray(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    bestKernels().convertGray(dst, src, byteCount);
}

void ConvertGrayCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                        uint32_t histogram[256]) {
    bestKernels().convertGrayCounted(dst, src, byteCount, histogram);
}

void ConvertBinary(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold,
                   uint32_t histogram[256]) {
    bestKernels().convertBinary(dst, src, byteCount, threshold, histogram);
}

void ConvertNegative(uint8_t* dst, const uint8_t* src, size_t byteCount) {
    bestKernels().convertNegative(dst, src, byteCount);
}

}  // namespace pipeline
