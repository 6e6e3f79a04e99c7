/*
 * Turns raw frames into pictures with the pixel routine an effect names, and runs an effect's
 * imaging operation on an ImageBitmap using the panel's current settings. Callers look the routine
 * up with routineForEffect, convert first, then call the imaging step when the routine says so.
 */
#include "pipeline/effect_routines.h"

#include "pipeline/histogram.h"
#include "pipeline/image_bitmap.h"
#include "pipeline/pixel_routines.h"

namespace pipeline {

void convertPixels(PixelRoutine routine, std::uint8_t* out, const std::uint8_t* raw,
                   std::size_t byteCount, std::uint8_t threshold, std::uint32_t* histogram) {
    // None writes nothing into out, so the previous picture stays; Negative never counts luma,
    // even when a histogram is given.
    switch (routine) {
        case PixelRoutine::None:
            break;
        case PixelRoutine::Color:
            if (histogram)
                ConvertColorCounted(out, raw, byteCount, histogram);
            else
                ConvertColor(out, raw, byteCount);
            break;
        case PixelRoutine::Gray:
            if (histogram)
                ConvertGrayCounted(out, raw, byteCount, histogram);
            else
                ConvertGray(out, raw, byteCount);
            break;
        case PixelRoutine::Negative:
            ConvertNegative(out, raw, byteCount);
            break;
        case PixelRoutine::Binary:
            if (histogram) {
                ConvertBinary(out, raw, byteCount, threshold, histogram);
            } else {
                // ConvertBinary always needs a table to count into, so a throwaway one takes the
                // counts when the caller wants none.
                LumaHistogram unused{};
                ConvertBinary(out, raw, byteCount, threshold, unused);
            }
            break;
    }
}

bool applyImagingEffect(std::uint8_t code, const EffectSettings& settings, ImageBitmap& bitmap) {
    switch (code) {
        case effect::kEdges:
            DetectEdges(bitmap, 70, 25, 0);
            return true;
        case effect::kEmboss:
            Emboss(bitmap, 1, 500);
            return true;
        case effect::kRotate:
            // The 0 … 360 setting is centred and scaled: 270 gives (270 - 180) * 100 = 9000, and
            // 180 gives 0.
            RotateBitmap(bitmap, (settings.rotationSetting.load() - 180) * 100);
            return true;
        case effect::kSharpen:
            Sharpen(bitmap, settings.sharpnessSetting.load());
            return true;
        default:
            return false;
    }
}

}  // namespace pipeline
