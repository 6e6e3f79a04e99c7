#include "viewer/main_window.h"

#include <QCloseEvent>
#include <QStyle>

#include "viewer/skin_button.h"
#include "viewer/window_layouts.h"

namespace viewer {

namespace {

constexpr int kBackdrop = 2102;

}  // namespace

MainWindow::MainWindow(const FullScreenState& fullScreen)
    : SkinnedWindow(skin::Window::Main, layouts::kMainNormal, nullptr,
                    Qt::Window | Qt::FramelessWindowHint) {
    backdrop_ = new QWidget(client());
    backdrop_->setAutoFillBackground(true);
    QPalette black = backdrop_->palette();
    black.setColor(QPalette::Window, Qt::black);
    backdrop_->setPalette(black);
    backdrop_->hide();
    backdrop_->lower();
    addControl(kBackdrop, backdrop_);

    // Above the backgrounds and the backdrop, below the buttons.
    picture_ = new PictureView(fullScreen, client());
    picture_->raise();
    for (auto& [id, widget] : controls())
        if (qobject_cast<SkinButton*>(widget)) widget->raise();

    // The 22-pixel top strip drags the window in its skinned shape.
    setDragStrip([this] { return framed() ? 22 : 0; });
}

void MainWindow::setDecorated(bool decorated) {
    const Qt::WindowFlags wanted =
        decorated ? Qt::WindowFlags(Qt::Window) : (Qt::Window | Qt::FramelessWindowHint);
    if (windowFlags() == wanted) return;
    const bool visible = isVisible();
    setWindowFlags(wanted);  // hides the window; shown again below as the frame changes
    if (visible) show();
}

// Each shape is placed inside `screen` where the layouts say.
void MainWindow::shapeNormal(const QRect& screen) {
    setDecorated(false);
    setShape(layouts::mainNormal(screen), true);
}

void MainWindow::shapeFull1024(const QRect& screen) {
    setDecorated(true);
    // Moving a decorated window places its frame.
    setShape(layouts::mainFull1024(screen, style()->pixelMetric(QStyle::PM_TitleBarHeight)), false);
}

void MainWindow::shapeFullScreen(const QRect& screen) {
    setDecorated(false);
    setShape(layouts::mainFullScreen(screen), false);
}

void MainWindow::showSkinButtons(bool shown) {
    for (auto& [id, widget] : controls())
        if (qobject_cast<SkinButton*>(widget)) widget->setVisible(shown);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Alt+F4 or the title bar's close button: the same as the Exit button.
    event->ignore();
    if (onCloseRequest) onCloseRequest();
}

}  // namespace viewer
