#pragma once

#include <QImage>
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/window_port.h"
#include "recorder/recorder_stream.h"

namespace recorder {

class CaptureDialog;

// How the recorder's threads (RecorderPort) and its device link (WindowPort) reach
// the dialog. Any thread may call; each call is queued to the UI thread, where the
// dialog carries it out in the order the calls were made. Nothing waits for the UI.
// The device link's window calls that concern the viewer's panels do nothing here.
class RecorderWindowPort final : public RecorderPort, public platform::WindowPort {
public:
    explicit RecorderWindowPort(CaptureDialog& dialog);

    // Whether a failure ended the program (a box followed by the dialog's end).
    [[nodiscard]] bool failed() const { return failed_.load(); }

    // RecorderPort.
    void showMessage(const platform::Message& message) override;
    void showMessageAndClose(const platform::Message& message) override;
    void presentPreview(const pipeline::PackedDib& picture) override;
    void showNoCompressionChosen() override;
    void recordingLimitReached() override;
    void recordingNotStarted(const platform::Message& message) override;
    void setScreenSaverActive(bool active) override;

    // WindowPort.
    void endMainWindow(int result) override;
    void showMessageAndEndMainWindow(const platform::Message& message, int result) override;
    void pictureHeld(bool) override {}
    void pictureLive(bool) override {}
    void stillGrabDone() override {}
    void stillPictureReady() override {}
    void streamFailed(const platform::Message& message) override { showMessage(message); }
    void applyLayout(std::uint8_t) override {}
    void repaintScreen() override {}
    void reflectStatusA(std::uint32_t) override {}
    void reflectStatusB(std::uint32_t) override {}

private:
    void post(std::function<void()> call);

    CaptureDialog& dialog_;
    std::atomic<bool> failed_{false};
    // The newest preview picture, written by the consumer threads and swapped into
    // the dialog on the UI thread; previewMutex_ guards `incoming_`.
    std::mutex previewMutex_;
    QImage incoming_;
    std::atomic<bool> previewQueued_{false};
};

}  // namespace recorder
