#pragma once

// Control ids of the viewer's skinned windows that more than one of its parts
// touches.
namespace viewer {

// The control panel and the mini panel (the same ids in both).
namespace shared_ids {
inline constexpr int kCapture = 2052;
inline constexpr int kSave = 2053;
inline constexpr int kPrint = 2054;
}  // namespace shared_ids

namespace main_ids {
inline constexpr int kBackground = 2055;
inline constexpr int kBackgroundLimited = 2165;
inline constexpr int kBackdrop = 2102;
inline constexpr int kQuarter = 2057;
inline constexpr int kHalf = 2060;
inline constexpr int kFull = 2062;
inline constexpr int kScreen = 2064;
inline constexpr int kCtrl = 2066;
inline constexpr int kExit = 2;
inline constexpr int kQuick = 2147;
inline constexpr int kMinimise = 2148;
inline constexpr int kClose = 2149;
inline constexpr int kOption = 2150;
inline constexpr int kAbout = 2152;
}  // namespace main_ids

// The full control panel.
namespace panel_ids {
inline constexpr int kWide = 2015;
inline constexpr int kTele = 2014;
inline constexpr int kNear = 2021;
inline constexpr int kFar = 2068;
inline constexpr int kIrisMinus = 2016;
inline constexpr int kIrisPlus = 2017;
inline constexpr int kBlueMinus = 2023;
inline constexpr int kBluePlus = 2024;
inline constexpr int kRedMinus = 2025;
inline constexpr int kRedPlus = 2026;
inline constexpr int kAutoFocus = 2019;
inline constexpr int kAutoWhite = 2020;
inline constexpr int kLampOn = 2027;
inline constexpr int kLampOff = 2028;
inline constexpr int kRotate = 2035;
inline constexpr int kAperture = 2030;
inline constexpr int kFreeze = 2031;
inline constexpr int kHz = 2032;
inline constexpr int kInput = 2033;
inline constexpr int kFree = 2036;  // Free … Div9 are 2036 … 2041
inline constexpr int kMemorySave = 2037;
inline constexpr int kRecall = 2038;
inline constexpr int kDivide2 = 2039;
inline constexpr int kShift = 2040;
inline constexpr int kDivide9 = 2041;
inline constexpr int kPresetRun = 2050;
inline constexpr int kPresetSave = 2051;
inline constexpr int kFirstSlot = 2042;  // slots 1 … 8 are 2042 … 2049
inline constexpr int kLastSlot = 2049;
inline constexpr int kDip = 2127;
inline constexpr int kHalf = 2126;
inline constexpr int kUsb11Strip = 2150;
// The title strip.
inline constexpr int kPanelMini = 2125;
inline constexpr int kPanelClose = 2;
}  // namespace panel_ids

namespace mini_ids {
inline constexpr int kTele = 2014;
inline constexpr int kWide = 2015;
inline constexpr int kAutoWhite = 2055;
inline constexpr int kDip = 2056;
inline constexpr int kExit = 2059;
inline constexpr int kMiniCtrl = 2124;
}  // namespace mini_ids

}  // namespace viewer
