#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The virtual camera's optics and picture processing: what the camera looks at,
// how zoom, focus, iris, lamp, gains and rotation change it, how image memories
// are shown, and how the result is packed into raw frame bytes. Everything here is
// a pure function of its arguments; the camera decides when to call it and caches
// the results, so that a picture is composed only when something that shows in it
// changed.
namespace drivers::vcam {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// An RGB picture, three bytes a pixel, rows packed.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h, Rgb fill = {});

    [[nodiscard]] std::uint8_t* row(int y) { return pixels.data() + offset(0, y); }
    [[nodiscard]] const std::uint8_t* row(int y) const { return pixels.data() + offset(0, y); }
    [[nodiscard]] Rgb at(int x, int y) const;
    // Fills the part of the rectangle that lies inside the picture.
    void fillRect(int x, int y, int w, int h, Rgb colour);

private:
    [[nodiscard]] std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               3;
    }
};
using ImagePtr = std::shared_ptr<const RgbImage>;

// The camera sees the scene at kScene* and composes its picture at kSensor*, the
// largest frame size; smaller frames are averaged down from it.
inline constexpr int kSensorWidth = 1024, kSensorHeight = 768;
inline constexpr int kSceneWidth = 2048, kSceneHeight = 1536;
inline constexpr int kMaxZoom = 2400;
inline constexpr int kOpticalZoomLimit = 1861;  // above it the camera magnifies digitally

struct PointF {
    double x = 0, y = 0;
};

// What the camera looks at.
struct Scene {
    ImagePtr image;  // kSceneWidth x kSceneHeight; empty for a raw frame file
    // The built-in page's moving marker runs along its ruler from rulerStart over
    // rulerLength scene pixels; pictures loaded from files have no marker.
    std::optional<PointF> rulerStart;
    double rulerLength = 0;
    // A raw frame file: its bytes at its own size, and the same picture decoded for
    // the other frame sizes.
    std::shared_ptr<const std::vector<std::uint8_t>> rawFrame;
    int rawWidth = 0, rawHeight = 0;
    ImagePtr rawPicture;

    [[nodiscard]] bool isRaw() const { return rawFrame != nullptr; }
};

// The document page the camera shows when no scene file is given. Rendered once per
// process; every camera shares it.
[[nodiscard]] Scene builtInScene();
// Loads an image file, or raw frame bytes from a file ending in .vyuy. Throws
// std::invalid_argument with a one-line reason when the file does not load.
[[nodiscard]] Scene loadScene(const std::string& path);

// Bilinear resampling of the source rectangle (sx, sy, sw, sh) into the destination
// rectangle (dx, dy, dw, dh); destination pixels outside `dst` are skipped.
void resampleInto(const RgbImage& src, double sx, double sy, double sw, double sh, RgbImage& dst,
                  int dx, int dy, int dw, int dh);

// The live picture's settings.
struct LiveParams {
    int zoom = 0;
    int focus = 500;
    int iris = 50;
    bool lamp = false;
    int redGain = 128, blueGain = 128;
    int rotationStep = 0;
    bool operator==(const LiveParams&) const = default;
};

// What the display shows: the live picture, a recalled memory or a divided screen.
struct DisplayParams {
    LiveParams live;
    int recalledMemory = 0;  // 1 … 8, 0 live
    int divided = 0;         // 0, 2 or 9
    int divideMemory = 0;    // the memory in the two-way display
    int shift = 0;           // ImageShift presses since the division started
    std::array<ImagePtr, 8> memories{};
    bool operator==(const DisplayParams&) const = default;

    [[nodiscard]] bool showsLive() const { return recalledMemory == 0; }
};

// The live picture at sensor size: the scene through zoom, focus, iris, lamp, gains
// and rotation.
[[nodiscard]] ImagePtr composeLive(const RgbImage& scene, const LiveParams& params);
// The displayed picture at sensor size; `live` may be null when the display does not
// show it.
[[nodiscard]] ImagePtr composeDisplay(const ImagePtr& live, const DisplayParams& params);

// Raw frame bytes (Cr, Y0, Cb, Y1 for each pixel pair, full-range BT.601) of
// `picture` scaled to width x height (width even).
[[nodiscard]] std::vector<std::uint8_t> encodeFrame(const RgbImage& picture, int width, int height);
// The inverse: raw frame bytes back to RGB.
[[nodiscard]] RgbImage decodeFrame(std::span<const std::uint8_t> frame, int width, int height);

// Where a point of the scene shows on the display (sensor coordinates), or nullopt
// when it is out of view.
[[nodiscard]] std::optional<PointF> sceneToDisplay(PointF scenePoint, const DisplayParams& params);
// The scene point the moving marker is at in frame number `phase`.
[[nodiscard]] PointF markerPosition(const Scene& scene, std::uint64_t phase);
// Paints the marker centred on `displayPoint` (sensor coordinates) into raw frame
// bytes of width x height, whose rows run bottom to top when `bottomRowFirst`.
// Touches only the marker's few pixels.
void drawMarker(std::span<std::uint8_t> frame, int width, int height, PointF displayPoint,
                bool bottomRowFirst = false);

}  // namespace drivers::vcam
