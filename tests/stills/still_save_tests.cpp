// Saving the held picture: the name decides the format, the files are checked with a
// real decoder, and every failure shows its own message.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/image_bitmap.h"
#include "pipeline/packed_dib.h"
#include "stills/save_dialog.h"
#include "stills/still_save.h"
#include "support/image_compare.h"
#include "support/recording_window_port.h"

namespace {

using pipeline::StillFormat;
using testing_support::meanDifference;

// A picture whose every pixel differs from its neighbours, so that a flipped or
// shifted file shows: blue follows x, green follows y, red both.
pipeline::PackedDib testPicture(int width, int height) {
    pipeline::PackedDib dib(width, height);
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;  // stored row 0 is the bottom
        std::uint8_t* p = dib.row(stored);
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    }
    return dib;
}

// The picture as it must come back from a file, top row first.
QImage expectedImage(const pipeline::PackedDib& dib) {
    QImage image(dib.width(), dib.height(), QImage::Format_RGB32);
    for (int y = 0; y < dib.height(); ++y) {
        const std::uint8_t* p = dib.row(dib.height() - 1 - y);
        for (int x = 0; x < dib.width(); ++x, p += 3) image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
    }
    return image;
}

struct Decoded {
    QImage image;
    QByteArray format;
};
Decoded decode(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    Decoded d;
    d.format = reader.format();
    d.image = reader.read().convertToFormat(QImage::Format_RGB32);
    return d;
}

// Save services over a recording port; the dialog answers with `answer` (empty:
// cancelled) and counts how often it was asked.
struct Saving {
    Saving() {
        services.port = &port;
        services.askSaveName = [this](QWidget*) {
            ++asked;
            return answer;
        };
        services.quickSaveFolder = [this] { return storedFolder; };
        services.defaultQuickSaveFolder = [this] { return dir.filePath("default/QuickCap"); };
        services.now = [this] { return now; };
    }
    [[nodiscard]] std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& m : port.messages()) out.push_back(m.caption);
        return out;
    }

    QTemporaryDir dir;
    testing_support::RecordingWindowPort port;
    stills::SaveServices services;
    QString answer;
    QString storedFolder;
    QDateTime now{QDate(2007, 3, 5), QTime(9, 4, 7)};
    int asked = 0;
};

pipeline::ImageBitmap bitmapOf(const pipeline::PackedDib& dib) {
    pipeline::ImageBitmap bitmap;
    EXPECT_TRUE(pipeline::ImportDib(bitmap, dib));
    return bitmap;
}

TEST(StillSave, TheTypedNameDecidesTheFormat) {
    struct Case {
        const char* title;
        std::optional<StillFormat> format;
    };
    const Case cases[] = {
        {"PHOTO.JPG", StillFormat::Jpeg},  // compared after lower-casing
        {"scan.bmp", StillFormat::Bmp},
        {"Scan.Bmp", StillFormat::Bmp},
        {"scan.jpeg", std::nullopt},  // its last three characters are "peg"
        {"pg", std::nullopt},
        {"", std::nullopt},
        {"scan.png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(stills::formatForFileTitle(QString::fromLatin1(c.title)), c.format);
    }
}

TEST(StillSave, SavedFilesDecodeToTheHeldPictureInTheChosenFormat) {
    const pipeline::PackedDib dib = testPicture(512, 384);
    const QImage expected = expectedImage(dib);
    struct Case {
        const char* name;
        QByteArray format;
    };
    for (const Case& c : {Case{"held.bmp", "bmp"}, Case{"PHOTO.JPG", "jpeg"}}) {
        SCOPED_TRACE(c.name);
        for (bool fromPixels : {false, true}) {
            SCOPED_TRACE(fromPixels ? "from pixels" : "from bitmap");
            Saving s;
            s.answer = s.dir.filePath(c.name);
            const bool saved =
                fromPixels
                    ? stills::SaveStillFromPixels({dib.pixels(), dib.pixelBytes()}, nullptr, 2,
                                                  false, s.services)
                    : stills::SaveStillFromBitmap(bitmapOf(dib), nullptr, 2, false, s.services);
            EXPECT_TRUE(saved);
            EXPECT_EQ(s.asked, 1);
            EXPECT_TRUE(s.port.messages().empty());
            const Decoded file = decode(s.answer);
            EXPECT_EQ(file.format, c.format);
            if (c.format == "bmp")
                EXPECT_TRUE(file.image == expected) << "a BMP holds the picture exactly";
            else
                EXPECT_LT(meanDifference(file.image, expected), 3.0);
        }
    }
}

TEST(StillSave, RefusedNamesCancelAndWriteFailuresLeaveNoFile) {
    const pipeline::PackedDib dib = testPicture(256, 192);
    struct Case {
        const char* name;  // under the temporary folder; empty: the dialog was cancelled
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {"", {}},  // cancelled: no message at all
        {"scan.jpeg", {"Error (AIG00003)"}},
        {"pg", {"Error (AIG00003)"}},
        {"missing/held.jpg", {"Error (AIG00004)"}},  // its folder does not exist
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saving s;
        if (*c.name) s.answer = s.dir.filePath(c.name);
        EXPECT_FALSE(stills::SaveStillFromBitmap(bitmapOf(dib), nullptr, 4, false, s.services));
        EXPECT_EQ(s.captions(), c.captions);
        for (const auto& m : s.port.messages()) {
            EXPECT_EQ(m.owner, platform::Window::None);
            EXPECT_EQ(m.icon, platform::MessageIcon::Error);
            EXPECT_EQ(m.text, c.captions[0] == "Error (AIG00003)"
                                  ? "Fail to Save the Image \nOnly support bitmap or jpeg "
                                    "image format. "
                                  : "Fail to Save the Image ");
        }
        EXPECT_TRUE(QDir(s.dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST(StillSave, PixelsShorterThanTheirPictureAreRefusedAsAFailedImport) {
    const pipeline::PackedDib dib = testPicture(256, 192);
    Saving s;
    s.answer = s.dir.filePath("short.bmp");
    EXPECT_FALSE(stills::SaveStillFromPixels({dib.pixels(), dib.pixelBytes() - 1}, nullptr, 4,
                                             false, s.services));
    ASSERT_EQ(s.captions(), std::vector<std::string>{"ERROR (AIG00001)"});
    EXPECT_EQ(s.port.messages()[0].text, "Fail to Convert From DIB");
    EXPECT_FALSE(QFileInfo::exists(s.answer));
}

TEST(StillSave, QuickSaveNamesTheFileAfterTheTimeWithoutAsking) {
    const pipeline::PackedDib dib = testPicture(512, 384);
    Saving s;
    // A folder two levels below one that exists: both are made.
    s.storedFolder = s.dir.filePath("stills/today");
    ASSERT_TRUE(stills::SaveStillFromBitmap(bitmapOf(dib), nullptr, 2, true, s.services));
    EXPECT_EQ(s.asked, 0);
    const QString first = s.dir.filePath("stills/today/20070305_090407.jpg");
    const Decoded file = decode(first);
    EXPECT_EQ(file.format, "jpeg");
    EXPECT_LT(meanDifference(file.image, expectedImage(dib)), 3.0);

    // A second quick save within the same second keeps the first picture.
    ASSERT_TRUE(
        stills::SaveStillFromBitmap(bitmapOf(testPicture(256, 192)), nullptr, 2, true, s.services));
    EXPECT_EQ(decode(first).image.width(), 512) << "the first file was not replaced";
    EXPECT_EQ(decode(s.dir.filePath("stills/today/20070305_090407_2.jpg")).image.width(), 256);

    // A new second, a plain name again; no setting: the default folder.
    s.storedFolder.clear();
    s.now = s.now.addSecs(1);
    ASSERT_TRUE(stills::SaveStillFromBitmap(bitmapOf(dib), nullptr, 2, true, s.services));
    EXPECT_TRUE(QFileInfo::exists(s.dir.filePath("default/QuickCap/20070305_090408.jpg")));
    EXPECT_TRUE(s.port.messages().empty());
}

TEST(StillSave, QuickSaveIntoAFolderThatCannotBeMadeReportsTheFailedSave) {
    Saving s;
    QFile blocker(s.dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.storedFolder = s.dir.filePath("file/QuickCap");  // below a plain file
    EXPECT_FALSE(
        stills::SaveStillFromBitmap(bitmapOf(testPicture(256, 192)), nullptr, 4, true, s.services));
    EXPECT_EQ(s.captions(), std::vector<std::string>{"Error (AIG00004)"});
}

// Saving onto a disk with too little room, over a picture that is already there: the
// old file stays as it was, and the failure is reported. The test runs itself again
// inside a small file system of its own (a tmpfs in a user and mount namespace); that
// inner run, told by STILL_SAVE_SMALL_DISK where the disk is, does the saving.
void saveOntoASmallDisk(const QString& disk) {
    const pipeline::PackedDib old = testPicture(256, 192);
    Saving s;
    s.answer = disk + "/held.jpg";
    ASSERT_TRUE(stills::SaveStillFromBitmap(bitmapOf(old), nullptr, 4, false, s.services));

    // A picture of noise, some hundreds of KB as JPEG; the disk keeps 64 KB free, so
    // the writer gets part of it out before the disk refuses.
    pipeline::PackedDib noise(512, 384);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < noise.pixelBytes(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.pixels()[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    QFile filler(disk + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - 64 * 1024)));
    filler.close();

    for (bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick save" : "save");
        s.port.clear();
        s.storedFolder = disk + "/quick";
        EXPECT_FALSE(stills::SaveStillFromBitmap(bitmapOf(noise), nullptr, 2, quick, s.services));
        EXPECT_EQ(s.captions(), std::vector<std::string>{"Error (AIG00004)"});
    }
    const Decoded kept = decode(disk + "/held.jpg");
    EXPECT_LT(meanDifference(kept.image, expectedImage(old)), 3.0) << "the old picture is intact";
    EXPECT_EQ(QDir(disk).entryList(QDir::Files), (QStringList{"filler", "held.jpg"}))
        << "no half-written file is left behind";
    EXPECT_TRUE(QDir(disk + "/quick").entryList(QDir::Files).isEmpty());
}

TEST(StillSave, TooLittleRoomLeavesTheOldFileAndReportsTheFailedSave) {
    if (const QString disk = qEnvironmentVariable("STILL_SAVE_SMALL_DISK"); !disk.isEmpty())
        return saveOntoASmallDisk(disk);
    if (std::system("unshare -rm true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    QTemporaryDir dir;
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=1m tmpfs '%1' && STILL_SAVE_SMALL_DISK='%1' exec '%2' "
        "--gtest_filter=StillSave.TooLittleRoomLeavesTheOldFileAndReportsTheFailedSave");
    inner.start("unshare",
                {"-rm", "sh", "-c", script.arg(dir.path(), QCoreApplication::applicationFilePath())});
    ASSERT_TRUE(inner.waitForFinished(60000));
    const QString output = QString::fromUtf8(inner.readAll());
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The dialog as the still thread meets it: asked from another thread, shown on the UI
// thread without blocking it, answered by the user.
QFileDialog* openSaveDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

template <typename Done>
bool pumpUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A still thread asking for a name; it gives up when the test ends or says so.
struct Asker {
    Asker()
        : thread([this] {
              result = stills::AskSaveName(nullptr, [this] { return giveUp.load(); });
              answered = true;
          }) {}
    ~Asker() {
        giveUp = true;
        thread.join();
    }
    std::atomic<bool> giveUp{false};
    std::atomic<bool> answered{false};
    QString result = QStringLiteral("unanswered");  // read once answered
    std::thread thread;
};

TEST(StillSaveDialog, AnswersTheAskingThreadWithTheTypedNameOrNothing) {
    QTemporaryDir dir;
    struct Case {
        const char* typed;  // nullptr: cancelled
        const char* filter;
        const char* expected;
    };
    const Case cases[] = {
        {"held.bmp", "JPEG File(*.jpg)", "held.bmp"},
        {"held", "JPEG File(*.jpg)", "held.jpg"},  // the selected filter's extension
        {"held", "BITMAP File(*.bmp)", "held.bmp"},
        {nullptr, "JPEG File(*.jpg)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "cancelled");
        Asker asker;
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (dialog = openSaveDialog()) != nullptr; }));
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"JPEG File(*.jpg)", "BITMAP File(*.bmp)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), "JPEG File(*.jpg)");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog->isModal());
        if (c.typed) {
            dialog->setDirectory(dir.path());
            dialog->selectNameFilter(c.filter);
            emit dialog->filterSelected(c.filter);
            // Typed into the name box, as the user does.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(c.typed);
            static_cast<QDialog*>(dialog)->accept();  // as the Save button does
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(pumpUntil([&] { return asker.answered.load(); }));
        EXPECT_EQ(asker.result, *c.expected ? QDir(dir.path()).filePath(c.expected) : QString());
    }
}

TEST(StillSaveDialog, AnAskerThatGivesUpGetsNothingAndALateAnswerGoesNowhere) {
    Asker asker;
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = openSaveDialog()) != nullptr; }));
    asker.giveUp = true;  // the viewer is closing
    ASSERT_TRUE(pumpUntil([&] { return asker.answered.load(); }));
    EXPECT_TRUE(asker.result.isEmpty());
    dialog->reject();
    QCoreApplication::processEvents();
}

}  // namespace
