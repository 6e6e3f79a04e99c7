#pragma once

#include <atomic>
#include <cstdint>

namespace pipeline {

// Effect codes: what the live converters do with each frame.
namespace effect {
inline constexpr std::uint8_t kNone = 0x00;  // convert nothing: the previous picture stays
inline constexpr std::uint8_t kEdges = 0x01;
inline constexpr std::uint8_t kEmboss = 0x02;
inline constexpr std::uint8_t kRotate = 0x03;
inline constexpr std::uint8_t kSharpen = 0x04;
inline constexpr std::uint8_t kHistogramBit = 0x10;
inline constexpr std::uint8_t kNegative = 0x20;
inline constexpr std::uint8_t kGray = 0x40;
inline constexpr std::uint8_t kBinary = 0x60;
inline constexpr std::uint8_t kColor = 0x80;
}  // namespace effect

// The effect the image-effect panel chose and its parameters. The UI thread writes
// them; the converters read each once per frame, so a change shows on the next one.
struct EffectSettings {
    std::atomic<std::uint8_t> effectCode{effect::kColor};
    std::atomic<std::uint8_t> binaryThreshold{128};  // 16 … 251
    std::atomic<std::int32_t> rotationSetting{180};  // 0 … 360; the angle is this - 180 degrees
    std::atomic<std::int32_t> sharpnessSetting{8};   // 0 … 16

    // Back to the start values.
    void reset() {
        effectCode = effect::kColor;
        binaryThreshold = 128;
        rotationSetting = 180;
        sharpnessSetting = 8;
    }
};

}  // namespace pipeline
