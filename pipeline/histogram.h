#pragma once

#include <cstdint>

#include "pipeline/packed_dib.h"

namespace pipeline {

// Luma counts of one frame: 256 bins, one per Y value. Each converter has its own.
using LumaHistogram = std::uint32_t[256];

// Draws the luma histogram panel into `picture`, its frame anchored at (x + 8, y + 160)
// of the picture (top-left origin, rows downwards): two black sides 128 pixels high
// and 240 apart, a white base and top, and for every column c = 3 … 239 an orange bar
// (2 pixels wide: c and c + 1) of height counts[c + 13] * 128 / max over all bins.
// Bins 16 … 252 are drawn; the others only take part in the maximum. Parts of the
// panel outside the picture are clipped.
void DrawHistogram(PackedDib& picture, const LumaHistogram& counts, int x, int y);

// The same panel with a dashed red marker on the column of bin `threshold`.
void DrawHistogramWithThreshold(PackedDib& picture, const LumaHistogram& counts,
                                std::uint8_t threshold, int x, int y);

}  // namespace pipeline
