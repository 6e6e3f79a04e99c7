#include "webcam/frame_shaper.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace webcam {

// One word per group: Cr Y0 Cb Y1 read little-endian is Y1 Cb Y0 Cr from the top
// byte down; rotating it right by one byte gives Cr Y1 Cb Y0, stored as Y0 Cb Y1 Cr.
// Written as plain word loads and a rotate so the compiler vectorises it (shifts and
// an or per 16 bytes at baseline): the loop runs at memory speed either way.
void cameraToYuyv(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
    const std::size_t groups = bytes / 4;
    for (std::size_t i = 0; i < groups; ++i) {
        std::uint32_t word;
        std::memcpy(&word, src + i * 4, 4);
        if constexpr (std::endian::native == std::endian::little)
            word = (word >> 8) | (word << 24);
        else
            word = (word << 8) | (word >> 24);
        std::memcpy(dst + i * 4, &word, 4);
    }
}

namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPointer = std::unique_ptr<SwsContext, SwsDeleter>;

AVPixelFormat avFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuyv:
            return AV_PIX_FMT_YUYV422;
        case PixelFormat::I420:
            return AV_PIX_FMT_YUV420P;
        case PixelFormat::Rgb:
            return AV_PIX_FMT_RGB24;
    }
    return AV_PIX_FMT_NONE;
}

std::size_t sourceBytes(const SourceFrame& source) {
    const auto pixels =
        static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    return pixels * (source.kind == SourceFrame::Kind::CameraRaw ? 2 : 3);
}

// A bottom-up BGR row into a top-down RGB row.
void bgrToRgb(std::uint8_t* dst, const std::uint8_t* src, int width) {
    for (int x = 0; x < width; ++x) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst += 3;
        src += 3;
    }
}

}  // namespace

// The scaling state of one source size and kind.
struct FrameShaper::Scaler {
    SourceFrame::Kind kind = SourceFrame::Kind::Picture;
    int width = 0;
    int height = 0;
    SwsPointer context;
    std::vector<std::uint8_t> scratch;  // the camera's frame as YUYV, in its own row order
};

FrameShaper::FrameShaper(const FrameLayout& layout) : layout_(layout) {}

FrameShaper::~FrameShaper() = default;

bool FrameShaper::shape(const SourceFrame& source, std::span<std::uint8_t> out) {
    if (out.size() < layout_.bytes || source.width <= 0 || source.height <= 0) return false;
    const bool raw = source.kind == SourceFrame::Kind::CameraRaw;
    // 4:2:2 groups hold two pixels: a raw frame has an even width.
    if (raw && source.width % 2 != 0) return false;
    if (source.bytes.size() < sourceBytes(source)) return false;

    const int width = source.width;
    const int height = source.height;
    const bool atSize = width == layout_.width && height == layout_.height;
    std::uint8_t* const base = out.data();

    // Both sources are stored bottom row first; the output is top row first.
    if (raw && atSize && layout_.format == PixelFormat::Yuyv) {
        const std::size_t row = static_cast<std::size_t>(width) * 2;
        for (int r = 0; r < height; ++r)
            cameraToYuyv(base + layout_.offset[0] + static_cast<std::size_t>(r) * layout_.stride[0],
                         source.bytes.data() + static_cast<std::size_t>(height - 1 - r) * row, row);
        return true;
    }
    // The shown picture, unchanged: a consumer's frame compares equal to the screen's.
    if (!raw && atSize && layout_.format == PixelFormat::Rgb) {
        const std::size_t row = static_cast<std::size_t>(width) * 3;
        for (int r = 0; r < height; ++r)
            bgrToRgb(base + layout_.offset[0] + static_cast<std::size_t>(r) * layout_.stride[0],
                     source.bytes.data() + static_cast<std::size_t>(height - 1 - r) * row, width);
        return true;
    }

    if (!scaler_ || scaler_->kind != source.kind || scaler_->width != width ||
        scaler_->height != height) {
        auto scaler = std::make_unique<Scaler>();
        scaler->kind = source.kind;
        scaler->width = width;
        scaler->height = height;
        scaler->context.reset(sws_getContext(
            width, height, raw ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR24, layout_.width,
            layout_.height, avFormat(layout_.format),
            SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
        if (!scaler->context) return false;
        // The camera's YUV uses the whole byte range, and so does every YUV frame we
        // hand out (the plain frame goes out by the shuffle, untouched), so a
        // consumer's levels do not jump when the picture source changes.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        (void)sws_setColorspaceDetails(scaler->context.get(), bt601, 1, bt601, 1, 0, 1 << 16,
                                       1 << 16);
        if (raw) scaler->scratch.resize(sourceBytes(source));
        scaler_ = std::move(scaler);
    }

    const std::uint8_t* from = source.bytes.data();
    int rowBytes = width * 3;
    if (raw) {
        // Not a byte order libswscale knows: shuffle to YUYV first.
        cameraToYuyv(scaler_->scratch.data(), from, scaler_->scratch.size());
        from = scaler_->scratch.data();
        rowBytes = width * 2;
    }
    // Start at the last stored row and walk back: the scaler reads top row first.
    const std::uint8_t* const sourcePlanes[4] = {from + static_cast<std::size_t>(height - 1) *
                                                            static_cast<std::size_t>(rowBytes)};
    const int sourceStrides[4] = {-rowBytes};
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < layout_.planes; ++i) {
        planes[i] = base + layout_.offset[static_cast<std::size_t>(i)];
        strides[i] = static_cast<int>(layout_.stride[static_cast<std::size_t>(i)]);
    }
    return sws_scale(scaler_->context.get(), sourcePlanes, sourceStrides, 0, height, planes,
                     strides) == layout_.height;
}

}  // namespace webcam
