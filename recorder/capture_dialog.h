#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/camera_driver.h"
#include "devlink/shell_state.h"
#include "platform/single_instance.h"
#include "platform/timing.h"
#include "platform/window_port.h"
#include "recorder/media/convert_object.h"
#include "recorder/recorder_state.h"
#include "recorder/recorder_stream.h"

class QLabel;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QPushButton;

namespace devlink {
class DeviceLink;
}
namespace viewer {
class ScreenSaverSwitch;
}

namespace recorder {

// What the recorder runs on; tests give their own camera, messages and file choice.
struct DeskcapSetup {
    devlink::CameraDriver* driver = nullptr;  // borrowed; outlives the dialog
    platform::Timing timing;
    std::string lockDirectory = platform::SingleInstanceLock::defaultDirectory();
    // Shows a message and returns when it is dismissed (default: a modal box).
    std::function<void(const platform::Message&, QWidget* owner)> messageBox;
    // The save-file dialog: the chosen path, empty when cancelled.
    std::function<std::string(QWidget* owner)> chooseFile;
    // Free bytes where `path` would be written; nullopt when unknown.
    std::function<std::optional<std::uint64_t>(const std::string& path)> freeSpace;
    std::vector<media::Compressor> compressors = media::InstalledCompressors();
    // The note of the file being recorded, kept until the file is finished; empty:
    // no note. A note left by a recording that never finished is acted on at start.
    std::string recordingNote = RecordingNote::defaultPath();
    // A file-size limit below the file system's own (0: none), standing in for FAT's.
    std::uint64_t fileSizeLimit = 0;
    // Scripted runs: right after start-up, Capture with these settings, the file
    // dialog answered with `path`.
    struct AutoCapture {
        int frameRate = 20;
        std::uint8_t compressionMode = kHighQuality;
        std::string path;
    };
    std::optional<AutoCapture> autoCapture;
};

// The recorder's one window: the live preview at 512 x 384 in its top-left corner,
// the recording options, Capture, Stop and Exit, the recording lamp and the elapsed
// time. Its threads (RecorderStream) reach it through the RecorderPort and, for the
// device link, the WindowPort side; every such call is carried out on the UI thread.
class CaptureDialog final : public QDialog, public RecorderPort, public platform::WindowPort {
    Q_OBJECT
public:
    enum ControlId {
        IdPreview = 1004,
        IdCapture = 1000,
        IdStop = 1001,
        IdExit = 2,
        IdFrameRate = 1021,
        IdFlip = 1020,
        IdStampTime = 1006,
        IdStampCaption = 1015,
        IdCaption = 1016,
        IdNoCompression = 1007,
        IdHighQuality = 1008,
        IdLowQuality = 1009,
        IdTimeLimit = 1010,
        IdMinutes = 1003,
        IdEstimate = 1011,
        IdIdleLamp = 1012,
        IdRecordingLamp = 1013,
        IdElapsed = 1014,
    };

    explicit CaptureDialog(DeskcapSetup setup, QWidget* parent = nullptr);
    ~CaptureDialog() override;

    // The start-up checks and the first preview. False when the recorder cannot run
    // (the dialog is then closing by itself).
    bool start();
    // start(), the dialog until it ends, the shutdown, then the messages of threads
    // that finished only after the dialog ended. 1 when the program ends because of
    // a failure (a recording that could not be finished among them), else 0.
    int run();
    // Whether run()'s start-up checks passed.
    [[nodiscard]] bool startedUp() const { return started_; }
    // The shutdown that follows the dialog's end, however it ended.
    void shutdown();

    [[nodiscard]] QWidget* control(int id) const;
    RecorderState& state() { return state_; }
    [[nodiscard]] RecorderStream* stream() const { return stream_.get(); }
    [[nodiscard]] const QImage& previewPicture() const { return preview_; }
    [[nodiscard]] std::uint64_t estimatedSizeKb() const { return estimatedSizeKb_; }

    // The buttons' handlers.
    void captureClicked();
    void stopClicked();

    // RecorderPort, any thread.
    void showMessage(const platform::Message& message) override;
    void showMessageAndClose(const platform::Message& message) override;
    void presentPreview(const pipeline::PackedDib& picture) override;
    void showNoCompressionChosen() override;
    void recordingLimitReached() override;
    void recordingNotStarted(const platform::Message& message) override;
    void setScreenSaverActive(bool active) override;

    // WindowPort (the device link's side), any thread.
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

public slots:
    void reject() override;  // Exit, Esc and the close box

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void build();
    void UpdateSizeEstimate();
    void message(const platform::Message& m);
    void post(std::function<void()> call);
    void stopStream();
    void restartPreview();
    void recordingEnded();
    void setOptionsEnabled(bool enabled);
    void showLamp(bool recording);
    void closeLater();
    void repairUnfinishedRecording();
    // The elapsed time shown: `recordedMs` of the recording's clock, or (nullopt)
    // the time since its first frame.
    void updateElapsed(std::optional<std::int64_t> recordedMs = std::nullopt);

    DeskcapSetup setup_;
    RecorderState state_;
    devlink::ShellState shell_;  // the device link's; the recorder uses none of it
    std::unique_ptr<platform::SingleInstanceLock> lock_;
    std::unique_ptr<devlink::DeviceLink> link_;
    std::unique_ptr<RecorderStream> stream_;
    std::unique_ptr<viewer::ScreenSaverSwitch> screenSaver_;
    std::map<int, QWidget*> controls_;
    std::uint64_t estimatedSizeKb_ = 0;
    int tickTimer_ = 0;  // the elapsed time's tick
    // Set when a failure ends the program; any thread.
    std::atomic<bool> failed_{false};
    bool started_ = false;
    bool closing_ = false;
    bool shutDown_ = false;
    // The newest preview picture, handed over by the consumer threads.
    std::mutex previewMutex_;
    QImage incoming_;
    std::atomic<bool> previewQueued_{false};
    QImage preview_;
};

}  // namespace recorder
