#pragma once

// Control ids of the windows that more than one part of the program touches.
namespace platform::ids {

// Control panel and mini panel (the same ids in both).
inline constexpr int kCapture = 2052;
inline constexpr int kSave = 2053;
inline constexpr int kPrint = 2054;
// Mini panel.
inline constexpr int kMiniCtrl = 2124;
// Control panel title strip.
inline constexpr int kPanelMini = 2125;
inline constexpr int kPanelClose = 2;

}  // namespace platform::ids
