#include "viewer/about_box.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "devlink/shell_state.h"
#include "resources/skin.h"

namespace viewer {

namespace {

constexpr int kIconId = 239;
constexpr int kIconSize = 48;

// The compiler's own text: "Mmm dd yyyy hh:mm:ss", the day padded with a blank.
constexpr char kBuildTime[] = "Build Time: " __DATE__ " " __TIME__;

// Dialog units to pixels from the dialog font, as the template's coordinates mean them: a
// horizontal unit is a quarter of the average character width, a vertical one an eighth
// of the character height. The average width is that of the alphabet in both cases,
// rounded.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int alphabet = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        baseX_ = (alphabet / 26 + 1) / 2;
        baseY_ = metrics.height();
    }
    [[nodiscard]] int x(int units) const { return scale(units, baseX_, 4); }
    [[nodiscard]] int y(int units) const { return scale(units, baseY_, 8); }
    [[nodiscard]] QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }

private:
    // units * base / divisor, rounded half away from zero.
    static int scale(int units, int base, int divisor) {
        return (units * base + divisor / 2) / divisor;
    }
    int baseX_ = 0;
    int baseY_ = 0;
};

}  // namespace

AboutBox::AboutBox(devlink::ShellState& shell, QWidget* parent) : QDialog(parent), shell_(shell) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    const DialogUnits du(font);
    setFixedSize(du.x(220), du.y(51));

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(skinBitmap(kIconId)));
    icon->setGeometry(du.x(9), (height() - kIconSize) / 2, kIconSize, kIconSize);

    const auto line = [&](const QString& text, int top) {
        auto* label = new QLabel(text, this);
        label->setGeometry(du.rect(44, top, 126, 8));
        return label;
    };
    QLabel* product = line(QStringLiteral("VZ-7 USB Document Camera Viewer"), 6);
    QFont bold = font;
    bold.setBold(true);
    product->setFont(bold);
    line(QStringLiteral("NVX"), 16);
    line(QStringLiteral("Version 1.6.0.1"), 26);
    QLabel* buildTime = line(QString::fromLatin1(kBuildTime), 36);
    controls_[IdBuildTime] = buildTime;

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(du.rect(174, 31, 38, 14));
    controls_[IdOk] = ok;
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);

    for (auto& [id, widget] : controls_) widget->setObjectName(QStringLiteral("control%1").arg(id));

    // The readout flags are cleared on the UI thread; the stream and display threads see
    // the change at their next pass.
    zoomTimer_ = new QTimer(this);
    zoomTimer_->setSingleShot(true);
    connect(zoomTimer_, &QTimer::timeout, this, [this] { shell_.zoomReadout.store(false); });
    irisTimer_ = new QTimer(this);
    irisTimer_->setSingleShot(true);
    connect(irisTimer_, &QTimer::timeout, this, [this] { shell_.irisReadout.store(false); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

AboutBox::~AboutBox() = default;

QWidget* AboutBox::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QTimer* AboutBox::timer(int which) const {
    switch (which) {
        case ZoomReadoutTimer:
            return zoomTimer_;
        case IrisReadoutTimer:
            return irisTimer_;
        default:
            return nullptr;
    }
}

void AboutBox::startReadoutTimer(int which, int ms) {
    if (QTimer* t = timer(which)) t->start(ms);
}

void AboutBox::killReadoutTimer(int which) {
    if (QTimer* t = timer(which)) t->stop();
}

bool AboutBox::readoutTimerActive(int which) const {
    const QTimer* t = timer(which);
    return t != nullptr && t->isActive();
}

void AboutBox::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The thin border of a captionless box.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Shadow));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The box has no caption: a left press anywhere outside the OK button drags it (the
// labels pass their presses on to the box).
void AboutBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void AboutBox::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void AboutBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace viewer
