#pragma once

// The imaging stand-in: a picture record that a converter or still thread owns, the four
// effects applied to it after each frame's import, and painting, printing and still files.
//
// Threads: an ImageBitmap belongs to the thread that created it (a converter or a still
// thread) and every operation runs on that thread; nothing here is shared or locked.
//
// Pixels are kept top-down as QImage::Format_RGB32 words (0xffRRGGBB; in memory blue,
// green, red, 0xff), one row of `width` words after the other with no padding. That is the
// raster engine's own format, so painting a frame scales straight from the record without
// a conversion, and 4-byte pixels keep the effect loops simple to vectorise.
//
// Allocation: the record allocates when it is created or when an import changes its size;
// the effects then work in `scratch`, so the per-frame sequence import, effect, paint
// allocates nothing.

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

class QPainter;
class QRect;

namespace pipeline {

class PackedDib;

struct ImageBitmap {
    int width = 0;
    int height = 0;
    // 1 = shown as stored. 5 to 8 mean width and height are shown exchanged, which code
    // laying out the picture must allow for; the operations here always produce 1.
    int viewOrientation = 1;
    // width * height words, top row first (see above).
    std::vector<uint32_t> pixels;
    // The source copy with a one-pixel frame that the effects read while they write
    // `pixels`: (width + 2) * (height + 2) words.
    std::vector<uint32_t> scratch;

    [[nodiscard]] bool empty() const { return pixels.empty(); }
    [[nodiscard]] uint32_t* row(int y) { return pixels.data() + size_t(y) * size_t(width); }
    [[nodiscard]] const uint32_t* row(int y) const {
        return pixels.data() + size_t(y) * size_t(width);
    }
};

enum class StillFormat { Jpeg, Bmp };

// A black picture of the given size (keeps the buffers when the size is unchanged). False
// for a non-positive or absurd size or when memory runs out; the record is then empty.
[[nodiscard]] bool CreateBitmap(ImageBitmap& bitmap, int width, int height);

// Takes the picture of a 24-bit bottom-up DIB; the record takes the DIB's size. False, and
// the record unchanged, for an empty DIB or one whose header does not describe a plain
// 24-bit picture of exactly its pixel area.
[[nodiscard]] bool ImportDib(ImageBitmap& bitmap, const PackedDib& dib);

// Puts the picture back into a 24-bit bottom-up DIB (the part both cover, when their
// sizes differ).
void ExportDib(const ImageBitmap& bitmap, PackedDib& dib);

// Releases the pixel memory; the next import fills the record again.
void FreeBitmapData(ImageBitmap& bitmap);

// Turns the picture about its centre by hundredths of a degree, -18000 ... 18000; positive
// turns clockwise as seen on screen. The size stays; corners that the turned picture no
// longer covers become black. Bilinear sampling; multiples of 90 degrees that map pixel
// centres onto pixel centres (any size for 180, square pictures for 90) are exact.
void RotateBitmap(ImageBitmap& bitmap, int hundredthsOfDegree);

// Light edge lines on black. The gradient is the Sobel magnitude per colour channel,
// (|gx| + |gy|) / 4, so a hard step of contrast c gives c on both sides of the step. Below
// `threshold` (0 ... 255) a pixel stays black; from there it rises linearly to white over
// `ramp` levels (0 or 1: a hard cut). `mode` 0 gives light edges on black, any other value
// dark edges on white. The live picture uses 70, 25, 0.
void DetectEdges(ImageBitmap& bitmap, int threshold, int ramp, int mode);

// Relief as if lit from `direction`: 0 north (top), 1 north-east, 2 east, ... 7 north-west
// (taken modulo 8). Each channel becomes 128 + depth / 1000 x (the three neighbours on the
// far side minus the three facing the light), so flat areas are mid-grey and edges that
// face the light come out bright. `depth` 0 ... 10000; the live picture uses 1, 500.
void Emboss(ImageBitmap& bitmap, int direction, int depth);

// Unsharp mask against a 3 x 3 Gaussian blur with amount level / 8: 0 leaves the picture
// unchanged, 8 adds the full difference to the blur, 16 (strongest) twice that.
void Sharpen(ImageBitmap& bitmap, int level);

// A read-only QImage over the record's pixels (no copy); valid until the record changes.
// Null for an empty record.
[[nodiscard]] QImage BitmapView(const ImageBitmap& bitmap);

// Scales the whole picture smoothly into `destination`.
void PaintBitmap(QPainter& painter, const ImageBitmap& bitmap, const QRect& destination);

// The same drawing onto a printer's painter; false when that painter is not active (the
// print job did not start) or the record is empty.
[[nodiscard]] bool PrintBitmap(QPainter& painter, const ImageBitmap& bitmap,
                               const QRect& destination);

// Writes a JPEG (quality 95) or a 24-bit BMP. A file already at `path` is replaced
// only by a completely written one; on failure it stays as it was and *error (when
// given) receives the writer's explanation.
[[nodiscard]] bool SaveBitmap(const QString& path, const ImageBitmap& bitmap, StillFormat format,
                              QString* error);

}  // namespace pipeline
