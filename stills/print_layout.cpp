#include "stills/print_layout.h"

#include <algorithm>
#include <cstdint>

namespace stills {

namespace {

// Sizes beyond this many mm are no paper; the limit keeps every product below in range.
constexpr int kMaxMm = 100000;

int clampMm(int mm) {
    return std::clamp(mm, 0, kMaxMm);
}

// Left, centre or right of a span: the centre drops an odd remainder.
int place(int start, int room, int size, int column) {
    return start + (room - size) * column / 2;
}

int scale(int value, int from, int to) {
    return static_cast<int>(static_cast<std::int64_t>(value) * to / from);
}

}  // namespace

QRect PlacePicture(const PageSettings& s) {
    if (s.paperWidth <= 0 || s.paperHeight <= 0) return {};
    const int left = clampMm(s.marginLeftMm) * 100;
    const int top = clampMm(s.marginTopMm) * 100;
    const int right = clampMm(s.marginRightMm) * 100;
    const int bottom = clampMm(s.marginBottomMm) * 100;
    const int roomWidth = s.paperWidth - left - right;
    const int roomHeight = s.paperHeight - top - bottom;
    if (roomWidth <= 0 || roomHeight <= 0) return {};

    int width = 0;
    int height = 0;
    if (s.fitToPage) {
        width = roomWidth;
        height = roomHeight;
        if (s.keepAspect) {
            // As wide as the room allows, unless that would be taller than the room.
            width = static_cast<int>(std::min<std::int64_t>(
                roomWidth, std::int64_t{roomHeight} * kAspectWidth / kAspectHeight));
            height = width * kAspectHeight / kAspectWidth;
        }
    } else {
        width = clampMm(s.widthMm) * 100;
        height = s.keepAspect ? width * kAspectHeight / kAspectWidth : clampMm(s.heightMm) * 100;
    }
    if (width <= 0 || height <= 0) return {};

    const int position = s.printPosition >= 1 && s.printPosition <= 9 ? s.printPosition : 5;
    const int column = (position - 1) % 3;
    const int row = (position - 1) / 3;
    return {place(left, roomWidth, width, column), place(top, roomHeight, height, row), width,
            height};
}

QRect MapToDevice(const QRect& area, QSize paper, QSize device) {
    if (area.isEmpty() || paper.isEmpty()) return {};
    const int x1 = scale(area.x(), paper.width(), device.width());
    const int y1 = scale(area.y(), paper.height(), device.height());
    const int x2 = scale(area.x() + area.width(), paper.width(), device.width());
    const int y2 = scale(area.y() + area.height(), paper.height(), device.height());
    return {x1, y1, x2 - x1, y2 - y1};
}

}  // namespace stills
