/*
 * Converts a bottom-up BGR24 picture into YUYV or I420 frames through a table of two row kernels.
 * The scalar kernels are here, using the fixed-point weights and biases from detail;
 * pictureYuvKernels hands out the table for an instruction set only when this processor can run
 * it, and bestPictureYuvKernels picks the fastest table once and keeps it. pictureToYuv walks the
 * frame top row first, flipping the picture, and passes each row or row pair to the chosen table
 * at the plane offsets and strides of the layout.
 */
#include "webcam/picture_yuv.h"

// The scalar variant, the whole-picture walk and the run-time choice of variant. This
// unit is built for the baseline processor; the vector variants are in
// picture_yuv_ssse3.cpp and picture_yuv_avx2.cpp.

namespace webcam {

namespace {

using namespace detail;

std::uint8_t clampToByte(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The pixel's luma (always within 16..235: the luma weights sum to 219/255 of 2^15).
std::uint8_t luma(const std::uint8_t* bgr) {
    // Black gives kLumaBias >> 15 = 16; white gives (28142 * 255 + kLumaBias) >> 15 = 235.
    return static_cast<std::uint8_t>((kYb * bgr[0] + kYg * bgr[1] + kYr * bgr[2] + kLumaBias) >>
                                     kWeightShift);
}

// The pixel's chroma weighted sums, not yet offset, rounded or scaled.
int cbSum(const std::uint8_t* bgr) {
    return kCbB * bgr[0] + kCbG * bgr[1] + kCbR * bgr[2];
}
int crSum(const std::uint8_t* bgr) {
    return kCrB * bgr[0] + kCrG * bgr[1] + kCrR * bgr[2];
}

void scalarRowToYuyv(std::uint8_t* dst, const std::uint8_t* bgr, std::size_t width) {
    // Works in pixel pairs; an odd last pixel is left unwritten.
    for (std::size_t x = 0; x + 2 <= width; x += 2, bgr += 6, dst += 4) {
        dst[0] = luma(bgr);
        // Two sums shifted by kPairShift give their mean on the 2^15 scale plus 128: a grey pair
        // has sums of 0 and so gives 128.
        dst[1] = clampToByte((cbSum(bgr) + cbSum(bgr + 3) + kPairBias) >> kPairShift);
        dst[2] = luma(bgr + 3);
        dst[3] = clampToByte((crSum(bgr) + crSum(bgr + 3) + kPairBias) >> kPairShift);
    }
}

void scalarRowsToI420(std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v,
                      const std::uint8_t* bgr0, const std::uint8_t* bgr1, std::size_t width) {
    for (std::size_t x = 0; x + 2 <= width; x += 2, bgr0 += 6, bgr1 += 6) {
        *y0++ = luma(bgr0);
        *y0++ = luma(bgr0 + 3);
        *y1++ = luma(bgr1);
        *y1++ = luma(bgr1 + 3);
        // All four pixels of the 2 x 2 block are summed, and kBlockShift divides by four.
        const int cb = cbSum(bgr0) + cbSum(bgr0 + 3) + cbSum(bgr1) + cbSum(bgr1 + 3);
        const int cr = crSum(bgr0) + crSum(bgr0 + 3) + crSum(bgr1) + crSum(bgr1 + 3);
        *u++ = clampToByte((cb + kBlockBias) >> kBlockShift);
        *v++ = clampToByte((cr + kBlockBias) >> kBlockShift);
    }
}

bool available(pipeline::Isa isa) {
    // No Avx512 variant exists, so it is never offered.
    return isa != pipeline::Isa::Avx512 && pipeline::isaAvailable(isa);
}

const PictureYuvKernels& detectBest() {
    // Tries the wider set first; each unavailable one gives nullptr and the scalar table is the
    // last resort.
    for (pipeline::Isa isa : {pipeline::Isa::Avx2, pipeline::Isa::Ssse3})
        if (const PictureYuvKernels* kernels = pictureYuvKernels(isa)) return *kernels;
    return kScalarPictureYuv;
}

}  // namespace

namespace detail {
const PictureYuvKernels kScalarPictureYuv = {pipeline::Isa::Scalar, scalarRowToYuyv,
                                             scalarRowsToI420};
}  // namespace detail

const PictureYuvKernels* pictureYuvKernels(pipeline::Isa isa) {
    if (!available(isa)) return nullptr;
    switch (isa) {
        case pipeline::Isa::Scalar:
            return &kScalarPictureYuv;
        case pipeline::Isa::Ssse3:
            return &kSsse3PictureYuv;
        case pipeline::Isa::Avx2:
            return &kAvx2PictureYuv;
        case pipeline::Isa::Avx512:
            break;
    }
    return nullptr;
}

const PictureYuvKernels& bestPictureYuvKernels() {
    // A function-local static, so detectBest runs once even with several first callers at the same
    // time.
    static const PictureYuvKernels& best = detectBest();
    return best;
}

bool pictureToYuv(std::uint8_t* frame, const FrameLayout& layout, const std::uint8_t* bgr,
                  const PictureYuvKernels& kernels) {
    const auto width = static_cast<std::size_t>(layout.width);
    const auto height = static_cast<std::size_t>(layout.height);
    const std::size_t row = width * 3;
    // Output row r is the picture's stored row height - 1 - r.
    const auto stored = [&](std::size_t r) { return bgr + (height - 1 - r) * row; };
    switch (layout.format) {
        case PixelFormat::Yuyv:
            for (std::size_t r = 0; r < height; ++r)
                kernels.rowToYuyv(frame + layout.offset[0] + r * layout.stride[0], stored(r),
                                  width);
            return true;
        case PixelFormat::I420:
            // Rows r and r + 1 share chroma row r / 2.
            for (std::size_t r = 0; r + 2 <= height; r += 2)
                kernels.rowsToI420(frame + layout.offset[0] + r * layout.stride[0],
                                   frame + layout.offset[0] + (r + 1) * layout.stride[0],
                                   frame + layout.offset[1] + r / 2 * layout.stride[1],
                                   frame + layout.offset[2] + r / 2 * layout.stride[2], stored(r),
                                   stored(r + 1), width);
            return true;
        case PixelFormat::Rgb:
            break;
    }
    // Rgb needs no conversion here and writes nothing.
    return false;
}

}  // namespace webcam
