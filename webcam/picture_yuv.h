#pragma once

// The shown picture (bottom-up BGR24 rows) into the output's YUV formats at the same
// size: BT.601 at video range (luma 16..235, chroma 16..240), the levels every YUV
// consumer assumes,
//   Yf = 0.299 R + 0.587 G + 0.114 B
//   Y  = 16 + 219/255 * Yf
//   Cb = 128 + 224/255 * (B - Yf) / 1.772
//   Cr = 128 + 224/255 * (R - Yf) / 1.402
// rounded and clamped to 0..255. YUYV takes each pixel pair's chroma from the pair's
// mean, I420 from the mean of each 2 x 2 block. Chroma is linear in R, G and B, so the
// mean of the pixels' chroma sums is the chroma of their mean colour.
//
// Every instruction-set variant gives bit-identical results; the scalar one is the
// reference the others are tested against.

#include <cstddef>
#include <cstdint>

#include "pipeline/pixel_routines.h"
#include "webcam/output_format.h"

namespace webcam {

struct PictureYuvKernels {
    pipeline::Isa isa;
    // One row of `width` pixels (even) from `bgr` as YUYV into `dst` (2 * width bytes).
    void (*rowToYuyv)(std::uint8_t* dst, const std::uint8_t* bgr, std::size_t width);
    // Two rows of `width` pixels (even): their luma into `y0` and `y1`, the chroma of
    // their 2 x 2 blocks into `u` and `v` (width / 2 bytes each).
    void (*rowsToI420)(std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v,
                       const std::uint8_t* bgr0, const std::uint8_t* bgr1, std::size_t width);
};

// The variant for `isa`; nullptr when there is none or this processor cannot run it.
[[nodiscard]] const PictureYuvKernels* pictureYuvKernels(pipeline::Isa isa);

// The fastest variant this processor runs, chosen once on first use.
[[nodiscard]] const PictureYuvKernels& bestPictureYuvKernels();

// Writes the picture at `bgr` (layout.width x layout.height pixels, rows of 3 * width
// bytes, bottom row first) into `frame` as `layout` says: top row first, each plane at
// its offset and stride, padding untouched. False, and nothing written, for a layout
// that is not YUYV or I420.
[[nodiscard]] bool pictureToYuv(std::uint8_t* frame, const FrameLayout& layout,
                                const std::uint8_t* bgr,
                                const PictureYuvKernels& kernels = bestPictureYuvKernels());

namespace detail {

// The weights on a 2^15 scale, the range's scale factors folded in. The luma row sums
// to 28142 (219/255 of 2^15) and each chroma row to exactly 0, so grey stays grey,
// black gives 16 and white 235; the largest rounding error of a weight moves a result
// by under 0.01.
inline constexpr int kWeightShift = 15;
inline constexpr int kYr = 8415, kYg = 16519, kYb = 3208;
inline constexpr int kCbR = -4857, kCbG = -9535, kCbB = 14392;
inline constexpr int kCrR = 14392, kCrG = -12052, kCrB = -2340;
static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0);

// Luma of one pixel: the weighted sum plus the 16 offset, rounded half up.
inline constexpr int kLumaBias = (16 << kWeightShift) + (1 << (kWeightShift - 1));
// Chroma of n = 2 (a pair) or 4 (a block) pixels from the sum of their weighted sums:
// (sum + chromaBias(n)) >> (kWeightShift + log2 n), the 128 offset and the rounding
// folded into one constant.
inline constexpr int kPairShift = kWeightShift + 1;
inline constexpr int kBlockShift = kWeightShift + 2;
inline constexpr int kPairBias = (128 << kPairShift) + (1 << (kPairShift - 1));
inline constexpr int kBlockBias = (128 << kBlockShift) + (1 << (kBlockShift - 1));

// Each variant's table, defined in its own unit. The scalar one is also what the
// vector variants finish a row with; it lives out of line in the baseline unit so that
// no copy built for a newer instruction set is ever shared with it.
extern const PictureYuvKernels kScalarPictureYuv;
extern const PictureYuvKernels kSsse3PictureYuv;
extern const PictureYuvKernels kAvx2PictureYuv;

}  // namespace detail

}  // namespace webcam
