/*
 * Builds the byte layout of one output frame for each pixel format and names the formats;
 * frameLayout takes a device's row stride and frame size when given, and zero for either means the
 * tight value, so the same call serves a driver's negotiated layout and a plain default.
 */
#include "webcam/output_format.h"

namespace webcam {

std::optional<FrameLayout> frameLayout(PixelFormat format, OutputSize size, std::size_t stride,
                                       std::size_t bytes) {
    // 4:2:2 pairs pixels along a row and 4:2:0 also along a column: odd sizes have
    // no whole chroma sample, and consumers refuse them anyway.
    if (size.width <= 0 || size.height <= 0 || size.width % 2 != 0 || size.height % 2 != 0)
        return std::nullopt;
    const auto width = static_cast<std::size_t>(size.width);
    const auto height = static_cast<std::size_t>(size.height);

    FrameLayout layout;
    layout.format = format;
    layout.width = size.width;
    layout.height = size.height;
    std::size_t tight = 0;
    switch (format) {
        case PixelFormat::Yuyv:
        case PixelFormat::Rgb: {
            const std::size_t row = width * (format == PixelFormat::Yuyv ? 2 : 3);
            // A stride below one packed row is refused; a wider one widens every row, e.g. YUYV at
            // 640 x 480 with stride 1536 gives 1536 * 480 = 737280 bytes.
            if (stride != 0 && stride < row) return std::nullopt;
            layout.planes = 1;
            layout.stride[0] = stride != 0 ? stride : row;
            tight = layout.stride[0] * height;
            break;
        }
        case PixelFormat::I420: {
            // A device's bytesperline names the luma rows; chroma rows take half.
            if (stride != 0 && stride < width) return std::nullopt;
            const std::size_t luma = stride != 0 ? stride : width;
            // Rounds up so an odd padded luma stride still leaves room for half a row.
            const std::size_t chroma = (luma + 1) / 2;
            layout.planes = 3;
            layout.stride = {luma, chroma, chroma};
            // At 640 x 480 with no stride: luma 640, chroma 320, offsets 0, 307200 and 384000, and
            // the tight size 460800.
            layout.offset = {0, luma * height, luma * height + chroma * (height / 2)};
            tight = layout.offset[2] + chroma * (height / 2);
            break;
        }
        default:
            return std::nullopt;
    }
    // A frame size below the tight one is refused; zero takes the tight size.
    if (bytes != 0 && bytes < tight) return std::nullopt;
    layout.bytes = bytes != 0 ? bytes : tight;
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
    // Reached only for a value outside the three enumerators.
    return "?";
}

}  // namespace webcam
