#include "viewer/qt_window_port.h"

#include <QMessageBox>
#include <QMetaObject>

namespace viewer {

namespace {

QMessageBox::Icon iconFor(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Warning:
            return QMessageBox::Warning;
        case platform::MessageIcon::Error:
            return QMessageBox::Critical;
        case platform::MessageIcon::Information:
            return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void execMessageBox(const platform::Message& m, QWidget* owner) {
    // A window not shown yet (a start that failed before it appeared) would place the
    // box at its own unset position, and a window manager hides the box of a minimised
    // window with it (the recorder minimises its dialog as a start fails): without an
    // owner the box comes up centred on the screen.
    if (owner && (!owner->isVisible() || owner->isMinimized())) owner = nullptr;
    QMessageBox box(iconFor(m.icon), QString::fromStdString(m.caption),
                    QString::fromStdString(m.text), QMessageBox::Ok, owner);
    box.exec();
}

QtWindowPort::QtWindowPort(QObject* parent) : QObject(parent) {
    handlers_.messageBox = &execMessageBox;
}

void QtWindowPort::registerWindow(platform::Window window, QWidget* widget) {
    windows_[window] = widget;
}

void QtWindowPort::registerControl(platform::Window window, int controlId, QWidget* widget) {
    controls_[{window, controlId}] = widget;
}

QWidget* QtWindowPort::windowWidget(platform::Window window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.data();
}

QWidget* QtWindowPort::control(platform::Window window, int controlId) const {
    const auto it = controls_.find({window, controlId});
    return it == controls_.end() ? nullptr : it->second.data();
}

void QtWindowPort::post(std::function<void()> call) {
    // A queued invocation on this object: the UI thread runs it from its event loop,
    // after every call posted before it.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void QtWindowPort::runMessageBox(const platform::Message& message) {
    if (handlers_.messageBox) handlers_.messageBox(message, windowWidget(message.owner));
}

void QtWindowPort::showMessage(const platform::Message& message) {
    post([this, message] { runMessageBox(message); });
}

void QtWindowPort::endMainWindow(int result) {
    post([this, result] {
        if (handlers_.endMainWindow) handlers_.endMainWindow(result);
    });
}

void QtWindowPort::showMessageAndEndMainWindow(const platform::Message& message, int result) {
    // One queued step: the box runs a nested event loop, and the main window must end
    // as soon as it is dismissed, whatever else was queued meanwhile.
    post([this, message, result] {
        runMessageBox(message);
        if (handlers_.endMainWindow) handlers_.endMainWindow(result);
    });
}

void QtWindowPort::showControl(platform::Window window, int controlId, bool shown) {
    post([this, window, controlId, shown] {
        if (QWidget* w = control(window, controlId)) w->setVisible(shown);
    });
}

void QtWindowPort::showWindow(platform::Window window, bool shown) {
    post([this, window, shown] {
        if (QWidget* w = windowWidget(window)) w->setVisible(shown);
    });
}

void QtWindowPort::pictureHeld(bool fullSizeMode) {
    post([this, fullSizeMode] {
        if (handlers_.pictureHeld) handlers_.pictureHeld(fullSizeMode);
    });
}

void QtWindowPort::pictureLive(bool fullSizeMode) {
    post([this, fullSizeMode] {
        if (handlers_.pictureLive) handlers_.pictureLive(fullSizeMode);
    });
}

void QtWindowPort::stillGrabDone() {
    post([this] {
        if (handlers_.stillGrabDone) handlers_.stillGrabDone();
    });
}

void QtWindowPort::stillPictureReady() {
    post([this] {
        if (handlers_.stillPictureReady) handlers_.stillPictureReady();
    });
}

void QtWindowPort::streamFailed(const platform::Message& message) {
    // The stream has stopped itself; saying why is all that is left to do.
    showMessage(message);
}

void QtWindowPort::applyLayout(std::uint8_t displayMode) {
    post([this, displayMode] {
        if (handlers_.applyLayout) handlers_.applyLayout(displayMode);
    });
}

void QtWindowPort::repaintScreen() {
    post([this] {
        if (handlers_.repaintScreen) handlers_.repaintScreen();
    });
}

void QtWindowPort::setScreenSaverActive(bool active) {
    post([this, active] {
        if (handlers_.screenSaverActive) handlers_.screenSaverActive(active);
    });
}

void QtWindowPort::reflectStatusA(std::uint32_t statusWord) {
    post([this, statusWord] {
        if (handlers_.statusA) handlers_.statusA(statusWord);
    });
}

void QtWindowPort::reflectStatusB(std::uint32_t statusWord) {
    post([this, statusWord] {
        if (handlers_.statusB) handlers_.statusB(statusWord);
    });
}

}  // namespace viewer
