#include "pipeline/image_bitmap.h"

#include <QImageWriter>
#include <QSaveFile>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "pipeline/packed_dib.h"

// The effect loops below work byte by byte over whole rows of 4-byte pixels, reading a
// framed copy of the picture (bitmap.scratch) and writing the record's own pixels, so they
// need no edge cases inside the loop and the compiler turns them into vector code (this
// file is built with -O3 for that). The fourth byte of each pixel is computed like the
// colours and then set back to 0xff, which is cheaper than skipping it.

namespace pipeline {

namespace {

constexpr uint32_t kOpaque = 0xff000000u;
constexpr uint32_t kBlack = kOpaque;
// Keeps every index and the rotation's 16.16 coordinates comfortably inside 32 bits.
constexpr int kMaxSide = 16384;

bool sizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// Gives the record a size without clearing pixels it keeps; allocates only on a change.
bool resize(ImageBitmap& bitmap, int width, int height) {
    if (bitmap.width == width && bitmap.height == height && !bitmap.empty()) return true;
    try {
        bitmap.pixels.resize(size_t(width) * size_t(height));
        bitmap.scratch.resize(size_t(width + 2) * size_t(height + 2));
    } catch (const std::bad_alloc&) {
        FreeBitmapData(bitmap);
        return false;
    }
    bitmap.width = width;
    bitmap.height = height;
    bitmap.viewOrientation = 1;
    return true;
}

enum class Frame { Replicate, Black };

// Copies the picture into scratch with a one-pixel frame around it: the edge pixels
// repeated (filters, so the border sees no false edge) or black (rotation, which fades
// into black beyond the picture).
void framedCopy(ImageBitmap& bitmap, Frame frame) {
    const int w = bitmap.width;
    const int h = bitmap.height;
    const size_t stride = size_t(w) + 2;
    for (int fy = 0; fy < h + 2; ++fy) {
        uint32_t* dst = bitmap.scratch.data() + size_t(fy) * stride;
        int sy = fy - 1;
        if (sy < 0 || sy >= h) {
            if (frame == Frame::Black) {
                std::fill(dst, dst + stride, kBlack);
                continue;
            }
            sy = std::clamp(sy, 0, h - 1);
        }
        const uint32_t* src = bitmap.row(sy);
        dst[0] = frame == Frame::Black ? kBlack : src[0];
        std::memcpy(dst + 1, src, size_t(w) * 4);
        dst[w + 1] = frame == Frame::Black ? kBlack : src[w - 1];
    }
}

// Bytes of picture row y inside the framed copy, and the distance between its rows.
const uint8_t* framedRow(const ImageBitmap& bitmap, int y) {
    const size_t stride = size_t(bitmap.width) + 2;
    return reinterpret_cast<const uint8_t*>(bitmap.scratch.data() + size_t(y + 1) * stride + 1);
}

ptrdiff_t framedRowBytes(const ImageBitmap& bitmap) {
    return (ptrdiff_t(bitmap.width) + 2) * 4;
}

uint8_t* outputRow(ImageBitmap& bitmap, int y) {
    return reinterpret_cast<uint8_t*>(bitmap.row(y));
}

void makeOpaque(uint32_t* row, int width) {
    for (int x = 0; x < width; ++x) row[x] |= kOpaque;
}

// Bilinear mix of four packed pixels, two channels per multiply. The weights are in 1/256
// and sum to exactly 256, so a channel's sum stays below 2^16 (255 * 256 + 128) and never
// spills into the next field, and fractions of 0 return the top-left pixel unchanged.
inline uint32_t bilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                         uint32_t fy) {
    const uint32_t w11 = (fx * fy + 128) >> 8;
    const uint32_t w01 = fx - w11;
    const uint32_t w10 = fy - w11;
    const uint32_t w00 = 256 - fx - fy + w11;
    constexpr uint32_t m = 0xff00ffu;
    const uint32_t rb =
        ((p00 & m) * w00 + (p01 & m) * w01 + (p10 & m) * w10 + (p11 & m) * w11 + 0x800080u) >> 8;
    const uint32_t g = (((p00 >> 8) & m) * w00 + ((p01 >> 8) & m) * w01 + ((p10 >> 8) & m) * w10 +
                        ((p11 >> 8) & m) * w11 + 0x800080u) &
                       0xff00u;
    return (rb & m) | g;
}

}  // namespace

bool CreateBitmap(ImageBitmap& bitmap, int width, int height) {
    if (!sizeAllowed(width, height)) {
        FreeBitmapData(bitmap);
        return false;
    }
    if (!resize(bitmap, width, height)) return false;
    std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), kBlack);
    bitmap.viewOrientation = 1;
    return true;
}

void ExportDib(const ImageBitmap& bitmap, PackedDib& dib) {
    const int height = std::min<int>(bitmap.height, dib.height());
    const int width = std::min<int>(bitmap.width, dib.width());
    for (int y = 0; y < height; ++y) {
        const uint32_t* from = bitmap.row(y);
        uint8_t* to = dib.row(dib.height() - 1 - y);  // stored row 0 is the bottom
        for (int x = 0; x < width; ++x, to += 3) {
            const uint32_t p = from[x];
            to[0] = uint8_t(p);
            to[1] = uint8_t(p >> 8);
            to[2] = uint8_t(p >> 16);
        }
    }
}

bool ImportDib(ImageBitmap& bitmap, const PackedDib& dib) {
    if (!dib.valid() || dib.headerSize() != PackedDib::kHeaderBytes || dib.planes() != 1 ||
        dib.bitCount() != 24 || dib.compression() != 0)
        return false;
    const int w = dib.width();
    const int h = dib.height();
    // Only bottom-up (positive height) blocks with unpadded rows that exactly fill the
    // pixel area; anything else would read past the block or shear the picture.
    if (!sizeAllowed(w, h)) return false;
    const size_t rowBytes = size_t(w) * 3;
    if (dib.rowBytes() != rowBytes || dib.pixelBytes() != rowBytes * size_t(h) ||
        dib.imageSize() != dib.pixelBytes())
        return false;
    if (!resize(bitmap, w, h)) return false;

    for (int y = 0; y < h; ++y) {
        const uint8_t* src = dib.row(h - 1 - y);  // stored row 0 is the bottom
        uint32_t* dst = bitmap.row(y);
        for (int x = 0; x < w; ++x, src += 3)
            dst[x] = kOpaque | uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
    }
    bitmap.viewOrientation = 1;
    return true;
}

void FreeBitmapData(ImageBitmap& bitmap) {
    std::vector<uint32_t>().swap(bitmap.pixels);
    std::vector<uint32_t>().swap(bitmap.scratch);
    bitmap.width = 0;
    bitmap.height = 0;
    bitmap.viewOrientation = 1;
}

void RotateBitmap(ImageBitmap& bitmap, int hundredthsOfDegree) {
    if (bitmap.empty() || hundredthsOfDegree % 36000 == 0) return;
    const int w = bitmap.width;
    const int h = bitmap.height;
    framedCopy(bitmap, Frame::Black);

    // Each output pixel takes the source point that the clockwise turn brings onto it:
    // source = centre + R(-angle) (output - centre), y pointing down. Along a row the
    // source point moves by (cos, -sin) per pixel, in 16.16 fixed point. sin and cos of
    // the right angles round to exactly 0 and +-1, which keeps those turns exact.
    const double radians = hundredthsOfDegree / 100.0 * (std::numbers::pi / 180.0);
    const int64_t cosF = std::llround(std::cos(radians) * 65536.0);
    const int64_t sinF = std::llround(std::sin(radians) * 65536.0);
    const int64_t cxF = int64_t(w - 1) * 32768;  // centre, 16.16
    const int64_t cyF = int64_t(h - 1) * 32768;

    const size_t stride = size_t(w) + 2;
    const uint32_t* framed = bitmap.scratch.data();
    for (int y = 0; y < h; ++y) {
        const int64_t dy = int64_t(y) * 65536 - cyF;
        // Row start (x = 0, dx = -cx), rounded to nearest; the shift is arithmetic.
        int32_t sx = int32_t(cxF + ((-cxF * cosF + dy * sinF + 32768) >> 16));
        int32_t sy = int32_t(cyF + ((cxF * sinF + dy * cosF + 32768) >> 16));
        uint32_t* out = bitmap.row(y);
        for (int x = 0; x < w; ++x, sx += int32_t(cosF), sy -= int32_t(sinF)) {
            const int x0 = sx >> 16;
            const int y0 = sy >> 16;
            // Points up to one pixel outside still blend with the black frame, which
            // smooths the turned picture's border.
            if (unsigned(x0 + 1) > unsigned(w) || unsigned(y0 + 1) > unsigned(h)) {
                out[x] = kBlack;
                continue;
            }
            const uint32_t fx = uint32_t(sx >> 8) & 0xff;
            const uint32_t fy = uint32_t(sy >> 8) & 0xff;
            const uint32_t* p = framed + size_t(y0 + 1) * stride + size_t(x0 + 1);
            out[x] = bilinear(p[0], p[1], p[stride], p[stride + 1], fx, fy) | kOpaque;
        }
    }
}

void DetectEdges(ImageBitmap& bitmap, int threshold, int ramp, int mode) {
    if (bitmap.empty()) return;
    const int t = std::clamp(threshold, 0, 255);
    const int r = std::clamp(ramp, 1, 255);
    const int gain = (255 * 256 + r / 2) / r;  // 8.8: ramp levels map onto 0 ... 255
    const int invert = mode == 0 ? 0 : 0xff;
    framedCopy(bitmap, Frame::Replicate);

    const ptrdiff_t up = framedRowBytes(bitmap);
    const int n = bitmap.width * 4;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* c = framedRow(bitmap, y);
        const uint8_t* u = c - up;
        const uint8_t* d = c + up;
        uint8_t* __restrict out = outputRow(bitmap, y);
        for (int i = 0; i < n; ++i) {
            const int gx =
                (u[i + 4] + 2 * c[i + 4] + d[i + 4]) - (u[i - 4] + 2 * c[i - 4] + d[i - 4]);
            const int gy = (d[i - 4] + 2 * d[i] + d[i + 4]) - (u[i - 4] + 2 * u[i] + u[i + 4]);
            const int g = std::min((std::abs(gx) + std::abs(gy)) >> 2, 255);
            const int above = std::min(std::max(g - t, 0), r);
            out[i] = uint8_t(std::min((above * gain + 128) >> 8, 255) ^ invert);
        }
        makeOpaque(bitmap.row(y), bitmap.width);
    }
}

void Emboss(ImageBitmap& bitmap, int direction, int depth) {
    if (bitmap.empty()) return;
    // The three neighbours facing the light, as (row, column) steps, for the light coming
    // from north, north-east, east, ... north-west.
    static constexpr int kFacing[8][3][2] = {
        {{-1, -1}, {-1, 0}, {-1, 1}}, {{-1, 0}, {-1, 1}, {0, 1}},   {{-1, 1}, {0, 1}, {1, 1}},
        {{0, 1}, {1, 1}, {1, 0}},     {{1, -1}, {1, 0}, {1, 1}},    {{1, 0}, {1, -1}, {0, -1}},
        {{-1, -1}, {0, -1}, {1, -1}}, {{0, -1}, {-1, -1}, {-1, 0}},
    };
    const auto& facing = kFacing[((direction % 8) + 8) % 8];
    const ptrdiff_t rowBytes = framedRowBytes(bitmap);
    ptrdiff_t o[3];
    for (int k = 0; k < 3; ++k) o[k] = facing[k][0] * rowBytes + facing[k][1] * 4;
    const int gain = std::clamp(depth, 0, 10000) * 65536 / 1000;  // 16.16
    framedCopy(bitmap, Frame::Replicate);

    const int n = bitmap.width * 4;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* c = framedRow(bitmap, y);
        uint8_t* __restrict out = outputRow(bitmap, y);
        for (int i = 0; i < n; ++i) {
            const int diff = (c[i - o[0]] + c[i - o[1]] + c[i - o[2]]) -
                             (c[i + o[0]] + c[i + o[1]] + c[i + o[2]]);
            out[i] = uint8_t(std::clamp(128 + ((diff * gain + 32768) >> 16), 0, 255));
        }
        makeOpaque(bitmap.row(y), bitmap.width);
    }
}

void Sharpen(ImageBitmap& bitmap, int level) {
    const int amount = std::clamp(level, 0, 16);  // eighths of the difference to the blur
    if (bitmap.empty() || amount == 0) return;
    framedCopy(bitmap, Frame::Replicate);

    const ptrdiff_t up = framedRowBytes(bitmap);
    const int n = bitmap.width * 4;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* c = framedRow(bitmap, y);
        const uint8_t* u = c - up;
        const uint8_t* d = c + up;
        uint8_t* __restrict out = outputRow(bitmap, y);
        for (int i = 0; i < n; ++i) {
            // 1 2 1 / 2 4 2 / 1 2 1, sixteen times the blur.
            const int blur = (u[i - 4] + 2 * u[i] + u[i + 4]) +
                             2 * (c[i - 4] + 2 * c[i] + c[i + 4]) +
                             (d[i - 4] + 2 * d[i] + d[i + 4]);
            const int detail = 16 * c[i] - blur;
            out[i] = uint8_t(std::clamp(c[i] + ((detail * amount + 64) >> 7), 0, 255));
        }
        makeOpaque(bitmap.row(y), bitmap.width);
    }
}

QImage BitmapView(const ImageBitmap& bitmap) {
    if (bitmap.empty()) return {};
    return QImage(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                  qsizetype(bitmap.width) * 4, QImage::Format_RGB32);
}

void PaintBitmap(QPainter& painter, const ImageBitmap& bitmap, const QRect& destination) {
    if (bitmap.empty()) return;
    const bool wasSmooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(destination), BitmapView(bitmap));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, wasSmooth);
}

bool PrintBitmap(QPainter& painter, const ImageBitmap& bitmap, const QRect& destination) {
    if (!painter.isActive() || bitmap.empty()) return false;
    PaintBitmap(painter, bitmap, destination);
    return true;
}

bool SaveBitmap(const QString& path, const ImageBitmap& bitmap, StillFormat format,
                QString* error) {
    if (bitmap.empty()) {
        if (error) *error = QStringLiteral("There is no picture to save.");
        return false;
    }
    // Through a temporary file beside the target, which replaces it only once every
    // byte is on the disk: a failed save leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, format == StillFormat::Jpeg ? "jpeg" : "bmp");
    if (format == StillFormat::Jpeg) writer.setQuality(95);
    // Format_RGB32 has no alpha, so the BMP writer stores 24 bits per pixel.
    if (!writer.write(BitmapView(bitmap))) {
        if (error) *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    // The writer does not see a failed last flush; the commit does.
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace pipeline
