#pragma once

// The page set-up dialog of a print: paper, orientation and margins as in any page
// set-up, plus the picture's size (fit to the page or given in mm, 4:3 kept on request),
// its position on a 3 x 3 grid, and a preview that draws the picture on the page where
// the print will put it. UI thread only.

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <cstdint>
#include <map>

#include "stills/print_layout.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace stills {

// The picture in bottom-up 24-bit rows (blue, green, red) as an upright image (a copy).
[[nodiscard]] QImage PictureFromRows(const std::uint8_t* pixels, int width, int height);

// The sample page: the paper in its shape, a dotted line along the margins and the
// picture where it will be printed, scaled roughly as the preview has no need to be smooth.
class PagePreview final : public QFrame {
public:
    explicit PagePreview(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    void setSettings(const PageSettings& settings);

    // The page inside the control, in its coordinates: the paper's shape, as large as fits.
    [[nodiscard]] QRect pageRect() const { return page_; }
    // Where the picture is drawn, in the control's coordinates; empty when nothing prints.
    [[nodiscard]] QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePage();

    QImage picture_;
    PageSettings settings_;
    QRect page_;
    QWidget* rightShadow_ = nullptr;
    QWidget* bottomShadow_ = nullptr;
};

class PageSetupDialog final : public QDialog {
public:
    enum ControlId {
        IdOk = 1,
        IdCancel = 2,
        IdKeepAspect = 1003,
        IdWidth = 1004,
        IdHeight = 1005,
        IdPortrait = 1056,
        IdLandscape = 1057,
        IdPreview = 1080,
        IdPreviewShadowRight = 1081,
        IdPreviewShadowBottom = 1082,
        IdPaperSize = 1137,
        IdPaperSource = 1138,
        IdMarginLeft = 1155,
        IdMarginTop = 1156,
        IdMarginRight = 1157,
        IdMarginBottom = 1158,
        IdPosition1 = 2091,  // ... IdPosition1 + 8 for position 9
        IdFitToPage = 2100,
        IdSpecifiedSize = 2101,
    };

    struct Setup {
        QImage picture;
        // The papers offered and the one chosen at first (added when not among them).
        QList<QPageSize> papers;
        QPageSize paper = QPageSize(QPageSize::A4);
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        // Kept from the previous print.
        int printPosition = 5;
    };

    // Opens with 4:3 kept, Fit To Page, 5 mm margins and 180 x 135 mm as the
    // specified size.
    explicit PageSetupDialog(Setup setup, QWidget* parent = nullptr);

    // The widget of a control id, or nullptr.
    [[nodiscard]] QWidget* control(int id) const;
    [[nodiscard]] PagePreview& preview() const { return *preview_; }

    // The values now set (paper size as turned, in hundredths of mm).
    [[nodiscard]] PageSettings settings() const { return settings_; }
    [[nodiscard]] QPageSize paper() const;
    [[nodiscard]] QPageLayout::Orientation orientation() const;
    // The picture's printed size in whole mm as the settings give it now.
    [[nodiscard]] int printWidthMm() const;
    [[nodiscard]] int printHeightMm() const;

private:
    void buildControls();
    void add(int id, QWidget* widget);
    QLineEdit* numberBox(int id, int maximum, QWidget* parent);
    // Writes the other size box from the one typed while 4:3 is kept.
    void LinkAspect(int value, bool fromWidth);
    // Re-reads every box into the settings, redraws the preview and allows OK only
    // when something would be printed.
    void refresh();

    Setup setup_;
    PageSettings settings_;
    std::map<int, QWidget*> controls_;
    PagePreview* preview_ = nullptr;
    QComboBox* paperSize_ = nullptr;
    QComboBox* paperSource_ = nullptr;
    QRadioButton* portrait_ = nullptr;
    QRadioButton* landscape_ = nullptr;
    QRadioButton* fitToPage_ = nullptr;
    QRadioButton* specifiedSize_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QCheckBox* keepAspect_ = nullptr;
    QLineEdit* margins_[4] = {};  // left, top, right, bottom
    QAbstractButton* ok_ = nullptr;
};

}  // namespace stills
