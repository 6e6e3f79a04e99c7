#include "viewer/deskview.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <thread>

#include "devlink/camera_commands.h"
#include "devlink/camera_session.h"
#include "devlink/device_link.h"
#include "devlink/frame_stream.h"
#include "pipeline/frame_converters.h"
#include "platform/messages.h"
#include "resources/skin.h"
#include "stills/page_setup.h"
#include "stills/save_dialog.h"
#include "stills/still_threads.h"
#include "viewer/about_box.h"
#include "viewer/control_panels.h"
#include "viewer/effect_panel.h"
#include "viewer/input_filter.h"
#include "viewer/live_display.h"
#include "viewer/main_window.h"
#include "viewer/option_dialog.h"
#include "viewer/qt_window_port.h"
#include "viewer/screen_saver.h"
#include "viewer/skin_button.h"
#include "viewer/skinned_window.h"
#include "viewer/webcam_output.h"
#include "viewer/window_ids.h"
#include "viewer/window_layouts.h"

namespace viewer {

using platform::Window;

namespace {

namespace option_ids {
constexpr int kFolder = 2154;
constexpr int kChange = 2155;
constexpr int kSafeMode = 2164;
}  // namespace option_ids

const char* const kTitleHighSpeed = "VZ-7 View Panel - USB2.0 High Speed Mode";
const char* const kTitleFullSpeed = "VZ-7 View Panel - USB1.1 Full Speed Mode";

}  // namespace

struct Deskview::Windows {
    QPointer<QWidget> splash;
    QPointer<SkinnedWindow> miniPanel;
    QPointer<SkinnedWindow> controlPanel;
    QPointer<SkinnedWindow> effectPanel;
    QPointer<AboutBox> aboutBox;
    QPointer<OptionDialog> optionDialog;
    QTimer autoHide;  // the main window's timer 1: hides the mini panel in full screen
    std::unique_ptr<ControlPanels> panels;         // serves both panels; outlives them
    std::unique_ptr<InputFilter> input;            // the shortcuts and the auto-hide's mouse watch
    std::unique_ptr<stills::PageSetup> pageSetup;  // printing; outlives the still threads
    QEventLoop* loop = nullptr;
};

Deskview::Deskview(DeskviewSetup setup)
    : setup_(std::move(setup)), session_(setup_.lockDirectory), windows_(new Windows) {
    port_ = std::make_unique<QtWindowPort>();
    if (setup_.messageBox) port_->handlers().messageBox = setup_.messageBox;
    windows_->autoHide.setSingleShot(true);
    QObject::connect(&windows_->autoHide, &QTimer::timeout,
                     [this] { fullScreen_.miniPanelWanted = false; });
}

Deskview::~Deskview() {
    // The stream's threads use the link, the display and the port: it goes first.
    // The still threads use the stream (its shutdown event) and the stream starts
    // them; at this point nothing is held any more, so each has ended or is ending.
    if (stills_) (void)stills_->waitForThreads(setup_.timing.bulkReadTimeout * 2);
    stream_.reset();
    stills_.reset();
    consumer_.reset();
    display_.reset();
    link_ = nullptr;
    session_.closeLink();
    main_.reset();
}

SkinnedWindow* Deskview::controlPanel() const {
    return windows_->controlPanel.data();
}
SkinnedWindow* Deskview::miniPanel() const {
    return windows_->miniPanel.data();
}
SkinnedWindow* Deskview::effectPanel() const {
    return windows_->effectPanel.data();
}
AboutBox* Deskview::aboutBox() const {
    return windows_->aboutBox.data();
}
OptionDialog* Deskview::optionDialog() const {
    return windows_->optionDialog.data();
}
QWidget* Deskview::splash() const {
    return windows_->splash.data();
}

QRect Deskview::screenGeometry() const {
    if (setup_.screenGeometry) return setup_.screenGeometry();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

int Deskview::run() {
    start();
    return finish();
}

bool Deskview::start() {
    if (const auto step = session_.lock(); step != devlink::CameraSession::Step::Done) {
        // Refused before anything else: no window, no device.
        const platform::Message m = *devlink::CameraSession::messageFor(step);
        if (setup_.messageBox)
            setup_.messageBox(m, nullptr);
        else
            port_->handlers().messageBox(m, nullptr);
        ended_ = true;
        tornDown_ = true;
        return false;
    }
    started_ = true;
    return startUp();
}

void Deskview::endMainWindow() {
    if (ended_) return;
    ended_ = true;
    if (main_) main_->hide();
    if (windows_->loop) windows_->loop->quit();
}

void Deskview::closeSplash() {
    delete windows_->splash.data();
}

bool Deskview::startUp() {
    auto& h = port_->handlers();
    h.endMainWindow = [this](int) { endMainWindow(); };
    h.applyLayout = [this](std::uint8_t mode) { applyLayout(mode); };
    h.repaintScreen = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->update();
    };
    screenSaver_ = std::make_unique<ScreenSaverSwitch>();
    h.screenSaverActive = [this](bool active) { screenSaver_->setActive(active); };

    // The main window: skinned, no system title bar.
    main_ = std::make_unique<MainWindow>(fullScreen_);
    main_->onCloseRequest = [this] { exitCommand(); };
    main_->registerWith(*port_, Window::Main);

    // Control lock, reply and done events live in the link.
    const auto found = session_.findCamera(setup_.driver, *port_, shell_, setup_.timing);
    link_ = session_.link();
    if (found != devlink::CameraSession::Step::Done) {
        port_->endMainWindow(1);  // without a driver, or the link has shown why
        return false;
    }

    // Splash, centred in the work area, painted before the wait.
    const QRect screen = screenGeometry();
    {
        auto* splash = new QWidget(main_.get(), Qt::SplashScreen | Qt::FramelessWindowHint);
        splash->setFixedSize(layouts::kSplash);
        auto* picture = new SkinStatic(306, splash);
        picture->setGeometry(QRect(QPoint(0, 0), layouts::kSplash));
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect work =
            primary && !setup_.screenGeometry ? primary->availableGeometry() : screen;
        splash->move(layouts::splash(work).topLeft());
        splash->show();
        windows_->splash = splash;
        QCoreApplication::processEvents();
    }

    // The camera must report ready.
    if (const auto step = session_.waitReady(true); step != devlink::CameraSession::Step::Done) {
        closeSplash();
        port_->showMessageAndEndMainWindow(*devlink::CameraSession::messageFor(step), 1);
        return false;
    }

    // The shortcuts and the mouse watch, for every window from here on.
    InputFilter::Actions keys;
    keys.toggleCapture = [this] { resumeFromKey(); };
    keys.quickSave = [this] { quickSave(); };
    windows_->input =
        std::make_unique<InputFilter>(shell_, fullScreen_, windows_->autoHide, std::move(keys));
    qApp->installEventFilter(windows_->input.get());

    // The screen: a 1024 x 768 picture must fit.
    fullScreen_.setScreenSize(screen.width(), screen.height());
    if (screen.width() < 1024 || screen.height() < 768) {
        closeSplash();
        port_->showMessageAndEndMainWindow(messages::screenTooSmall(), 1);
        return false;
    }

    // The modeless windows, in this order.
    createPanels();
    wireMainCommands();

    // The normal layout (also the Half layout).
    main_->backdrop()->setGeometry(layouts::backdrop(screen));
    LayoutNormal();
    const QImage icon = skinBitmap(239);
    if (!icon.isNull()) main_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    // The limited model has no rotation, memories or divided display.
    if (shell_.limitedModel.load()) {
        for (int id = panel_ids::kFree; id <= panel_ids::kDivide9; ++id)
            controlPanel()->control(id)->setEnabled(false);
        controlPanel()->control(panel_ids::kRotate)->setEnabled(false);
    }

    // USB mode and title.
    const bool highSpeed = session_.detectHighSpeed(Window::Main);
    shell_.usbHighSpeed = highSpeed;
    main_->setWindowTitle(QString::fromLatin1(highSpeed ? kTitleHighSpeed : kTitleFullSpeed));

    // The stream, with its events.
    // A converter wakes the UI through the port's queue; the UI then takes the
    // newest picture.
    const QPointer<MainWindow> window = main_.get();
    display_ =
        std::make_unique<LiveDisplay>(shell_, fullScreen_, link_->words(), *port_, [this, window] {
            LiveDisplay* display = display_.get();
            QMetaObject::invokeMethod(
                port_.get(),
                [window, display] {
                    if (window) window->pictureView().takeFrom(*display);
                },
                Qt::QueuedConnection);
        });
    // The webcam output's reports are warnings; the viewer goes on.
    webcam_ = std::make_unique<WebcamOutput>(
        [port = port_.get()](const platform::Message& message) { port->showMessage(message); });
    display_->setPictureTap(&webcam_->sink());
    consumer_ =
        std::make_unique<pipeline::ConvertingConsumer>(*display_, &effects_, &webcam_->sink());
    createStills();
    stream_ = std::make_unique<devlink::FrameStream>(*link_, *consumer_, stills_.get());
    stills_->setShutdownDone(&stream_->shutdownDone());
    shell_.streamingActive = true;
    shell_.captureHeld = false;
    shell_.displayMode = devlink::ModeHalf;

    // What USB 1.1 cannot do.
    if (!highSpeed) {
        controlPanel()->control(panel_ids::kUsb11Strip)->show();
        main_->control(main_ids::kQuick)->setEnabled(false);
        miniPanel()->control(mini_ids::kDip)->setEnabled(false);
        controlPanel()->control(panel_ids::kDip)->setEnabled(false);
        for (int id : {option_ids::kFolder, option_ids::kChange, option_ids::kSafeMode})
            if (QWidget* w = optionDialog()->control(id)) w->setEnabled(false);
    }

    // The stream, and the webcam output of the stored choice.
    stream_->start();
    webcam_->apply(optionDialog()->webcamChoice());
    optionDialog()->webcamChanged = [this](const WebcamChoice& choice) { webcam_->apply(choice); };

    // Start-up is over.
    closeSplash();
    main_->show();
    return true;
}

void Deskview::createStills() {
    stills::StillSetup setup;
    setup.link = link_;
    setup.effects = &effects_;
    setup.presenter = display_.get();
    setup.save.port = port_.get();
    // The Save dialog runs on the UI thread while the still thread waits; the wait
    // ends when the viewer closes.
    setup.save.askSaveName = [this](QWidget* owner) {
        return stills::AskSaveName(owner, [this] { return shell_.closing.load(); });
    };
    setup.save.quickSaveFolder = [] { return quickSaveFolder(); };
    setup.save.defaultQuickSaveFolder = [] { return defaultQuickSaveFolder(); };
    setup.runPageSetup = setup_.runPageSetup;
    if (!setup.runPageSetup) {
        // The page set-up keeps its keys; its failures are the viewer's messages.
        stills::PageSetup::Dialogs dialogs;
        dialogs.prepare = &InputFilter::exemptFromKeys;
        windows_->pageSetup = std::make_unique<stills::PageSetup>(
            [this](const platform::Message& m) { port_->showMessage(m); },
            [this] { return shell_.closing.load(); }, std::move(dialogs));
        setup.runPageSetup = [print = windows_->pageSetup.get()](
                                 QWidget* owner, const std::uint8_t* rows, int sizeClass) {
            (void)print->RunPageSetup(owner, rows, sizeClass);
        };
    }
    // Back to live after a quick save, on the UI thread: there it cannot cross the
    // exit, and a Cap pressed meanwhile has already restarted the stream.
    setup.toggleCapture = [this] {
        QMetaObject::invokeMethod(
            port_.get(),
            [this] {
                if (stream_ && !shell_.closing.load() && shell_.captureHeld.load())
                    stream_->ToggleCapture();
            },
            Qt::QueuedConnection);
    };
    setup.mainWindow = main_.get();
    stills_ = std::make_unique<stills::StillThreads>(std::move(setup));
}

void Deskview::createPanels() {
    const QRect screen = screenGeometry();
    const auto held = [this] { return shell_.captureHeld.load(); };
    const Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint;

    ControlPanels::Reach reach;
    reach.queueCommand = [this](std::uint32_t word) {
        if (link_) link_->QueueCameraCommand(word);
    };
    reach.toggleCapture = [this] {
        if (stream_) stream_->ToggleCapture();
    };
    reach.showEffectPanel = [this] {
        if (effectPanel()) effectPanel()->show();
    };
    reach.effectPanelVisible = [this] { return effectPanel() && effectPanel()->isVisible(); };
    reach.mainControl = [this](int id) { return main_ ? main_->control(id) : nullptr; };
    reach.stopAutoHide = [this] { windows_->autoHide.stop(); };
    reach.readoutTimers = [this] { return aboutBox(); };
    windows_->panels = std::make_unique<ControlPanels>(shell_, fullScreen_, link_->words(),
                                                       setup_.timing, std::move(reach));
    ControlPanels* panels = windows_->panels.get();

    auto* mini = new SkinnedWindow(skin::Window::MiniPanel, layouts::kMiniPanel, main_.get(),
                                   panelFlags, panels, held);
    mini->setWindowTitle(QStringLiteral("Mini Control"));
    mini->move(layouts::miniPanel(screen).topLeft());
    mini->registerWith(*port_, Window::MiniPanel);
    windows_->miniPanel = mini;

    auto* panel = new SkinnedWindow(skin::Window::ControlPanel, layouts::kControlPanel, main_.get(),
                                    panelFlags, panels, held);
    panel->setWindowTitle(QStringLiteral("Control Panel"));
    panel->move(layouts::controlPanel(screen).topLeft());
    for (int id = panel_ids::kFirstSlot; id <= panel_ids::kLastSlot; ++id)
        panel->control(id)->setEnabled(false);
    for (int id : {panel_ids::kFree, panel_ids::kShift, panel_ids::kPanelMini, panel_ids::kHalf})
        panel->control(id)->setEnabled(false);
    panel->control(panel_ids::kHalf)->hide();
    panel->control(panel_ids::kUsb11Strip)->hide();
    for (SkinnedWindow* w : {panel, mini}) {
        w->control(shared_ids::kSave)->setEnabled(false);
        w->control(shared_ids::kPrint)->setEnabled(false);
    }
    panels->attach(*panel, *mini);
    panel->registerWith(*port_, Window::ControlPanel);
    panel->show();
    windows_->controlPanel = panel;

    // The stream switches the panels' buttons through the port.
    auto& h = port_->handlers();
    h.pictureHeld = [panels](bool fullSize) { panels->pictureHeld(fullSize); };
    h.pictureLive = [panels](bool fullSize) { panels->pictureLive(fullSize); };
    h.stillGrabDone = [panels] { panels->stillGrabDone(); };
    h.stillPictureReady = [panels] { panels->stillPictureReady(); };
    h.statusA = [panels](std::uint32_t word) { panels->reflectStatusA(word); };
    h.statusB = [panels](std::uint32_t word) { panels->reflectStatusB(word); };

    auto* effect = new SkinnedWindow(skin::Window::EffectPanel, layouts::kEffectPanel, main_.get(),
                                     panelFlags);
    effect->setWindowTitle(QStringLiteral("Digital Image Effect Panel"));
    effect->move(layouts::effectPanel(screen).topLeft());
    effect->setDragStrip([] { return 18; });
    new EffectPanel(*effect, effects_, shell_, [this](bool enabled) {
        for (SkinnedWindow* w : {controlPanel(), miniPanel()})
            if (w)
                w->control(w == miniPanel() ? mini_ids::kDip : panel_ids::kDip)
                    ->setEnabled(enabled);
    });
    effect->registerWith(*port_, Window::EffectPanel);
    windows_->effectPanel = effect;

    auto* about = new AboutBox(shell_, main_.get());
    port_->registerWindow(Window::AboutBox, about);
    windows_->aboutBox = about;

    auto* options = new OptionDialog(shell_, fullScreen_, main_.get(),
                                     [this](const platform::Message& m) { port_->showMessage(m); });
    port_->registerWindow(Window::OptionDialog, options);
    windows_->optionDialog = options;
}

void Deskview::wireMainCommands() {
    using namespace main_ids;
    MainWindow& w = *main_;
    const std::pair<int, std::uint8_t> modes[] = {{kQuarter, devlink::ModeQuarter},
                                                  {kHalf, devlink::ModeHalf},
                                                  {kFull, devlink::ModeFull},
                                                  {kScreen, devlink::ModeScreen}};
    for (auto [id, mode] : modes)
        w.onCommand(id, [this, mode = mode] { shell_.requestDisplayMode(mode); });
    w.onCommand(kCtrl, [this] {
        if (controlPanel()) controlPanel()->show();
    });
    w.onCommand(kQuick, [this] { quickSave(); });
    w.onCommand(kMinimise, [this] { main_->showMinimized(); });
    w.onCommand(kOption, [this] {
        if (optionDialog()) optionDialog()->show();
    });
    w.onCommand(kAbout, [this] {
        if (aboutBox()) aboutBox()->show();
    });
    w.onCommand(kExit, [this] { exitCommand(); });
    w.onCommand(kClose, [this] { exitCommand(); });
}

void Deskview::resumeFromKey() {
    // Back to live only once the held picture is up: the still thread gives Cap back
    // when its grab has ended, and a new stream must not read beside that grab.
    SkinnedWindow* panel = controlPanel();
    if (stream_ && panel && panel->control(shared_ids::kCapture)->isEnabled())
        stream_->ToggleCapture();
}

void Deskview::quickSave() {
    // Only from the live picture, with nothing else being saved or printed, and
    // not at USB 1.1.
    if (!shell_.saveRequest.load() && !shell_.printRequest.load() &&
        shell_.streamingActive.load() && !shell_.quickSaveBusy.load() &&
        shell_.usbHighSpeed.load() && stream_) {
        shell_.quickSaveRequest = true;
        shell_.quickSaveBusy = true;
        stream_->ToggleCapture();
    }
}

void Deskview::exitCommand() {
    if (ended_) return;
    // The panels and dialogs go first.
    for (QWidget* w :
         std::initializer_list<QWidget*>{windows_->controlPanel.data(), windows_->miniPanel.data(),
                                         windows_->aboutBox.data(), windows_->optionDialog.data()})
        delete w;
    // Hide the view and tell every stream loop to leave.
    main_->hide();
    shell_.closing = true;
    shell_.streamingActive = false;
    shell_.captureHeld = false;
    // The loops see the cleared flag within this pause.
    std::this_thread::sleep_for(setup_.timing.exitPause);
    // End the main window.
    endMainWindow();
    // At USB 2.0 the camera is told that the viewer leaves.
    if (shell_.usbHighSpeed.load() && link_) link_->SendCameraCommand(devlink::cmd::ExitNotice);
}

int Deskview::finish() {
    if (!started_) return 0;
    if (!ended_) {
        QEventLoop loop;
        windows_->loop = &loop;
        loop.exec();
        windows_->loop = nullptr;
    }
    teardown();
    return 0;
}

void Deskview::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    const platform::Timing& t = setup_.timing;
    // Every stream loop leaves.
    shell_.closing = true;
    shell_.streamingActive = false;
    shell_.captureHeld = false;
    // The full-speed reader may wait for its buffer: let it reach its exit test.
    if (stream_ && !shell_.usbHighSpeed.load()) {
        std::this_thread::sleep_for(t.exitPause);
        stream_->releaseFullSpeedReader();
        (void)stream_->shutdownDone().wait(t.shutdownWait);
        std::this_thread::sleep_for(t.terminateGrace);
        if (port_->handlers().repaintScreen) port_->handlers().repaintScreen();
    }
    // No thread is ever cut off: each ends on its own within its own waits (a
    // pending read gives up after the read time-out).
    if (stream_)
        (void)stream_->waitForThreads(t.bulkReadTimeout + 4 * t.threadExitWait + t.shutdownWait);
    if (stills_) (void)stills_->waitForThreads(t.bulkReadTimeout + t.shutdownWait);
    if (link_) link_->waitForCommands();
    if (webcam_) webcam_->stop();
    // The screen saver may start again.
    if (screenSaver_) screenSaver_->setActive(true);
    // The keys and the mouse are the windows' own again.
    windows_->input.reset();
    // The lock goes last: a second viewer may start from here on.
    session_.unlock();
}

void Deskview::applyLayout(std::uint8_t mode) {
    switch (mode) {
        case devlink::ModeFull:
            LayoutFull1024();
            break;
        case devlink::ModeHalf:
        case devlink::ModeQuarter:
            LayoutNormal();
            break;
        case devlink::ModeScreen:
            LayoutFullScreen();
            break;
        default:
            break;
    }
}

namespace {

void showPanels(SkinnedWindow* controlPanel, SkinnedWindow* miniPanel, bool full) {
    if (miniPanel) miniPanel->setVisible(!full);
    if (controlPanel) controlPanel->setVisible(full);
}

// The control panel's title-strip buttons that only the full-size modes use.
void panelModeButtons(SkinnedWindow* controlPanel, bool fullSize) {
    if (!controlPanel) return;
    controlPanel->control(panel_ids::kPanelMini)->setEnabled(fullSize);
    controlPanel->control(panel_ids::kHalf)->setEnabled(fullSize);
    controlPanel->control(panel_ids::kHalf)->setVisible(fullSize);
}

}  // namespace

void Deskview::LayoutNormal() {
    using namespace main_ids;
    const bool visible = main_->isVisible();
    main_->shapeNormal(screenGeometry());
    if (visible) {
        main_->hide();
        main_->show();
    }
    showPanels(controlPanel(), miniPanel(), true);
    const bool limited = shell_.limitedModel.load();
    main_->control(kBackgroundLimited)->setVisible(limited);
    main_->control(kBackground)->setVisible(!limited);
    main_->control(kBackdrop)->hide();
    main_->showSkinButtons(true);
    panelModeButtons(controlPanel(), false);
}

void Deskview::LayoutFull1024() {
    using namespace main_ids;
    main_->shapeFull1024(screenGeometry());
    main_->show();
    showPanels(controlPanel(), miniPanel(), false);
    main_->control(kBackground)->hide();
    main_->control(kBackgroundLimited)->hide();
    main_->control(kBackdrop)->show();
    main_->showSkinButtons(false);
    panelModeButtons(controlPanel(), true);
    if (port_->handlers().repaintScreen) port_->handlers().repaintScreen();
}

void Deskview::LayoutFullScreen() {
    using namespace main_ids;
    showPanels(controlPanel(), miniPanel(), false);
    main_->control(kBackground)->hide();
    main_->control(kBackgroundLimited)->hide();
    main_->control(kBackdrop)->show();
    main_->showSkinButtons(false);
    main_->shapeFullScreen(screenGeometry());
    main_->show();
    fullScreen_.miniPanelWanted = true;
    fullScreen_.controlPanelInFullScreen = false;
    panelModeButtons(controlPanel(), true);
    if (fullScreen_.autoHideDelayMs != 0) windows_->autoHide.start(fullScreen_.autoHideDelayMs);
}

}  // namespace viewer
