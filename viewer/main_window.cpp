#include "viewer/main_window.h"

#include <QCloseEvent>
#include <QStyle>

#include "viewer/skin_button.h"

namespace viewer {

namespace {

constexpr int kBackdrop = 2102;
constexpr int kNormalWidth = 602;
constexpr int kNormalHeight = 524;

}  // namespace

MainWindow::MainWindow(const FullScreenState& fullScreen)
    : SkinnedWindow(skin::Window::Main, QSize(kNormalWidth, kNormalHeight), nullptr,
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

// Each shape is placed inside `screen`, the primary screen's geometry: on a desktop of
// several monitors it need not start at (0, 0).
void MainWindow::shapeNormal(const QRect& screen) {
    setDecorated(false);
    setShape(QRect(screen.x() + (screen.width() - 847) / 2,
                   screen.y() + (screen.height() - 630) / 2, kNormalWidth, kNormalHeight),
             true);
}

void MainWindow::shapeFull1024(const QRect& screen) {
    setDecorated(true);
    // A 1024 x 768 client area under the window system's title bar, the whole
    // window centred when the screen is taller than that (moving a decorated
    // window places its frame).
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int top = screen.height() > 768 ? (screen.height() - caption - 768) / 2 : 0;
    setShape(QRect(screen.x() + (screen.width() - 1024) / 2, screen.y() + top, 1024, 768), false);
}

void MainWindow::shapeFullScreen(const QRect& screen) {
    setDecorated(false);
    // Exactly the screen: a few pixels more would show on a neighbouring monitor.
    setShape(screen, false);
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
