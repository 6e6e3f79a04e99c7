#pragma once

// What the webcam output hands to other programs: one fixed size for the whole run
// (a consumer that opened the camera never sees a size change), in the pixel format
// the consumer agreed to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace webcam {

// YUYV (YUY2): Y0 U Y1 V per pixel pair. I420: the Y plane, then U and V at half
// size both ways. Rgb: red, green, blue bytes per pixel. Rows are top row first.
// YUV is BT.601 at video range (luma 16..235, chroma 16..240), the levels every YUV
// consumer assumes; RGB uses the whole byte range.
enum class PixelFormat : std::uint8_t { Yuyv, I420, Rgb };

struct OutputSize {
    int width = 1024;
    int height = 768;
    bool operator==(const OutputSize&) const = default;
};

// 4:3 like the camera's pictures, so nothing is cut or padded.
inline constexpr OutputSize kDefaultOutputSize{1024, 768};
inline constexpr std::array<OutputSize, 4> kOutputSizes{
    OutputSize{640, 480}, OutputSize{800, 600}, OutputSize{1024, 768}, OutputSize{1280, 960}};

// Where the frames go. The numbers are stored in the settings.
enum class Route : std::uint8_t { Off = 0, Loopback = 1, PipeWire = 2 };

// Memory layout of one frame: up to three planes, each at its offset with its row
// stride (I420 uses three, the packed formats one).
struct FrameLayout {
    PixelFormat format = PixelFormat::Yuyv;
    int width = 0;
    int height = 0;
    int planes = 1;
    std::array<std::size_t, 3> offset{};
    std::array<std::size_t, 3> stride{};
    std::size_t bytes = 0;  // the whole frame, padding included
    bool operator==(const FrameLayout&) const = default;
};

// The tightest layout of `format` at `size`; for a packed format, `stride` larger
// than the row (a device's bytesperline) widens each row and `bytes` larger than
// the frame (its sizeimage) pads the end. nullopt for an odd or non-positive size or
// a stride too small for a row.
[[nodiscard]] std::optional<FrameLayout> frameLayout(PixelFormat format, OutputSize size,
                                                     std::size_t stride = 0, std::size_t bytes = 0);

[[nodiscard]] std::string_view formatName(PixelFormat format);

}  // namespace webcam
