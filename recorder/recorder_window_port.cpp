#include "recorder/recorder_window_port.h"

#include <QMetaObject>

#include "recorder/capture_dialog.h"

namespace recorder {

RecorderWindowPort::RecorderWindowPort(CaptureDialog& dialog) : dialog_(dialog) {}

void RecorderWindowPort::post(std::function<void()> call) {
    // A queued invocation on the dialog: the UI thread runs it from its event loop,
    // after every call posted before it.
    QMetaObject::invokeMethod(&dialog_, std::move(call), Qt::QueuedConnection);
}

void RecorderWindowPort::showMessage(const platform::Message& m) {
    post([this, m] { dialog_.showMessageBox(m); });
}

void RecorderWindowPort::showMessageAndClose(const platform::Message& m) {
    failed_ = true;
    post([this, m] {
        dialog_.showMessageBox(m);
        dialog_.reject();
    });
}

void RecorderWindowPort::endMainWindow(int) {
    post([this] { dialog_.reject(); });
}

void RecorderWindowPort::showMessageAndEndMainWindow(const platform::Message& m, int) {
    showMessageAndClose(m);
}

void RecorderWindowPort::presentPreview(const pipeline::PackedDib& picture) {
    const int width = CaptureDialog::kPreviewWidth, height = CaptureDialog::kPreviewHeight;
    {
        std::lock_guard lock(previewMutex_);
        // The window's own pixel format, so that painting is a plain copy: the
        // conversion happens here, on the consumer's thread, not on the UI thread at
        // the camera's rate.
        if (incoming_.isNull()) incoming_ = QImage(width, height, QImage::Format_RGB32);
        // Bottom-up rows into a top-down picture.
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* from = picture.row(height - 1 - y);
            auto* to = reinterpret_cast<QRgb*>(incoming_.scanLine(y));
            for (int x = 0; x < width; ++x, from += 3)
                to[x] = 0xff000000u | (QRgb{from[2]} << 16) | (QRgb{from[1]} << 8) | from[0];
        }
    }
    // One repaint pending at a time: a slow window skips pictures, never queues them.
    if (previewQueued_.exchange(true)) return;
    post([this] {
        {
            // The two pictures change places; the next one is written over the older.
            std::lock_guard lock(previewMutex_);
            dialog_.swapPreview(incoming_);
        }
        previewQueued_ = false;
    });
}

void RecorderWindowPort::showNoCompressionChosen() {
    post([this] { dialog_.showNoCompressionChosen(); });
}

void RecorderWindowPort::recordingLimitReached() {
    post([this] { dialog_.recordingLimitReached(); });
}

void RecorderWindowPort::recordingNotStarted(const platform::Message& m) {
    post([this, m] { dialog_.recordingNotStarted(m); });
}

void RecorderWindowPort::setScreenSaverActive(bool active) {
    post([this, active] { dialog_.setScreenSaverActive(active); });
}

}  // namespace recorder
