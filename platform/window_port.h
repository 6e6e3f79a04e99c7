#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The program's windows, as core code names them.
enum class Window {
    None,
    Main,
    Splash,
    ControlPanel,
    MiniPanel,
    EffectPanel,
    AboutBox,
    OptionDialog
};

enum class MessageIcon { Warning, Error, Information };

struct Message {
    Window owner = Window::Main;
    MessageIcon icon = MessageIcon::Warning;
    std::string text;
    std::string caption;

    bool operator==(const Message&) const = default;
};

// How core code (device link, stream, still threads) reaches the windows. Any
// thread may call; the window side carries the calls out on its UI thread in the
// order they were made and never makes the caller wait for the UI. Tests use a
// recording implementation.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // A message box; the caller does not wait for it to be dismissed.
    virtual void showMessage(const Message& message) = 0;
    // Ends the main window with `result`; the program's normal teardown follows.
    virtual void endMainWindow(int result) = 0;
    // Shows the message and, once it is dismissed, ends the main window. One step,
    // so that nothing queued behind it can run in between.
    virtual void showMessageAndEndMainWindow(const Message& message, int result) = 0;

    // What the stream and the still threads tell the windows about the picture; the
    // window side decides which of its controls follow. `fullSizeMode`: the display
    // mode shows 1024 x 768 frames (Full and Screen).
    //
    // Capture was pressed on the live picture: the stream stops and holds it.
    virtual void pictureHeld(bool fullSizeMode) = 0;
    // Capture was pressed on the held picture: the stream is live again.
    virtual void pictureLive(bool fullSizeMode) = 0;
    // The still thread is done with the camera: going back to live may be asked for.
    virtual void stillGrabDone() = 0;
    // The held picture is ready: saving and printing may serve it.
    virtual void stillPictureReady() = 0;
    // The stream stopped because it cannot show its picture; `message` says why.
    virtual void streamFailed(const Message& message) = 0;

    // Places and sizes the windows for a display mode, as the stream restarts in it.
    virtual void applyLayout(std::uint8_t displayMode) = 0;
    // Repaints every window on the screen (the picture area was left behind).
    virtual void repaintScreen() = 0;
    // Keeps the screen saver from starting while the picture is live.
    virtual void setScreenSaverActive(bool active) = 0;

    // A camera status word that passed its signature check and changed; the control
    // panel turns it into indicator and button states.
    virtual void reflectStatusA(std::uint32_t statusWord) = 0;
    virtual void reflectStatusB(std::uint32_t statusWord) = 0;
};

// A port that does nothing: for tools and tests that only care about a few of the
// calls, which they override.
class NullWindowPort : public WindowPort {
public:
    void showMessage(const Message&) override {}
    void endMainWindow(int) override {}
    void showMessageAndEndMainWindow(const Message&, int) override {}
    void pictureHeld(bool) override {}
    void pictureLive(bool) override {}
    void stillGrabDone() override {}
    void stillPictureReady() override {}
    void streamFailed(const Message&) override {}
    void applyLayout(std::uint8_t) override {}
    void repaintScreen() override {}
    void setScreenSaverActive(bool) override {}
    void reflectStatusA(std::uint32_t) override {}
    void reflectStatusB(std::uint32_t) override {}
};

}  // namespace platform
