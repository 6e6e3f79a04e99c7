/*
 * Builds one skinned window from the skin table: a frame, a client area, and one widget for each
 * control listed for the window, with all buttons sharing the window's selector. After
 * construction, callers attach click handlers with onCommand, register the window and its controls
 * with a port, and may reshape it with setShape. The window also turns the window manager's close
 * into a click on its own close button, and lets a press near the client's top drag it.
 */
#include "viewer/skinned_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QWindow>
#include <set>
#include <tuple>

#include "resources/skin.h"
#include "viewer/qt_window_port.h"
#include "viewer/skin_button.h"

namespace viewer {

namespace {

// The frame around every skinned window's client area.
constexpr int kFrame = 1;
const QColor kFrameColour(0x1c, 0x22, 0x2b);

}  // namespace

SkinStatic::SkinStatic(int bitmapId, QWidget* parent) : QWidget(parent), bitmapId_(bitmapId) {}

// The source rectangle is clipped to the widget's size, so a larger bitmap shows only its top-left
// part.
void SkinStatic::paintEvent(QPaintEvent*) {
    const QImage image = skinBitmap(bitmapId_);
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image, QRect(0, 0, width(), height()));
}

SkinnedWindow::SkinnedWindow(skin::Window which, QSize outer, QWidget* parent,
                             Qt::WindowFlags flags, HoldActions* holds,
                             std::function<int()> selectorValue)
    : QWidget(parent, flags) {
    setFixedSize(outer);
    client_ = new QWidget(this);
    // Example: outer 400 x 300 gives a client area at (1, 1) of 398 x 298.
    client_->setGeometry(kFrame, kFrame, outer.width() - 2 * kFrame, outer.height() - 2 * kFrame);
    build(which, holds, std::move(selectorValue));
}

SkinnedWindow::~SkinnedWindow() {
    // The buttons go while their selector still exists: deleting one can move the
    // focus to another, which then asks the selector for its face.
    delete client_;
}

void SkinnedWindow::build(skin::Window which, HoldActions* holds,
                          std::function<int()> selectorValue) {
    // The selector is created before any button, because each button keeps a reference to it.
    selector_ = std::make_unique<SkinSelector>(which, holds);
    // Statics that take turns at one place: the first one listed shows at start.
    std::set<std::tuple<int, int, int, int>> placesTaken;
    for (const skin::Control& c : skin::controls()) {
        if (c.window != which) continue;
        const QRect place(c.place.x, c.place.y, c.place.width, c.place.height);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case skin::ControlKind::Picture: {
                widget = new SkinStatic(c.faces.normal, client_);
                // insert reports false for a place already taken, so later statics at the same
                // rectangle start hidden.
                const bool first =
                    placesTaken.insert({c.place.x, c.place.y, c.place.width, c.place.height})
                        .second;
                widget->setVisible(first);
                break;
            }
            case skin::ControlKind::Button:
                widget = new SkinButton(*selector_, c.id, selectorValue, client_);
                break;
            case skin::ControlKind::CheckBox:
                widget = new QCheckBox(client_);
                break;
            case skin::ControlKind::Slider: {
                auto* slider = new QSlider(Qt::Horizontal, client_);
                slider->setPageStep(1);
                widget = slider;
                break;
            }
            case skin::ControlKind::Field: {
                auto* field = new QLabel(client_);
                field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                field->setAutoFillBackground(true);
                QPalette palette = field->palette();
                palette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
                palette.setColor(QPalette::WindowText, QColor(0x20, 0x26, 0x30));
                field->setPalette(palette);
                QFont font = field->font();
                font.setPixelSize(11);
                field->setFont(font);
                widget = field;
                break;
            }
        }
        widget->setGeometry(place);
        widget->setObjectName(QStringLiteral("control%1").arg(c.id));
        // A repeated id replaces the earlier entry in the map; the earlier widget stays in the
        // client area.
        controls_[c.id] = widget;
    }
    // Buttons above the statics they sit on.
    for (auto& [id, widget] : controls_)
        if (!qobject_cast<SkinStatic*>(widget)) widget->raise();
}

QWidget* SkinnedWindow::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

SkinButton* SkinnedWindow::button(int id) const {
    return qobject_cast<SkinButton*>(control(id));
}

// The widget is neither parented nor placed here, and it reaches the port only if it is added
// before registerWith.
void SkinnedWindow::addControl(int id, QWidget* widget) {
    widget->setObjectName(QStringLiteral("control%1").arg(id));
    controls_[id] = widget;
}

void SkinnedWindow::onCommand(int id, std::function<void()> command) {
    // Ids that are not skin buttons get no handler and raise no error.
    if (SkinButton* b = button(id))
        connect(b, &QAbstractButton::clicked, this, [command = std::move(command)] { command(); });
}

void SkinnedWindow::registerWith(QtWindowPort& port, platform::Window window) {
    port.registerWindow(window, this);
    for (auto& [id, widget] : controls_) port.registerControl(window, id, widget);
}

void SkinnedWindow::setShape(const QRect& outer, bool framed) {
    framed_ = framed;
    const int frame = framed ? kFrame : 0;
    setFixedSize(outer.size());
    move(outer.topLeft());
    // Without a frame, the client area covers the whole window.
    client_->setGeometry(frame, frame, outer.width() - 2 * frame, outer.height() - 2 * frame);
}

void SkinnedWindow::closeEvent(QCloseEvent* event) {
    // The window manager's close (Alt+F4, the title bar's menu, a task list) does what
    // the window's own close button does, as long as that button may be pressed; a
    // window without one stays.
    event->ignore();
    // click() emits clicked, so the handlers set with onCommand run as they would for a real
    // press.
    if (SkinButton* close = button(kCloseButtonId); close && close->isEnabled()) close->click();
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    if (!framed_) return;
    QPainter painter(this);
    painter.setPen(kFrameColour);
    // The rectangle is one pixel smaller so that the one-pixel pen stays inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event) {
    const int strip = dragStrip_ ? dragStrip_() : 0;
    // Example: with a strip of 20, a press at window y 15 gives client y 14, which is below 20, so
    // the press drags.
    const QPoint inClient = event->position().toPoint() - client_->pos();
    if (event->button() != Qt::LeftButton || inClient.y() >= strip) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Prefer the window manager's own move; follow the mouse where it has none.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    // Keeping the offset from the frame's corner holds the grabbed point under the pointer while
    // the window moves.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends a manual drag, whichever button it comes from.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace viewer
