#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>

namespace recorder {

// What a recorded frame carries at its top-left corner: the local date and time,
// the user's caption, both (two blanks apart) or nothing.
[[nodiscard]] std::string StampText(const std::tm& localTime, bool withTime, bool withCaption,
                                    const std::string& caption);

// Draws the stamp into 512 x 384 bottom-up 24-bit pictures: one line of 16-pixel
// Arial, white on a black box as tall as the font, at the top-left corner of the
// picture as shown; what passes the right edge is cut off. Made once per
// recording, used by the capture thread alone.
class FrameStamp {
public:
    static constexpr int kWidth = 512;
    static constexpr int kHeight = 384;
    static constexpr int kLineHeight = 16;

    FrameStamp();
    ~FrameStamp();
    FrameStamp(const FrameStamp&) = delete;
    FrameStamp& operator=(const FrameStamp&) = delete;

    // Draws `text` (UTF-8) into `picture` (kWidth x kHeight x 3 bytes, bottom row
    // first, blue-green-red). An empty text draws nothing.
    void draw(std::span<std::uint8_t> picture, const std::string& text);

private:
    struct Surface;
    std::unique_ptr<Surface> surface_;
};

// Turns a 512 x 384 bottom-up 24-bit picture by 180 degrees through `scratch`
// (the same size): each row mirrored into scratch, then the rows copied back in
// reverse order.
void TurnHalf(std::span<std::uint8_t> picture, std::span<std::uint8_t> scratch);

}  // namespace recorder
