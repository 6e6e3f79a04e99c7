/*
 * Builds the page set-up dialog and its page preview, and turns the held picture's bottom-up rows
 * into an image for them. Every edit of a control ends in refresh(), which reads all the controls
 * into settings_, swaps the paper's sides to match the orientation, hands settings_ to the
 * PagePreview and enables OK only while PlacePicture yields a non-empty rect. PagePreview fits the
 * paper into its frame, draws the margins and the picture placed by PlacePicture and MapToDevice,
 * and keeps two dark child strips as the page's drop shadow. Each control is registered under its
 * id in controls_ and named "control<id>", so control() or findChild can reach it. Paper and
 * picture sizes in settings_ are in hundredths of a millimetre, the margin and size boxes in whole
 * millimetres.
 */
#include "stills/page_setup_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

#include "resources/skin.h"

namespace stills {

namespace {

// Normal and pressed skin bitmaps of the position buttons, positions 1 ... 9.
constexpr int kPositionImages[9][2] = {{268, 269}, {264, 265}, {266, 267}, {270, 271}, {261, 263},
                                       {272, 273}, {276, 277}, {274, 275}, {278, 279}};

// Width of the page's drop shadow in pixels, and the offset of the shadow strips below and to the
// right of the page.
constexpr int kShadow = 3;
// Gap in pixels between the preview's frame contents and the space the page is fitted into.
constexpr int kPreviewInset = 10;

// A position button: its skin bitmap, the pressed one while the mouse holds it down.
class PositionButton final : public QAbstractButton {
public:
    // `position` must be 1 to 9, because paintEvent indexes kPositionImages with position_ - 1.
    // drawImage(rect(), face) scales the skin bitmap to this fixed 24 x 20 size.
    PositionButton(int position, QWidget* parent) : QAbstractButton(parent), position_(position) {
        setFixedSize(24, 20);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Position %1").arg(position));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Row position_ - 1 of the table, column 1 while the button is held down and column 0
        // otherwise. A missing bitmap leaves the face unpainted, but the focus frame is still
        // drawn.
        const QImage face = skinBitmap(kPositionImages[position_ - 1][isDown() ? 1 : 0]);
        if (!face.isNull()) painter.drawImage(rect(), face);
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
            // The adjustment keeps the one-pixel dotted frame one pixel inside the button's edges.
            painter.drawRect(rect().adjusted(1, 1, -2, -2));
        }
    }

private:
    int position_;
};

// Yields 0 for text that is not a whole number, such as an empty box: "" gives 0 and "12" gives
// 12. The validators accept text while it is typed, so a box can be empty.
int numberIn(const QLineEdit* box) {
    bool ok = false;
    const int value = box->text().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

// Reads rows of width * 3 bytes with no row padding, in blue-green-red order, from the bottom row
// up. mirrored() flips them top-down into a new image with its own data, so the result no longer
// refers to `pixels`. A null pointer or a zero or negative size gives a null image.
QImage PictureFromRows(const std::uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return {};
    const QImage rows(pixels, width, height, width * 3, QImage::Format_BGR888);
    return rows.mirrored(false, true);
}

// --- PagePreview -------------------------------------------------------------------------

PagePreview::PagePreview(QWidget* parent) : QFrame(parent) {
    // The strips are children named "control<id>", so the dialog can find them by name and list
    // them among its controls.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const auto shadow = [this](int id) {
        auto* strip = new QWidget(this);
        strip->setObjectName(QStringLiteral("control%1").arg(id));
        strip->setAutoFillBackground(true);
        QPalette colours = strip->palette();
        colours.setColor(QPalette::Window, QColor(0x60, 0x60, 0x60));
        strip->setPalette(colours);
        return strip;
    };
    rightShadow_ = shadow(PageSetupDialog::IdPreviewShadowRight);
    bottomShadow_ = shadow(PageSetupDialog::IdPreviewShadowBottom);
}

void PagePreview::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

// The page is only re-fitted when the paper's width or height changes, which includes an
// orientation swap. placePage depends only on those sides and the frame size.
void PagePreview::setSettings(const PageSettings& settings) {
    const bool turned = settings.paperWidth != settings_.paperWidth ||
                        settings.paperHeight != settings_.paperHeight;
    settings_ = settings;
    if (turned) placePage();
    update();
}

// PlacePicture places the picture in paper units. MapToDevice scales that rect to the page's pixel
// size, and the result is shifted to the page's position in the widget. An empty placement gives a
// null QRect.
QRect PagePreview::pictureRect() const {
    const QRect onPage = MapToDevice(
        PlacePicture(settings_), QSize(settings_.paperWidth, settings_.paperHeight), page_.size());
    return onPage.isEmpty() ? QRect() : onPage.translated(page_.topLeft());
}

void PagePreview::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placePage();
}

void PagePreview::placePage() {
    // Besides the inset, kShadow more is kept free on the right and bottom for the shadow strips.
    // With a room of 185 x 275 and A4 portrait (21000 x 29700), the page is scaled to about 185 x
    // 262 and centred vertically.
    const QRect room = contentsRect().adjusted(kPreviewInset, kPreviewInset,
                                               -kPreviewInset - kShadow, -kPreviewInset - kShadow);
    if (room.isEmpty() || settings_.paperWidth <= 0 || settings_.paperHeight <= 0) {
        page_ = {};
    } else {
        QSize size(settings_.paperWidth, settings_.paperHeight);
        size.scale(room.size(), Qt::KeepAspectRatio);
        page_ = QRect(QPoint(room.x() + (room.width() - size.width()) / 2,
                             room.y() + (room.height() - size.height()) / 2),
                      size);
    }
    // QRect::right() and bottom() are the last pixel inside the page, hence the + 1. The strips
    // start kShadow along, so they look like an offset shadow.
    rightShadow_->setGeometry(page_.right() + 1, page_.top() + kShadow, kShadow, page_.height());
    bottomShadow_->setGeometry(page_.left() + kShadow, page_.bottom() + 1, page_.width(), kShadow);
    rightShadow_->setVisible(!page_.isEmpty());
    bottomShadow_->setVisible(!page_.isEmpty());
}

void PagePreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (page_.isEmpty()) return;
    QPainter painter(this);
    painter.fillRect(page_, Qt::white);

    // The margins, as a dotted line (on the paper's edge when a margin is 0).
    const QSize paper(settings_.paperWidth, settings_.paperHeight);
    // Margins are in whole mm and are scaled by 100 to paper units. Margins wider than the paper
    // make `inside` empty, and then no dotted line is drawn.
    const int left = settings_.marginLeftMm * 100;
    const int top = settings_.marginTopMm * 100;
    const QRect inside =
        MapToDevice(QRect(left, top, settings_.paperWidth - left - settings_.marginRightMm * 100,
                          settings_.paperHeight - top - settings_.marginBottomMm * 100),
                    paper, page_.size());
    if (!inside.isEmpty()) {
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DotLine));
        // drawRect with a one-pixel pen covers width + 1 pixels, so the rect is shrunk by one to
        // keep the line inside the margin area.
        painter.drawRect(inside.translated(page_.topLeft()).adjusted(0, 0, -1, -1));
    }

    // The picture, clipped to the paper as the print would be.
    const QRect picture = pictureRect();
    if (!picture.isEmpty() && !picture_.isNull()) {
        // Clipping to the page cuts a specified size larger than the paper, as the print would.
        // Smooth scaling is off, so the preview shows the picture's pixels enlarged or thinned
        // out, not blurred.
        painter.setClipRect(page_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(picture, picture_);
    }
}

// --- PageSetupDialog -----------------------------------------------------------------------

PageSetupDialog::PageSetupDialog(Setup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
    // The current paper is prepended when no offered paper is equivalent to it, so the size combo
    // can always show it. The print position is copied first because refresh() never reads it from
    // a control.
    bool listed = false;
    for (const QPageSize& size : setup_.papers)
        listed = listed || size.isEquivalentTo(setup_.paper);
    if (!listed) setup_.papers.prepend(setup_.paper);
    settings_.printPosition = setup_.printPosition;
    buildControls();
    refresh();
}

// Returns null for an id that was never registered.
QWidget* PageSetupDialog::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Registering an id a second time replaces the earlier widget in the map.
void PageSetupDialog::add(int id, QWidget* widget) {
    widget->setObjectName(QStringLiteral("control%1").arg(id));
    controls_[id] = widget;
}

// The maximum length equals the maximum's digit count: 999 allows 3 characters and 9999 allows 4.
// The validator keeps the number between 0 and `maximum`.
QLineEdit* PageSetupDialog::numberBox(int id, int maximum, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setValidator(new QIntValidator(0, maximum, box));
    box->setMaxLength(QString::number(maximum).size());
    box->setFixedWidth(52);
    box->setAlignment(Qt::AlignRight);
    add(id, box);
    return box;
}

// The signal connections come last. Setting the initial checks, texts and combo index above
// therefore runs no refresh() before ok_, the margin boxes and the preview all exist.
void PageSetupDialog::buildControls() {
    setWindowTitle(QStringLiteral("VZ-7 Print Page Setup"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    preview_ = new PagePreview(this);
    preview_->setFixedSize(210, 300);
    preview_->setPicture(setup_.picture);
    add(IdPreview, preview_);
    // The shadow strips are stored directly rather than through add(), keeping the name the
    // preview gave them, which is the one findChild looks for.
    controls_[IdPreviewShadowRight] =
        preview_->findChild<QWidget*>(QStringLiteral("control%1").arg(IdPreviewShadowRight));
    controls_[IdPreviewShadowBottom] =
        preview_->findChild<QWidget*>(QStringLiteral("control%1").arg(IdPreviewShadowBottom));

    // Paper.
    auto* paperGroup = new QGroupBox(QStringLiteral("Paper"), this);
    paperSize_ = new QComboBox(paperGroup);
    for (const QPageSize& size : setup_.papers) paperSize_->addItem(size.name());
    // This selects the last equivalent entry. The constructor guarantees at least one such entry.
    for (int i = 0; i < setup_.papers.size(); ++i)
        if (setup_.papers[i].isEquivalentTo(setup_.paper)) paperSize_->setCurrentIndex(i);
    add(IdPaperSize, paperSize_);
    paperSource_ = new QComboBox(paperGroup);
    // Qt names no trays; the printer takes its own choice (its dialog's properties can
    // change it).
    paperSource_->addItem(QStringLiteral("Automatically Select"));
    // A single entry, disabled, so the user cannot pick a tray.
    paperSource_->setEnabled(false);
    add(IdPaperSource, paperSource_);
    auto* paperRows = new QGridLayout(paperGroup);
    auto* sizeLabel = new QLabel(QStringLiteral("Si&ze:"), paperGroup);
    sizeLabel->setBuddy(paperSize_);
    auto* sourceLabel = new QLabel(QStringLiteral("&Source:"), paperGroup);
    sourceLabel->setBuddy(paperSource_);
    paperRows->addWidget(sizeLabel, 0, 0);
    paperRows->addWidget(paperSize_, 0, 1);
    paperRows->addWidget(sourceLabel, 1, 0);
    paperRows->addWidget(paperSource_, 1, 1);
    paperRows->setColumnStretch(1, 1);

    // Orientation.
    auto* orientationGroup = new QGroupBox(QStringLiteral("Orientation"), this);
    portrait_ = new QRadioButton(QStringLiteral("P&ortrait"), orientationGroup);
    landscape_ = new QRadioButton(QStringLiteral("L&andscape"), orientationGroup);
    (setup_.orientation == QPageLayout::Landscape ? landscape_ : portrait_)->setChecked(true);
    add(IdPortrait, portrait_);
    add(IdLandscape, landscape_);
    auto* orientationRows = new QVBoxLayout(orientationGroup);
    orientationRows->addWidget(portrait_);
    orientationRows->addWidget(landscape_);
    orientationRows->addStretch();

    // Margins.
    auto* marginGroup = new QGroupBox(QStringLiteral("Margins (mm)"), this);
    const int marginIds[4] = {IdMarginLeft, IdMarginTop, IdMarginRight, IdMarginBottom};
    // Each margin starts at 5 mm and accepts 0 to 999.
    for (int i = 0; i < 4; ++i) {
        margins_[i] = numberBox(marginIds[i], 999, marginGroup);
        margins_[i]->setText(QStringLiteral("5"));
    }
    auto* marginRows = new QGridLayout(marginGroup);
    const auto marginRow = [&](int row, int column, const char* text, QLineEdit* box) {
        auto* label = new QLabel(QString::fromLatin1(text), marginGroup);
        label->setBuddy(box);
        marginRows->addWidget(label, row, column);
        marginRows->addWidget(box, row, column + 1);
    };
    marginRow(0, 0, "&Left:", margins_[0]);
    marginRow(0, 2, "&Right:", margins_[2]);
    marginRow(1, 0, "&Top:", margins_[1]);
    marginRow(1, 2, "&Bottom:", margins_[3]);
    marginRows->setColumnStretch(1, 1);
    marginRows->setColumnStretch(3, 1);

    // Size.
    auto* sizeGroup = new QGroupBox(QStringLiteral(" Size "), this);
    fitToPage_ = new QRadioButton(QStringLiteral("Fit To Page"), sizeGroup);
    specifiedSize_ = new QRadioButton(QStringLiteral("Specified Size (mm)"), sizeGroup);
    fitToPage_->setChecked(true);
    add(IdFitToPage, fitToPage_);
    add(IdSpecifiedSize, specifiedSize_);
    // Width and height accept 0 to 9999 mm and start at 180 x 135. They stay disabled while Fit To
    // Page is checked.
    width_ = numberBox(IdWidth, 9999, sizeGroup);
    height_ = numberBox(IdHeight, 9999, sizeGroup);
    width_->setText(QStringLiteral("180"));
    height_->setText(QStringLiteral("135"));
    width_->setEnabled(false);
    height_->setEnabled(false);
    keepAspect_ = new QCheckBox(QStringLiteral("&Maintain aspect ratio"), sizeGroup);
    keepAspect_->setChecked(true);
    add(IdKeepAspect, keepAspect_);
    auto* sizeRows = new QGridLayout(sizeGroup);
    sizeRows->addWidget(fitToPage_, 0, 0, 1, 3);
    sizeRows->addWidget(specifiedSize_, 1, 0, 1, 3);
    auto* widthLabel = new QLabel(QStringLiteral("&Width:"), sizeGroup);
    widthLabel->setBuddy(width_);
    auto* heightLabel = new QLabel(QStringLiteral("H&eight:"), sizeGroup);
    heightLabel->setBuddy(height_);
    sizeRows->addWidget(widthLabel, 2, 1);
    sizeRows->addWidget(width_, 2, 2);
    sizeRows->addWidget(heightLabel, 3, 1);
    sizeRows->addWidget(height_, 3, 2);
    sizeRows->addWidget(keepAspect_, 4, 0, 1, 3);
    sizeRows->setColumnMinimumWidth(0, 12);
    sizeRows->setColumnStretch(3, 1);

    // Position: the nine buttons as a 3 x 3 block.
    auto* positionGroup = new QGroupBox(QStringLiteral(" Position "), this);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // The buttons fill the grid row by row: 1 to 3 on the top row, 7 to 9 on the bottom, and 5 at
    // row 1, column 1. A click stores its position in settings_, where refresh() leaves it.
    for (int position = 1; position <= 9; ++position) {
        auto* button = new PositionButton(position, positionGroup);
        add(IdPosition1 + position - 1, button);
        grid->addWidget(button, (position - 1) / 3, (position - 1) % 3);
        connect(button, &QAbstractButton::clicked, this, [this, position] {
            settings_.printPosition = position;
            refresh();
        });
    }
    auto* positionRows = new QVBoxLayout(positionGroup);
    positionRows->addLayout(grid);
    positionRows->setAlignment(grid, Qt::AlignHCenter | Qt::AlignTop);
    positionRows->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    add(IdOk, ok_);
    add(IdCancel, buttons->button(QDialogButtonBox::Cancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Preview on the left; paper across the top right; orientation and margins, size,
    // position in three columns below it.
    auto* columns = new QGridLayout;
    columns->addWidget(orientationGroup, 0, 0);
    columns->addWidget(marginGroup, 1, 0);
    columns->addWidget(sizeGroup, 0, 1, 2, 1);
    columns->addWidget(positionGroup, 0, 2, 2, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(paperGroup);
    right->addLayout(columns);
    right->addStretch();
    right->addWidget(buttons);
    auto* whole = new QHBoxLayout(this);
    whole->addWidget(preview_, 0, Qt::AlignTop);
    whole->addLayout(right, 1);

    // What the boxes do besides holding their numbers. textEdited comes from the user's
    // typing only, so writing the linked box does not echo back.
    connect(keepAspect_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() sets keepAspect again from the checkbox, so this early assignment only matters
        // for LinkAspect and refresh called here.
        settings_.keepAspect = on;
        // The height follows the width from now on; show the height that will be used.
        if (on) LinkAspect(numberIn(width_), true);
        refresh();
    });
    // Typing in one size box rewrites the other through LinkAspect when the aspect ratio is kept.
    // That setText raises no textEdited, so the two boxes do not loop.
    connect(width_, &QLineEdit::textEdited, this, [this] {
        LinkAspect(numberIn(width_), true);
        refresh();
    });
    connect(height_, &QLineEdit::textEdited, this, [this] {
        LinkAspect(numberIn(height_), false);
        refresh();
    });
    for (QLineEdit* box : margins_)
        connect(box, &QLineEdit::textEdited, this, [this] { refresh(); });
    connect(fitToPage_, &QRadioButton::toggled, this, [this](bool fit) {
        width_->setEnabled(!fit);
        height_->setEnabled(!fit);
        refresh();
    });
    connect(paperSize_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(landscape_, &QRadioButton::toggled, this, [this] { refresh(); });
}

// Does nothing while the aspect box is unchecked. Otherwise it writes the other box from
// LinkedHeight or LinkedWidth of `value`.
void PageSetupDialog::LinkAspect(int value, bool fromWidth) {
    if (!keepAspect_->isChecked()) return;
    if (fromWidth)
        height_->setText(QString::number(LinkedHeight(value)));
    else
        width_->setText(QString::number(LinkedWidth(value)));
}

// Falls back to setup_.paper when the combo has no valid selection, for example index -1.
QPageSize PageSetupDialog::paper() const {
    const int i = paperSize_->currentIndex();
    return i >= 0 && i < setup_.papers.size() ? setup_.papers[i] : setup_.paper;
}

QPageLayout::Orientation PageSetupDialog::orientation() const {
    return landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// PlacePicture works in hundredths of mm, and the integer division truncates: 18050 gives 180.
int PageSetupDialog::printWidthMm() const {
    return PlacePicture(settings_).width() / 100;
}

int PageSetupDialog::printHeightMm() const {
    return PlacePicture(settings_).height() / 100;
}

void PageSetupDialog::refresh() {
    // The sides come from QPageSize in mm, times 100 and rounded. A4 (210 x 297 mm) gives 21000 x
    // 29700. In landscape, width is not greater than height, so the sides are swapped to 29700 x
    // 21000.
    const QSizeF mm = paper().size(QPageSize::Millimeter);
    int paperWidth = qRound(mm.width() * 100);
    int paperHeight = qRound(mm.height() * 100);
    if ((orientation() == QPageLayout::Landscape) != (paperWidth > paperHeight))
        std::swap(paperWidth, paperHeight);
    settings_.paperWidth = paperWidth;
    settings_.paperHeight = paperHeight;
    settings_.marginLeftMm = numberIn(margins_[0]);
    settings_.marginTopMm = numberIn(margins_[1]);
    settings_.marginRightMm = numberIn(margins_[2]);
    settings_.marginBottomMm = numberIn(margins_[3]);
    settings_.fitToPage = fitToPage_->isChecked();
    settings_.keepAspect = keepAspect_->isChecked();
    settings_.widthMm = numberIn(width_);
    settings_.heightMm = numberIn(height_);
    preview_->setSettings(settings_);
    // While the settings leave no room for the picture, the OK button stays disabled.
    ok_->setEnabled(!PlacePicture(settings_).isEmpty());
}

}  // namespace stills
