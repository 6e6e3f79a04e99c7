#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "webcam/video_output.h"

namespace webcam {

// Frames written to one v4l2loopback device, where every program that reads
// cameras finds them. The device is opened without blocking: a write the driver
// cannot take right away skips that frame rather than holding up the publisher.
// Frames are YUYV at the size open() was given, laid out as the driver asked
// (its bytesperline and sizeimage). Publisher thread only.
class LoopbackOutput final : public VideoOutput {
public:
    explicit LoopbackOutput(std::filesystem::path device);
    ~LoopbackOutput() override;
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    [[nodiscard]] std::optional<std::string> open(OutputSize size, int framesPerSecond) override;
    [[nodiscard]] std::optional<FrameLayout> layout() override { return layout_; }
    // Delivered when the driver took the whole frame; Skipped when it had no room
    // (EAGAIN); Failed when the device is gone or fails (ENODEV, EIO, ...) and when
    // it takes less than a frame, which means its format was changed under us: a
    // new open() negotiates it again.
    [[nodiscard]] Delivery deliver(std::span<const std::uint8_t> frame) override;
    [[nodiscard]] std::string failure() const override { return failure_; }
    void close() override;

private:
    [[nodiscard]] std::optional<std::string> fail(std::string text);
    // G_FMT, S_FMT and the layout from the driver's answer.
    [[nodiscard]] std::optional<std::string> setFormat(OutputSize size);

    std::filesystem::path device_;
    int fd_ = -1;  // owned; -1 while closed
    std::optional<FrameLayout> layout_;
    std::string failure_;
};

}  // namespace webcam
