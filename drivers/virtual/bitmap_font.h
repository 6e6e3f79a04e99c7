#pragma once

#include <array>
#include <cstdint>

namespace drivers::vcam {

// A 5x7 pixel font for printable ASCII, used to letter the built-in document page.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Seven rows, top first; bit 4 of a row is the leftmost column. Characters outside
// 32 … 126 draw as a filled box so that a stray byte shows instead of vanishing.
[[nodiscard]] const std::array<std::uint8_t, kGlyphHeight>& glyph(char c);

}  // namespace drivers::vcam
