#include "pipeline/frame_converters.h"

#include <algorithm>

#include "pipeline/chunk_assembler.h"
#include "pipeline/effect_routines.h"
#include "pipeline/histogram.h"
#include "pipeline/image_bitmap.h"

namespace pipeline {

namespace {

class HighSpeedWork final : public devlink::ConverterWork {
public:
    HighSpeedWork(FramePresenter& presenter, devlink::ConverterSide side, PackedDib dib,
                  const EffectSettings* effects, PictureTap* tap)
        : presenter_(presenter), side_(side), dib_(std::move(dib)), effects_(effects), tap_(tap) {
        // The imaging record gets its memory now, so that no frame allocates.
        bitmapReady_ = CreateBitmap(bitmap_, dib_.width(), dib_.height());
    }

    [[nodiscard]] bool bitmapReady() const { return bitmapReady_; }

    void presentFrame(std::span<const std::uint8_t> raw) override {
        // A frame shorter than the picture leaves the rest as it was; a longer one
        // is cut to the picture.
        const std::size_t bytes = std::min(raw.size(), dib_.pixelBytes() / 3 * 2);
        const std::uint8_t code = effects_ ? effects_->effectCode.load() : effect::kColor;
        // A code that names no effect shows colour.
        const EffectRoutine routine =
            routineForEffect(code).value_or(EffectRoutine{PixelRoutine::Color, false, false});
        const bool binary = routine.pixels == PixelRoutine::Binary;
        const std::uint8_t threshold = binary ? effects_->binaryThreshold.load() : 0;
        const bool tapped = tap_ != nullptr && tap_->wanted();
        // The plain colour picture is the camera's frame converted: the tap copies
        // the smaller raw frame and converts it its own way. A short frame leaves
        // part of the old picture on show, so that one goes as the picture.
        const bool plain = tapped && routine.pixels == PixelRoutine::Color && !routine.histogram &&
                           !routine.imaging && bytes == dib_.pixelBytes() / 3 * 2;
        if (plain) tap_->offerCameraFrame(raw.first(bytes), dib_.width(), dib_.height());
        if (routine.histogram) std::fill(std::begin(histogram_), std::end(histogram_), 0u);
        convertPixels(routine.pixels, dib_.pixels(), raw.data(), bytes, threshold,
                      routine.histogram ? histogram_ : nullptr);
        // The tap's picture never shows the histogram: it is offered before that is
        // drawn, or after the imaging operation (which has no histogram).
        if (tapped && !plain && !routine.imaging) tap_->offerPicture(dib_);
        if (binary)
            DrawHistogramWithThreshold(dib_, histogram_, threshold, 0, 0);
        else if (routine.histogram)
            DrawHistogram(dib_, histogram_, 0, 0);
        if (routine.imaging) {
            applyImagingEffect(code);
            if (tapped) tap_->offerPicture(dib_);
        }
        presenter_.present(side_, dib_);
    }
    void presentChunk(std::span<const std::uint8_t>) override {}

private:
    void applyImagingEffect(std::uint8_t code);

    FramePresenter& presenter_;
    devlink::ConverterSide side_;
    PackedDib dib_;
    const EffectSettings* effects_;
    PictureTap* tap_;
    LumaHistogram histogram_{};
    ImageBitmap bitmap_;  // for the imaging effects
    bool bitmapReady_ = false;
};

void HighSpeedWork::applyImagingEffect(std::uint8_t code) {
    // The picture goes through the imaging record and back, so that the presenter
    // gets one kind of picture whatever the effect.
    if (!ImportDib(bitmap_, dib_)) return;
    if (pipeline::applyImagingEffect(code, *effects_, bitmap_)) ExportDib(bitmap_, dib_);
}

class FullSpeedWork final : public devlink::ConverterWork, public AssembledPicture {
public:
    FullSpeedWork(FramePresenter& presenter, std::unique_ptr<ChunkAssembler> assembler,
                  PictureTap* tap)
        : presenter_(presenter), assembler_(std::move(assembler)), tap_(tap) {}

    void presentFrame(std::span<const std::uint8_t>) override {}
    void presentChunk(std::span<const std::uint8_t> chunk) override {
        if (chunk.size() < assembler_->chunkSize()) return;
        assembler_->addChunk(chunk.data());
        // The tap takes whole frames only: the position wraps after a frame's last chunk.
        if (tap_ != nullptr && assembler_->chunkIndex() == 0 && tap_->wanted())
            tap_->offerPicture(assembler_->dib());
        presenter_.present(devlink::ConverterSide::Full, assembler_->dib());
    }
    const PackedDib& assembledPicture() const override { return assembler_->dib(); }

private:
    FramePresenter& presenter_;
    std::unique_ptr<ChunkAssembler> assembler_;
    PictureTap* tap_;
};

}  // namespace

std::unique_ptr<devlink::ConverterWork> ConvertingConsumer::openConverter(
    devlink::ConverterSide side, const devlink::FrameGeometry& g) {
    if (side == devlink::ConverterSide::Full) {
        auto assembler = std::make_unique<ChunkAssembler>(g.width, g.height, g.chunkBytes);
        if (!assembler->valid()) return nullptr;
        return std::make_unique<FullSpeedWork>(presenter_, std::move(assembler), tap_);
    }
    PackedDib dib(g.width, g.height);
    if (!dib.valid()) return nullptr;
    auto work = std::make_unique<HighSpeedWork>(presenter_, side, std::move(dib), effects_, tap_);
    if (!work->bitmapReady()) return nullptr;
    return work;
}

}  // namespace pipeline
