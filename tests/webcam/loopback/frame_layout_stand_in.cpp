// The layout function of webcam/output_format.h for builds of this test without the
// core webcam library: the same rules, kept only as long as that library is absent.

#include <algorithm>

#include "webcam/output_format.h"

namespace webcam {

std::optional<FrameLayout> frameLayout(PixelFormat format, OutputSize size, std::size_t stride,
                                       std::size_t bytes) {
    if (size.width <= 0 || size.height <= 0 || size.width % 2 || size.height % 2)
        return std::nullopt;
    const auto w = static_cast<std::size_t>(size.width);
    const auto h = static_cast<std::size_t>(size.height);
    FrameLayout layout;
    layout.format = format;
    layout.width = size.width;
    layout.height = size.height;
    if (format == PixelFormat::I420) {
        layout.planes = 3;
        layout.stride = {w, w / 2, w / 2};
        layout.offset = {0, w * h, w * h + w * h / 4};
        layout.bytes = w * h * 3 / 2;
        return layout;
    }
    const std::size_t row = w * (format == PixelFormat::Rgb ? 3 : 2);
    if (stride == 0) stride = row;
    if (stride < row) return std::nullopt;
    layout.stride[0] = stride;
    layout.bytes = std::max(stride * h, bytes);
    return layout;
}

std::string_view formatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuyv:
            return "YUYV";
        case PixelFormat::I420:
            return "I420";
        case PixelFormat::Rgb:
            return "RGB";
    }
    return "?";
}

}  // namespace webcam
