#include "pipeline/frame_converters.h"

#include <algorithm>

#include "pipeline/chunk_assembler.h"
#include "pipeline/pixel_routines.h"

namespace pipeline {

namespace {

class HighSpeedWork final : public devlink::ConverterWork {
public:
    HighSpeedWork(FramePresenter& presenter, devlink::ConverterSide side, PackedDib dib)
        : presenter_(presenter), side_(side), dib_(std::move(dib)) {}

    void presentFrame(std::span<const std::uint8_t> raw) override {
        // A frame shorter than the picture leaves the rest as it was; a longer one
        // is cut to the picture.
        const std::size_t bytes = std::min(raw.size(), dib_.pixelBytes() / 3 * 2);
        ConvertColor(dib_.pixels(), raw.data(), bytes);
        presenter_.present(side_, dib_);
    }
    void presentChunk(std::span<const std::uint8_t>) override {}

private:
    FramePresenter& presenter_;
    devlink::ConverterSide side_;
    PackedDib dib_;
};

class FullSpeedWork final : public devlink::ConverterWork {
public:
    FullSpeedWork(FramePresenter& presenter, std::unique_ptr<ChunkAssembler> assembler)
        : presenter_(presenter), assembler_(std::move(assembler)) {}

    void presentFrame(std::span<const std::uint8_t>) override {}
    void presentChunk(std::span<const std::uint8_t> chunk) override {
        if (chunk.size() < assembler_->chunkSize()) return;
        assembler_->addChunk(chunk.data());
        presenter_.present(devlink::ConverterSide::Full, assembler_->dib());
    }

private:
    FramePresenter& presenter_;
    std::unique_ptr<ChunkAssembler> assembler_;
};

}  // namespace

std::unique_ptr<devlink::ConverterWork> ConvertingConsumer::openConverter(
    devlink::ConverterSide side, const devlink::FrameGeometry& g) {
    if (side == devlink::ConverterSide::Full) {
        auto assembler = std::make_unique<ChunkAssembler>(g.width, g.height, g.chunkBytes);
        if (!assembler->valid()) return nullptr;
        return std::make_unique<FullSpeedWork>(presenter_, std::move(assembler));
    }
    PackedDib dib(g.width, g.height);
    if (!dib.valid()) return nullptr;
    return std::make_unique<HighSpeedWork>(presenter_, side, std::move(dib));
}

}  // namespace pipeline
