#include "viewer/skin_button.h"

#include <QEvent>
#include <QPainter>

#include "resources/skin.h"

namespace viewer {

SkinButton::SkinButton(SkinSelector& selector, int controlId, std::function<int()> selectorValue,
                       QWidget* parent)
    : QAbstractButton(parent),
      selector_(selector),
      controlId_(controlId),
      selectorValue_(std::move(selectorValue)) {
    setFocusPolicy(Qt::StrongFocus);
    // Pressing and releasing are selection changes of their own; a release that
    // ends outside the button is one too (Qt reports it through released()).
    connect(this, &QAbstractButton::pressed, this, [this] { notify(kSelectChange); });
    connect(this, &QAbstractButton::released, this, [this] { notify(kSelectChange); });
}

QSize SkinButton::sizeHint() const {
    return size();
}

void SkinButton::redraw() {
    notify(kDrawEntire);
}

void SkinButton::notify(unsigned action) {
    DrawNotice notice{controlId_, action, 0};
    if (isDown()) notice.state |= kSelected;
    if (!isEnabled()) notice.state |= kDisabled;
    if (hasFocus()) notice.state |= kFocused;
    const int chosen = selector_.select(notice, selectorValue_ ? selectorValue_() : 0);
    if (chosen > 0 && chosen != face_) {
        face_ = chosen;
        update();
    }
}

void SkinButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    notify(kDrawEntire);
}

void SkinButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    notify(kFocusChange);
}

void SkinButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    notify(kFocusChange);
}

void SkinButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Enabling or disabling redraws the whole button.
    if (event->type() == QEvent::EnabledChange && isVisible()) notify(kDrawEntire);
}

void SkinButton::paintEvent(QPaintEvent*) {
    if (face_ <= 0) return;
    // The face is blitted from its origin at the button's own size.
    const QImage image = skinBitmap(face_);
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image, QRect(0, 0, width(), height()));
}

}  // namespace viewer
