#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "webcam/video_output.h"

namespace webcam {

// The live picture as a PipeWire Video/Source node: the node a video-call app (or a
// V4L2 program through pw-v4l2) lists as a camera. The node drives its own graph,
// one cycle per delivered frame, so the camera is the clock. It runs a PipeWire
// thread loop of its own; the publisher thread calls open/deliver/close.
class PipeWireOutput final : public VideoOutput {
public:
    struct Options {
        std::string nodeName = "deskview-camera";
        // What users see in an app's camera list.
        std::string description = "Document camera (deskview)";
        // How long open() waits for the daemon to answer and for the node to appear.
        std::chrono::milliseconds answerTimeout{2000};
    };

    PipeWireOutput();
    explicit PipeWireOutput(Options options);
    ~PipeWireOutput() override;  // close()
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    [[nodiscard]] std::optional<std::string> open(OutputSize size, int framesPerSecond) override;
    [[nodiscard]] std::optional<FrameLayout> layout() override;
    [[nodiscard]] Delivery deliver(std::span<const std::uint8_t> frame) override;
    // In place: the frame is written straight into a buffer the consumers map. From
    // acquireFrame() to submitFrame() the PipeWire loop is held off (its lock is
    // kept), so a renegotiation cannot take the buffer away while it is written.
    [[nodiscard]] bool offersFrames() const override { return true; }
    [[nodiscard]] std::span<std::uint8_t> acquireFrame(const FrameLayout& layout) override;
    [[nodiscard]] Delivery submitFrame() override;
    [[nodiscard]] std::string failure() const override;
    void close() override;

    // The node's global id while open (what pw-link and pw-dump name it by).
    [[nodiscard]] std::optional<std::uint32_t> nodeId() const;

private:
    struct Session;  // the loop, context, core and stream of one open()
    Options options_;
    std::unique_ptr<Session> session_;
    std::string failure_;  // the publisher thread's, like every call here
};

}  // namespace webcam
