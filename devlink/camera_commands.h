#pragma once

#include <cstdint>
#include <optional>

// Camera command words: the function in the high 16 bits, its parameter in the low
// 16 bits. Held functions and toggles use the two parameters 0x0005 and 0x000A.
namespace devlink::cmd {

inline constexpr std::uint32_t kParamA = 0x0005;
inline constexpr std::uint32_t kParamB = 0x000A;

inline constexpr std::uint32_t AutoWhite = 0x010005;
inline constexpr std::uint32_t AutoFocus = 0x020005;
inline constexpr std::uint32_t LampOn = 0x030005;
inline constexpr std::uint32_t LampOff = 0x03000A;
inline constexpr std::uint32_t Divide9 = 0x150009;
inline constexpr std::uint32_t ImageShift = 0x160005;
inline constexpr std::uint32_t ImageFree = 0x1F0005;
inline constexpr std::uint32_t IrisPlus = 0x210005;
inline constexpr std::uint32_t IrisMinus = 0x21000A;
inline constexpr std::uint32_t RedPlus = 0x230005;
inline constexpr std::uint32_t RedMinus = 0x23000A;
inline constexpr std::uint32_t BluePlus = 0x240005;
inline constexpr std::uint32_t BlueMinus = 0x24000A;
inline constexpr std::uint32_t FocusFar = 0x250005;
inline constexpr std::uint32_t FocusNear = 0x25000A;
inline constexpr std::uint32_t ZoomTele = 0x260005;
inline constexpr std::uint32_t ZoomWide = 0x26000A;
inline constexpr std::uint32_t MotionStop = 0x2F0005;
inline constexpr std::uint32_t ExitNotice = 0x330005;
inline constexpr std::uint32_t GetStatusA = 0x610000;
inline constexpr std::uint32_t GetStatusB = 0x620000;
inline constexpr std::uint32_t GetIris = 0x650000;
inline constexpr std::uint32_t GetZoom = 0x690000;

// Function codes (high 16 bits) of the commands that carry a computed parameter.
inline constexpr std::uint32_t kExt = 0x04;
inline constexpr std::uint32_t kAperture = 0x09;
inline constexpr std::uint32_t kHz = 0x0A;
inline constexpr std::uint32_t kRotate = 0x11;
inline constexpr std::uint32_t kFreeze = 0x12;
inline constexpr std::uint32_t kImageSave = 0x13;
inline constexpr std::uint32_t kImageRecall = 0x14;
inline constexpr std::uint32_t kDivide = 0x15;
inline constexpr std::uint32_t kPresetSave = 0x17;
inline constexpr std::uint32_t kPresetExecute = 0x18;
inline constexpr std::uint32_t kSetResolution = 0x31;

[[nodiscard]] constexpr std::uint32_t word(std::uint32_t function, std::uint32_t parameter) {
    return (function << 16) | (parameter & 0xFFFF);
}

// Camera status A and B: valid only with their signature bits, which include bit 23.
namespace status {
inline constexpr std::uint32_t kSignatureA = 0x61800000;
inline constexpr std::uint32_t kSignatureB = 0x62800000;
inline constexpr std::uint32_t kBusyA = 1u << 22;
inline constexpr std::uint32_t kLimitedModelA = 1u << 12;
inline constexpr std::uint32_t kHzA = 1u << 11;
inline constexpr std::uint32_t kApertureA = 1u << 10;
inline constexpr std::uint32_t kExternalInputA = 1u << 6;
inline constexpr std::uint32_t kLampA = 1u << 2;
inline constexpr std::uint32_t kImageRecalledB = 1u << 15;
inline constexpr std::uint32_t kFrozenB = 1u << 14;
inline constexpr std::uint32_t kRotationMaskB = 0x3000;
inline constexpr int kRotationShiftB = 12;
inline constexpr std::uint32_t kAsksRecallNumberB = 1u << 11;
inline constexpr std::uint32_t kDividedB = 1u << 10;

[[nodiscard]] constexpr bool isStatusA(std::uint32_t w) {
    return (w & kSignatureA) == kSignatureA;
}
[[nodiscard]] constexpr bool isStatusB(std::uint32_t w) {
    return (w & kSignatureB) == kSignatureB;
}
}  // namespace status

// Toggles whose parameter follows the function's current state in status A.
[[nodiscard]] constexpr std::uint32_t ExtToggle(std::uint32_t statusA) {
    return word(kExt, (statusA & status::kExternalInputA) ? kParamA : kParamB);
}
[[nodiscard]] constexpr std::uint32_t AperToggle(std::uint32_t statusA) {
    return word(kAperture, (statusA & status::kApertureA) ? kParamA : kParamB);
}
[[nodiscard]] constexpr std::uint32_t HzToggle(std::uint32_t statusA) {
    return word(kHz, (statusA & status::kHzA) ? kParamA : kParamB);
}

// Freeze: release when frozen, freeze otherwise.
[[nodiscard]] constexpr std::uint32_t FreezeToggle(std::uint32_t statusB) {
    return word(kFreeze, (statusB & status::kFrozenB) ? kParamB : kParamA);
}

// The next quarter turn after the rotation step reported in status B.
[[nodiscard]] constexpr std::uint32_t RotateStep(std::uint32_t statusB) {
    constexpr std::uint32_t kNext[4] = {0x0008, 0x000A, 0x000D, 0x0005};
    return word(kRotate, kNext[(statusB & status::kRotationMaskB) >> status::kRotationShiftB]);
}

// Image memories 1 … 8 and presets 1 … 4; nullopt for a slot the camera does not have.
[[nodiscard]] constexpr std::optional<std::uint32_t> memorySlot(std::uint32_t function, int n) {
    if (n < 1 || n > 8) return std::nullopt;
    return word(function, static_cast<std::uint32_t>(n));
}
[[nodiscard]] constexpr std::optional<std::uint32_t> ImageSave(int n) {
    return memorySlot(kImageSave, n);
}
[[nodiscard]] constexpr std::optional<std::uint32_t> ImageRecall(int n) {
    return memorySlot(kImageRecall, n);
}
[[nodiscard]] constexpr std::optional<std::uint32_t> Divide2(int n) {
    return memorySlot(kDivide, n);
}
[[nodiscard]] constexpr std::optional<std::uint32_t> PresetSave(int n) {
    return n >= 1 && n <= 4 ? memorySlot(kPresetSave, n) : std::nullopt;
}
[[nodiscard]] constexpr std::optional<std::uint32_t> PresetExecute(int n) {
    return n >= 1 && n <= 4 ? memorySlot(kPresetExecute, n) : std::nullopt;
}

// Picture size by the frame size class of the display mode: 1 → 1024 x 768,
// 2 → 512 x 384, 4 → 256 x 192; nullopt for any other class.
[[nodiscard]] constexpr std::optional<std::uint32_t> SetResolution(int sizeClass) {
    switch (sizeClass) {
        case 1:
            return word(kSetResolution, 0);
        case 2:
            return word(kSetResolution, 1);
        case 4:
            return word(kSetResolution, 2);
        default:
            return std::nullopt;
    }
}

// The zoom position above which the camera zooms digitally.
inline constexpr std::uint32_t kLastOpticalZoom = 0x745;
[[nodiscard]] constexpr bool isDigitalZoom(std::uint32_t zoomWord) {
    return (zoomWord & 0xFFFF) > kLastOpticalZoom;
}

}  // namespace devlink::cmd
