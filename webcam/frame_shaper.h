#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "webcam/frame_sink.h"
#include "webcam/output_format.h"

namespace webcam {

// The camera's 4:2:2 groups (Cr Y0 Cb Y1, full range) as YUYV (Y0 Cb Y1 Cr) at video
// range, the levels every YUYV consumer assumes: `bytes` / 4 whole groups,
//   Y' = 16 + round(Y * 219 / 255),  C' = 128 + round((C - 128) * 224 / 255).
// Neither division ever lands on a half, so the result is the same however a tie
// would be broken; every variant gives exactly these bytes.
void cameraToVideoYuyv(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes);

// Turns offered frames into frames of one output layout, top row first, scaled to
// the layout's size. The plain camera frame (stored by the sink as video-range YUYV)
// at the output size is copied row by row; everything else is converted from its
// picture. Scaling state is
// made for the first frame of each source size, so a steady stream allocates
// nothing. Used by the publisher thread only.
class FrameShaper {
public:
    explicit FrameShaper(const FrameLayout& layout);
    ~FrameShaper();
    FrameShaper(const FrameShaper&) = delete;
    FrameShaper& operator=(const FrameShaper&) = delete;

    [[nodiscard]] const FrameLayout& layout() const { return layout_; }
    // Writes `source` into `out` (at least layout().bytes long). False for an empty
    // or malformed source (`out` is then left as it was).
    [[nodiscard]] bool shape(const SourceFrame& source, std::span<std::uint8_t> out);

private:
    struct Scaler;
    FrameLayout layout_;
    std::unique_ptr<Scaler> scaler_;
};

}  // namespace webcam
