#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "devlink/frame_consumer.h"
#include "pipeline/effect_settings.h"
#include "pipeline/packed_dib.h"

namespace pipeline {

// Where converted pictures go (the viewer's display, a test's recorder).
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    // Called on a converter thread. `picture` is only valid during the call: a
    // presenter that keeps it copies it.
    virtual void present(devlink::ConverterSide side, const PackedDib& picture) = 0;
};

// A second reader of the live picture (the webcam output). Called on the converter
// threads and the still thread; it copies what it keeps and never waits.
class PictureTap {
public:
    virtual ~PictureTap() = default;
    // False while nobody reads: the converters then offer nothing.
    [[nodiscard]] virtual bool wanted() const = 0;
    // The camera's frame, when the picture shown is its plain colour conversion:
    // width x height pixels of 2 bytes, the first row being the picture's bottom row.
    virtual void offerCameraFrame(std::span<const std::uint8_t> raw, int width, int height) = 0;
    // The picture as shown (without readouts or the histogram).
    virtual void offerPicture(const PackedDib& picture) = 0;
};

// A converter that keeps its whole picture from one piece of a frame to the next (the
// full-speed one). When the stream ends with the picture held, the still thread takes
// a copy of that picture while the converter waits for it.
class AssembledPicture {
public:
    virtual ~AssembledPicture() = default;
    [[nodiscard]] virtual const PackedDib& assembledPicture() const = 0;
};

// The converters' per-frame work: raw frames into bottom-up 24-bit pictures. At
// high speed each whole frame is converted straight into the picture, so the
// first raw row becomes the bottom row; at full speed the chunks are assembled
// top-down and mirrored, so the first raw row becomes the top row. Each converter
// makes its picture when it starts and reuses it for every frame.
//
// At high speed the effect settings, when given, are read once per frame: the
// pixel routine of the effect, the luma histogram drawn over the picture, or an
// imaging operation after the conversion. The full-speed path always shows colour.
//
// A tap, when given and wanted, gets the picture as shown without the histogram: at
// high speed the camera's own frame when the effect is plain colour (the cheapest
// thing to copy and exactly what the picture shows), else the picture after the
// pixel routine or the imaging operation; at full speed the assembled picture once
// per whole frame, not per chunk.
class ConvertingConsumer final : public devlink::FrameConsumer {
public:
    explicit ConvertingConsumer(FramePresenter& presenter, const EffectSettings* effects = nullptr,
                                PictureTap* tap = nullptr)
        : presenter_(presenter), effects_(effects), tap_(tap) {}
    std::unique_ptr<devlink::ConverterWork> openConverter(
        devlink::ConverterSide side, const devlink::FrameGeometry& geometry) override;

private:
    FramePresenter& presenter_;
    const EffectSettings* effects_;
    PictureTap* tap_;
};

}  // namespace pipeline
