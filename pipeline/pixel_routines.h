#pragma once

// Conversion of the camera's raw frames into 24-bit blue-green-red pixels.
//
// A raw row holds two bytes per pixel. Every four-byte group carries two horizontally
// adjacent pixels that share their chroma: byte 0 = Cr, byte 1 = Y0, byte 2 = Cb,
// byte 3 = Y1. Each routine converts byteCount / 4 whole groups (1-3 trailing bytes are
// ignored) and writes exactly ConvertedBytes(byteCount) bytes, three per pixel in the
// order blue, green, red. Source and destination need no alignment but must not overlap.
//
// Every instruction-set variant gives bit-identical results; the free functions use the
// fastest variant this processor runs.

#include <cstddef>
#include <cstdint>

namespace pipeline {

// Bytes a routine writes for `byteCount` source bytes.
constexpr size_t ConvertedBytes(size_t byteCount) {
    return byteCount / 4 * 6;
}

// Pixels a histogram-counting routine adds for `byteCount` source bytes.
constexpr size_t PixelCount(size_t byteCount) {
    return byteCount / 4 * 2;
}

// Output of ConvertBinary for luma above and at-or-below the threshold.
inline constexpr uint8_t kBinaryBright = 252;
inline constexpr uint8_t kBinaryDark = 16;

// Lowest luma the grey and counting colour routines put out and count.
inline constexpr uint8_t kLumaFloor = 16;

enum class Isa { Scalar, Ssse3, Avx2, Avx512 };

// Lower-case name for logs and benchmark labels.
const char* isaName(Isa isa);

// The histogram arguments below hold 256 counts indexed by luma. The routines only add
// to them (one per pixel), so a caller clears the table before the first chunk of a
// frame and can accumulate a frame that arrives in pieces.
//
// The counting colour routine and both grey routines first raise every Y below
// kLumaFloor to kLumaFloor, Y' = max(Y, kLumaFloor), and convert and count Y'; their
// histograms never have counts below kLumaFloor. The plain colour routine and the
// negative use Y as it is, and the black-and-white routine counts the raw Y.
struct PixelKernels {
    Isa isa;

    // Colour: per group v = Cr - 128, u = Cb - 128 and for each Y with s = 256 * Y:
    // blue = (s + 454u) >> 8, green = (s - (183v + 88u)) >> 8, red = (s + 359v) >> 8,
    // arithmetic shifts, each clamped to 0..255.
    void (*convertColor)(uint8_t* dst, const uint8_t* src, size_t byteCount);
    // Colour of Y' with counts of Y'.
    void (*convertColorCounted)(uint8_t* dst, const uint8_t* src, size_t byteCount,
                                uint32_t histogram[256]);
    // Grey: (Y', Y', Y'), with no upper limit.
    void (*convertGray)(uint8_t* dst, const uint8_t* src, size_t byteCount);
    void (*convertGrayCounted)(uint8_t* dst, const uint8_t* src, size_t byteCount,
                               uint32_t histogram[256]);
    // Black and white: kBinaryBright in all three channels when Y > threshold, else
    // kBinaryDark, with counts of Y. Always counts, because the threshold is picked
    // from the histogram.
    void (*convertBinary)(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold,
                          uint32_t histogram[256]);
    // Negative: 255 - c for every channel c of the colour result.
    void (*convertNegative)(uint8_t* dst, const uint8_t* src, size_t byteCount);
};

// Whether this processor (and operating system) can run the variant.
bool isaAvailable(Isa isa);

// The variant for `isa`. Calling a routine of a variant that isaAvailable() denies
// would fault with an illegal instruction; tests and benchmarks check first.
const PixelKernels& kernelsFor(Isa isa);

// The fastest available variant, chosen once on first use.
const PixelKernels& bestKernels();

// The routines through bestKernels().
void ConvertColor(uint8_t* dst, const uint8_t* src, size_t byteCount);
void ConvertColorCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                         uint32_t histogram[256]);
void ConvertGray(uint8_t* dst, const uint8_t* src, size_t byteCount);
void ConvertGrayCounted(uint8_t* dst, const uint8_t* src, size_t byteCount,
                        uint32_t histogram[256]);
void ConvertBinary(uint8_t* dst, const uint8_t* src, size_t byteCount, uint8_t threshold,
                   uint32_t histogram[256]);
void ConvertNegative(uint8_t* dst, const uint8_t* src, size_t byteCount);

namespace detail {

// Shared by the per-instruction-set translation units. These live out of line in the
// baseline unit on purpose: an inline function compiled once with -mavx2 and once
// without may be merged by the linker into the AVX2 copy, which would then run on
// processors without AVX2.

// Each variant's table, defined in its own unit.
extern const PixelKernels kScalarKernels;
extern const PixelKernels kSsse3Kernels;
extern const PixelKernels kAvx2Kernels;
extern const PixelKernels kAvx512Kernels;

// Luma histogram split over several tables. Incrementing one table stalls whenever
// consecutive pixels share a value (each increment waits for the previous store);
// spreading neighbouring pixels over separate tables lets those increments overlap.
class LumaCounter {
public:
    LumaCounter();
    // Counts Y0 and Y1 of the byteCount / 4 groups at src.
    void add(const uint8_t* src, size_t byteCount);
    // Adds the counts so far to histogram; with floorLuma the counts of values below
    // kLumaFloor go to kLumaFloor instead.
    void addTo(uint32_t histogram[256], bool floorLuma) const;

private:
    static constexpr int kTables = 4;
    uint32_t tables_[kTables][256];
};

// Source bytes the vector variants convert between two rounds of histogram counting:
// small enough that the counting pass re-reads the source from the first-level cache.
inline constexpr size_t kCountBlockBytes = 4096;

}  // namespace detail

}  // namespace pipeline
