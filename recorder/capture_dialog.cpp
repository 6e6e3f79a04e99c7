/*
 * Runs the recorder's window: it takes the one-program camera lock, repairs a recording left
 * unfinished, finds a camera at USB high speed and keeps a preview stream running, then records to
 * an AVI file with the chosen frame rate, stamps, compression and time limit. The dialog and the
 * stream threads share state_, whose flags the dialog sets or clears before waiting on the
 * stream's readerExited event with a time-out from setup_.timing. run() sets the order: start(),
 * then exec(), then shutdown(), which the destructor calls again as a no-op. Widgets are made in
 * build() and reached afterwards only by id through control().
 */
#include "recorder/capture_dialog.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimerEvent>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "devlink/device_link.h"
#include "platform/file_space.h"
#include "platform/messages.h"
#include "recorder/media/avi_repair.h"
#include "resources/skin.h"
#include "viewer/qt_window_port.h"
#include "viewer/screen_saver.h"

namespace recorder {

namespace {

using platform::Message;
using platform::Window;

// An edit's leading digits as a number, as the dialog reads its number fields:
// anything after the digits is ignored, an empty field is 0. Saturates instead of
// wrapping.
std::uint64_t leadingNumber(const QString& text) {
    // "12ab" reads 1, then 12, and stops at 'a'; a long run of nines stops growing at
    // 1,000,000,000, so minutes × 690000 in the estimate stays well inside 64 bits.
    std::uint64_t n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c.unicode() - u'0'),
                                    1'000'000'000);
    }
    return n;
}

// A 33 x 33 square in the colour with a one-pixel border whose brightness is divided by 1.6; with
// a one-pixel pen, drawRect(0, 0, 32, 32) covers pixels 0 to 32, the pixmap's outer edge.
QPixmap lamp(QColor colour) {
    QPixmap p(33, 33);
    p.fill(colour);
    QPainter painter(&p);
    painter.setPen(colour.darker(160));
    painter.drawRect(0, 0, 32, 32);
    return p;
}

}  // namespace

CaptureDialog::CaptureDialog(DeskcapSetup setup, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      session_(setup_.lockDirectory) {
    // Each hook left empty in the setup gets its interactive default here, so a test can supply
    // its own message box, file chooser or free-space probe.
    if (!setup_.messageBox) setup_.messageBox = &viewer::execMessageBox;
    if (!setup_.chooseFile)
        setup_.chooseFile = [](QWidget* owner) {
            QFileDialog dialog(owner);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilter(QStringLiteral("AVI File(*.avi)"));
            dialog.setDefaultSuffix(QStringLiteral("avi"));
            dialog.selectFile(QStringLiteral("sample"));
            // A cancelled dialog, or one that yields no file, gives an empty string, which
            // captureClicked takes as a cancel and answers by restarting the preview.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::string();
            return dialog.selectedFiles().front().toStdString();
        };
    if (!setup_.freeSpace)
        setup_.freeSpace = [](const std::string& path) -> std::optional<std::uint64_t> {
            std::error_code error;
            // A bare file name has an empty parent, so the current folder is measured instead; any
            // filesystem error gives nullopt, which captureClicked reads as unknown space and lets
            // the recording go ahead.
            const auto folder = std::filesystem::path(path).parent_path();
            const auto space = std::filesystem::space(folder.empty() ? "." : folder, error);
            if (error) return std::nullopt;
            return space.available;
        };
    build();
}

CaptureDialog::~CaptureDialog() {
    shutdown();
}

// Only ids that build() registered through add() are found; any other id gives nullptr.
QWidget* CaptureDialog::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CaptureDialog::build() {
    setWindowTitle(QStringLiteral("VZ-7 AVI Capture"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    const QImage icon = skinBitmap(239);
    if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    // The option column starts at kPreviewWidth + 14 and is 254 wide, which the extra 280 pixels
    // hold.
    setFixedSize(kPreviewWidth + 280, kPreviewHeight + 12);

    // Id 0 marks purely decorative widgets (group boxes, unit labels): they are placed and
    // parented but not kept in controls_, so control() cannot reach them.
    auto add = [this](int id, QWidget* w, QRect place) {
        w->setParent(this);
        w->setGeometry(place);
        if (id != 0) {
            w->setObjectName(QStringLiteral("control%1").arg(id));
            controls_[id] = w;
        }
        return w;
    };
    auto label = [&](int id, const char* text, QRect place, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(QString::fromUtf8(text));
        l->setAlignment(align | Qt::AlignVCenter);
        return static_cast<QLabel*>(add(id, l, place));
    };
    // The pattern also accepts an empty field, which leadingNumber reads as 0.
    auto digits = [](QLineEdit* e) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        return e;
    };

    // The preview frame: the picture is painted by the dialog itself at (0, 0).
    auto* frame = new QWidget;
    // Clicks pass through the frame to the dialog, which paints the picture itself in paintEvent
    // and offers the context menu.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    add(IdPreview, frame, {0, 0, kPreviewWidth, kPreviewHeight});

    const int x = kPreviewWidth + 14;
    label(1022, "Frame Rate :", {x, 10, 80, 22});
    auto* rate = digits(new QLineEdit(QStringLiteral("20")));
    rate->setAlignment(Qt::AlignCenter);
    add(IdFrameRate, rate, {x + 82, 10, 40, 22});
    label(0, "frame/sec (5~20)", {x + 128, 10, 120, 22});

    auto* flip = new QCheckBox(QStringLiteral("Filp Image Vertical"));
    add(IdFlip, flip, {x, 40, 250, 22});
    auto* stampTime = new QCheckBox(QStringLiteral("Display Local Time in AVI File"));
    add(IdStampTime, stampTime, {x, 64, 250, 22});
    auto* stampCaption = new QCheckBox(QStringLiteral("Display User Caption in AVI File"));
    add(IdStampCaption, stampCaption, {x, 88, 250, 22});
    auto* caption = new QLineEdit;
    caption->setEnabled(false);
    add(IdCaption, caption, {x + 18, 112, 232, 22});

    add(0, new QGroupBox, {x, 140, 254, 86});
    auto* none = new QRadioButton(QStringLiteral("No Compression"));
    auto* high = new QRadioButton(QStringLiteral("MPEG-4 (High Quality)"));
    auto* low = new QRadioButton(QStringLiteral("MPEG-4 (Low Quality)"));
    add(IdNoCompression, none, {x + 10, 148, 236, 22});
    add(IdHighQuality, high, {x + 10, 172, 236, 22});
    add(IdLowQuality, low, {x + 10, 196, 236, 22});
    high->setChecked(true);

    add(0, new QGroupBox, {x, 232, 254, 62});
    auto* limit = new QCheckBox(QStringLiteral("Capture Time Limits"));
    add(IdTimeLimit, limit, {x + 10, 238, 236, 22});
    label(1017, "Time:", {x + 10, 264, 40, 22});
    auto* minutes = digits(new QLineEdit);
    minutes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    add(IdMinutes, minutes, {x + 52, 264, 60, 22});
    label(1018, "Minutes", {x + 118, 264, 60, 22});
    label(IdEstimate, "", {x, 298, 254, 20});

    label(0, "Status", {x, 322, 60, 16}, Qt::AlignHCenter);
    auto* idle = label(IdIdleLamp, "", {x + 13, 340, 33, 33});
    idle->setPixmap(lamp(QColor(0x9a, 0x9a, 0x9a)));
    auto* recording = label(IdRecordingLamp, "", {x + 13, 340, 33, 33});
    recording->setPixmap(lamp(QColor(0xe0, 0x20, 0x20)));
    recording->hide();
    auto* elapsed = label(IdElapsed, "00:00:00", {x + 60, 340, 70, 33}, Qt::AlignHCenter);
    QFont big = elapsed->font();
    big.setPointSize(11);
    big.setBold(true);
    elapsed->setFont(big);

    auto* capture = new QPushButton(QStringLiteral("&Capture"));
    auto* stop = new QPushButton(QStringLiteral("&Stop"));
    auto* exit = new QPushButton(QStringLiteral("E&xit"));
    add(IdCapture, capture, {x + 136, 322, 118, 24});
    add(IdStop, stop, {x + 136, 348, 56, 24});
    add(IdExit, exit, {x + 198, 348, 56, 24});
    stop->setEnabled(false);
    capture->setDefault(true);

    // The options.
    connect(capture, &QPushButton::clicked, this, [this] { captureClicked(); });
    connect(stop, &QPushButton::clicked, this, [this] { stopClicked(); });
    connect(exit, &QPushButton::clicked, this, [this] { reject(); });
    // Only clicked writes into state_; clicked is not emitted by setChecked, so a change made from
    // code leaves state_ as it is, while click() does update it.
    connect(flip, &QCheckBox::clicked, this, [this](bool on) { state_.flipImage = on; });
    connect(stampTime, &QCheckBox::clicked, this, [this](bool on) { state_.stampLocalTime = on; });
    connect(stampCaption, &QCheckBox::clicked, this, [this, caption](bool on) {
        state_.stampCaption = on;
        caption->setEnabled(on);
    });
    connect(limit, &QCheckBox::clicked, this, [this, minutes](bool on) {
        state_.timeLimitEnabled = on;
        minutes->setEnabled(on);
    });
    const std::pair<QRadioButton*, std::uint8_t> modes[] = {
        {none, kNoCompression}, {high, kHighQuality}, {low, kLowQuality}};
    for (auto [button, mode] : modes)
        connect(button, &QRadioButton::clicked, this, [this, mode = mode] {
            // The mode is stored before the estimate is recomputed, because UpdateSizeEstimate
            // reads it back from state_.
            state_.compressionMode = mode;
            UpdateSizeEstimate();
        });
    connect(minutes, &QLineEdit::textChanged, this, [this] { UpdateSizeEstimate(); });
    // Putting the default in raises the change, which shows the first estimate.
    minutes->setText(QStringLiteral("60"));
    // Disabled only after the text is set, so the first estimate is shown even while the time
    // limit is off.
    minutes->setEnabled(false);

    // The about box, where a dialog without a system menu of its own offers it.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QMenu menu(this);
        // The menu lives on the stack and exec() blocks until it closes, so the action's lambda
        // runs while the menu still exists.
        menu.addAction(QStringLiteral("&About VZ-30 AVI Capture..."), this, [this] {
            QMessageBox about(QMessageBox::Information, QStringLiteral("About VZ-30 AVI Capture"),
                              QStringLiteral("VZ-30 AVI Capture Version 1.0\n\nRecords the "
                                             "document camera's picture into AVI files."),
                              QMessageBox::Ok, this);
            about.setIconPixmap(windowIcon().pixmap(32, 32));
            about.exec();
        });
        menu.exec(mapToGlobal(at));
    });
}

void CaptureDialog::repairUnfinishedRecording() {
    const RecordingNote note(setup_.recordingNote);
    // An empty result means the last recording ended normally and there is nothing to repair.
    const auto unfinished = note.read();
    if (!unfinished) return;
    std::int64_t frames = 0;
    // frames receives the repaired file's frame count; only the result code is used here.
    const media::Result r = media::RepairAvi(*unfinished, frames);
    // After a successful repair the note is cleared, so the next start does not repair the same
    // file again.
    if (!media::failed(r)) {
        note.clear();
        showMessageBox(messages::recordingRepaired(*unfinished));
        return;
    }
    // Nothing readable is lost for good; a file that could not be written now (a full
    // disk) is tried again at the next start.
    if (r == media::Result::CannotCreate) note.clear();
    showMessageBox(messages::recordingNotRepaired(*unfinished, media::codeOf(r)));
}

void CaptureDialog::UpdateSizeEstimate() {
    // With 60 minutes at high quality this gives 60 × 5100 = 306,000 KB, shown as 298.83 Mbyte;
    // uncompressed, 60 × 690,000 = 41,400,000 KB, shown as 39.48 Gbyte. estimatedSizeKb_ is kept
    // for the disk-space check in captureClicked.
    const std::uint64_t m = leadingNumber(qobject_cast<QLineEdit*>(control(IdMinutes))->text());
    const std::uint8_t mode = state_.compressionMode.load();
    char text[64];
    if (isCompressed(mode)) {
        estimatedSizeKb_ = m * (mode == kHighQuality ? 5100 : 1700);
        std::snprintf(text, sizeof text, "Approx. : %.2f Mbyte",
                      static_cast<double>(estimatedSizeKb_) / 1024.0);
    } else {
        estimatedSizeKb_ = m * 690000;
        std::snprintf(text, sizeof text, "Approx. : %.2f Gbyte",
                      static_cast<double>(estimatedSizeKb_) / 1048576.0);
    }
    qobject_cast<QLabel*>(control(IdEstimate))->setText(QString::fromLatin1(text));
}

void CaptureDialog::showMessageBox(const Message& m) {
    setup_.messageBox(m, this);
}

// The call is queued even from the dialog's own thread, so it runs later from the event loop; a
// close that start() asks for therefore reaches reject() inside exec(), after exec() has begun.
void CaptureDialog::post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CaptureDialog::closeLater() {
    post([this] { reject(); });
}

bool CaptureDialog::start() {
    using Step = devlink::CameraSession::Step;
    // One camera program at a time.
    if (const Step step = session_.lock(); step != Step::Done) {
        showMessageBox(*devlink::CameraSession::messageFor(step));
        closeLater();
        return false;
    }
    // Only now: while another recorder runs, its note speaks of a file in the making.
    repairUnfinishedRecording();
    // Created only after the lock is held; shutdown() switches the screen saver back on through
    // it.
    screenSaver_ = std::make_unique<viewer::ScreenSaverSwitch>();
    // The camera, ready, at USB 2.0.
    const Step found = session_.findCamera(setup_.driver, port_, shell_, setup_.timing);
    if (found == Step::NoDriver) {
        closeLater();
        return false;
    }
    // Failure minimises the dialog and queues its close; run() still enters exec(), which the
    // queued reject() then ends.
    auto fail = [this] {
        setWindowState(windowState() | Qt::WindowMinimized);
        closeLater();
        return false;
    };
    if (found != Step::Done) return fail();  // the link has shown why
    // The recorder has no use for the camera's model.
    if (const Step step = session_.waitReady(false); step != Step::Done) {
        showMessageBox(*devlink::CameraSession::messageFor(step));
        return fail();
    }
    state_.usbHighSpeed = session_.detectHighSpeed(Window::Main);
    if (!state_.usbHighSpeed.load()) {
        // Posted, not shown at once, so the box comes first in the queue, ahead of the reject()
        // that fail() queues next.
        post([this] { showMessageBox(messages::needsHighSpeed()); });
        return fail();
    }
    // The preview.
    stream_ = std::make_unique<RecorderStream>(*session_.link(), state_, port_, setup_.compressors);
    stream_->setRecordingNote(RecordingNote(setup_.recordingNote));
    // Reader running with recording off is the preview state; captureClicked later sets both flags
    // true before it starts the bulk thread again.
    state_.recordingActive = false;
    state_.readerRunning = true;
    stream_->startBulkThread();
    return true;
}

int CaptureDialog::run() {
    // started_ is false whenever start() returned false, and in that case the automatic capture is
    // never queued.
    started_ = start();
    if (started_ && setup_.autoCapture) {
        const DeskcapSetup::AutoCapture a = *setup_.autoCapture;
        // Queued so it runs inside exec(): click() goes through the radio's clicked handler, so
        // the mode reaches state_, and the chooseFile hook is replaced by the fixed path, so
        // captureClicked opens no file dialog.
        post([this, a] {
            qobject_cast<QLineEdit*>(control(IdFrameRate))->setText(QString::number(a.frameRate));
            const int radio = a.compressionMode == kNoCompression ? IdNoCompression
                              : a.compressionMode == kLowQuality  ? IdLowQuality
                                                                  : IdHighQuality;
            qobject_cast<QAbstractButton*>(control(radio))->click();
            setup_.chooseFile = [path = a.path](QWidget*) { return path; };
            captureClicked();
        });
    }
    // On the primary screen, wherever the mouse is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame geometry, title bar included, is centred on the primary screen's available
        // area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    exec();
    // Called here as well as in the destructor; shutDown_ makes the second call return at once.
    shutdown();
    // A recording may finish its file only after the dialog has ended (Exit during a
    // recording): what it reported is shown before the program ends.
    QCoreApplication::sendPostedEvents(this);
    // The exit code is 1 when the window port recorded a failure, 0 otherwise.
    return port_.failed() ? 1 : 0;
}

void CaptureDialog::captureClicked() {
    auto* rateEdit = qobject_cast<QLineEdit*>(control(IdFrameRate));
    // The frame rate and the caption must be usable before anything stops.
    const std::uint64_t rate = leadingNumber(rateEdit->text());
    if (rate < 5 || rate > 20) {
        showMessageBox(messages::frameRateOutOfRange());
        rateEdit->setFocus();
        return;
    }
    state_.frameRate = static_cast<int>(rate);
    if (state_.stampCaption.load()) {
        auto* edit = qobject_cast<QLineEdit*>(control(IdCaption));
        // Characters, not bytes: a caption in any script gets its 50.
        const QString caption = edit->text();
        // Code points, not UTF-16 units or bytes: 50 CJK characters take 150 bytes in UTF-8 and
        // still pass.
        if (caption.toUcs4().size() > 50) {
            showMessageBox(messages::captionTooLong());
            edit->setFocus();
            return;
        }
        state_.captionText = caption.toStdString();
    }
    // The preview stops while the file is chosen.
    state_.recordingActive = false;
    state_.readerRunning = false;
    // The wait's result is discarded, so a reader slower than captureStopWait does not stop the
    // file dialog from opening.
    if (stream_) (void)stream_->events()->readerExited.wait(setup_.timing.captureStopWait);
    const std::string path = setup_.chooseFile(this);
    if (path.empty()) {
        restartPreview();
        return;
    }
    // Room for the estimate, when there is a limit to estimate from. Where the
    // free space cannot be told, the recording goes ahead.
    if (state_.timeLimitEnabled.load()) {
        const auto free = setup_.freeSpace(path);
        // free >> 10 turns bytes into KB: 60 minutes at high quality needs 306,000 KB, so 300 MB
        // free (307,200 KB) passes while 298 MB (305,152 KB) is refused.
        if (free && estimatedSizeKb_ >= (*free >> 10)) {
            restartPreview();
            showMessageBox(messages::notEnoughDiskSpace());
            return;
        }
    }
    const std::uint64_t minutes =
        leadingNumber(qobject_cast<QLineEdit*>(control(IdMinutes))->text());
    state_.outputFileName = path;
    // A file system whose files end at 4 GB.
    if (platform::onFatFileSystem(path)) showMessageBox(messages::fatFileSizeLimit());
    state_.recordingActive = true;
    state_.readerRunning = true;
    // The time limit counts on the recording's own clock, as its file does: the
    // capture thread ends the recording after exactly that many frames.
    state_.timeLimitMs = state_.timeLimitEnabled.load() ? static_cast<std::int64_t>(minutes) * 60 *
                                                              setup_.timing.recorderTick.count()
                                                        : 0;
    state_.fileSizeLimit = setup_.fileSizeLimit;
    if (state_.usbHighSpeed.load() && stream_) stream_->startBulkThread();
    // timerEvent recognises this timer by its id; startTimer returns 0 when no timer could be
    // made.
    tickTimer_ = startTimer(static_cast<int>(setup_.timing.recorderTick.count()));
    // Only Stop and Exit while recording.
    showLamp(true);
    control(IdStop)->setEnabled(true);
    control(IdCapture)->setEnabled(false);
    setOptionsEnabled(false);
}

void CaptureDialog::setOptionsEnabled(bool enabled) {
    for (int id : {IdStampTime, IdStampCaption, IdTimeLimit, IdNoCompression, IdHighQuality,
                   IdLowQuality, IdFrameRate, IdFlip})
        control(id)->setEnabled(enabled);
    // The minutes and caption fields also follow their own checkboxes, so turning the options back
    // on leaves them disabled while their box is unticked.
    control(IdMinutes)->setEnabled(enabled && state_.timeLimitEnabled.load());
    control(IdCaption)->setEnabled(enabled && state_.stampCaption.load());
}

void CaptureDialog::showLamp(bool recording) {
    control(IdRecordingLamp)->setVisible(recording);
    control(IdIdleLamp)->setVisible(!recording);
}

void CaptureDialog::stopStream() {
    // The readout and the tick stop first; then the threads are told to stop, given
    // recorderStopPause, and waited for up to restartStopWait.
    qobject_cast<QLabel*>(control(IdElapsed))->setText(QStringLiteral("00:00:00"));
    if (tickTimer_) killTimer(tickTimer_);
    tickTimer_ = 0;
    state_.readerRunning = false;
    state_.consumerRunning = false;
    std::this_thread::sleep_for(setup_.timing.recorderStopPause);
    if (stream_) (void)stream_->events()->readerExited.wait(setup_.timing.restartStopWait);
    showLamp(false);
}

void CaptureDialog::restartPreview() {
    if (stream_) stream_->StartPreview();
}

void CaptureDialog::recordingEnded() {
    showMessageBox(messages::captureComplete());
    control(IdStop)->setEnabled(false);
    restartPreview();
    control(IdCapture)->setEnabled(true);
    setOptionsEnabled(true);
}

void CaptureDialog::stopClicked() {
    if (state_.readerRunning.load()) {
        // Read before stopStream, so the completion message and the button reset follow only when
        // a recording, not just the preview, was stopped.
        const bool recording = state_.recordingActive.load();
        stopStream();
        if (recording) recordingEnded();
        return;
    }
    // The stream ended by itself: only the preview comes back.
    restartPreview();
}

void CaptureDialog::updateElapsed(std::optional<std::int64_t> recordedMs) {
    // The recording's clock, which its file and its time limit follow; the tick only
    // says when to look.
    if (!recordedMs) {
        // Before a recording has a start time the readout shows 00:00:00.
        recordedMs = 0;
        if (const auto start = stream_ ? stream_->recordingStart() : std::nullopt)
            recordedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - *start)
                             .count();
    }
    // Dividing by the tick keeps the readout in recording seconds even under scaled timing; max(1,
    // …) keeps a zero tick from dividing by zero.
    const std::int64_t elapsed =
        *recordedMs / std::max<std::int64_t>(1, setup_.timing.recorderTick.count());
    char text[16];
    // 3,725,000 ms at a 1000 ms tick is 3725: 3725 / 3600 = 1, 3725 / 60 % 60 = 2, 3725 % 60 = 5,
    // shown as 01:02:05; hours wrap at 24.
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", static_cast<int>(elapsed / 3600 % 24),
                  static_cast<int>(elapsed / 60 % 60), static_cast<int>(elapsed % 60));
    qobject_cast<QLabel*>(control(IdElapsed))->setText(QString::fromLatin1(text));
}

void CaptureDialog::timerEvent(QTimerEvent* event) {
    // The tickTimer_ != 0 check keeps a zero id from ever matching.
    if (event->timerId() == tickTimer_ && tickTimer_ != 0) {
        updateElapsed();
        return;
    }
    QDialog::timerEvent(event);
}

void CaptureDialog::recordingLimitReached() {
    // Only the recording that is running now; a Stop may have come first.
    if (closing_ || !state_.recordingActive.load() || tickTimer_ == 0) return;
    // The file holds exactly the limit; the readout keeps that.
    updateElapsed(state_.timeLimitMs.load());
    killTimer(tickTimer_);
    tickTimer_ = 0;
    state_.readerRunning = false;
    state_.consumerRunning = false;
    showLamp(false);
    recordingEnded();
}

void CaptureDialog::recordingNotStarted(const Message& m) {
    // After Exit began the dialog is winding down and shows nothing more.
    if (closing_) return;
    showMessageBox(m);
    if (tickTimer_) killTimer(tickTimer_);
    tickTimer_ = 0;
    state_.readerRunning = false;
    state_.consumerRunning = false;
    // Everything goes back to idle, with the buttons and options re-enabled; the preview is not
    // restarted here.
    state_.recordingActive = false;
    qobject_cast<QLabel*>(control(IdElapsed))->setText(QStringLiteral("00:00:00"));
    showLamp(false);
    control(IdStop)->setEnabled(false);
    control(IdCapture)->setEnabled(true);
    setOptionsEnabled(true);
}

void CaptureDialog::reject() {
    // closing_ turns a second Exit into a no-op and makes the limit and not-started handlers
    // ignore late reports.
    if (closing_) return;
    closing_ = true;
    // Exit: the stream winds down (a recording closes its file) before the dialog ends.
    state_.readerAbort = true;
    state_.readerRunning = false;
    state_.consumerRunning = false;
    if (tickTimer_) killTimer(tickTimer_);
    tickTimer_ = 0;
    std::this_thread::sleep_for(setup_.timing.recorderStopPause);
    if (stream_) (void)stream_->events()->readerExited.wait(setup_.timing.recorderExitWait);
    // Set only after the wait, so shutdown() sees that the stream was already stopped and skips
    // its own stop sequence.
    state_.exitRequested = true;
    QDialog::reject();
}

void CaptureDialog::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Reached with exitRequested unset when the dialog ended without going through reject(); the
    // threads are stopped here instead.
    if (!state_.exitRequested.load() && stream_) {
        state_.readerRunning = false;
        state_.consumerRunning = false;
        const auto events = stream_->events();
        // Both events are set so a thread waiting on either one can go on and find the cleared
        // flags.
        events->bufferFree.set();
        events->frameReady.set();
        std::this_thread::sleep_for(setup_.timing.recorderStopPause);
        (void)events->readerExited.wait(setup_.timing.recorderExitWait);
    }
    // Every thread ends on its own; a recording's file is complete once they have.
    stream_.reset();
    if (devlink::DeviceLink* link = session_.link()) link->waitForCommands();
    session_.closeLink();
    if (screenSaver_) screenSaver_->setActive(true);
    // Released last, so another camera program can take the camera only after the link is closed.
    session_.unlock();
}

void CaptureDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black until the stream delivers its first picture.
    if (preview_.isNull())
        painter.fillRect(0, 0, kPreviewWidth, kPreviewHeight, Qt::black);
    else
        painter.drawImage(0, 0, preview_);
}

void CaptureDialog::swapPreview(QImage& picture) {
    // A swap, not a copy: the caller gets the previous picture back and can reuse its buffer, and
    // only the preview rectangle is repainted.
    preview_.swap(picture);
    update(0, 0, kPreviewWidth, kPreviewHeight);
}

void CaptureDialog::showNoCompressionChosen() {
    // The buttons show it; the choice itself stays, so the next recording looks for
    // the codec again.
    qobject_cast<QRadioButton*>(control(IdNoCompression))->setChecked(true);
}

void CaptureDialog::setScreenSaverActive(bool active) {
    // screenSaver_ exists only once start() has passed the lock, so calls made earlier are
    // ignored.
    if (screenSaver_) screenSaver_->setActive(active);
}

}  // namespace recorder
