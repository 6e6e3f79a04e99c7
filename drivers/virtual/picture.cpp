/*
 * Turns a scene picture into the camera's sensor-size live picture, then into the displayed
 * picture, then into packed Cr, Y, Cb, Y frame bytes. composeLive applies optical zoom, digital
 * zoom, focus blur, brightness and colour gains, and rotation, in that order. composeDisplay then
 * returns the live picture, a recalled memory, or a divided screen laid out by panels().
 * encodeFrame scales to the frame size and packs pixel pairs, and decodeFrame reverses it.
 * sceneToDisplay runs one point through the same zoom, rotation and panel geometry, so drawMarker
 * can paint the moving marker straight into frame bytes without composing again.
 */
#include "drivers/virtual/picture.h"

#include <tuple>
#include <utility>

#include <algorithm>
#include <cmath>

namespace drivers::vcam {

RgbImage::RgbImage(int w, int h, Rgb fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3) {
    // The pixel vector starts zeroed, so a black fill needs no work and only other colours are
    // painted.
    if (fill.r != 0 || fill.g != 0 || fill.b != 0) fillRect(0, 0, w, h, fill);
}

// There is no bounds check; x and y must lie inside the picture.
Rgb RgbImage::at(int x, int y) const {
    const std::uint8_t* p = pixels.data() + offset(x, y);
    return {p[0], p[1], p[2]};
}

void RgbImage::fillRect(int x, int y, int w, int h, Rgb colour) {
    // Clipping both axes to the picture means a rectangle partly or wholly outside, or one with
    // zero or negative size, paints only what overlaps, possibly nothing.
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height);
    for (int yy = y0; yy < y1; ++yy) {
        std::uint8_t* p = row(yy) + static_cast<std::size_t>(x0) * 3;
        for (int xx = x0; xx < x1; ++xx, p += 3) {
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
}

namespace {

std::uint8_t clampByte(double v) {
    if (v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    // Values are clamped first, so adding 0.5 rounds half up without wrapping past 255.
    return static_cast<std::uint8_t>(v + 0.5);
}

// One output coordinate of a separable resampling: the two source samples it
// blends and the weight (0 … 256) of the second.
struct Tap {
    int i0 = 0, i1 = 0;
    // Fixed point with 256 as one whole: a weight of 128 blends the two samples equally, and 0
    // takes i0 alone.
    int w1 = 0;
};

// Taps for `count` output pixels covering source [start, start + span) on an axis
// of `srcCount` pixels. Pixel centres sit at +0.5; samples beyond the edge repeat it.
std::vector<Tap> bilinearTaps(int count, double start, double span, int srcCount) {
    std::vector<Tap> taps(static_cast<std::size_t>(count));
    const double step = span / count;
    for (int d = 0; d < count; ++d) {
        // Maps the centre of output pixel d into source coordinates, then shifts by half a pixel
        // so an integer s lands exactly on a source sample. For example, count 2, start 0, span 4
        // and srcCount 4 give s = 0.5 and 2.5, which become taps (0, 1, 128) and (2, 3, 128).
        double s = start + (d + 0.5) * step - 0.5;
        // After clamping, s is never negative, so the int cast below acts as floor. Samples before
        // the first or past the last pixel repeat the edge.
        s = std::clamp(s, 0.0, static_cast<double>(srcCount - 1));
        Tap& t = taps[static_cast<std::size_t>(d)];
        t.i0 = static_cast<int>(s);
        // At the last source pixel i1 equals i0, so the blend never reads past the row.
        t.i1 = std::min(t.i0 + 1, srcCount - 1);
        t.w1 = static_cast<int>(std::lround((s - t.i0) * 256.0));
    }
    return taps;
}

// Picks the single source pixel whose area holds each output centre, with no half-pixel shift.
// Both taps are equal and the weight is 0, so resampleWithTaps copies the pixel unchanged and
// enlargement stays blocky.
std::vector<Tap> nearestTaps(int count, double start, double span, int srcCount) {
    std::vector<Tap> taps(static_cast<std::size_t>(count));
    const double step = span / count;
    for (int d = 0; d < count; ++d) {
        const int i =
            std::clamp(static_cast<int>(std::floor(start + (d + 0.5) * step)), 0, srcCount - 1);
        taps[static_cast<std::size_t>(d)] = {i, i, 0};
    }
    return taps;
}

// Writes `dst` rows/columns from `src` through per-axis taps.
void resampleWithTaps(const RgbImage& src, const std::vector<Tap>& xs, const std::vector<Tap>& ys,
                      RgbImage& dst, int dx, int dy) {
    // Destination rows and columns outside dst are skipped rather than clipped beforehand, so a
    // target rectangle may hang over any edge.
    for (std::size_t j = 0; j < ys.size(); ++j) {
        const int y = dy + static_cast<int>(j);
        if (y < 0 || y >= dst.height) continue;
        const std::uint8_t* r0 = src.row(ys[j].i0);
        const std::uint8_t* r1 = src.row(ys[j].i1);
        const int wy = ys[j].w1;
        std::uint8_t* out = dst.row(y);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const int x = dx + static_cast<int>(i);
            if (x < 0 || x >= dst.width) continue;
            const std::size_t a = static_cast<std::size_t>(xs[i].i0) * 3;
            const std::size_t b = static_cast<std::size_t>(xs[i].i1) * 3;
            const int wx = xs[i].w1;
            std::uint8_t* o = out + static_cast<std::size_t>(x) * 3;
            for (int c = 0; c < 3; ++c) {
                const int top = r0[a + c] * (256 - wx) + r0[b + c] * wx;
                const int bottom = r1[a + c] * (256 - wx) + r1[b + c] * wx;
                // Each axis weight sums to 256, so the two-axis blend is scaled by 65536. Adding
                // 32768 and shifting by 16 rounds to nearest. The largest intermediate, 255 × 256
                // × 256, fits in an int.
                o[c] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
}

// Averages `factor` x `factor` blocks.
RgbImage boxDownsample(const RgbImage& src, int factor) {
    // Integer division drops any leftover columns and rows; encodeFrame calls this only when the
    // sizes divide exactly.
    RgbImage out(src.width / factor, src.height / factor);
    const int n = factor * factor;
    // One running sum per output byte of the current output row, cleared before each new output
    // row.
    std::vector<int> sums(static_cast<std::size_t>(out.width) * 3);
    for (int y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < factor; ++k) {
            const std::uint8_t* s = src.row(y * factor + k);
            for (int x = 0; x < out.width; ++x)
                for (int f = 0; f < factor; ++f)
                    for (int c = 0; c < 3; ++c)
                        sums[static_cast<std::size_t>(x) * 3 + c] +=
                            s[(static_cast<std::size_t>(x) * factor + f) * 3 + c];
        }
        std::uint8_t* d = out.row(y);
        // Adding n / 2 rounds the block mean to nearest. With factor 2, n is 4 and each output
        // byte is (sum + 2) / 4.
        for (std::size_t i = 0; i < sums.size(); ++i)
            d[i] = static_cast<std::uint8_t>((sums[i] + n / 2) / n);
    }
    return out;
}

// A separable box blur of radius `r`, edges repeated: cost independent of r.
void boxBlur(RgbImage& img, int r) {
    // Radius 0, which is focus 500, leaves the picture untouched.
    if (r <= 0) return;
    const int w = img.width, h = img.height, n = 2 * r + 1;
    RgbImage tmp(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = img.row(y);
        std::uint8_t* d = tmp.row(y);
        for (int c = 0; c < 3; ++c) {
            auto px = [&](int x) {
                return s[static_cast<std::size_t>(std::clamp(x, 0, w - 1)) * 3 + c];
            };
            // Primes the window for x = 0 with edges repeated. With r = 1 the window holds px(-1),
            // px(0) and px(1), which is 2·px(0) + px(1).
            int sum = 0;
            for (int k = -r; k <= r; ++k) sum += px(k);
            for (int x = 0; x < w; ++x) {
                d[static_cast<std::size_t>(x) * 3 + c] =
                    static_cast<std::uint8_t>((sum + n / 2) / n);
                // Slides the window one pixel right by adding the pixel entering and removing the
                // pixel leaving, so each pixel costs two reads whatever r is.
                sum += px(x + r + 1) - px(x - r);
            }
        }
    }
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    // The vertical pass runs the same sliding window over whole rows of tmp, keeping one sum per
    // byte of the row.
    std::vector<int> sums(rowBytes, 0);
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* s = tmp.row(std::clamp(k, 0, h - 1));
        for (std::size_t i = 0; i < rowBytes; ++i) sums[i] += s[i];
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = img.row(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            d[i] = static_cast<std::uint8_t>((sums[i] + n / 2) / n);
        const std::uint8_t* in = tmp.row(std::clamp(y + r + 1, 0, h - 1));
        const std::uint8_t* out = tmp.row(std::clamp(y - r, 0, h - 1));
        for (std::size_t i = 0; i < rowBytes; ++i) sums[i] += in[i] - out[i];
    }
}

double opticalMagnification(int zoom) {
    // The result grows geometrically from 1 at zoom 0 to 4 at kOpticalZoomLimit and stays 4 beyond
    // it. Halfway, at zoom 930.5, it is 2.
    return std::pow(4.0,
                    std::min(zoom, kOpticalZoomLimit) / static_cast<double>(kOpticalZoomLimit));
}

double digitalMagnification(int zoom) {
    if (zoom <= kOpticalZoomLimit) return 1.0;
    // The result rises linearly from 1 at kOpticalZoomLimit to 2 at kMaxZoom, for example 2 at
    // zoom 2400. Higher zoom values are capped.
    return 1.0 + (std::min(zoom, kMaxZoom) - kOpticalZoomLimit) /
                     static_cast<double>(kMaxZoom - kOpticalZoomLimit);
}

int blurRadius(int focus) {
    // The radius grows one pixel per 25 focus steps away from 500. Focus 512 gives 0, and focus 0
    // or 1000 gives 20.
    return static_cast<int>(std::lround(std::abs(focus - 500) / 25.0));
}

// A turned picture is scaled to fit the frame height; it covers this many columns
// in the middle of the frame (the rest is black).
constexpr int kTurnedWidth = kSensorHeight * kSensorHeight / kSensorWidth;  // 576
constexpr int kTurnedLeft = (kSensorWidth - kTurnedWidth) / 2;              // 224
// Here kTurnScale is 0.75, the factor by which a quarter turn shrinks the picture so the sensor's
// width fits the frame height.
constexpr double kTurnScale = static_cast<double>(kSensorHeight) / kSensorWidth;

// Expects src at sensor size. Step 2 is an exact half turn done by reading rows and pixels from
// the far end. Steps 1 and 3 resample into a 576-column band, and the columns either side stay
// black because the new image starts zeroed.
ImagePtr rotate(const RgbImage& src, int step) {
    auto out = std::make_shared<RgbImage>(kSensorWidth, kSensorHeight);
    const int w = kSensorWidth, h = kSensorHeight;
    if (step == 2) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = src.row(h - 1 - y);
            std::uint8_t* d = out->row(y);
            for (int x = 0; x < w; ++x)
                std::copy_n(s + static_cast<std::size_t>(w - 1 - x) * 3, 3,
                            d + static_cast<std::size_t>(x) * 3);
        }
        return out;
    }
    // A quarter turn: output row y takes source column u(y); output column x takes
    // source row v(x). Step 1 turns clockwise, step 3 anticlockwise.
    const double span = kSensorWidth;  // the turned picture's height in source units
    // The 1024 source columns are squeezed onto the 768 output rows, and the 768 source rows onto
    // the 576 band columns, both at kTurnScale.
    std::vector<Tap> cols = bilinearTaps(h, 0.0, span, w);  // source column for each output row
    std::vector<Tap> rows =
        bilinearTaps(kTurnedWidth, 0.0, h, h);  // source row for each output column
    // Reversing the row taps makes output column 0 read the bottom source row, which turns the
    // picture clockwise. Reversing the column taps instead turns it anticlockwise.
    if (step == 1)
        std::reverse(rows.begin(), rows.end());
    else
        std::reverse(cols.begin(), cols.end());
    for (int y = 0; y < h; ++y) {
        const Tap cu = cols[static_cast<std::size_t>(y)];
        std::uint8_t* d = out->row(y) + static_cast<std::size_t>(kTurnedLeft) * 3;
        for (int i = 0; i < kTurnedWidth; ++i, d += 3) {
            const Tap rv = rows[static_cast<std::size_t>(i)];
            const std::uint8_t* r0 = src.row(rv.i0);
            const std::uint8_t* r1 = src.row(rv.i1);
            const std::size_t a = static_cast<std::size_t>(cu.i0) * 3,
                              b = static_cast<std::size_t>(cu.i1) * 3;
            for (int c = 0; c < 3; ++c) {
                // This is the same fixed-point blend as resampleWithTaps, with the axes swapped:
                // cu weights neighbouring source columns, and rv weights neighbouring source rows.
                const int near = r0[a + c] * (256 - cu.w1) + r0[b + c] * cu.w1;
                const int far = r1[a + c] * (256 - cu.w1) + r1[b + c] * cu.w1;
                d[c] =
                    static_cast<std::uint8_t>((near * (256 - rv.w1) + far * rv.w1 + 32768) >> 16);
            }
        }
    }
    return out;
}

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool contains(PointF p) const {
        // Half-open on the right and bottom, so adjacent rectangles never both claim a point.
        return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
    }
};

// One panel of a divided display: which picture (0 … 7 a memory, 8 the live
// picture), the part of it shown, and where.
struct Panel {
    int content = 0;
    Rect source;
    Rect target;
};

// Any divided value other than 2 or 9 yields no panels.
std::vector<Panel> panels(const DisplayParams& p) {
    constexpr double w = kSensorWidth, h = kSensorHeight;
    std::vector<Panel> out;
    if (p.divided == 2) {
        // Each half shows the middle half of its picture; ImageShift swaps sides.
        const bool liveLeft = p.shift % 2 == 0;
        // Showing only the middle half of the picture in a half-width target keeps the scale 1:1,
        // so the picture is cropped rather than squashed.
        const Rect middle{w / 4, 0, w / 2, h};
        out.push_back({8, middle, {liveLeft ? 0.0 : w / 2, 0, w / 2, h}});
        out.push_back({p.divideMemory - 1, middle, {liveLeft ? w / 2 : 0.0, 0, w / 2, h}});
    } else if (p.divided == 9) {
        // Memories 1 … 8 then the live picture, each shrunk into a cell of a 3x3 grid;
        // ImageShift moves every picture one cell on.
        for (int content = 0; content < 9; ++content) {
            // A cell's edges use integer division, so the cells tile with no gap. Along x they
            // span 0 to 341, 341 to 682 and 682 to 1024.
            const int cell = (content + p.shift) % 9;
            const int cx = cell % 3, cy = cell / 3;
            const int x0 = cx * kSensorWidth / 3, x1 = (cx + 1) * kSensorWidth / 3;
            const int y0 = cy * kSensorHeight / 3, y1 = (cy + 1) * kSensorHeight / 3;
            out.push_back({content,
                           {0, 0, w, h},
                           {double(x0), double(y0), double(x1 - x0), double(y1 - y0)}});
        }
    }
    return out;
}

ImagePtr blackPicture() {
    // Built once on first use and shared by every later caller. It is black because the pixel
    // vector starts zeroed.
    static const ImagePtr black = std::make_shared<const RgbImage>(kSensorWidth, kSensorHeight);
    return black;
}

}  // namespace

void resampleInto(const RgbImage& src, double sx, double sy, double sw, double sh, RgbImage& dst,
                  int dx, int dy, int dw, int dh) {
    if (dw <= 0 || dh <= 0) return;
    // Fresh taps are computed on each call from the source and destination rectangles.
    resampleWithTaps(src, bilinearTaps(dw, sx, sw, src.width), bilinearTaps(dh, sy, sh, src.height),
                     dst, dx, dy);
}

ImagePtr composeLive(const RgbImage& scene, const LiveParams& p) {
    auto img = std::make_shared<RgbImage>(kSensorWidth, kSensorHeight);
    // Optical zoom magnifies about the centre, sampling the detailed scene.
    const double mo = opticalMagnification(p.zoom);
    // The crop shrinks with magnification. At zoom 0 the whole 2048-wide scene is sampled onto
    // 1024 columns, and at optical magnification 4 a central 512 columns are enlarged twice.
    const double sw = scene.width / mo, sh = scene.height / mo;
    resampleInto(scene, (scene.width - sw) / 2, (scene.height - sh) / 2, sw, sh, *img, 0, 0,
                 kSensorWidth, kSensorHeight);
    // Digital zoom enlarges the optical picture's own pixels: coarser.
    if (const double md = digitalMagnification(p.zoom); md > 1.0) {
        auto enlarged = std::make_shared<RgbImage>(kSensorWidth, kSensorHeight);
        // Crops the centre of the already sampled picture. At md 2 the crop is 512 × 384, and each
        // pixel is repeated into a 2 × 2 block.
        const double cw = kSensorWidth / md, ch = kSensorHeight / md;
        resampleWithTaps(*img, nearestTaps(kSensorWidth, (kSensorWidth - cw) / 2, cw, kSensorWidth),
                         nearestTaps(kSensorHeight, (kSensorHeight - ch) / 2, ch, kSensorHeight),
                         *enlarged, 0, 0);
        img = enlarged;
    }
    // Blurring after both zooms keeps the radius in sensor pixels, so defocus looks the same at
    // any zoom.
    boxBlur(*img, blurRadius(p.focus));
    // Iris and lamp set the brightness, the gains the red and blue balance.
    const double brightness = (p.iris + 50) / 100.0 * (p.lamp ? 1.3 : 1.0);
    const std::array<double, 3> gain{brightness * p.redGain / 128.0, brightness,
                                     brightness * p.blueGain / 128.0};
    // At the default settings every gain is exactly 1.0, and the pass is skipped.
    if (gain[0] != 1.0 || gain[1] != 1.0 || gain[2] != 1.0) {
        // A 256-entry table per channel needs 768 multiplications instead of one for every byte of
        // the picture.
        std::array<std::array<std::uint8_t, 256>, 3> lut{};
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) lut[c][v] = clampByte(v * gain[c]);
        for (std::size_t i = 0; i < img->pixels.size(); i += 3)
            for (std::size_t c = 0; c < 3; ++c) img->pixels[i + c] = lut[c][img->pixels[i + c]];
    }
    // Rotation runs last, on the finished colours, and returns a new image in place of img.
    if (p.rotationStep != 0) return rotate(*img, p.rotationStep);
    return img;
}

ImagePtr composeDisplay(const ImagePtr& live, const DisplayParams& p) {
    // recalledMemory counts from 1. An empty slot shows the shared black picture.
    if (p.recalledMemory > 0) {
        const ImagePtr& memory = p.memories[static_cast<std::size_t>(p.recalledMemory - 1)];
        return memory ? memory : blackPicture();
    }
    // An undivided display shares the live picture itself, with no copy.
    if (p.divided == 0) return live;
    auto out = std::make_shared<RgbImage>(kSensorWidth, kSensorHeight);
    for (const Panel& panel : panels(p)) {
        const ImagePtr& picture =
            panel.content == 8 ? live : p.memories[static_cast<std::size_t>(panel.content)];
        // This also covers a null live picture, so the panel stays black.
        if (!picture) continue;  // an empty memory shows black
        resampleInto(*picture, panel.source.x, panel.source.y, panel.source.w, panel.source.h, *out,
                     static_cast<int>(panel.target.x), static_cast<int>(panel.target.y),
                     static_cast<int>(panel.target.w), static_cast<int>(panel.target.h));
    }
    return out;
}

std::vector<std::uint8_t> encodeFrame(const RgbImage& picture, int width, int height) {
    const RgbImage* src = &picture;
    RgbImage scaled;
    if (picture.width != width || picture.height != height) {
        // An exact integer reduction averages blocks. For example, 1024 × 768 to 256 × 192 gives
        // factor 4, and each output pixel is the mean of 16. Other sizes, enlargement included,
        // fall back to bilinear sampling.
        const int factor = picture.width / width;
        if (factor > 1 && picture.width == width * factor && picture.height == height * factor) {
            scaled = boxDownsample(picture, factor);
        } else {
            scaled = RgbImage(width, height);
            resampleInto(picture, 0, 0, picture.width, picture.height, scaled, 0, 0, width, height);
        }
        src = &scaled;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 2);
    std::uint8_t* o = out.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = src->row(y);
        // Pixels are packed in pairs that share one Cr and Cb, so an odd final column would be
        // dropped.
        for (int x = 0; x + 1 < width; x += 2, p += 6, o += 4) {
            // These are the BT.601 luma weights. Cb and Cr are (B − Y) / 1.772 and (R − Y) / 1.402
            // averaged over the pair, hence the 2 in each divisor, and offset by 128.
            const double y0 = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            const double y1 = 0.299 * p[3] + 0.587 * p[4] + 0.114 * p[5];
            const double cb = 128.0 + ((p[2] - y0) + (p[5] - y1)) / (2 * 1.772);
            const double cr = 128.0 + ((p[0] - y0) + (p[3] - y1)) / (2 * 1.402);
            o[0] = clampByte(cr);
            o[1] = clampByte(y0);
            o[2] = clampByte(cb);
            o[3] = clampByte(y1);
        }
    }
    return out;
}

RgbImage decodeFrame(std::span<const std::uint8_t> frame, int width, int height) {
    RgbImage out(width, height);
    // A short frame leaves the remaining pixels black, and bytes beyond the picture are ignored.
    const std::size_t groups = std::min(frame.size() / 4, out.pixels.size() / 6);
    for (std::size_t g = 0; g < groups; ++g) {
        // Both pixels of a group share its Cr and Cb, and only Y differs.
        const double cr = frame[g * 4] - 128.0, cb = frame[g * 4 + 2] - 128.0;
        for (int k = 0; k < 2; ++k) {
            const double y = frame[g * 4 + 1 + 2 * static_cast<std::size_t>(k)];
            std::uint8_t* p = out.pixels.data() + g * 6 + static_cast<std::size_t>(k) * 3;
            p[0] = clampByte(y + 1.402 * cr);
            p[1] = clampByte(y - 0.714 * cr - 0.344 * cb);
            p[2] = clampByte(y + 1.772 * cb);
        }
    }
    return out;
}

std::optional<PointF> sceneToDisplay(PointF s, const DisplayParams& p) {
    // A recalled memory hides the live picture, so no scene point is visible.
    if (!p.showsLive()) return std::nullopt;
    constexpr double w = kSensorWidth, h = kSensorHeight;
    // The scene is twice the sensor size, so zoom 0 gives m = 0.5, mapping scene centre (1024,
    // 768) to (512, 384). Full zoom gives 4 × 2 × 0.5 = 4.
    const double m =
        opticalMagnification(p.live.zoom) * digitalMagnification(p.live.zoom) * w / kSceneWidth;
    PointF q{(s.x - kSceneWidth / 2.0) * m + w / 2, (s.y - kSceneHeight / 2.0) * m + h / 2};
    // The visibility test runs before rotation, in the unrotated sensor frame that the crop
    // defines.
    if (!Rect{0, 0, w, h}.contains(q)) return std::nullopt;
    switch (p.live.rotationStep) {
        case 1:
            // This repeats rotate's clockwise geometry. The point (0, 0) goes to (224 + 768 ×
            // 0.75, 0), which is (800, 0) at the band's right edge.
            q = {kTurnedLeft + (h - q.y) * kTurnScale, q.x * kTurnScale};
            break;
        case 2:
            q = {w - q.x, h - q.y};
            break;
        case 3:
            q = {kTurnedLeft + q.y * kTurnScale, (w - q.x) * kTurnScale};
            break;
        default:
            break;
    }
    if (p.divided == 0) return q;
    for (const Panel& panel : panels(p)) {
        // In the two-way display, points outside the live picture's middle half are cut off, so
        // the loop finds no panel and the point is out of view.
        if (panel.content != 8 || !panel.source.contains(q)) continue;
        return PointF{panel.target.x + (q.x - panel.source.x) * panel.target.w / panel.source.w,
                      panel.target.y + (q.y - panel.source.y) * panel.target.h / panel.source.h};
    }
    return std::nullopt;
}

// Without a ruler the marker sits at the scene origin.
PointF markerPosition(const Scene& scene, std::uint64_t phase) {
    if (!scene.rulerStart || scene.rulerLength <= 0) return {};
    constexpr std::uint64_t kStep = 6;  // scene pixels a frame
    const auto along =
        static_cast<double>((phase * kStep) % static_cast<std::uint64_t>(scene.rulerLength));
    return {scene.rulerStart->x + along, scene.rulerStart->y};
}

void drawMarker(std::span<std::uint8_t> frame, int width, int height, PointF at,
                bool bottomRowFirst) {
    // A buffer too short for the frame is left untouched.
    if (frame.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2)
        return;
    // A bright orange square (255, 96, 0), 10 sensor pixels wide, on whole pixel pairs.
    constexpr std::uint8_t kCr = 215, kY = 133, kCb = 53;
    const double scale = static_cast<double>(width) / kSensorWidth;
    // The square is 10 sensor pixels scaled to the frame, but at least 2 frame pixels across. At
    // width 256, half becomes 1.25 instead of 1.0.
    const double half = std::max(5.0 * scale, 1.0);
    // Clearing the low bit starts the square on an even column, and x1 is rounded up to even
    // below, so only whole Cr, Y, Cb, Y groups are written. At x = 100 on a 1024 frame the columns
    // run 94 to 106.
    int x0 = static_cast<int>(std::floor(at.x * scale - half)) & ~1;
    int x1 = static_cast<int>(std::ceil(at.x * scale + half));
    int y0 = static_cast<int>(std::floor(at.y * scale - half));
    int y1 = static_cast<int>(std::ceil(at.y * scale + half));
    x0 = std::max(x0, 0);
    x1 = std::min(x1 + (x1 & 1), width);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height);
    // The square is the same the other way up: only its rows move.
    if (bottomRowFirst) std::tie(y0, y1) = std::pair(height - y1, height - y0);
    for (int y = y0; y < y1; ++y) {
        // Since x0 is even, this points at the start of a four-byte group.
        std::uint8_t* g = frame.data() + (static_cast<std::size_t>(y) * width + x0) * 2;
        for (int x = x0; x < x1; x += 2, g += 4) {
            g[0] = kCr;
            g[1] = kY;
            g[2] = kCb;
            g[3] = kY;
        }
    }
}

}  // namespace drivers::vcam
