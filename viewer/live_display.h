#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>

#include "devlink/device_link.h"
#include "devlink/shell_state.h"
#include "pipeline/frame_converters.h"
#include "pipeline/frame_mailbox.h"
#include "stills/still_threads.h"
#include "viewer/full_screen_state.h"
#include "viewer/qt_window_port.h"

namespace viewer {

// The converters' side of the live picture. Each presented picture goes into a
// one-slot mailbox together with the mode it was made for and its readout text;
// the UI is woken only when it has taken the previous one, so a slow UI drops
// pictures and never queues them. Converter threads call present(), the still
// thread showStill(); the rest is for the UI thread.
class LiveDisplay final : public pipeline::FramePresenter, public stills::StillPresenter {
public:
    // `wakeUi` asks the UI thread to take the newest picture; it is called from a
    // converter thread and must only queue.
    LiveDisplay(devlink::ShellState& shell, const FullScreenState& fullScreen,
                devlink::CameraWords& words, QtWindowPort& port, std::function<void()> wakeUi);

    void present(devlink::ConverterSide side, const pipeline::PackedDib& picture) override;
    // The held picture, shown the same way as a live one (without the readouts).
    void showStill(const pipeline::PackedDib& picture, std::uint8_t displayMode,
                   const pipeline::FrameCaption& caption) override;

    // UI thread: the newest picture since the last take, or null.
    const pipeline::MailboxFrame* take();

    [[nodiscard]] std::uint64_t presented() const { return mailbox_.posted(); }

    // The webcam output's sink, offered the held picture as it is shown (the live
    // pictures reach it from the converters). Set before the stream starts.
    void setPictureTap(pipeline::PictureTap* tap) { tap_ = tap; }

private:
    void followMiniPanel();

    devlink::ShellState& shell_;
    const FullScreenState& fullScreen_;
    devlink::CameraWords& words_;
    QtWindowPort& port_;
    std::function<void()> wakeUi_;
    pipeline::FrameMailbox mailbox_;
    pipeline::PictureTap* tap_ = nullptr;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> skinRepainted_{false};
    std::atomic<int> miniPanelShown_{-1};  // as last set from here; -1: not yet
};

// The live picture in the main window: a layer over the window's backgrounds and
// under its buttons, placed at the origin of the mode the newest picture was made
// for and as large as that picture, which it paints with its readout text. UI
// thread only.
class PictureView final : public QWidget {
    Q_OBJECT
public:
    PictureView(const FullScreenState& fullScreen, QWidget* parent);

    // Takes the newest picture from `display` and repaints.
    void takeFrom(LiveDisplay& display);
    // The picture as painted, top row first (null before the first one).
    [[nodiscard]] const QImage& picture() const { return image_; }
    [[nodiscard]] std::uint64_t framesShown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QSize shownSize() const;

    const FullScreenState& fullScreen_;
    QImage image_;
    std::uint8_t mode_ = devlink::ModeHalf;
    pipeline::FrameCaption caption_;
    std::uint64_t shown_ = 0;
};

}  // namespace viewer
