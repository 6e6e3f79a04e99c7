// The option dialog against its settings store, the about box with its readout timers,
// and the screen-saver switch against a stand-in service on a private session bus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "devlink/shell_state.h"
#include "viewer/about_box.h"
#include "viewer/full_screen_state.h"
#include "viewer/option_dialog.h"
#include "viewer/screen_saver.h"
#include "viewer/webcam_output.h"
#include "webcam/video_output.h"

namespace {

using viewer::AboutBox;
using viewer::OptionDialog;

// Runs the event loop until `done` holds or `ms` pass; true when it holds.
bool waitFor(const std::function<bool()>& done, int ms = 2000) {
    // The condition is tested before the timeout, so a condition that already holds returns true
    // at once, even with ms 0. After the time runs out it is not tested again.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        // Each pass handles queued events for up to 10 ms, so timers, queued signals, process
        // output and D-Bus replies for this thread get delivered. The 1 ms sleep keeps the loop
        // from spinning when the queue is empty.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The condition is never true, so this just runs the event loop for ms milliseconds. Any timer due
// in that time gets its chance to fire, and the false result is dropped.
void settle(int ms) {
    waitFor([] { return false; }, ms);
}

// Reads the caption of the three widget kinds the tests inspect. The classes are distinct, so at
// most one cast succeeds. Any other widget, and null, give an empty string.
QString textOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    return {};
}

// Every test gets a store folder of its own.
class OptionDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // ASSERT ends the test before any store is opened if the temporary folder could not be
        // made.
        ASSERT_TRUE(folder_.isValid());
        useStoreFolder(folder_.path());
    }
    static void useStoreFolder(const QString& path) {
        // setPath redirects every QSettings in the native format and user scope that is built
        // afterwards. It must run before the dialog or store() opens one. Calling it again
        // mid-test sends later reads and writes to the new folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    }
    static QSettings store() {
        // The store has an application name and no organisation, so its file is NVX_VZ30.conf in
        // the folder given to setPath. Each call builds a fresh QSettings that reads the file as
        // it stands now.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NVX_VZ30"));
    }
    std::unique_ptr<OptionDialog> makeDialog() {
        // The dialog gets the shared shell and full-screen state and no parent. Its message
        // callback records each report in messages_, so tests can count and compare them.
        return std::make_unique<OptionDialog>(
            shell_, fullScreen_, nullptr,
            [this](const platform::Message& m) { messages_.push_back(m); });
    }
    // Returns an empty string when the id names no label, button or group box.
    static QString shown(const OptionDialog& d, int id) { return textOf(d.control(id)); }
    static QSlider* slider(const OptionDialog& d) {
        return qobject_cast<QSlider*>(d.control(OptionDialog::IdDelaySlider));
    }
    static QCheckBox* box(const OptionDialog& d, int id) {
        return qobject_cast<QCheckBox*>(d.control(id));
    }
    static void click(const OptionDialog& d, int id) {
        // The cast is not checked, so the id must name a QPushButton or this dereferences null.
        qobject_cast<QPushButton*>(d.control(id))->click();
    }

    // Holds this test's store file and is deleted with the fixture.
    QTemporaryDir folder_;
    // Handed to every dialog made. Tests preset its fields to impossible values to see whether
    // construction overwrites them.
    devlink::ShellState shell_;
    viewer::FullScreenState fullScreen_;
    std::vector<platform::Message> messages_;
};

TEST_F(OptionDialogTest, FirstRunCreatesTheStoreWithTheDefaultsAndSetsTheShell) {
    // -1 and 7 cannot come from any default. The checks below therefore prove the constructor
    // wrote 5000, false and false.
    fullScreen_.autoHideDelayMs = -1;
    shell_.alwaysFull = 7;
    shell_.safeMode = 7;
    const auto dialog = makeDialog();

    // The test program's folder is writable, so the folder goes next to it.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/QuickCap");
    EXPECT_EQ(viewer::defaultQuickSaveFolder(), folder);
    const QSettings s = store();
    // The file lands in the fixture's folder, which shows that setPath took effect for the
    // dialog's store.
    EXPECT_EQ(QFileInfo(s.fileName()).absoluteFilePath(),
              QDir(folder_.path()).absoluteFilePath(QStringLiteral("NVX_VZ30.conf")));
    EXPECT_EQ(s.value("QuickCap").toString(), folder);
    EXPECT_EQ(s.value("DelayTime").toInt(), 5000);
    EXPECT_EQ(s.value("AlwaysFull").toInt(), 0);
    EXPECT_EQ(s.value("SafeMode").toInt(), 0);
    // A first run writes a Version entry besides the four settings.
    EXPECT_FALSE(s.value("Version").toString().isEmpty());
    EXPECT_EQ(viewer::quickSaveFolder(), folder);

    // Construction alone applies the stored delay and clears both shell flags. The dialog is never
    // shown, and nothing is reported.
    EXPECT_EQ(fullScreen_.autoHideDelayMs, 5000);
    EXPECT_FALSE(shell_.alwaysFull);
    EXPECT_FALSE(shell_.safeMode);
    EXPECT_EQ(shown(*dialog, OptionDialog::IdFolder), folder);
    EXPECT_EQ(shown(*dialog, OptionDialog::IdDelaySeconds), "5");
    EXPECT_EQ(slider(*dialog)->value(), 5);
    EXPECT_FALSE(box(*dialog, OptionDialog::IdAlwaysFull)->isChecked());
    EXPECT_FALSE(box(*dialog, OptionDialog::IdSafeMode)->isChecked());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(OptionDialogTest, AnExistingStoreIsReadAndKeepsItsVersion) {
    // Each case holds the values written before the dialog exists. It then gives what the seconds
    // label, slider, check boxes and shared state must show. The delay is stored in milliseconds
    // and shown in seconds, so 12000 gives "12" and slider 12.
    struct Case {
        QVariantMap stored;
        QString seconds;
        int slider;
        int delayMs, alwaysFull, safeMode;
    };
    const Case cases[] = {
        {{{"QuickCap", "/srv/stills dir"},
          {"DelayTime", 12000},
          {"AlwaysFull", 1},
          {"SafeMode", 0}},
         "12",
         12,
         12000,
         1,
         0},
        {{{"QuickCap", "/x"}, {"DelayTime", 0}, {"AlwaysFull", 0}, {"SafeMode", 1}},
         "0",
         0,
         0,
         0,
         1},
        // Beyond the slider's range: the seconds show the stored value, the slider its end.
        {{{"QuickCap", "/x"}, {"DelayTime", 60000}, {"AlwaysFull", 0}, {"SafeMode", 0}},
         "60",
         30,
         60000,
         0,
         0},
        // Values missing from an existing store take the defaults.
        {{{"QuickCap", "/only/folder"}}, "5", 5, 5000, 0, 0},
    };
    // Each case gets a folder of its own, so files from earlier cases cannot leak in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value("DelayTime").toInt());
        QTemporaryDir folder;
        useStoreFolder(folder.path());
        {
            QSettings s = store();
            for (auto it = c.stored.begin(); it != c.stored.end(); ++it) s.setValue(it.key(), *it);
        }
        const auto dialog = makeDialog();
        EXPECT_EQ(shown(*dialog, OptionDialog::IdFolder), c.stored.value("QuickCap").toString());
        EXPECT_EQ(shown(*dialog, OptionDialog::IdDelaySeconds), c.seconds);
        EXPECT_EQ(slider(*dialog)->value(), c.slider);
        EXPECT_EQ(box(*dialog, OptionDialog::IdAlwaysFull)->isChecked(), c.alwaysFull != 0);
        EXPECT_EQ(box(*dialog, OptionDialog::IdSafeMode)->isChecked(), c.safeMode != 0);
        EXPECT_EQ(fullScreen_.autoHideDelayMs, c.delayMs);
        EXPECT_EQ(shell_.alwaysFull.load(), c.alwaysFull != 0);
        EXPECT_EQ(shell_.safeMode.load(), c.safeMode != 0);
        // Only a first run writes; the store is left as it was.
        EXPECT_EQ(store().allKeys().size(), c.stored.size());
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(OptionDialogTest, TheSliderChangesOnlyTheSecondsAndCancelDiscardsEveryEdit) {
    const auto dialog = makeDialog();
    dialog->show();
    // From the default 5, one single step and one page step together reach 7. The seconds label
    // follows the slider at once.
    slider(*dialog)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    slider(*dialog)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(shown(*dialog, OptionDialog::IdDelaySeconds), "7");
    box(*dialog, OptionDialog::IdAlwaysFull)->setChecked(true);
    box(*dialog, OptionDialog::IdSafeMode)->setChecked(true);
    dialog->chooseFolder = [](QWidget*) { return QStringLiteral("/elsewhere"); };
    // Change takes its folder from the injected chooser. The store and the shared delay stay at
    // 5000 until OK.
    click(*dialog, OptionDialog::IdChange);
    EXPECT_EQ(store().value("DelayTime").toInt(), 5000);
    EXPECT_EQ(fullScreen_.autoHideDelayMs, 5000);

    // Cancel hides the dialog without writing anything or touching the shared state.
    click(*dialog, OptionDialog::IdCancel);
    EXPECT_FALSE(dialog->isVisible());
    const QSettings s = store();
    EXPECT_EQ(s.value("DelayTime").toInt(), 5000);
    EXPECT_EQ(s.value("AlwaysFull").toInt(), 0);
    EXPECT_EQ(s.value("SafeMode").toInt(), 0);
    EXPECT_EQ(s.value("QuickCap").toString(), viewer::defaultQuickSaveFolder());
    EXPECT_FALSE(shell_.safeMode);

    // Opening it again shows the store, not the abandoned edits.
    dialog->show();
    EXPECT_EQ(shown(*dialog, OptionDialog::IdDelaySeconds), "5");
    EXPECT_EQ(slider(*dialog)->value(), 5);
    EXPECT_FALSE(box(*dialog, OptionDialog::IdAlwaysFull)->isChecked());
    EXPECT_FALSE(box(*dialog, OptionDialog::IdSafeMode)->isChecked());
    EXPECT_EQ(shown(*dialog, OptionDialog::IdFolder), viewer::defaultQuickSaveFolder());
}

TEST_F(OptionDialogTest, OkWritesTheStoreAndAppliesDelayAndSafeModeAtOnce) {
    const auto dialog = makeDialog();
    dialog->show();
    QWidget* owner = nullptr;
    QString answer;  // the chooser cancelled first
    // The chooser records the window it was opened over and returns whatever answer holds at that
    // moment.
    dialog->chooseFolder = [&](QWidget* w) {
        owner = w;
        return answer;
    };
    click(*dialog, OptionDialog::IdChange);
    // The folder chooser is opened over the dialog itself.
    EXPECT_EQ(owner, dialog.get());
    // An empty answer leaves the shown folder as it was.
    EXPECT_EQ(shown(*dialog, OptionDialog::IdFolder), viewer::defaultQuickSaveFolder());
    answer = QStringLiteral("/media/usb stick/Quick");
    click(*dialog, OptionDialog::IdChange);
    EXPECT_EQ(shown(*dialog, OptionDialog::IdFolder), answer);
    // The new folder is only shown. quickSaveFolder still reports the stored one until OK.
    EXPECT_EQ(viewer::quickSaveFolder(), viewer::defaultQuickSaveFolder());

    slider(*dialog)->setValue(0);
    box(*dialog, OptionDialog::IdAlwaysFull)->setChecked(true);
    box(*dialog, OptionDialog::IdSafeMode)->setChecked(true);
    // OK is pressed with the delay at 0, which the dialog's caption gives as disabling auto-hide.
    click(*dialog, OptionDialog::IdOk);

    EXPECT_FALSE(dialog->isVisible());
    const QSettings s = store();
    EXPECT_EQ(s.value("QuickCap").toString(), answer);
    EXPECT_EQ(viewer::quickSaveFolder(), answer);
    EXPECT_EQ(s.value("DelayTime").toInt(), 0);
    EXPECT_EQ(s.value("AlwaysFull").toInt(), 1);
    EXPECT_EQ(s.value("SafeMode").toInt(), 1);
    EXPECT_EQ(fullScreen_.autoHideDelayMs, 0);
    // Safe mode is applied to the shell at once. Always-full is only stored.
    EXPECT_TRUE(shell_.safeMode);
    EXPECT_FALSE(shell_.alwaysFull);  // until the next start

    // And a second round with the delay back up.
    dialog->show();
    // 30 is the slider's top. The next OK stores 30 × 1000 = 30000 ms and applies it at once.
    slider(*dialog)->setValue(30);
    click(*dialog, OptionDialog::IdOk);
    EXPECT_EQ(store().value("DelayTime").toInt(), 30000);
    EXPECT_EQ(fullScreen_.autoHideDelayMs, 30000);
    EXPECT_TRUE(messages_.empty());
}

// The webcam route: the devices of the moment are offered, the choice goes to the
// store on OK and reaches the viewer once; a chosen device that vanished stays chosen.
TEST_F(OptionDialogTest, TheWebcamChoiceIsStoredOnOkAndAppliedOnce) {
    const auto dialog = makeDialog();
    std::vector<viewer::LoopbackChoice> devices{{"/dev/video7", "Document Camera"}};
    // The list is read again on every show. Changing devices between shows therefore acts as a
    // device appearing or vanishing.
    dialog->listLoopbackDevices = [&] { return devices; };
    std::vector<viewer::WebcamChoice> applied;
    dialog->webcamChanged = [&](const viewer::WebcamChoice& c) { applied.push_back(c); };
    auto* route = qobject_cast<QComboBox*>(dialog->control(OptionDialog::IdWebcamRoute));
    auto* size = qobject_cast<QComboBox*>(dialog->control(OptionDialog::IdWebcamSize));
    QWidget* note = dialog->control(OptionDialog::IdWebcamNote);
    // Each control must exist before the test goes on, since the lines below use them unchecked.
    ASSERT_TRUE(route && size && note);

    dialog->show();
    // Off is first, the single device is at index 1 labelled name then path, and the PipeWire
    // entry follows.
    ASSERT_EQ(route->count(), 3);
    EXPECT_EQ(route->currentText(), "Off");
    EXPECT_EQ(route->itemText(1), "Document Camera (/dev/video7)");
    EXPECT_EQ(size->currentText(), "1024 x 768");
    // The note stays hidden while at least one loopback device is listed.
    EXPECT_FALSE(note->isVisible());
    route->setCurrentIndex(1);
    size->setCurrentIndex(size->findText("800 x 600"));
    click(*dialog, OptionDialog::IdOk);
    // A choice holds the route, the device path and the frame size. Here they are Loopback,
    // /dev/video7 and 800 × 600.
    const viewer::WebcamChoice chosen{webcam::Route::Loopback, "/dev/video7", {800, 600}};
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], chosen);
    EXPECT_EQ(dialog->webcamChoice(), chosen);
    const QSettings s = store();
    // Loopback is stored as 1. The next test shows 2 read back as PipeWire.
    EXPECT_EQ(s.value("WebcamRoute").toInt(), 1);
    EXPECT_EQ(s.value("WebcamDevice").toString(), "/dev/video7");
    EXPECT_EQ(s.value("WebcamWidth").toInt(), 800);

    // The module was unloaded: the note tells how to get a device, the choice stays.
    devices.clear();
    dialog->show();
    EXPECT_TRUE(note->isVisible());
    // A stored device that is no longer listed stays selected under a "not present" label.
    EXPECT_EQ(route->currentText(), "/dev/video7 (not present)");
    click(*dialog, OptionDialog::IdOk);
    // OK with the choice unchanged does not call webcamChanged again.
    EXPECT_EQ(applied.size(), 1u);

    dialog->show();
    route->setCurrentIndex(route->findText("PipeWire camera"));
    click(*dialog, OptionDialog::IdOk);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1].route, webcam::Route::PipeWire);
    // Reading the store back gives exactly the choice that was applied.
    EXPECT_EQ(viewer::readWebcamChoice(store()), applied[1]);
}

TEST_F(OptionDialogTest, StoredWebcamValuesOutsideTheOfferReadAsTheDefaults) {
    struct Case {
        QVariant route, device, width, height;
        viewer::WebcamChoice expected;
    };
    // A route of 2 reads as PipeWire. The unknown route 9 and the non-numeric "pipe" read as Off.
    // 333 × 222 is not an offered size, so it becomes 1024 × 768. Loopback with an empty device
    // becomes Off and keeps its size.
    const Case cases[] = {
        {2, "", 640, 480, {webcam::Route::PipeWire, "", {640, 480}}},
        {9, "/dev/video3", 1024, 768, {webcam::Route::Off, "/dev/video3", {1024, 768}}},
        {"pipe", "", 333, 222, {webcam::Route::Off, "", {1024, 768}}},
        // A loopback route without a device has nowhere to go.
        {1, "", 1280, 960, {webcam::Route::Off, "", {1280, 960}}},
    };
    for (const Case& c : cases) {
        // All four keys are overwritten in each case, so nothing carries over from the case
        // before.
        QSettings s = store();
        s.setValue("WebcamRoute", c.route);
        s.setValue("WebcamDevice", c.device);
        s.setValue("WebcamWidth", c.width);
        s.setValue("WebcamHeight", c.height);
        // sync writes the file before readWebcamChoice opens another QSettings on it.
        s.sync();
        EXPECT_EQ(viewer::readWebcamChoice(store()), c.expected)
            << c.route.toString().toStdString();
    }
}

// A route's output that counts what the viewer asks of it.
class CountingOutput final : public webcam::VideoOutput {
public:
    // Keeps a reference to the test's counter, which must outlive this output. The counter is
    // atomic because the test polls it with waitFor instead of expecting the open to be done when
    // apply returns.
    explicit CountingOutput(std::atomic<int>& opens) : opens_(opens) {}
    // Always succeeds, since nullopt carries no error text. It records a YUYV layout for the
    // requested size and ignores the second argument.
    std::optional<std::string> open(webcam::OutputSize size, int) override {
        ++opens_;
        layout_ = webcam::frameLayout(webcam::PixelFormat::Yuyv, size);
        return std::nullopt;
    }
    // Empty until open has run.
    std::optional<webcam::FrameLayout> layout() override { return layout_; }
    // Every frame is reported as delivered and then dropped.
    Delivery deliver(std::span<const std::uint8_t>) override { return Delivery::Delivered; }
    std::string failure() const override { return {}; }
    void close() override {}

private:
    std::atomic<int>& opens_;
    std::optional<webcam::FrameLayout> layout_;
};

TEST(WebcamOutput, StartsAChosenRouteOnceAndWarnsOfOneThisBuildLacks) {
    std::atomic<int> opens{0};
    std::vector<platform::Message> warnings;
    std::vector<webcam::Route> made;
    viewer::WebcamOutput output(
        [&](const platform::Message& m) { warnings.push_back(m); },
        [&](const viewer::WebcamChoice& c) -> std::unique_ptr<webcam::VideoOutput> {
            made.push_back(c.route);
            if (c.route == webcam::Route::Loopback) return nullptr;
            return std::make_unique<CountingOutput>(opens);
        });
    // Before any route is applied, the sink does not want frames.
    EXPECT_FALSE(output.sink().wanted());
    const viewer::WebcamChoice pipeWire{webcam::Route::PipeWire, "", {640, 480}};
    output.apply(pipeWire);
    output.apply(pipeWire);  // OK without a change starts nothing new
    // Exactly one open must happen, and the factory count below confirms two applies of the same
    // choice built one output.
    ASSERT_TRUE(waitFor([&] { return opens.load() == 1; }));
    EXPECT_TRUE(output.sink().wanted());
    EXPECT_EQ(made.size(), 1u);

    // Loopback gets no output here. The sink stops wanting frames, and one warning is raised under
    // the Webcam Output caption.
    output.apply({webcam::Route::Loopback, "/dev/video9", {640, 480}});
    EXPECT_FALSE(output.sink().wanted());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].caption, "Webcam Output");
    // A default-constructed choice turns the output off, and the factory is not called again.
    output.apply({});
    EXPECT_EQ(made.size(), 2u);  // off makes no output
    EXPECT_FALSE(output.sink().wanted());
}

TEST_F(OptionDialogTest, AStoreThatCannotBeWrittenIsReported) {
    // A folder where the store's file should be: it can be neither created nor written
    // (even by root, unlike a read-only folder).
    QTemporaryDir broken;
    ASSERT_TRUE(QDir(broken.path()).mkdir(QStringLiteral("NVX_VZ30.conf")));
    // The expected report has no owner window and a warning icon. Its text is followed by the file
    // path and two blanks, and the code serves as the caption.
    const std::string file = broken.path().toStdString() + "/NVX_VZ30.conf";
    const platform::Message expected{platform::Window::None, platform::MessageIcon::Warning,
                                     "Settings File Open Error!\n" + file + "  ", "(AWN000020)"};

    // At start-up: reported, and the viewer runs on with the defaults.
    useStoreFolder(broken.path());
    fullScreen_.autoHideDelayMs = -1;
    auto dialog = makeDialog();
    // At start-up there is exactly one report, and the defaults still reach the shared state and
    // the dialog.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], expected);
    EXPECT_EQ(fullScreen_.autoHideDelayMs, 5000);
    EXPECT_EQ(shown(*dialog, OptionDialog::IdDelaySeconds), "5");

    // On OK (one blank fewer): reported, the dialog stays open, the shell keeps its values.
    messages_.clear();
    // The dialog is built on the good folder, and the path is switched to the broken one just
    // before OK. Only the write made by OK can then fail.
    useStoreFolder(folder_.path());
    dialog = makeDialog();
    dialog->show();
    slider(*dialog)->setValue(9);
    box(*dialog, OptionDialog::IdSafeMode)->setChecked(true);
    useStoreFolder(broken.path());
    click(*dialog, OptionDialog::IdOk);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Settings File Open Error!\n" + file + " ");
    EXPECT_EQ(messages_[0].caption, "(AWN000020)");
    EXPECT_EQ(messages_[0].owner, platform::Window::None);
    // The dialog stays open, and neither the delay nor safe mode is applied, because the write
    // failed.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(fullScreen_.autoHideDelayMs, 5000);
    EXPECT_FALSE(shell_.safeMode);
}

TEST_F(OptionDialogTest, EveryControlCarriesItsIdAndCaption) {
    const auto dialog = makeDialog();
    EXPECT_EQ(dialog->windowTitle(), "Option Dialog");
    EXPECT_EQ(dialog->font().family(), "Arial");
    EXPECT_EQ(dialog->font().pointSize(), 9);
    // Each id is paired with its exact caption, leading and trailing blanks included. Ids 1 and 2
    // are OK and Cancel.
    const std::pair<int, const char*> captions[] = {
        {2159, " Current Quick Save Folder Path : (USB2.0 Only) "},
        {2155, "Change..."},
        {2160, " Auto-Hide Mini Control Delay  "},
        {2161, "Sec."},
        {2163, "(0 Sec = Disable)"},
        {2156, " Always &Full Resolution Save / Print  ( requires Restart ) "},
        {2162, "(USB 2.0 Recommanded)"},
        {2164, "Safe Mode (Low-end PC / DVMT type Graphic Card)"},
        {1, "OK"},
        {2, "Cancel"},
    };
    for (const auto& [id, caption] : captions) {
        SCOPED_TRACE(id);
        ASSERT_NE(dialog->control(id), nullptr);
        EXPECT_EQ(shown(*dialog, id), QString::fromLatin1(caption));
    }
    // These ids must name controls, but their captions are not checked. 2153 must name none.
    for (int id : {2154, 2157, 2158}) EXPECT_NE(dialog->control(id), nullptr) << id;
    EXPECT_EQ(dialog->control(2153), nullptr);

    // Closing hides it; it lives on for the next opening.
    dialog->show();
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // WA_DeleteOnClose is off, so closing only hides the dialog and the unique_ptr still owns it.
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_DeleteOnClose));
}

TEST(AboutBoxTest, ShowsTheBuildTimeAndHidesOnOk) {
    devlink::ShellState shell;
    AboutBox box(shell);
    const QString line = textOf(box.control(AboutBox::IdBuildTime));
    // The line must read "Build Time: " and then a three-letter month with a capital first letter.
    // Then comes a day whose tens place is a blank or 1 to 3, a four-digit year, and hh:mm:ss.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^Build Time: [A-Z][a-z]{2} [ 123]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$"))
            .match(line)
            .hasMatch())
        << line.toStdString();
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    box.show();
    ASSERT_NE(qobject_cast<QPushButton*>(box.control(AboutBox::IdOk)), nullptr);
    // The button is checked for null first, because the click dereferences the cast.
    qobject_cast<QPushButton*>(box.control(AboutBox::IdOk))->click();
    EXPECT_FALSE(box.isVisible());
}

TEST(AboutBoxTest, ReadoutTimersClearTheirFlagOnceEvenWhileHidden) {
    devlink::ShellState shell;
    AboutBox box(shell);
    box.show();
    shell.zoomReadout = true;
    shell.irisReadout = true;
    // A 20 ms zoom readout timer is started and the box is hidden at once, so the timer must fire
    // while the box is hidden.
    box.startReadoutTimer(AboutBox::ZoomReadoutTimer, 20);
    box.hide();
    ASSERT_TRUE(waitFor([&] { return !shell.zoomReadout; }));
    // The zoom timer leaves the iris flag alone.
    EXPECT_TRUE(shell.irisReadout);
    // After firing once, the timer is no longer active.
    EXPECT_FALSE(box.readoutTimerActive(AboutBox::ZoomReadoutTimer));

    // Once only: a flag set again after expiry stays set.
    shell.zoomReadout = true;
    // 60 ms is three periods, enough time for a repeating timer to clear the flag again.
    settle(60);
    EXPECT_TRUE(shell.zoomReadout);

    // A killed timer clears nothing; the iris timer clears only its own flag.
    box.startReadoutTimer(AboutBox::ZoomReadoutTimer, 20);
    // Killed before it can fire, so the zoom flag set above must survive.
    box.killReadoutTimer(AboutBox::ZoomReadoutTimer);
    box.startReadoutTimer(AboutBox::IrisReadoutTimer, 20);
    ASSERT_TRUE(waitFor([&] { return !shell.irisReadout; }));
    // The extra 60 ms gives a killed zoom timer that was still running the chance to clear its
    // flag.
    settle(60);
    EXPECT_TRUE(shell.zoomReadout);
}

TEST(AboutBoxTest, ALeftDragAnywhereMovesTheBox) {
    devlink::ShellState shell;
    AboutBox box(shell);
    box.show();
    const QPoint start = box.pos();
    // On a text line: the labels leave the press to the box.
    QWidget* line = box.control(AboutBox::IdBuildTime);
    const QPointF local(5, 5);
    const QPointF global = line->mapToGlobal(local);
    // The pointer moves by 30 across and 20 down in screen coordinates.
    const QPointF moved = global + QPointF(30, 20);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(line, &press);
    QMouseEvent move(QEvent::MouseMove, line->mapFromGlobal(moved), moved, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, line->mapFromGlobal(moved), moved,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &release);
    // The box moves by the same offset the pointer moved.
    EXPECT_EQ(box.pos(), start + QPoint(30, 20));
}

// ---------------------------------------------------------------- screen saver

// Stands in for the desktop's screen saver: hands out cookies and records the calls.
// Lives on a thread of its own, so the switch's blocking calls on the test thread get
// their answers.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Log {
        // Cookies in the order they were handed out.
        std::vector<uint> inhibited;  // the cookies handed out
        std::vector<uint> released;
    };
    Log log() const {
        // Returns a copy taken under the lock, since the service thread appends while the test
        // thread reads.
        std::lock_guard lock(mutex_);
        return log_;
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(application.isEmpty());
        EXPECT_FALSE(reason.isEmpty());
        // Cookies count up from 100 in call order, so the first Inhibit gets 100 and the second
        // 101.
        const uint cookie = 100 + static_cast<uint>(log_.inhibited.size());
        log_.inhibited.push_back(cookie);
        return cookie;
    }
    // Records every cookie it is given, even one never handed out, so the test can compare both
    // lists.
    void UnInhibit(uint cookie) {
        std::lock_guard lock(mutex_);
        log_.released.push_back(cookie);
    }

private:
    // mutable so the const log() can lock it.
    mutable std::mutex mutex_;
    Log log_;
};

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        // --nofork keeps the daemon as this QProcess's child so it can be killed.
        // --print-address=1 writes the bus address to standard output.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        // On either failure the address stays empty, which the tests assert against.
        if (!daemon_.waitForStarted(5000)) return;
        // waitFor runs the event loop, which lets QProcess read the daemon's output.
        if (!waitFor([&] { return daemon_.canReadLine(); }, 5000)) return;
        // The address is the first line the daemon prints.
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Kill then wait, so no daemon outlives the test.
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

class ScreenSaverSwitchTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Without the daemon the whole suite is skipped instead of failed.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus_->address().isEmpty());
        // A named connection, so TearDown can close it by name.
        service_ = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("service"));
        ASSERT_TRUE(service_.isConnected());
        // The thread is started, then the object is moved onto it. D-Bus calls to the object then
        // run on the service thread while the switch blocks on the test thread.
        serviceThread_.start();
        fake_.moveToThread(&serviceThread_);
    }
    void TearDown() override {
        // Both named connections are closed, so the next test's connections of the same names go
        // to its own bus. The thread is stopped only after that.
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        serviceThread_.quit();
        serviceThread_.wait();
    }
    void offerService(const QString& path) {
        // The object is exported first, then the well-known name is taken, so the name never
        // points at an empty path.
        ASSERT_TRUE(service_.registerObject(path, &fake_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    QDBusConnection client() {
        // A connection of its own to the same bus, separate from the service's.
        return QDBusConnection::connectToBus(bus_->address(), QStringLiteral("client"));
    }

    std::unique_ptr<PrivateBus> bus_;
    // QDBusConnection has no default constructor, so it starts from an empty name until SetUp
    // connects it.
    QDBusConnection service_{QString()};
    QThread serviceThread_;
    FakeScreenSaver fake_;
};

// setActive(false) inhibits with cookie 100, and the second false asks nothing new. true releases
// 100, and the second true does nothing. false inhibits with 101, and destroying the switch
// releases 101. So each list is 100, 101.
TEST_P(ScreenSaverSwitchTest, InhibitsOnceAndReleasesTheSameCookieOnce) {
    offerService(QString::fromLatin1(GetParam()));
    {
        viewer::ScreenSaverSwitch saver(client());
        saver.setActive(true);  // nothing held: nothing to give back
        saver.setActive(false);
        saver.setActive(false);
        EXPECT_TRUE(saver.inhibiting());
        saver.setActive(true);
        saver.setActive(true);
        EXPECT_FALSE(saver.inhibiting());
        saver.setActive(false);  // held again as the switch goes away
    }
    const FakeScreenSaver::Log log = fake_.log();
    EXPECT_EQ(log.inhibited, (std::vector<uint>{100, 101}));
    EXPECT_EQ(log.released, (std::vector<uint>{100, 101}));
}

// The switch must find the service under either object path.
INSTANTIATE_TEST_SUITE_P(BothPaths, ScreenSaverSwitchTest,
                         testing::Values("/org/freedesktop/ScreenSaver", "/ScreenSaver"));

TEST(ScreenSaverSwitch, DoesNothingWithoutABusOrService) {
    // The connection to a bus that does not exist fails. Every call must then leave the switch not
    // inhibiting and must not fail the test.
    viewer::ScreenSaverSwitch noBus(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobus")));
    noBus.setActive(false);
    EXPECT_FALSE(noBus.inhibiting());
    noBus.setActive(true);

    // The second half runs only when a daemon can be started.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        // The bus works but no screen-saver service is on it, so inhibiting stays false.
        viewer::ScreenSaverSwitch noService(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely")));
        noService.setActive(false);
        EXPECT_FALSE(noService.inhibiting());
    }
    // Closed only after the switch that used it is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

}  // namespace

int main(int argc, char** argv) {
    // Also when the test list is read at build time, without ctest's environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication is built first and takes Qt's own options out of argv before gtest parses the
    // rest. It must exist before any test makes a widget.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "dialogs_tests.moc"
