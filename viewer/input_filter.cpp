#include "viewer/input_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace viewer {

namespace {

const char* const kOwnKeys = "deskviewOwnKeys";

// The standard dialogs the viewer opens (folder and file choosers, printer and page
// dialogs), every message box, and every box a standard dialog opens in turn (the
// file chooser's overwrite question) work with the keyboard as everywhere else: a
// keyboard user must be able to answer and dismiss them.
bool standardDialog(const QWidget* window) {
    for (const char* name :
         {"QFileDialog", "QPrintDialog", "QPageSetupDialog", "QPrintPreviewDialog", "QMessageBox"})
        if (window->inherits(name)) return true;
    return false;
}

bool inStandardDialog(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (standardDialog(w)) return true;
    return false;
}

bool exempt(QObject* watched) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (inStandardDialog(widget)) return true;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(kOwnKeys).toBool()) return true;
    return false;
}

}  // namespace

InputFilter::InputFilter(devlink::ShellState& shell, FullScreenState& fullScreen, QTimer& autoHide,
                         Actions actions, QObject* parent)
    : QObject(parent),
      shell_(shell),
      fullScreen_(fullScreen),
      autoHide_(autoHide),
      actions_(std::move(actions)) {}

void InputFilter::exemptFromKeys(QWidget* window) {
    if (window) window->setProperty(kOwnKeys, true);
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            // A key reaches the window first and then its focus widget: the widget's
            // copy is the one that decides, so a key acts once.
            if (watched->isWidgetType()) return key(watched, static_cast<QKeyEvent*>(event));
            return false;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // Every mouse event of the program passes its window once, tracked
            // widget or not.
            if (watched->isWindowType()) mouse(event->type(), static_cast<QMouseEvent*>(event));
            return false;
        default:
            return false;
    }
}

bool InputFilter::key(QObject* watched, QKeyEvent* event) {
    const int k = event->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    const bool ours = enter || k == Qt::Key_Escape || k == Qt::Key_F2 || k == Qt::Key_Space;
    if (!ours || exempt(watched)) return false;
    // A key held down acts once; its repeats are swallowed too, so a held Enter
    // cannot reach a dialog either.
    if (event->isAutoRepeat()) return true;

    if (enter && (event->modifiers() & Qt::AltModifier)) {
        if (shell_.streamingActive.load()) shell_.requestDisplayMode(devlink::ModeScreen);
    } else if (k == Qt::Key_Escape) {
        if (!shell_.captureHeld.load() && shell_.streamingActive.load()) {
            shell_.requestDisplayMode(devlink::ModeHalf);
        } else if (shell_.captureHeld.load() && shell_.stillReady.load() &&
                   !shell_.saveRequest.load() && !shell_.printRequest.load()) {
            if (actions_.toggleCapture) actions_.toggleCapture();
        }
    } else if (k == Qt::Key_F2) {
        if (actions_.quickSave) actions_.quickSave();
    }
    return true;
}

void InputFilter::mouse(QEvent::Type type, QMouseEvent* event) {
    const QPoint at = event->globalPosition().toPoint();
    const bool fullSize = devlink::isFullSizeMode(shell_.displayMode.load());
    switch (type) {
        case QEvent::MouseMove:
            // A one-pixel jitter is no activity.
            if (fullSize &&
                (std::abs(at.x() - lastMouse_.x()) > 1 || std::abs(at.y() - lastMouse_.y()) > 1))
                mouseActivity();
            lastMouse_ = at;
            break;
        case QEvent::MouseButtonPress:
            if (fullSize && event->button() == Qt::LeftButton) {
                // The panel stays while the button is down.
                fullScreen_.miniPanelWanted = true;
                autoHide_.stop();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (fullSize && event->button() == Qt::LeftButton) mouseActivity();
            break;
        default:
            break;
    }
}

void InputFilter::mouseActivity() {
    fullScreen_.miniPanelWanted = true;
    const int delay = fullScreen_.autoHideDelayMs;
    if (delay != 0) autoHide_.start(delay);
}

}  // namespace viewer
