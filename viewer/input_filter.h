#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <functional>

#include "devlink/shell_state.h"
#include "viewer/full_screen_state.h"

class QKeyEvent;
class QMouseEvent;
class QTimer;
class QWidget;

namespace viewer {

// The viewer's keyboard shortcuts and the mouse watch behind the full-screen
// auto-hide, as one filter over every event of the UI thread.
//
// Keys, on their first press only (auto-repeats and releases pass): Alt+Enter asks
// for full screen while live; Esc goes back to Half while live, or back to the live
// picture once a held picture is up and nothing is being saved or printed; F2 holds
// the picture for a quick save. Enter, Esc and Space are swallowed in every window,
// so no dialog closes on Esc, no default button fires on Enter and no focused button
// clicks on Space. The standard file, folder, printer and page dialogs, and any
// window marked with exemptFromKeys() (the page set-up), keep their keys.
//
// Mouse, in the full-size modes: a move of more than one pixel or a left-button
// release shows the mini panel again and restarts the auto-hide timer; a left-button
// press shows it and stops the timer until the release. Mouse events always pass.
// UI thread only.
class InputFilter final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggleCapture;
        std::function<void()> quickSave;  // F2 (the main window's Quick button)
    };

    // `autoHide` is the main window's auto-hide timer.
    InputFilter(devlink::ShellState& shell, FullScreenState& fullScreen, QTimer& autoHide,
                Actions actions, QObject* parent = nullptr);

    // Keys typed in `window` and its children reach it unfiltered.
    static void exemptFromKeys(QWidget* window);

    [[nodiscard]] QPoint lastMouse() const { return lastMouse_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key(QObject* watched, QKeyEvent* event);
    void mouse(QEvent::Type type, QMouseEvent* event);
    void mouseActivity();

    devlink::ShellState& shell_;
    FullScreenState& fullScreen_;
    QTimer& autoHide_;
    Actions actions_;
    QPoint lastMouse_;  // screen position of the last move seen
};

}  // namespace viewer
