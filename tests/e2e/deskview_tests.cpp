// The viewer end to end: the real windows (offscreen) on the virtual camera.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "devlink/camera_commands.h"
#include "devlink/device_link.h"
#include "devlink/frame_stream.h"
#include "drivers/virtual/virtual_camera.h"
#include "e2e/pump_until.h"
#include "pipeline/packed_dib.h"
#include "pipeline/pixel_routines.h"
#include "stills/page_setup_dialog.h"
#include "stills/still_threads.h"
#include "support/image_compare.h"
#include "support/quick_timing.h"
#include "viewer/deskview.h"
#include "viewer/live_display.h"
#include "viewer/main_window.h"
#include "viewer/qt_window_port.h"
#include "viewer/skin_button.h"
#include "viewer/skinned_window.h"

namespace {

using drivers::UsbSpeed;
using drivers::VirtualCamera;
using drivers::VirtualCameraConfig;
using testing_support::meanDifference;

using e2e::pumpUntil;

// Short pauses, but the real read time-out (no test here waits for a read to time out).
using testing_support::quickTiming;

// A camera at the bus's real bandwidth: an unlimited one keeps the stream threads
// (above the UI thread's priority) so busy that a sanitizer build's UI barely runs.
VirtualCameraConfig atSpeed(UsbSpeed speed) {
    VirtualCameraConfig config;
    config.speed = speed;
    config.bytesPerSecond = VirtualCameraConfig::defaultRate(speed);
    return config;
}

struct Shown {
    platform::Message message;
    QWidget* owner = nullptr;
};

// One viewer on its own virtual camera, lock folder and (fake) screen size; message
// boxes are recorded and dismissed at once.
struct Viewer {
    explicit Viewer(VirtualCameraConfig config = atSpeed(UsbSpeed::High),
                    QRect screen = QRect(0, 0, 1280, 1024))
        : camera(std::move(config)) {
        camera.setMoving(false);  // every frame the same, so pictures can be compared
        viewer::DeskviewSetup setup;
        setup.driver = &camera;
        setup.timing = quickTiming();
        setup.lockDirectory = lockDir.path().toStdString();
        setup.screenGeometry = [screen] { return screen; };
        setup.messageBox = [this](const platform::Message& m, QWidget* owner) {
            shown.push_back({m, owner});
        };
        deskview = std::make_unique<viewer::Deskview>(std::move(setup));
    }
    ~Viewer() {
        if (!deskview->tornDown()) {
            deskview->exitCommand();
            deskview->finish();
        }
    }

    [[nodiscard]] std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const Shown& s : shown) out.push_back(s.message.caption);
        return out;
    }
    // Waits until the converters have presented `count` pictures (whole frames at
    // high speed, chunks at full speed) and the window has shown one since.
    bool waitForPictures(std::uint64_t count) {
        viewer::MainWindow* window = deskview->mainWindow();
        const viewer::LiveDisplay* display = deskview->liveDisplay();
        const bool presented =
            window && display && pumpUntil([&] { return display->presented() >= count; });
        const std::uint64_t shownBefore = window ? window->pictureView().framesShown() : 0;
        const bool ok = presented && pumpUntil([&] {
                            return window->pictureView().framesShown() > shownBefore;
                        });
        if (!ok) {
            std::string seen;
            for (const Shown& s : shown) seen += s.message.caption + " ";
            ADD_FAILURE() << "presented " << (display ? display->presented() : 0) << ", shown "
                          << shownBefore << ", camera frames " << camera.state().framesDelivered
                          << ", streaming " << deskview->shell().streamingActive.load()
                          << ", messages: " << seen;
        }
        return ok;
    }
    [[nodiscard]] bool sent(std::uint32_t word) const {
        const auto log = camera.requestLog();
        return std::any_of(log.begin(), log.end(),
                           [word](const drivers::RequestRecord& r) { return r.word == word; });
    }

    QTemporaryDir lockDir;
    VirtualCamera camera;
    std::vector<Shown> shown;
    std::unique_ptr<viewer::Deskview> deskview;
};

// The camera's current frame as the viewer must show it, top row first.
QImage expectedPicture(const VirtualCamera& camera, int width, int height, bool firstRowAtBottom) {
    const std::vector<std::uint8_t> raw = camera.renderFrame();
    pipeline::PackedDib dib(width, height);
    pipeline::ConvertColor(dib.pixels(), raw.data(), static_cast<size_t>(width) * height * 2);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = dib.row(firstRowAtBottom ? height - 1 - y : y);
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
    return image;
}

QImage clientArea(const viewer::MainWindow& window) {
    return window.client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(Deskview, StartsLiveInHalfWithTheCameraPictureAtItsPlaceAndTheTitleOfTheUsbMode) {
    struct Case {
        UsbSpeed speed;
        bool firstRowAtBottom;
        const char* title;
    };
    for (const Case& c :
         {Case{UsbSpeed::High, true, "VZ-7 View Panel - USB2.0 High Speed Mode"},
          Case{UsbSpeed::Full, false, "VZ-7 View Panel - USB1.1 Full Speed Mode"}}) {
        SCOPED_TRACE(c.title);
        Viewer v(atSpeed(c.speed));
        ASSERT_TRUE(v.deskview->start());
        // At full speed a picture is whole after its 6 chunks.
        ASSERT_TRUE(v.waitForPictures(c.speed == UsbSpeed::High ? 2 : 7));
        viewer::MainWindow& window = *v.deskview->mainWindow();
        EXPECT_EQ(v.deskview->shell().displayMode.load(), devlink::ModeHalf);
        EXPECT_EQ(window.windowTitle().toStdString(), c.title);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(v.deskview->splash());
        // The normal block is centred: the main window at ((1280-847)/2, (1024-630)/2).
        EXPECT_EQ(window.pos(), QPoint(216, 197));
        EXPECT_EQ(window.size(), QSize(602, 524));

        const QImage shown = clientArea(window).copy(44, 46, 512, 384);
        const QImage expected = expectedPicture(v.camera, 512, 384, c.firstRowAtBottom);
        EXPECT_EQ(shown.pixel(0, 0), expected.pixel(0, 0)) << "client (44, 46)";
        EXPECT_TRUE(shown == expected) << "the whole picture is the camera's frame, converted";
        EXPECT_TRUE(v.shown.empty());
    }
}

TEST(Deskview, SecondInstanceIsRefusedWithoutTouchingTheCamera) {
    Viewer first;
    ASSERT_TRUE(first.deskview->start());

    // A second viewer on the same lock, with a camera of its own to watch.
    VirtualCamera untouched;
    viewer::DeskviewSetup setup;
    setup.driver = &untouched;
    setup.lockDirectory = first.lockDir.path().toStdString();
    setup.screenGeometry = [] { return QRect(0, 0, 1280, 1024); };
    std::vector<platform::Message> shown;
    setup.messageBox = [&](const platform::Message& m, QWidget* owner) {
        shown.push_back(m);
        EXPECT_EQ(owner, nullptr);
    };
    viewer::Deskview second(std::move(setup));
    EXPECT_EQ(second.run(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error (AWN00001)");
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(shown[0].text,
              "The Program Already Exists or In the Process of Termination \nIn case of Abnormal "
              "Off, please disconnect the plug of USB and reconnect it.   ");
    EXPECT_TRUE(untouched.requestLog().empty());
    EXPECT_EQ(untouched.openHandles(), 0);
    EXPECT_EQ(second.mainWindow(), nullptr);

    // Once the first one has gone, the next one starts.
    first.deskview->exitCommand();
    EXPECT_EQ(first.deskview->finish(), 0);
    VirtualCamera camera;
    viewer::DeskviewSetup next;
    next.driver = &camera;
    next.timing = quickTiming();
    next.lockDirectory = first.lockDir.path().toStdString();
    next.screenGeometry = [] { return QRect(0, 0, 1280, 1024); };
    next.messageBox = [](const platform::Message& m, QWidget*) { ADD_FAILURE() << m.caption; };
    viewer::Deskview third(std::move(next));
    EXPECT_TRUE(third.start());
    third.exitCommand();
    EXPECT_EQ(third.finish(), 0);
}

TEST(Deskview, ScreenBelow1024x768IsRefusedOnceTheCameraIsReady) {
    struct Case {
        QRect screen;
        bool accepted;
    };
    // The last screen is the primary one right of another monitor.
    for (const Case& c : {Case{{0, 0, 1024, 768}, true}, Case{{0, 0, 1023, 768}, false},
                          Case{{0, 0, 1024, 767}, false}, Case{{2048, 0, 1024, 768}, true}}) {
        SCOPED_TRACE(testing::Message() << c.screen.x() << "," << c.screen.y() << " "
                                        << c.screen.width() << "x" << c.screen.height());
        Viewer v(atSpeed(UsbSpeed::High), c.screen);
        EXPECT_EQ(v.deskview->start(), c.accepted);
        if (c.accepted) {
            // On a screen of exactly 1024 x 768 the normal block starts at (88, 69) of it,
            // and every window lies on that screen.
            EXPECT_EQ(v.deskview->mainWindow()->pos(), c.screen.topLeft() + QPoint(88, 69));
            for (const QWidget* w : {static_cast<QWidget*>(v.deskview->mainWindow()),
                                     static_cast<QWidget*>(v.deskview->controlPanel()),
                                     static_cast<QWidget*>(v.deskview->miniPanel()),
                                     static_cast<QWidget*>(v.deskview->effectPanel())})
                EXPECT_TRUE(c.screen.contains(w->geometry())) << w->windowTitle().toStdString();
            continue;
        }
        EXPECT_EQ(v.deskview->finish(), 0);
        ASSERT_EQ(v.captions(), std::vector<std::string>{"ERROR (AWN00002)"});
        EXPECT_EQ(v.shown[0].message.text,
                  "It is impossible to execute USB Viewer under 1024X768 mode");
        EXPECT_EQ(v.shown[0].owner, nullptr);
        EXPECT_TRUE(v.sent(devlink::cmd::GetStatusA)) << "the camera was asked first";
        EXPECT_FALSE(v.deskview->splash());
        EXPECT_FALSE(v.deskview->mainWindow()->isVisible());
    }
}

TEST(Deskview, CameraThatNeverGetsReadyEndsTheViewer) {
    VirtualCameraConfig config = atSpeed(UsbSpeed::High);
    config.busyForever = true;
    Viewer v(config);
    EXPECT_FALSE(v.deskview->start());
    EXPECT_EQ(v.deskview->finish(), 0);
    ASSERT_EQ(v.captions(), std::vector<std::string>{"Error (AWN00003)"});
    EXPECT_EQ(v.shown[0].message.text,
              "Fail to find USB device driver.\nCheck the USB plug or the power of the USB set. ");
    EXPECT_EQ(v.shown[0].message.icon, platform::MessageIcon::Warning);
    EXPECT_EQ(v.shown[0].owner, v.deskview->mainWindow());
    EXPECT_FALSE(v.deskview->splash());
}

TEST(Deskview, CablePulledWhileStreamingShowsTheFailureAndEndsEverything) {
    Viewer v(atSpeed(UsbSpeed::High));
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(2));
    v.camera.unplug();
    EXPECT_EQ(v.deskview->finish(), 0);  // returns: the main window ended by itself
    EXPECT_TRUE(v.deskview->mainWindowEnded());
    EXPECT_EQ(v.captions(), std::vector<std::string>{"Error (ABK00005)"});
    EXPECT_FALSE(v.deskview->mainWindow()->isVisible());
    EXPECT_EQ(v.deskview->stream()->threadsRunning(), 0);
}

TEST(Deskview, ExitTellsTheCameraOnlyAtUsb2) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        SCOPED_TRACE(speed == UsbSpeed::High ? "USB 2.0" : "USB 1.1");
        Viewer v(atSpeed(speed));
        ASSERT_TRUE(v.deskview->start());
        ASSERT_TRUE(v.waitForPictures(2));
        v.deskview->exitCommand();
        EXPECT_EQ(v.deskview->finish(), 0);
        EXPECT_EQ(v.sent(devlink::cmd::ExitNotice), speed == UsbSpeed::High);
        EXPECT_EQ(v.deskview->stream()->threadsRunning(), 0);
        EXPECT_TRUE(v.shown.empty());
        EXPECT_FALSE(v.deskview->controlPanel()) << "the panels are destroyed at exit";
    }
}

TEST(Deskview, ModeButtonsRestartTheStreamInTheNewShapeAndCurrentModeDoesNothing) {
    Viewer v(atSpeed(UsbSpeed::High));
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(2));
    viewer::Deskview& d = *v.deskview;
    viewer::MainWindow& window = *d.mainWindow();
    const int streams = d.stream()->streamsStarted();

    window.button(2060)->click();  // Half, already shown
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.shell().streamingActive.load());
    EXPECT_EQ(d.stream()->streamsStarted(), streams);

    window.button(2064)->click();  // full screen
    ASSERT_TRUE(pumpUntil([&] {
        return d.shell().displayMode.load() == devlink::ModeScreen &&
               window.pictureView().picture().width() == 1024;
    }));
    EXPECT_EQ(d.stream()->streamsStarted(), streams + 1);
    EXPECT_TRUE(pumpUntil([&] { return window.geometry() == QRect(0, 0, 1280, 1024); }));
    EXPECT_FALSE(d.controlPanel()->isVisible());
    EXPECT_FALSE(window.button(2060)->isVisible());
    // The 1024 x 768 picture is centred on the screen.
    const QImage shown = clientArea(window).copy(128, 128, 1024, 768);
    EXPECT_TRUE(shown == expectedPicture(v.camera, 1024, 768, true));
}

TEST(Deskview, ControlPanelDrivesTheCameraAndFollowsItsStatus) {
    Viewer v(atSpeed(UsbSpeed::High));
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(2));
    viewer::Deskview& d = *v.deskview;
    viewer::SkinnedWindow& panel = *d.controlPanel();
    const auto visible = [&](int id) { return panel.control(id)->isVisible(); };

    // Lamp off and on again: the command goes out with the stream and the lamp
    // indicator follows the camera's next status.
    panel.button(2028)->click();
    ASSERT_TRUE(pumpUntil([&] { return !v.camera.state().lamp && visible(2113); }));
    EXPECT_FALSE(visible(2108));
    panel.button(2027)->click();
    ASSERT_TRUE(pumpUntil([&] { return v.camera.state().lamp && visible(2108); }));

    // A quarter turn: the camera turns and the panel says so, with memory save off.
    panel.button(2035)->click();
    ASSERT_TRUE(pumpUntil([&] { return v.camera.state().rotationStep == 1 && visible(2114); }));
    EXPECT_FALSE(panel.control(2037)->isEnabled());
    EXPECT_TRUE(panel.control(2036)->isEnabled()) << "Free brings the camera back";
    panel.button(2036)->click();
    ASSERT_TRUE(pumpUntil([&] { return v.camera.state().rotationStep == 0 && !visible(2114); }));
    EXPECT_TRUE(panel.control(2037)->isEnabled());

    // Holding the picture turns the camera buttons off; releasing turns them on.
    panel.button(2052)->click();
    ASSERT_TRUE(pumpUntil([&] { return !panel.control(2014)->isEnabled(); }));
    EXPECT_FALSE(d.mainWindow()->control(2064)->isEnabled());
    d.stream()->ToggleCapture();
    ASSERT_TRUE(pumpUntil([&] { return panel.control(2014)->isEnabled(); }));
    EXPECT_TRUE(d.mainWindow()->control(2064)->isEnabled());
    EXPECT_TRUE(v.shown.empty());
}

TEST(Deskview, AfterAHeldPictureTheCameraStatusDecidesTheButtonsAgainAtBothSpeeds) {
    for (UsbSpeed speed : {UsbSpeed::High, UsbSpeed::Full}) {
        SCOPED_TRACE(speed == UsbSpeed::High ? "USB 2.0" : "USB 1.1");
        Viewer v(atSpeed(speed));
        ASSERT_TRUE(v.deskview->start());
        ASSERT_TRUE(v.waitForPictures(2));
        viewer::Deskview& d = *v.deskview;
        viewer::SkinnedWindow& panel = *d.controlPanel();
        // A frozen camera: no Hz switch, no memory save.
        panel.button(2031)->click();
        ASSERT_TRUE(pumpUntil(
            [&] { return v.camera.state().frozen && !panel.control(2032)->isEnabled(); }));

        // Hold, then live again: the buttons come on with the stream, and the camera's
        // unchanged status turns Hz and memory save off once more.
        d.stream()->ToggleCapture();
        ASSERT_TRUE(pumpUntil([&] { return d.shell().stillReady.load(); }));
        d.stream()->ToggleCapture();
        ASSERT_TRUE(pumpUntil([&] { return panel.control(2014)->isEnabled(); }));
        EXPECT_TRUE(pumpUntil([&] {
            return !panel.control(2032)->isEnabled() && !panel.control(2037)->isEnabled();
        }));
        EXPECT_TRUE(v.shown.empty());
    }
}

// A key as the window system delivers it: to the window, then to its focus widget.
void typeKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &press);
}

TEST(Deskview, KeysSwitchModesAndF2NeedsUsb2) {
    {
        Viewer v(atSpeed(UsbSpeed::High));
        ASSERT_TRUE(v.deskview->start());
        ASSERT_TRUE(v.waitForPictures(2));
        viewer::Deskview& d = *v.deskview;
        typeKey(d.mainWindow(), Qt::Key_Return, Qt::AltModifier);
        ASSERT_TRUE(pumpUntil([&] {
            return d.shell().displayMode.load() == devlink::ModeScreen &&
                   d.shell().streamingActive.load();
        }));
        typeKey(d.controlPanel(), Qt::Key_Escape);  // from any of the viewer's windows
        // The layout comes with the restart, through the window port.
        ASSERT_TRUE(pumpUntil([&] {
            return d.shell().displayMode.load() == devlink::ModeHalf &&
                   d.shell().streamingActive.load() && d.controlPanel()->isVisible();
        })) << "mode "
            << int(d.shell().displayMode.load()) << ", asked "
            << int(d.shell().requestedDisplayMode.load()) << ", pending "
            << d.shell().modeChangePending.load() << ", streaming "
            << d.shell().streamingActive.load() << ", held " << d.shell().captureHeld.load()
            << ", panel shown " << d.controlPanel()->isVisible() << ", streams started "
            << d.stream()->streamsStarted() << ", boxes " << ::testing::PrintToString(v.captions());
    }
    Viewer v(atSpeed(UsbSpeed::Full));
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(2));
    typeKey(v.deskview->mainWindow(), Qt::Key_F2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(v.deskview->shell().quickSaveRequest.load());
    EXPECT_FALSE(v.deskview->shell().captureHeld.load());
    EXPECT_TRUE(v.deskview->shell().streamingActive.load());
}

// The held picture at both USB speeds: Cap holds the camera's picture, offers Save
// and Print, and the Save dialog, answered as a user does, writes that picture.
QFileDialog* openSaveDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Types `name` into the open Save dialog and presses its Save button.
bool answerSaveDialog(const QString& path) {
    QFileDialog* dialog = nullptr;
    if (!pumpUntil([&] { return (dialog = openSaveDialog()) != nullptr; })) return false;
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return false;
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
    return pumpUntil([] { return openSaveDialog() == nullptr; });
}

TEST(DeskviewStill, CapHoldsThePictureAndSaveWritesItThroughTheDialog) {
    struct Case {
        UsbSpeed speed;
        bool firstRowAtBottom;
        const char* file;
    };
    for (const Case& c :
         {Case{UsbSpeed::High, true, "held.jpg"}, Case{UsbSpeed::Full, false, "held.bmp"}}) {
        SCOPED_TRACE(c.file);
        Viewer v(atSpeed(c.speed));
        ASSERT_TRUE(v.deskview->start());
        ASSERT_TRUE(v.waitForPictures(c.speed == UsbSpeed::High ? 2 : 7));
        viewer::Deskview& d = *v.deskview;
        viewer::SkinnedWindow& panel = *d.controlPanel();
        EXPECT_FALSE(panel.control(2053)->isEnabled());

        panel.button(2052)->click();  // Cap
        ASSERT_TRUE(pumpUntil([&] {
            return panel.control(2053)->isEnabled() && panel.control(2054)->isEnabled() &&
                   panel.control(2052)->isEnabled();
        }));
        EXPECT_EQ(d.stills()->stillsStarted(), 1);
        EXPECT_TRUE(d.shell().captureHeld.load());
        const QImage expected = expectedPicture(v.camera, 512, 384, c.firstRowAtBottom);
        // The held picture in Half's place, with nothing written over it.
        ASSERT_TRUE(pumpUntil(
            [&] { return clientArea(*d.mainWindow()).copy(44, 46, 512, 384) == expected; }));

        QTemporaryDir dir;
        const QString path = dir.filePath(c.file);
        panel.button(2053)->click();  // Save
        ASSERT_TRUE(answerSaveDialog(path));
        ASSERT_TRUE(pumpUntil([&] { return !d.shell().saveRequest.load(); }));
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        const QImage saved = reader.read().convertToFormat(QImage::Format_RGB32);
        if (c.speed == UsbSpeed::Full) {
            EXPECT_EQ(format, "bmp");
            EXPECT_TRUE(saved == expected) << "a BMP holds the picture exactly";
        } else {
            EXPECT_EQ(format, "jpeg");
            EXPECT_LT(meanDifference(saved, expected), 3.0);
        }
        EXPECT_TRUE(d.shell().captureHeld.load()) << "still held after saving";
        EXPECT_TRUE(v.shown.empty());

        // Cap again: live, Save and Print off, the still thread gone.
        panel.button(2052)->click();
        ASSERT_TRUE(pumpUntil([&] { return !panel.control(2053)->isEnabled(); }));
        EXPECT_TRUE(pumpUntil([&] { return d.stills()->threadsRunning() == 0; }));
        EXPECT_TRUE(d.shell().streamingActive.load());
    }
}

TEST(DeskviewStill, PrintOpensThePageSetUpWhichKeepsItsKeys) {
    Viewer v(atSpeed(UsbSpeed::High));
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(2));
    viewer::Deskview& d = *v.deskview;
    viewer::SkinnedWindow& panel = *d.controlPanel();
    panel.button(2052)->click();  // Cap
    ASSERT_TRUE(pumpUntil([&] { return panel.control(2054)->isEnabled(); }));
    panel.button(2054)->click();  // Print
    // The dialog deletes itself once answered: hold it by a guarded pointer.
    QPointer<QWidget> dialog;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<stills::PageSetupDialog*>(w); p && p->isVisible())
                dialog = p;
        return dialog != nullptr;
    }));
    // Esc is the dialog's own here: it cancels the print, and the viewer stays held
    // in Half instead of taking it as its own shortcut.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), &esc);
    ASSERT_TRUE(pumpUntil([&] { return !d.shell().printRequest.load(); }));
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_TRUE(d.shell().captureHeld.load());
    EXPECT_FALSE(d.shell().modeChangePending.load());
    EXPECT_TRUE(v.shown.empty());
}

TEST(DeskviewStill, EscResumesLiveOnlyOnceTheHeldPictureIsUp) {
    // A slow bus: the still's grab of one frame takes about a second.
    VirtualCameraConfig slow = atSpeed(UsbSpeed::High);
    slow.bytesPerSecond = 400 * 1024;
    Viewer v(slow);
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(1));
    viewer::Deskview& d = *v.deskview;
    viewer::SkinnedWindow& panel = *d.controlPanel();
    panel.button(2052)->click();
    ASSERT_TRUE(pumpUntil([&] { return d.shell().stillReady.load(); }));
    // The grab is still reading: Esc must not start a stream beside it.
    ASSERT_FALSE(panel.control(2052)->isEnabled());
    typeKey(d.mainWindow(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.shell().captureHeld.load());
    EXPECT_FALSE(d.shell().streamingActive.load());
    // The picture is up: Esc goes back to live.
    ASSERT_TRUE(pumpUntil([&] { return panel.control(2052)->isEnabled(); }));
    typeKey(d.mainWindow(), Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return d.shell().streamingActive.load(); }));
    EXPECT_TRUE(v.shown.empty());
}

TEST(DeskviewStill, QuickSaveWritesTheTimeNamedFileIntoTheFolderAndReturnsToLive) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("QuickCap");  // made by the first quick save
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NVX_VZ30"))
        .setValue(QStringLiteral("QuickCap"), folder);
    Viewer v(atSpeed(UsbSpeed::High));
    ASSERT_TRUE(v.deskview->start());
    ASSERT_TRUE(v.waitForPictures(2));
    viewer::Deskview& d = *v.deskview;
    const int streams = d.stream()->streamsStarted();

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    d.mainWindow()->button(2147)->click();  // Quick
    EXPECT_TRUE(d.shell().quickSaveBusy.load());
    ASSERT_TRUE(pumpUntil([&] {
        return d.stream()->streamsStarted() == streams + 1 && !d.shell().quickSaveBusy.load();
    }));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QDateTime named =
        QDateTime::fromString(files[0], QStringLiteral("yyyyMMdd_HHmmss'.jpg'"));
    ASSERT_TRUE(named.isValid()) << files[0].toStdString();
    EXPECT_TRUE(named >= before && named <= QDateTime::currentDateTime()) << "the local time";
    const QImage saved =
        QImageReader(QDir(folder).filePath(files[0])).read().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(meanDifference(saved, expectedPicture(v.camera, 512, 384, true)), 3.0);

    // Live again, by itself: pictures keep coming and no button is left for a still.
    EXPECT_FALSE(d.shell().captureHeld.load());
    EXPECT_FALSE(d.shell().quickSaveRequest.load());
    ASSERT_TRUE(v.waitForPictures(v.deskview->liveDisplay()->presented() + 2));
    EXPECT_FALSE(d.controlPanel()->control(2053)->isEnabled());
    EXPECT_TRUE(v.shown.empty());
}

TEST(DeskviewStill, AlwaysFullHoldsTheWholePictureShrunkInHalfAndSavesItWhole) {
    // The option is read once, when the viewer builds its option dialog.
    struct AlwaysFull {
        AlwaysFull() { store().setValue(QStringLiteral("AlwaysFull"), 1); }
        ~AlwaysFull() { store().remove(QStringLiteral("AlwaysFull")); }
        static QSettings store() {
            return {QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NVX_VZ30")};
        }
    } option;
    Viewer v(atSpeed(UsbSpeed::High));
    ASSERT_TRUE(v.deskview->start());
    viewer::Deskview& d = *v.deskview;
    ASSERT_TRUE(d.shell().alwaysFull.load());
    ASSERT_TRUE(v.waitForPictures(2));
    viewer::SkinnedWindow& panel = *d.controlPanel();

    panel.button(2052)->click();  // Cap
    ASSERT_TRUE(pumpUntil([&] { return panel.control(2053)->isEnabled(); }));
    EXPECT_TRUE(v.sent(devlink::geometryForSizeClass(1).resolutionCommand))
        << "the still asks for 1024 x 768";
    const QImage whole = expectedPicture(v.camera, 1024, 768, true);
    const QImage shrunk = whole.scaled(512, 384);
    EXPECT_TRUE(pumpUntil([&] {
        return meanDifference(clientArea(*d.mainWindow()).copy(44, 46, 512, 384), shrunk) < 2.0;
    })) << "the whole picture, shrunk into Half's place";
    EXPECT_EQ(d.shell().displayMode.load(), devlink::ModeHalf);

    QTemporaryDir dir;
    const QString path = dir.filePath("whole.bmp");
    panel.button(2053)->click();  // Save
    ASSERT_TRUE(answerSaveDialog(path));
    ASSERT_TRUE(pumpUntil([&] { return !d.shell().saveRequest.load(); }));
    const QImage saved = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(saved.size(), QSize(1024, 768));
    EXPECT_TRUE(saved == whole) << "saved whole and exact";
    EXPECT_TRUE(v.shown.empty());
}

// The program itself, on the virtual camera, its messages written to a file.
struct Program {
    Program() {
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" VZ30_OFFSCREEN_CONFIG);
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.path());  // where the single-instance lock lives
        env.insert("VZ30_DRIVER", "virtual");
        env.insert("VZ30_MESSAGE_LOG", home.filePath("messages"));
    }
    // Runs the program to its end (at most 60 s); its exit code, or -1.
    int run() {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(VZ30_DESKVIEW_BINARY, {});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    [[nodiscard]] std::vector<std::string> messages() const {
        QFile file(home.filePath("messages"));
        std::vector<std::string> lines;
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(line.toStdString());
        return lines;
    }

    QTemporaryDir home;
    QProcessEnvironment env;
};

TEST(DeskviewProgram, CablePulledWhileStreamingEndsTheProcessWithOneMessage) {
    Program program;
    program.env.insert("VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES", "20");
    EXPECT_EQ(program.run(), 0);
    EXPECT_EQ(program.messages(),
              std::vector<std::string>{"Error (ABK00005)\tThere is a problem in communication of "
                                       "USB\\nCheck the USB plug or the power of USB set. "});
}

TEST(DeskviewProgram, SecondInstanceShowsItsMessageAndExitsWithZero) {
    Program program;
    platform::SingleInstanceLock first("VZ-30_VODEVAROR", program.home.path().toStdString());
    ASSERT_TRUE(first.acquired());
    EXPECT_EQ(program.run(), 0);
    const auto shown = program.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Error (AWN00001)\t", 0), 0u) << shown[0];
}

// The readouts drawn over the live picture: colour by zoom position, zoom before iris.
TEST(LiveDisplay, ReadoutTextOverThePicture) {
    struct Case {
        unsigned zoom, iris;
        bool zoomOn, irisOn;
        const char* text;
        QRgb colour;
    };
    const Case cases[] = {
        {1862, 0, true, false, "Zoom Value : 1862 (Digital Zoom)", qRgb(255, 0, 0)},
        {1861, 0, true, false, "Zoom Value : 1861", qRgb(255, 255, 0)},
        {0, 7, false, true, "IRIS Value : 007", qRgb(255, 255, 0)},
        {5, 7, true, true, "Zoom Value : 0005", qRgb(255, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        devlink::ShellState shell;
        devlink::CameraWords words;
        viewer::QtWindowPort port;
        shell.streamingActive = true;
        shell.zoomReadout = c.zoomOn;
        shell.irisReadout = c.irisOn;
        words.zoomWord = c.zoom;
        words.irisWord = c.iris;
        viewer::FullScreenState fullScreen;
        viewer::LiveDisplay display(shell, fullScreen, words, port, [] {});
        pipeline::PackedDib grey(512, 384);
        std::fill(grey.pixels(), grey.pixels() + grey.pixelBytes(), std::uint8_t{0x40});
        display.present(devlink::ConverterSide::A, grey);

        QWidget window;
        window.resize(600, 522);
        viewer::PictureView view(fullScreen, &window);
        view.takeFrom(display);
        EXPECT_EQ(view.geometry(), QRect(44, 46, 512, 384));
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The text line starts at (53, 411) in Half; look for its colour and its
        // black shadow there, and for nothing of the other colour.
        const QRgb other = c.colour == qRgb(255, 0, 0) ? qRgb(255, 255, 0) : qRgb(255, 0, 0);
        int coloured = 0, shadow = 0, wrong = 0;
        for (int y = 411; y < 411 + 20; ++y)
            for (int x = 53; x < 53 + 320; ++x) {
                const QRgb p = image.pixel(x, y);
                coloured += p == c.colour;
                shadow += p == qRgb(0, 0, 0);
                wrong += p == other;
            }
        EXPECT_GT(coloured, 20);
        EXPECT_GT(shadow, 5);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(image.pixel(44, 46), qRgb(0x40, 0x40, 0x40)) << "the picture's top-left";
    }
}

}  // namespace
