// The recorder as a user meets it: its dialog (offscreen) on the virtual camera,
// recording real AVI files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "drivers/virtual/virtual_camera.h"
#include "pipeline/pixel_routines.h"
#include "platform/single_instance.h"
#include "recorder/capture_dialog.h"
#include "support/media_probe.h"
#include "support/quick_timing.h"

namespace {

using drivers::VirtualCamera;
using drivers::VirtualCameraConfig;
using recorder::CaptureDialog;
using testing_support::decodeErrors;
using testing_support::probeDuration;
using testing_support::probeVideo;

template <typename Done>
bool pumpUntil(Done done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

VirtualCameraConfig atSpeed(drivers::UsbSpeed speed) {
    VirtualCameraConfig c;
    c.speed = speed;
    c.bytesPerSecond = VirtualCameraConfig::defaultRate(speed);
    return c;
}

// One recorder on its own camera and lock folder; messages are recorded and the
// save dialog answers with `file`.
struct Recorder {
    explicit Recorder(VirtualCameraConfig config = atSpeed(drivers::UsbSpeed::High))
        : camera(std::move(config)) {
        camera.setMoving(false);
        recorder::DeskcapSetup setup;
        setup.driver = &camera;
        setup.timing = testing_support::quickTiming();  // the real read time-out
        setup.lockDirectory = dir.path().toStdString();
        setup.messageBox = [this](const platform::Message& m, QWidget*) {
            captions.push_back(m.caption);
        };
        setup.chooseFile = [this](QWidget*) { return file; };
        setup.freeSpace = [this](const std::string&) { return freeBytes; };
        setup.recordingNote = dir.filePath("note").toStdString();
        dialog = std::make_unique<CaptureDialog>(std::move(setup));
    }
    ~Recorder() {
        dialog->reject();
        dialog->shutdown();
    }
    QLineEdit* edit(int id) { return qobject_cast<QLineEdit*>(dialog->control(id)); }
    QAbstractButton* button(int id) { return qobject_cast<QAbstractButton*>(dialog->control(id)); }
    QString text(int id) { return qobject_cast<QLabel*>(dialog->control(id))->text(); }
    bool previewRuns() {
        const auto seen = dialog->stream()->previewFrames();
        return pumpUntil([&] { return dialog->stream()->previewFrames() > seen + 1; });
    }

    QTemporaryDir dir;
    VirtualCamera camera;
    std::vector<std::string> captions;
    std::string file;
    std::optional<std::uint64_t> freeBytes = std::uint64_t{1} << 40;
    std::unique_ptr<CaptureDialog> dialog;
};

TEST(Deskcap, StartsWithItsDefaultsAndTheLivePreview) {
    Recorder r;
    ASSERT_TRUE(r.dialog->start());
    r.dialog->show();
    ASSERT_TRUE(r.previewRuns());
    ASSERT_TRUE(pumpUntil([&] { return !r.dialog->previewPicture().isNull(); }));
    // The camera's picture, right way up and in its colours.
    const std::vector<std::uint8_t> raw = r.camera.renderFrame();
    std::vector<std::uint8_t> bgr(512 * 384 * 3);
    pipeline::ConvertColor(bgr.data(), raw.data(), raw.size());
    const QImage preview = r.dialog->previewPicture();
    for (auto [x, y] : {std::pair{0, 0}, {300, 20}, {511, 383}}) {
        const std::uint8_t* px = bgr.data() + ((383 - y) * 512 + x) * 3;
        EXPECT_EQ(preview.pixel(x, y), qRgb(px[2], px[1], px[0])) << x << "," << y;
    }
    EXPECT_EQ(r.dialog->windowTitle(), "VZ-7 AVI Capture");
    EXPECT_EQ(r.edit(CaptureDialog::IdFrameRate)->text(), "20");
    EXPECT_EQ(r.edit(CaptureDialog::IdMinutes)->text(), "60");
    EXPECT_FALSE(r.edit(CaptureDialog::IdMinutes)->isEnabled());
    EXPECT_FALSE(r.edit(CaptureDialog::IdCaption)->isEnabled());
    EXPECT_FALSE(r.button(CaptureDialog::IdStop)->isEnabled());
    EXPECT_TRUE(r.button(CaptureDialog::IdHighQuality)->isChecked());
    EXPECT_EQ(r.text(CaptureDialog::IdEstimate), "Approx. : 298.83 Mbyte");
    EXPECT_EQ(r.text(CaptureDialog::IdElapsed), "00:00:00");
    EXPECT_TRUE(r.captions.empty());
}

TEST(Deskcap, SizeEstimateFollowsCompressionAndMinutes) {
    Recorder r;
    struct Case {
        int radio;
        const char* minutes;
        const char* text;
    };
    for (const Case& c :
         {Case{CaptureDialog::IdHighQuality, "60", "Approx. : 298.83 Mbyte"},
          Case{CaptureDialog::IdLowQuality, "60", "Approx. : 99.61 Mbyte"},
          Case{CaptureDialog::IdNoCompression, "60", "Approx. : 39.48 Gbyte"},
          Case{CaptureDialog::IdNoCompression, "", "Approx. : 0.00 Gbyte"},
          // No wrap-around for long recordings.
          Case{CaptureDialog::IdNoCompression, "10000", "Approx. : 6580.35 Gbyte"}}) {
        SCOPED_TRACE(c.text);
        r.button(c.radio)->click();
        r.edit(CaptureDialog::IdMinutes)->setText(QString::fromLatin1(c.minutes));
        EXPECT_EQ(r.text(CaptureDialog::IdEstimate), c.text);
    }
}

TEST(Deskcap, CaptureChecksFrameRateCaptionAndSpaceFirst) {
    Recorder r;
    ASSERT_TRUE(r.dialog->start());
    r.file = (r.dir.path() + "/take.avi").toStdString();
    struct Case {
        const char* rate;
        const char* caption;  // null: caption box unchecked
        const char* refused;  // null: the recording starts
    };
    const std::string fiftyOne(51, 'c');
    // Characters count, not bytes: 50 CJK characters (150 bytes) are a good caption.
    std::string fifty, fiftyOneCjk;
    for (int i = 0; i < 50; ++i) fifty += "\u6587";
    fiftyOneCjk = fifty + "\u5b57";
    const Case cases[] = {
        {"4", nullptr, "Error (AVI00031)"},          {"21", nullptr, "Error (AVI00031)"},
        {"", nullptr, "Error (AVI00031)"},           {"x5", nullptr, "Error (AVI00031)"},
        {"5", fiftyOne.c_str(), "Error (AVI00001)"}, {"5", fiftyOneCjk.c_str(), "Error (AVI00001)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        r.captions.clear();
        r.edit(CaptureDialog::IdFrameRate)->setValidator(nullptr);
        r.edit(CaptureDialog::IdFrameRate)->setText(QString::fromLatin1(c.rate));
        if (c.caption) {
            if (!r.button(CaptureDialog::IdStampCaption)->isChecked())
                r.button(CaptureDialog::IdStampCaption)->click();
            r.edit(CaptureDialog::IdCaption)->setText(QString::fromUtf8(c.caption));
        }
        r.button(CaptureDialog::IdCapture)->click();
        EXPECT_EQ(r.captions, std::vector<std::string>{c.refused});
        EXPECT_TRUE(r.button(CaptureDialog::IdCapture)->isEnabled()) << "still in preview";
    }
    // A time limit that the disk cannot hold: refused, and the preview comes back.
    r.captions.clear();
    r.edit(CaptureDialog::IdFrameRate)->setText("20");
    r.edit(CaptureDialog::IdCaption)->setText(QString::fromStdString(fifty));  // passes C2
    r.button(CaptureDialog::IdTimeLimit)->click();
    r.freeBytes = std::uint64_t{298} * 1024 * 1024;
    r.button(CaptureDialog::IdCapture)->click();
    EXPECT_EQ(r.captions, std::vector<std::string>{"Error (AVI00002)"});
    EXPECT_TRUE(r.previewRuns());
    // Cancelling the file dialog returns to the preview too.
    r.captions.clear();
    r.file.clear();
    r.button(CaptureDialog::IdCapture)->click();
    EXPECT_TRUE(r.captions.empty());
    EXPECT_TRUE(r.previewRuns());
    EXPECT_TRUE(r.button(CaptureDialog::IdCapture)->isEnabled());
}

TEST(Deskcap, RecordingStopsWithStopOrByItsTimeLimitAndLeavesAPlayableFile) {
    for (bool byLimit : {false, true}) {
        SCOPED_TRACE(byLimit ? "time limit" : "Stop");
        Recorder r;
        ASSERT_TRUE(r.dialog->start());
        r.file = (r.dir.path() + "/take.avi").toStdString();
        r.edit(CaptureDialog::IdFrameRate)->setText("10");
        if (byLimit) {
            r.button(CaptureDialog::IdTimeLimit)->click();
            r.edit(CaptureDialog::IdMinutes)->setText("1");  // 3 s at this test's pace
        }
        r.button(CaptureDialog::IdCapture)->click();
        EXPECT_TRUE(r.button(CaptureDialog::IdStop)->isEnabled());
        EXPECT_FALSE(r.button(CaptureDialog::IdCapture)->isEnabled());
        EXPECT_FALSE(r.edit(CaptureDialog::IdFrameRate)->isEnabled());
        EXPECT_TRUE(r.dialog->control(CaptureDialog::IdRecordingLamp)->isVisibleTo(r.dialog.get()));
        // A slow (sanitizer) build may reach the limit after only a few frames.
        const std::int64_t enough = byLimit ? 1 : 5;
        ASSERT_TRUE(pumpUntil([&] { return r.dialog->stream()->framesRecorded() >= enough; }));
        if (byLimit)
            ASSERT_TRUE(pumpUntil([&] { return !r.captions.empty(); }));
        else
            r.button(CaptureDialog::IdStop)->click();
        EXPECT_EQ(r.captions, std::vector<std::string>{"Capture Process"});
        if (byLimit) {
            // One minute on the recording's clock: its readout, and its frames.
            EXPECT_EQ(r.text(CaptureDialog::IdElapsed), "00:01:00");
            EXPECT_EQ(r.dialog->stream()->framesRecorded(), 30);
        }
        EXPECT_TRUE(r.button(CaptureDialog::IdCapture)->isEnabled());
        EXPECT_FALSE(r.button(CaptureDialog::IdStop)->isEnabled());
        EXPECT_TRUE(r.previewRuns());
        EXPECT_EQ(probeVideo(r.file, "codec_tag_string"), "XVID");
        EXPECT_GE(std::stoi(probeVideo(r.file, "nb_read_frames")), enough);
    }
}

TEST(Deskcap, ExitDuringARecordingLeavesACompleteFile) {
    Recorder r;
    ASSERT_TRUE(r.dialog->start());
    r.file = (r.dir.path() + "/exit.avi").toStdString();
    r.button(CaptureDialog::IdNoCompression)->click();
    r.button(CaptureDialog::IdCapture)->click();
    ASSERT_TRUE(pumpUntil([&] { return r.dialog->stream()->framesRecorded() >= 3; }));
    r.button(CaptureDialog::IdExit)->click();
    r.dialog->shutdown();
    EXPECT_EQ(probeVideo(r.file, "codec_name"), "rawvideo");
    EXPECT_GE(std::stoi(probeVideo(r.file, "nb_read_frames")), 3);
}

TEST(Deskcap, RefusedBesideAnotherCameraProgramAndAtUsb11) {
    {
        Recorder r;
        platform::SingleInstanceLock viewer("VZ-30_VODEVAROR", r.dir.path().toStdString());
        ASSERT_TRUE(viewer.acquired());
        EXPECT_FALSE(r.dialog->start());
        EXPECT_EQ(r.captions, std::vector<std::string>{"Error (AWN00001)"});
        EXPECT_EQ(r.camera.openHandles(), 0);
    }
    Recorder r(atSpeed(drivers::UsbSpeed::Full));
    EXPECT_FALSE(r.dialog->start());
    QCoreApplication::processEvents();
    EXPECT_EQ(r.captions, std::vector<std::string>{"Error (USB00001)"});
}

TEST(Deskcap, CablePulledClosesTheRecorderWithOneMessage) {
    VirtualCameraConfig config = atSpeed(drivers::UsbSpeed::High);
    config.unplugAfterFrames = 5;
    Recorder r(config);
    ASSERT_TRUE(r.dialog->start());
    r.dialog->show();
    ASSERT_TRUE(pumpUntil([&] { return !r.dialog->isVisible(); }));
    EXPECT_EQ(r.captions, std::vector<std::string>{"Error (ABK00005)"});
}

// The program itself on the virtual camera, recording from its start as a scripted run
// asks, with its messages in a file and its note of the unfinished file in its own
// state folder.
struct Program {
    Program() { QDir().mkpath(dir.filePath("state")); }
    void start(const QString& autoCapture = {},
               const std::vector<std::pair<QString, QString>>& more = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : more) env.insert(name, value);
        env.insert("VZ30_DRIVER", "virtual");
        env.insert("VZ30_MESSAGE_LOG", dir.filePath("messages.txt"));
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!autoCapture.isEmpty()) env.insert("VZ30_AUTO_CAPTURE", autoCapture);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VZ30_DESKCAP_BINARY), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    std::string note() const {
        return dir.filePath("state/deskcap/unfinished-recording").toStdString();
    }
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
    QString messages() const {
        QFile log(dir.filePath("messages.txt"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Waits until the recording has begun: the header goes to the disk when the file
    // is made (in more than one write, and under 8 KiB with one stream), the first
    // frame (an MPEG-4 key frame of some 15 KB, or an uncompressed picture) as soon as
    // it is written. The moment it saw it.
    std::chrono::steady_clock::time_point recordingBegun(const std::string& file) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code error;
        auto written = [&] {
            const auto n = std::filesystem::file_size(file, error);
            return !error && n > 8192;
        };
        while (!written() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(written());
        EXPECT_TRUE(std::filesystem::exists(note()));
        return std::chrono::steady_clock::now();
    }

    QTemporaryDir dir;
    QProcess process;
};

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Logout, Ctrl+C and SIGTERM finish the file as Exit does.
TEST(DeskcapProgram, TerminationSignalsFinishTheRecording) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        Program p;
        p.start("20:high:" + p.dir.filePath("take.avi"));
        const std::string file = p.file("take.avi");
        const auto begun = p.recordingBegun(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double wall = secondsSince(begun);
        p.signal(number);
        ASSERT_TRUE(p.process.waitForFinished(30000));
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.process.exitCode(), 0);
        EXPECT_EQ(p.messages(), "");
        EXPECT_FALSE(std::filesystem::exists(p.note()));
        // The wall time from the first frame to the signal, give or take a frame, the
        // moment the first frame reached the disk and what the UI thread takes to
        // handle the signal (both longer in a sanitizer build).
        EXPECT_GT(probeDuration(file), wall - 0.1);
        EXPECT_LT(probeDuration(file), wall + 0.5);
        EXPECT_EQ(decodeErrors(file), "");
    }
}

// A recorder killed outright leaves a file without index; the next start rebuilds it
// and says so. It plays, decodes without an error and lacks at most its last second.
TEST(DeskcapProgram, KilledRecordingIsRepairedAtTheNextStart) {
    for (const char* format : {"high", "none"}) {
        SCOPED_TRACE(format);
        Program p;
        const QString file = p.dir.filePath("killed.avi");
        p.start(QStringLiteral("20:%1:%2").arg(format, file));
        const auto begun = p.recordingBegun(file.toStdString());
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        p.signal(SIGKILL);
        const double wall = secondsSince(begun);
        ASSERT_TRUE(p.process.waitForFinished(30000));
        EXPECT_TRUE(std::filesystem::exists(p.note()));

        p.start();
        ASSERT_TRUE(pumpUntil([&] { return !p.messages().isEmpty(); }));
        p.signal(SIGTERM);
        ASSERT_TRUE(p.process.waitForFinished(30000));
        EXPECT_EQ(p.messages(), "Capture Process\tThe recording " + file +
                                    " was not finished when the recorder last ended.\\nIt has "
                                    "been repaired and plays up to its last second. \n");
        EXPECT_FALSE(std::filesystem::exists(p.note()));
        const double duration = probeDuration(file.toStdString());
        // At most the last second is lost (give or take a frame, and the moment the
        // first frame reached the disk).
        EXPECT_GT(duration, wall - 1.1);
        EXPECT_LT(duration, wall + 0.5);
        EXPECT_EQ(decodeErrors(file.toStdString()), "");
        EXPECT_FALSE(std::filesystem::exists(file.toStdString() + ".repairing"));
    }
}

// Runs `script` with the program's environment in a user and mount namespace of its
// own, where `disk` is a fresh tmpfs of `size`; false when such namespaces are missing.
bool runOnASmallDisk(Program& p, const QString& size, const QString& autoCapture,
                     const QString& script) {
    if (std::system("unshare -rm true 2>/dev/null") != 0) return false;
    QDir().mkpath(p.dir.filePath("disk"));
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VZ30_DRIVER", "virtual");
    env.insert("VZ30_MESSAGE_LOG", p.dir.filePath("messages.txt"));
    env.insert("XDG_RUNTIME_DIR", p.dir.path());
    env.insert("XDG_STATE_HOME", p.dir.filePath("state"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VZ30_AUTO_CAPTURE", autoCapture);
    env.insert("DISK", p.dir.filePath("disk"));
    env.insert("OUT", p.dir.path());
    env.insert("DESKCAP", QStringLiteral(VZ30_DESKCAP_BINARY));
    shell.setProcessEnvironment(env);
    shell.start("unshare",
                {"-rm", "sh", "-c",
                 "mount -t tmpfs -o size=" + size + " tmpfs \"$DISK\" || exit 99; " + script});
    EXPECT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return true;
}

QByteArray exitStatus(const Program& p) {
    QFile rc(p.dir.filePath("rc"));
    return rc.open(QIODevice::ReadOnly) ? rc.readAll().trimmed() : QByteArray("none");
}

// A disk that fills: the recording ends a few seconds of data before the disk is
// full, with its file finished, and the program ends with the message and a failure.
TEST(DeskcapProgram, FillingDiskEndsTheRecordingWithAFinishedFile) {
    Program p;
    if (!runOnASmallDisk(p, "16m", "5:none:" + p.dir.filePath("disk/full.avi"),
                         "\"$DESKCAP\"; echo $? > \"$OUT/rc\"; cp \"$DISK/full.avi\" \"$OUT\"/"))
        GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(exitStatus(p), "1");
    EXPECT_EQ(p.messages(),
              "Error (AVI00024)\tDisk Error or Disk Full !!    \\nIf your file systme is FAT32, "
              "maximum file size is 4 GB!    \\n(0x80070070)\n");
    const std::string file = p.file("full.avi");
    EXPECT_GT(probeDuration(file), 1.0);
    EXPECT_EQ(std::to_string(static_cast<int>(probeDuration(file) * 5 + 0.5)),
              probeVideo(file, "nb_read_frames"));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_FALSE(std::filesystem::exists(p.note()));
}

// Another program fills the disk and the recorder is told to end at once: the failure
// met while the file is finished is shown before the program ends, which says so in
// its exit status.
TEST(DeskcapProgram, FailureWhileFinishingAtExitIsShownAndEndsWithStatus1) {
    Program p;
    // Uncompressed at 20 frames a second: every frame is a write of its own, and the
    // first after the disk is full fails, a moment before the signal comes.
    if (!runOnASmallDisk(
            p, "64m", "20:none:" + p.dir.filePath("disk/late.avi"),
            "\"$DESKCAP\" & P=$!; "
            // Once the file holds a frame after its header.
            "while [ ! -e \"$DISK/late.avi\" ]; do sleep 0.01; done; "
            "while [ $(stat -c %s \"$DISK/late.avi\") -le 8192 ]; do sleep 0.01; done; "
            "head -c 80m /dev/zero > \"$DISK/filler\" 2>/dev/null; sleep 0.2; "
            "kill -TERM $P; wait $P; echo $? > \"$OUT/rc\""))
        GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(exitStatus(p), "1");
    EXPECT_TRUE(p.messages().startsWith("Error (AVI000")) << p.messages().toStdString();
}

// VZ30_RECORD_SIZE_LIMIT stands in for FAT's 4 GiB: the recording stops a few seconds
// of data before it, with its file finished, and the program ends with the message.
TEST(DeskcapProgram, SizeLimitEndsTheRecordingWithAFinishedFile) {
    Program p;
    const std::string file = p.file("capped.avi");
    p.start("5:none:" + QString::fromStdString(file), {{"VZ30_RECORD_SIZE_LIMIT", "16777216"}});
    ASSERT_TRUE(p.process.waitForFinished(60000));
    EXPECT_EQ(p.process.exitCode(), 1);
    EXPECT_EQ(p.messages(),
              "Error (AVI00024)\tDisk Error or Disk Full !!    \\nIf your file systme is FAT32, "
              "maximum file size is 4 GB!    \\n(0x800700DF)\n");
    EXPECT_LT(std::filesystem::file_size(file), 16u << 20);
    EXPECT_GT(probeDuration(file), 1.0);
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_FALSE(std::filesystem::exists(p.note()));
}

// The two recorder variables are checked like every VZ30_* variable: a malformed
// value stops the program with a one-line reason and its box.
TEST(DeskcapProgram, MalformedRecorderVariablesStopItWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"VZ30_AUTO_CAPTURE", "20:best:/tmp/x.avi"},
        {"VZ30_AUTO_CAPTURE", "/tmp/x.avi"},
        {"VZ30_AUTO_CAPTURE", "fast:high:/tmp/x.avi"},
        {"VZ30_RECORD_SIZE_LIMIT", "4G"},
        {"VZ30_RECORD_SIZE_LIMIT", "0"}};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        Program p;
        p.start({}, {{name, value}});
        ASSERT_TRUE(p.process.waitForFinished(30000));
        EXPECT_EQ(p.process.exitCode(), 1);
        const QString err = QString::fromUtf8(p.process.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("deskcap: %1 must be").arg(name)))
            << err.toStdString();
        // The same reason in the box (here the message log), under the program's name.
        EXPECT_TRUE(p.messages().startsWith(QStringLiteral("deskcap\t%1 must be").arg(name)))
            << p.messages().toStdString();
    }
}

// The program itself on a full-speed virtual camera: it says why it cannot record and
// ends.
TEST(DeskcapProgram, RefusesUsb11WithItsMessageAndEnds) {
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VZ30_DRIVER", "virtual");
    env.insert("VZ30_VIRTUAL_SPEED", "full");
    env.insert("VZ30_MESSAGE_LOG", dir.filePath("messages.txt"));
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VZ30_DESKCAP_BINARY), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    QFile log(dir.filePath("messages.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(),
              "Error (USB00001)\tAVI Capture Program requires the camera on a USB2.0 High "
              "Speed port  \n");
}

}  // namespace
