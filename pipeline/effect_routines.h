#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pipeline/effect_settings.h"

namespace pipeline {

struct ImageBitmap;

// The pixel routine that turns a raw frame into a picture.
enum class PixelRoutine : std::uint8_t { None, Color, Gray, Negative, Binary };

// What an effect does with a frame: its pixel routine, whether the live picture shows
// the luma histogram, and whether an imaging operation follows the conversion.
struct EffectRoutine {
    PixelRoutine pixels = PixelRoutine::None;  // None: the frame is not converted
    bool histogram = false;
    bool imaging = false;
};

// The routine of an effect code; nullopt for a code that names no effect.
[[nodiscard]] constexpr std::optional<EffectRoutine> routineForEffect(std::uint8_t code) {
    switch (code) {
        case effect::kNone:
            return EffectRoutine{PixelRoutine::None, false, false};
        case effect::kColor:
            return EffectRoutine{PixelRoutine::Color, false, false};
        case effect::kColor | effect::kHistogramBit:
            return EffectRoutine{PixelRoutine::Color, true, false};
        case effect::kGray:
            return EffectRoutine{PixelRoutine::Gray, false, false};
        case effect::kGray | effect::kHistogramBit:
            return EffectRoutine{PixelRoutine::Gray, true, false};
        case effect::kNegative:
            return EffectRoutine{PixelRoutine::Negative, false, false};
        case effect::kBinary:
            return EffectRoutine{PixelRoutine::Binary, true, false};
        case effect::kEdges:
        case effect::kEmboss:
            return EffectRoutine{PixelRoutine::Gray, false, true};
        case effect::kRotate:
        case effect::kSharpen:
            return EffectRoutine{PixelRoutine::Color, false, true};
        default:
            return std::nullopt;
    }
}

// Runs `routine` over `byteCount` raw bytes into `out`. With `histogram` the colour
// and grey routines count luma into it (their counting variants); the binary routine
// always counts, into `histogram` or, without one, into a table of its own.
void convertPixels(PixelRoutine routine, std::uint8_t* out, const std::uint8_t* raw,
                   std::size_t byteCount, std::uint8_t threshold, std::uint32_t* histogram);

// The imaging operation of an effect code, with the panel's settings. False for a
// code without one (the bitmap is left as it was).
bool applyImagingEffect(std::uint8_t code, const EffectSettings& settings, ImageBitmap& bitmap);

}  // namespace pipeline
