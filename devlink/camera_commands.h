#pragma once

#include <cstdint>
#include <optional>

// Camera command words: the function in the high 16 bits, its parameter in the low
// 16 bits. Held functions and toggles use the two parameters 0x0005 and 0x000A.
namespace devlink::cmd {

inline constexpr std::uint32_t kParamA = 0x0005;
inline constexpr std::uint32_t kParamB = 0x000A;

// Function codes (high 16 bits).
inline constexpr std::uint32_t kAutoWhite = 0x01;
inline constexpr std::uint32_t kAutoFocus = 0x02;
inline constexpr std::uint32_t kLamp = 0x03;
inline constexpr std::uint32_t kExt = 0x04;
inline constexpr std::uint32_t kAperture = 0x09;
inline constexpr std::uint32_t kHz = 0x0A;
inline constexpr std::uint32_t kRotate = 0x11;
inline constexpr std::uint32_t kFreeze = 0x12;
inline constexpr std::uint32_t kImageSave = 0x13;
inline constexpr std::uint32_t kImageRecall = 0x14;
inline constexpr std::uint32_t kDivide = 0x15;
inline constexpr std::uint32_t kImageShift = 0x16;
inline constexpr std::uint32_t kPresetSave = 0x17;
inline constexpr std::uint32_t kPresetExecute = 0x18;
inline constexpr std::uint32_t kImageFree = 0x1F;
// Held functions: kParamA moves up (plus, far, tele), kParamB down, until MotionStop.
inline constexpr std::uint32_t kIris = 0x21;
inline constexpr std::uint32_t kRed = 0x23;
inline constexpr std::uint32_t kBlue = 0x24;
inline constexpr std::uint32_t kFocus = 0x25;
inline constexpr std::uint32_t kZoom = 0x26;
inline constexpr std::uint32_t kMotionStop = 0x2F;
inline constexpr std::uint32_t kSetResolution = 0x31;
inline constexpr std::uint32_t kExitNotice = 0x33;
// Readouts: parameter 0; the reply carries the function code in its top byte.
inline constexpr std::uint32_t kGetStatusA = 0x61;
inline constexpr std::uint32_t kGetStatusB = 0x62;
inline constexpr std::uint32_t kGetIris = 0x65;
inline constexpr std::uint32_t kGetZoom = 0x69;

// Rotation parameters by quarter turns 0 … 3.
inline constexpr std::uint32_t kRotationParams[4] = {0x0005, 0x0008, 0x000A, 0x000D};

[[nodiscard]] constexpr std::uint32_t word(std::uint32_t function, std::uint32_t parameter) {
    return (function << 16) | (parameter & 0xFFFF);
}
[[nodiscard]] constexpr std::uint32_t functionOf(std::uint32_t word) {
    return word >> 16;
}
[[nodiscard]] constexpr std::uint32_t parameterOf(std::uint32_t word) {
    return word & 0xFFFF;
}

inline constexpr std::uint32_t AutoWhite = word(kAutoWhite, kParamA);
inline constexpr std::uint32_t AutoFocus = word(kAutoFocus, kParamA);
inline constexpr std::uint32_t LampOn = word(kLamp, kParamA);
inline constexpr std::uint32_t LampOff = word(kLamp, kParamB);
inline constexpr std::uint32_t Divide9 = word(kDivide, 9);
inline constexpr std::uint32_t ImageShift = word(kImageShift, kParamA);
inline constexpr std::uint32_t ImageFree = word(kImageFree, kParamA);
inline constexpr std::uint32_t IrisPlus = word(kIris, kParamA);
inline constexpr std::uint32_t IrisMinus = word(kIris, kParamB);
inline constexpr std::uint32_t RedPlus = word(kRed, kParamA);
inline constexpr std::uint32_t RedMinus = word(kRed, kParamB);
inline constexpr std::uint32_t BluePlus = word(kBlue, kParamA);
inline constexpr std::uint32_t BlueMinus = word(kBlue, kParamB);
inline constexpr std::uint32_t FocusFar = word(kFocus, kParamA);
inline constexpr std::uint32_t FocusNear = word(kFocus, kParamB);
inline constexpr std::uint32_t ZoomTele = word(kZoom, kParamA);
inline constexpr std::uint32_t ZoomWide = word(kZoom, kParamB);
inline constexpr std::uint32_t MotionStop = word(kMotionStop, kParamA);
inline constexpr std::uint32_t ExitNotice = word(kExitNotice, kParamA);
inline constexpr std::uint32_t GetStatusA = word(kGetStatusA, 0);
inline constexpr std::uint32_t GetStatusB = word(kGetStatusB, 0);
inline constexpr std::uint32_t GetIris = word(kGetIris, 0);
inline constexpr std::uint32_t GetZoom = word(kGetZoom, 0);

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
    const std::uint32_t step = (statusB & status::kRotationMaskB) >> status::kRotationShiftB;
    return word(kRotate, kRotationParams[(step + 1) % 4]);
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
