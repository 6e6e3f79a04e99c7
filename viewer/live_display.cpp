#include "viewer/live_display.h"

#include <QPainter>
#include <cstring>

#include "devlink/frame_geometry.h"
#include "viewer/overlay.h"

namespace viewer {

namespace {

// The main window's skin buttons, in the order they are shown over the first
// full-speed picture.
constexpr int kSkinButtons[] = {2057, 2060, 2062, 2064, 2066, 2, 2147, 2149, 2148, 2152, 2150};

QFont overlayFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

}  // namespace

LiveDisplay::LiveDisplay(devlink::ShellState& shell, const FullScreenState& fullScreen,
                         devlink::CameraWords& words, QtWindowPort& port,
                         std::function<void()> wakeUi)
    : shell_(shell),
      fullScreen_(fullScreen),
      words_(words),
      port_(port),
      wakeUi_(std::move(wakeUi)) {}

void LiveDisplay::followMiniPanel() {
    // In full screen the mini panel follows the auto-hide wish with every picture;
    // the port is called only when that changes, not once per frame.
    if (shell_.displayMode.load() != devlink::ModeScreen) return;
    const int wanted =
        fullScreen_.miniPanelWanted.load() && !fullScreen_.controlPanelInFullScreen.load();
    if (miniPanelShown_.exchange(wanted) != wanted)
        port_.showWindow(platform::Window::MiniPanel, wanted);
}

void LiveDisplay::present(devlink::ConverterSide side, const pipeline::PackedDib& picture) {
    const std::uint8_t mode = shell_.displayMode.load();
    const PicturePlacement place = placementFor(mode, fullScreen_);
    const bool fullSpeed = side == devlink::ConverterSide::Full;
    if (side != devlink::ConverterSide::B) followMiniPanel();
    if (fullSpeed && !skinRepainted_.exchange(true)) {
        // The first full-speed picture is painted under the window's buttons: show
        // them again so that they are drawn over it.
        for (int id : kSkinButtons) port_.showControl(platform::Window::Main, id, false);
        for (int id : kSkinButtons) port_.showControl(platform::Window::Main, id, true);
    }
    const std::optional<OverlayText> line = overlayFor(fullSpeed, place.overlayRow, shell_, words_);
    mailbox_.post(picture, mode, line ? *line : OverlayText{});
    if (!wakePending_.exchange(true)) wakeUi_();
}

void LiveDisplay::showStill(const pipeline::PackedDib& picture, std::uint8_t displayMode,
                            const pipeline::FrameCaption& caption) {
    mailbox_.post(picture, displayMode, caption);
    if (tap_ && tap_->wanted()) tap_->offerPicture(picture);
    if (!wakePending_.exchange(true)) wakeUi_();
}

const pipeline::MailboxFrame* LiveDisplay::take() {
    // Cleared before taking: a picture posted from here on wakes the UI again.
    wakePending_.store(false);
    return mailbox_.take();
}

PictureView::PictureView(const FullScreenState& fullScreen, QWidget* parent)
    : QWidget(parent), fullScreen_(fullScreen) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();  // until the first picture
    setFont(overlayFont());
}

void PictureView::takeFrom(LiveDisplay& display) {
    const pipeline::MailboxFrame* frame = display.take();
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    const int w = frame->width;
    const int h = frame->height;
    if (image_.width() != w || image_.height() != h || image_.format() != QImage::Format_BGR888)
        image_ = QImage(w, h, QImage::Format_BGR888);
    // The picture's rows are stored bottom-up; the image is top-down.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    const std::uint8_t* rows = frame->block.data() + pipeline::PackedDib::kHeaderBytes;
    for (int y = 0; y < h; ++y)
        std::memcpy(image_.scanLine(y), rows + static_cast<std::size_t>(h - 1 - y) * rowBytes,
                    rowBytes);
    mode_ = static_cast<std::uint8_t>(frame->tag);
    caption_ = frame->caption;
    ++shown_;
    // The view covers exactly the picture, opaquely, so that a new picture repaints
    // nothing of the window underneath it.
    const PicturePlacement place = placementFor(mode_, fullScreen_);
    const QRect area(QPoint(place.x, place.y), shownSize());
    if (geometry() != area) setGeometry(area);
    show();
    update();
}

QSize PictureView::shownSize() const {
    // A picture larger than its mode's frame (full resolution kept for stills at
    // USB 1.1) is shrunk to the mode's size.
    const devlink::FrameGeometry shown = devlink::geometryForSizeClass(mode_ & 0x0F);
    QSize size = image_.size();
    if (size.width() > shown.width) size = QSize(shown.width, shown.height);
    return size;
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(rect(), image_);
    if (!caption_.empty()) drawOverlay(painter, 0, 0, caption_);
}

}  // namespace viewer
