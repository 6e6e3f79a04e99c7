#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "devlink/frame_geometry.h"
#include "platform/auto_reset_event.h"

namespace devlink {

enum class ConverterSide { A, B, Full };

// The per-frame work of one converter thread: turn raw data into the picture and
// present it. Made and used on that converter thread only.
class ConverterWork {
public:
    virtual ~ConverterWork() = default;
    // High speed: one whole raw frame.
    virtual void presentFrame(std::span<const std::uint8_t> rawFrame) = 0;
    // Full speed: the next piece of the frame; the whole frame is presented, the
    // part not yet received still showing the previous frame.
    virtual void presentChunk(std::span<const std::uint8_t> chunk) = 0;
};

// What the stream hands its frames to (the viewer's display, a test's recorder).
class FrameConsumer {
public:
    virtual ~FrameConsumer() = default;
    // Called on a converter thread as it starts. nullptr when the converter cannot
    // get the memory for its picture.
    virtual std::unique_ptr<ConverterWork> openConverter(ConverterSide side,
                                                         const FrameGeometry& geometry) = 0;
};

// Starts the held-picture thread when a stream ends with the picture held. The
// started thread sets `stillStarted` as soon as it no longer needs what it was
// given; the stream waits for that before it frees the frame.
class StillStarter {
public:
    virtual ~StillStarter() = default;
    virtual void startHighSpeedStill(std::span<const std::uint8_t> rawFrame,
                                     const FrameGeometry& geometry,
                                     platform::AutoResetEvent& stillStarted) = 0;
    virtual void startFullSpeedStill(ConverterWork& converter,
                                     platform::AutoResetEvent& stillStarted) = 0;
};

}  // namespace devlink
