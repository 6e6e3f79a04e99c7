#pragma once

// The block loop of the histogram-counting routines, shared by the instruction-set units.
// Each unit compiles it with its own instruction set, so it lives in an unnamed namespace:
// every unit keeps a private copy that the linker never swaps for another unit's (a copy
// built for a newer instruction set must not run on a processor without it).

#include <cstddef>
#include <cstdint>

#include "pipeline/pixel_routines.h"

namespace pipeline {
namespace {

// Converts a block at a time and counts it while its source is still in the first-level
// cache; `floorLuma` folds the counts of luma below 16 into bin 16.
template <class Convert>
inline __attribute__((always_inline)) void counted(uint8_t* dst, const uint8_t* src,
                                                   size_t byteCount, uint32_t histogram[256],
                                                   bool floorLuma, Convert convert) {
    detail::LumaCounter counter;
    for (size_t remaining = byteCount / 4 * 4; remaining != 0;) {
        const size_t block =
            remaining < detail::kCountBlockBytes ? remaining : detail::kCountBlockBytes;
        convert(dst, src, block);
        counter.add(src, block);
        src += block;
        dst += ConvertedBytes(block);
        remaining -= block;
    }
    counter.addTo(histogram, floorLuma);
}

}  // namespace
}  // namespace pipeline
