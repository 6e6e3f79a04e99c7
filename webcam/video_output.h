#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "webcam/output_format.h"

namespace webcam {

// One way out of the program for the live picture: a v4l2loopback device, a
// PipeWire node. Used by the publisher thread only (an implementation may run
// threads of its own behind it).
class VideoOutput {
public:
    virtual ~VideoOutput() = default;

    enum class Delivery {
        Delivered,  // the frame went out
        Skipped,    // nobody takes frames right now (no consumer, no free buffer)
        Failed,     // the output broke: failure() says why; close() and open() again
    };

    // Opens the device or connects, offering `size` at `framesPerSecond`. nullopt
    // when ready; otherwise the text of the failure for the user.
    [[nodiscard]] virtual std::optional<std::string> open(OutputSize size, int framesPerSecond) = 0;
    // The layout the consumer takes frames in right now; nullopt while none is agreed.
    [[nodiscard]] virtual std::optional<FrameLayout> layout() = 0;
    // Hands one frame over, laid out as layout() said.
    [[nodiscard]] virtual Delivery deliver(std::span<const std::uint8_t> frame) = 0;
    // The zero-copy way, for an output whose frames live in memory the consumer reads:
    // the caller writes the frame in place instead of handing over its own copy.
    // Outputs without it say false and take deliver().
    [[nodiscard]] virtual bool offersFrames() const { return false; }
    // The memory of the next frame, laid out as `layout` (the layout() the caller
    // shaped for); empty when no frame is free right now, the consumer has moved to
    // another layout, or the output broke. It is the caller's until submitFrame(),
    // which must come next.
    [[nodiscard]] virtual std::span<std::uint8_t> acquireFrame(const FrameLayout& /*layout*/) {
        return {};
    }
    // Hands over the frame acquireFrame() returned. After an empty one, says why:
    // Skipped, or Failed with failure().
    [[nodiscard]] virtual Delivery submitFrame() { return Delivery::Skipped; }
    // Why the last open(), deliver() or submitFrame() failed.
    [[nodiscard]] virtual std::string failure() const = 0;
    virtual void close() = 0;
};

}  // namespace webcam
