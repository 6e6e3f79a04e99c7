#pragma once

// Where a printed picture goes on the paper: one computation in hundredths of a
// millimetre that both the page set-up preview and the printer scale to their own
// pixels, so the preview shows the picture where the print puts it.

#include <QRect>
#include <QSize>

namespace stills {

// Every camera picture is 4:3; "Maintain aspect ratio" keeps that shape.
inline constexpr int kAspectWidth = 4;
inline constexpr int kAspectHeight = 3;

// The values of the page set-up dialog.
struct PageSettings {
    // The paper as it is turned (landscape: the long side across), hundredths of mm.
    int paperWidth = 21000;
    int paperHeight = 29700;
    // The margins as typed, in whole mm, measured on the turned paper.
    int marginLeftMm = 5;
    int marginTopMm = 5;
    int marginRightMm = 5;
    int marginBottomMm = 5;
    // "Fit To Page" (the largest picture inside the margins) or "Specified Size (mm)".
    bool fitToPage = true;
    // "Maintain aspect ratio": the picture keeps its 4:3 shape.
    bool keepAspect = true;
    // The Width and Height boxes, mm; used only for the specified size.
    int widthMm = 180;
    int heightMm = 135;
    // 1 ... 9, row by row over a 3 x 3 grid inside the margins: 1 top-left, 5 centre,
    // 9 bottom-right. Anything else counts as the centre.
    int printPosition = 5;

    bool operator==(const PageSettings&) const = default;
};

// The picture's rectangle on the paper in hundredths of mm, from the paper's top-left
// corner. Fit To Page fills the area inside the margins, with aspect kept as large as the
// area allows in both directions. A specified size is taken as it is, also when it is
// larger than the area (it then reaches into the margins or off the paper, as the preview
// shows). With aspect kept the height follows the width. Empty when there is nothing to
// print: margins that leave no room on the paper, or a width or height of 0.
[[nodiscard]] QRect PlacePicture(const PageSettings& settings);

// `area` (hundredths of mm on a paper of `paper`) in the pixels of a device that shows the
// whole paper as `device`. Each edge is scaled and truncated on its own, so pictures that
// touch on paper touch on the device too.
[[nodiscard]] QRect MapToDevice(const QRect& area, QSize paper, QSize device);

// The other box's value when aspect is kept and one of Width / Height is typed: the
// height of a width (x 3 / 4) or the width of a height (x 4 / 3), truncated.
[[nodiscard]] constexpr int LinkedHeight(int widthMm) {
    return widthMm * kAspectHeight / kAspectWidth;
}
[[nodiscard]] constexpr int LinkedWidth(int heightMm) {
    return heightMm * kAspectWidth / kAspectHeight;
}

}  // namespace stills
