#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/window_port.h"
#include "viewer/webcam_output.h"

class QCheckBox;
class QComboBox;
class QSettings;
class QLabel;
class QShowEvent;
class QSlider;

namespace devlink {
struct ShellState;
}

namespace viewer {

struct FullScreenState;

// The viewer's settings live in QSettings, native format, organisation "NVX_VZ30" and no
// application name: ~/.config/NVX_VZ30.conf on Linux, the per-user registry on Windows.

// The quick-save folder as the store holds it now; empty when the value is missing.
// Quick save reads it at every save, so a change made with OK applies to the next one.
[[nodiscard]] QString quickSaveFolder();

// The folder a first run stores: "QuickCap" in the program's folder when that folder is
// writable, else in the user's Pictures folder (an installed program folder is read-only).
[[nodiscard]] QString defaultQuickSaveFolder();

// The option dialog: quick-save folder, auto-hide delay of the mini panel, full
// resolution save/print and safe mode. Created hidden at start-up, where it loads the
// store into the shell state (so the settings are in force before streaming starts);
// shown by the main window's "Op." button, which re-reads the store; OK writes it back,
// Cancel and closing only hide it. UI thread only.
class OptionDialog : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog.
    enum ControlId {
        IdOk = 1,
        IdCancel = 2,
        IdFolder = 2154,
        IdChange = 2155,
        IdAlwaysFull = 2156,
        IdDelaySlider = 2157,
        IdDelaySeconds = 2158,
        IdFolderGroup = 2159,
        IdDelayGroup = 2160,
        IdSecondsUnit = 2161,
        IdFullNote = 2162,
        IdDisableNote = 2163,
        IdSafeMode = 2164,
        // The webcam output's controls.
        IdWebcamGroup = 2180,
        IdWebcamRoute = 2181,
        IdWebcamSize = 2182,
        IdWebcamNote = 2183,
    };

    using MessageSink = std::function<void(const platform::Message&)>;

    // Loads the store (creating it with the defaults on a first run) and sets
    // `autoHideDelayMs` (of `fullScreen`), `alwaysFull` and `safeMode`. `showMessage` reports a
    // store that cannot be created or written; empty means a warning box with no owner. It may
    // already be called from here.
    OptionDialog(devlink::ShellState& shell, FullScreenState& fullScreen, QWidget* parent = nullptr,
                 MessageSink showMessage = {});
    ~OptionDialog() override;

    // The widget of a control id, or nullptr.
    [[nodiscard]] QWidget* control(int id) const;

    // What "Change..." asks for a folder; returns an empty string when the user cancels.
    // Default: the platform's folder chooser, owned by the dialog.
    std::function<QString(QWidget* owner)> chooseFolder;
    // The loopback devices offered as routes, listed at every opening.
    std::function<std::vector<LoopbackChoice>()> listLoopbackDevices = findLoopbackChoices;
    // OK with a webcam choice other than the one in force.
    std::function<void(const WebcamChoice&)> webcamChanged;

    // The webcam choice as the store held it at start-up or as OK last saved it.
    [[nodiscard]] const WebcamChoice& webcamChoice() const { return webcam_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Values {
        QString quickCap;
        std::uint32_t delayTime = 5000;  // ms
        std::uint32_t alwaysFull = 0;
        std::uint32_t safeMode = 0;
        WebcamChoice webcam;
    };

    void buildControls();
    void load();
    static Values readValues(const QSettings& store);
    void showValues(const Values& values);
    void showWebcam(const WebcamChoice& choice);
    [[nodiscard]] WebcamChoice shownWebcam() const;
    void changeFolder();
    void save();
    void report(const QSettings& store, bool creating);

    devlink::ShellState& shell_;
    FullScreenState& fullScreen_;
    MessageSink showMessage_;
    std::map<int, QWidget*> controls_;
    QLabel* folder_ = nullptr;
    QSlider* delaySlider_ = nullptr;
    QLabel* delaySeconds_ = nullptr;
    QCheckBox* alwaysFull_ = nullptr;
    QCheckBox* safeMode_ = nullptr;
    QComboBox* webcamRoute_ = nullptr;
    QComboBox* webcamSize_ = nullptr;
    QLabel* webcamNote_ = nullptr;
    WebcamChoice webcam_;
};

}  // namespace viewer
