#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string>

#include "devlink/camera_driver.h"
#include "devlink/camera_session.h"
#include "devlink/shell_state.h"
#include "pipeline/effect_settings.h"
#include "platform/single_instance.h"
#include "platform/timing.h"
#include "platform/window_port.h"
#include "viewer/full_screen_state.h"

class QWidget;

namespace devlink {
class DeviceLink;
class FrameStream;
}  // namespace devlink
namespace pipeline {
class ConvertingConsumer;
}
namespace stills {
class StillThreads;
}

namespace viewer {

class AboutBox;
class LiveDisplay;
class MainWindow;
class OptionDialog;
class QtWindowPort;
class ScreenSaverSwitch;
class SkinnedWindow;
class WebcamOutput;

// What the viewer runs on. The program fills it from its environment; tests give
// their own camera, screen and message boxes.
struct DeskviewSetup {
    devlink::CameraDriver* driver = nullptr;  // borrowed; must outlive the viewer
    platform::Timing timing;
    std::string lockDirectory = platform::SingleInstanceLock::defaultDirectory();
    // The screen size the start-up check and the layouts read (default: the
    // primary screen's).
    std::function<QRect()> screenGeometry;
    // Shows a message and returns when it is dismissed (default: a modal box).
    std::function<void(const platform::Message&, QWidget* owner)> messageBox;
    // Page set-up and printing of the held picture, run on the still thread (default:
    // nothing is printed).
    std::function<void(QWidget* owner, const std::uint8_t* dibRows, int sizeClass)> runPageSetup;
};

// The live viewer: the single-instance rule, the start-up order (device, camera,
// screen, windows, stream), the main window's commands, and the exit and teardown
// order. Everything here runs on the UI thread; the stream threads reach the
// windows through the window port only.
class Deskview {
public:
    explicit Deskview(DeskviewSetup setup);
    ~Deskview();
    Deskview(const Deskview&) = delete;
    Deskview& operator=(const Deskview&) = delete;

    // The whole program: start-up, the main window until it ends, teardown. 0.
    int run();

    // The same in steps, for tests. start() takes the lock and runs the start-up;
    // false when the viewer was refused or its start-up ended the main window.
    bool start();
    // Runs the UI until the main window has ended, then the teardown. 0.
    int finish();
    // The main window's exit command.
    void exitCommand();
    // The Quick button and F2: hold the picture for a quick save, when one may start.
    void quickSave();

    [[nodiscard]] bool mainWindowEnded() const { return ended_; }
    [[nodiscard]] bool tornDown() const { return tornDown_; }

    devlink::ShellState& shell() { return shell_; }
    FullScreenState& fullScreen() { return fullScreen_; }
    pipeline::EffectSettings& effects() { return effects_; }
    [[nodiscard]] devlink::DeviceLink* link() const { return link_; }
    [[nodiscard]] devlink::FrameStream* stream() const { return stream_.get(); }
    [[nodiscard]] stills::StillThreads* stills() const { return stills_.get(); }
    [[nodiscard]] MainWindow* mainWindow() const { return main_.get(); }
    [[nodiscard]] LiveDisplay* liveDisplay() const { return display_.get(); }
    [[nodiscard]] WebcamOutput* webcamOutput() const { return webcam_.get(); }
    [[nodiscard]] SkinnedWindow* controlPanel() const;
    [[nodiscard]] SkinnedWindow* miniPanel() const;
    [[nodiscard]] SkinnedWindow* effectPanel() const;
    [[nodiscard]] AboutBox* aboutBox() const;
    [[nodiscard]] OptionDialog* optionDialog() const;
    [[nodiscard]] QWidget* splash() const;
    QtWindowPort& port() { return *port_; }

    // The layout operations; called through the window port when the stream
    // applies a mode change.
    void LayoutNormal();
    void LayoutFull1024();
    void LayoutFullScreen();

private:
    // Esc on a held picture.
    void resumeFromKey();
    bool startUp();
    void createPanels();
    void createStills();
    void wireMainCommands();
    void endMainWindow();
    void teardown();
    void closeSplash();
    void applyLayout(std::uint8_t mode);
    [[nodiscard]] QRect screenGeometry() const;

    DeskviewSetup setup_;
    devlink::ShellState shell_;
    FullScreenState fullScreen_;
    pipeline::EffectSettings effects_;
    std::unique_ptr<QtWindowPort> port_;
    std::unique_ptr<ScreenSaverSwitch> screenSaver_;
    // The lock and the link; the link lives until the destructor, after every thread
    // that uses it has ended.
    devlink::CameraSession session_;
    devlink::DeviceLink* link_ = nullptr;  // the session's, once found
    // The converters and the still thread offer pictures to its sink: it goes after
    // them.
    std::unique_ptr<WebcamOutput> webcam_;
    std::unique_ptr<LiveDisplay> display_;
    std::unique_ptr<pipeline::ConvertingConsumer> consumer_;
    std::unique_ptr<stills::StillThreads> stills_;
    std::unique_ptr<devlink::FrameStream> stream_;
    std::unique_ptr<MainWindow> main_;
    // Owned by the main window (Qt parent); tracked so that exit can destroy them.
    struct Windows;
    std::unique_ptr<Windows> windows_;
    bool started_ = false;
    bool ended_ = false;
    bool tornDown_ = false;
};

}  // namespace viewer
