#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devlink/camera_driver.h"
#include "platform/window_port.h"

class QApplication;

namespace viewer {

// Exit codes of both programs besides 0 (which also ends a run whose start-up
// failed with one of the programs' own messages, such as no camera found).
enum ExitCode : int {
    kExitConfiguration = 1,  // a malformed VZ30_* value or setting, or no display
    kExitUsage = 2,          // an argument other than --help or --version
};

// What both programs do around their windows: the command line, the display, the
// camera driver from the VZ30_* variables and the settings, the message boxes (or
// the message log) and, when a start fails, one line on the standard error. A
// user who starts a program from the desktop menu sees a box; one who starts it
// from a terminal also reads why it ended.
class ProgramStart {
public:
    // `name` is the program's command name, `summary` one line on what it does.
    ProgramStart(std::string name, std::string summary);

    // --help and --version print to the standard output and give 0; any other
    // argument gives a usage line on the standard error and kExitUsage. nullopt
    // without arguments: the program goes on. Runs before any Qt object exists, so
    // neither needs a display.
    [[nodiscard]] std::optional<int> handleArguments(int argc, char** argv) const;

    // The application on the display. Where an X display is reachable the programs
    // run on it (their windows are placed at screen positions, which only X allows),
    // also inside a Wayland session, unless QT_QPA_PLATFORM says otherwise. Without
    // a display: one line on the standard error and the process exits with
    // kExitConfiguration.
    [[nodiscard]] std::unique_ptr<QApplication> openDisplay(int& argc, char** argv);

    // The camera driver the VZ30_* variables choose; the usb driver's camera id comes
    // from VZ30_USB_ID, the UsbId setting or the id built in. nullptr after a
    // configuration error, which has been written to the standard error and shown in
    // a box (or the message log); the program then exits with kExitConfiguration.
    [[nodiscard]] std::unique_ptr<devlink::CameraDriver> driver();

    // Shows a message: into the message log when VZ30_MESSAGE_LOG is set, else as a
    // modal box. Each message is also kept for failedStart().
    [[nodiscard]] std::function<void(const platform::Message&, QWidget*)> messageBox();

    // A configuration error found by the program itself (a malformed VZ30_* value of
    // its own): one line on the standard error and a box (or the message log); the
    // program then exits with kExitConfiguration.
    void configurationError(const std::string& error);

    // After a start-up that failed: the first message shown as one line on the
    // standard error, with a hint when no camera id is known.
    void failedStart() const;

    // The settings file that may hold UsbId.
    [[nodiscard]] static std::string settingsFile();

private:
    void show(const platform::Message& message, QWidget* owner);
    [[nodiscard]] std::string helpText() const;

    std::string name_;
    std::string summary_;
    std::function<void(const platform::Message&)> log_;
    std::vector<platform::Message> shown_;
    bool noCameraId_ = false;
};

}  // namespace viewer
