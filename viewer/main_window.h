#pragma once

#include "viewer/live_display.h"
#include "viewer/skinned_window.h"

namespace viewer {

// The view panel: the skinned main window with its mode, panel and title-strip
// buttons, the black backdrop of the full-size modes and the live picture. Its
// three shapes are set by the layout operations. UI thread only.
class MainWindow final : public SkinnedWindow {
    Q_OBJECT
public:
    explicit MainWindow(const FullScreenState& fullScreen);

    [[nodiscard]] PictureView& pictureView() { return *picture_; }
    [[nodiscard]] QWidget* backdrop() const { return backdrop_; }

    // The window's shapes; the screen size is read afresh by each. The normal shape
    // is the skinned one of Quarter and Half.
    void shapeNormal(const QRect& screen);
    void shapeFull1024(const QRect& screen);
    void shapeFullScreen(const QRect& screen);
    // The skin buttons (everything but the statics and the backdrop).
    void showSkinButtons(bool shown);

    // Called instead of closing: the exit command decides what closing means.
    std::function<void()> onCloseRequest;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setDecorated(bool decorated);

    QWidget* backdrop_ = nullptr;
    PictureView* picture_ = nullptr;
};

}  // namespace viewer
