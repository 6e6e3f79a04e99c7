#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/window_port.h"

namespace viewer {

// A modal QMessageBox with the message's caption as its title, its text and icon and
// an OK button, owned by `owner` when that is shown; returns when it is dismissed.
void execMessageBox(const platform::Message& message, QWidget* owner);

// The window port on Qt. Any thread may call it; every call is carried out on the
// UI thread, in the order of the calls, and never makes the caller wait (worker
// threads must not block on a UI that may be waiting for them).
//
// Windows and their controls register their widgets under the program's window
// and control ids; what only the viewer knows how to do (end the main window, lay
// out the windows, update the panels from the camera status) is plugged in as
// handlers, which also run on the UI thread.
class QtWindowPort final : public QObject, public platform::WindowPort {
    Q_OBJECT
public:
    explicit QtWindowPort(QObject* parent = nullptr);

    // UI thread.
    void registerWindow(platform::Window window, QWidget* widget);
    void registerControl(platform::Window window, int controlId, QWidget* widget);
    [[nodiscard]] QWidget* windowWidget(platform::Window window) const;
    [[nodiscard]] QWidget* control(platform::Window window, int controlId) const;

    // Handlers, set on the UI thread before any worker runs.
    struct Handlers {
        // Shows a message box and returns when it is dismissed. Default: a modal
        // QMessageBox owned by the message's window (or by no window).
        std::function<void(const platform::Message&, QWidget* owner)> messageBox;
        std::function<void(int result)> endMainWindow;
        std::function<void(bool fullSizeMode)> pictureHeld;
        std::function<void(bool fullSizeMode)> pictureLive;
        std::function<void()> stillGrabDone;
        std::function<void()> stillPictureReady;
        std::function<void(std::uint8_t mode)> applyLayout;
        std::function<void()> repaintScreen;
        std::function<void(bool active)> screenSaverActive;
        std::function<void(std::uint32_t)> statusA;
        std::function<void(std::uint32_t)> statusB;
    };
    Handlers& handlers() { return handlers_; }

    // platform::WindowPort, any thread.
    void showMessage(const platform::Message& message) override;
    void endMainWindow(int result) override;
    void showMessageAndEndMainWindow(const platform::Message& message, int result) override;
    void pictureHeld(bool fullSizeMode) override;
    void pictureLive(bool fullSizeMode) override;
    void stillGrabDone() override;
    void stillPictureReady() override;
    void streamFailed(const platform::Message& message) override;
    void applyLayout(std::uint8_t displayMode) override;
    void repaintScreen() override;
    void setScreenSaverActive(bool active) override;
    void reflectStatusA(std::uint32_t statusWord) override;
    void reflectStatusB(std::uint32_t statusWord) override;

    // The viewer's own threads (the live picture's converters) reach its windows
    // here, by id; any thread, carried out on the UI thread like the calls above.
    void showControl(platform::Window window, int controlId, bool shown);
    void showWindow(platform::Window window, bool shown);

private:
    // Queues `call` for the UI thread. Queued calls run in the order they were made.
    void post(std::function<void()> call);
    void runMessageBox(const platform::Message& message);

    Handlers handlers_;
    std::map<platform::Window, QPointer<QWidget>> windows_;
    std::map<std::pair<platform::Window, int>, QPointer<QWidget>> controls_;
};

}  // namespace viewer
