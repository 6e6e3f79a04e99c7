// Printing the held picture: where the picture goes on the paper, the page set-up
// dialog on its real widgets, the print's failure steps, and real prints to PDF read
// back with poppler.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "stills/page_setup.h"
#include "stills/page_setup_dialog.h"
#include "stills/print_layout.h"
#include "stills/print_still.h"

namespace {

using stills::PageSettings;
using stills::PageSetup;
using stills::PageSetupDialog;
using stills::PlacePicture;
using stills::PrintOutcome;

// A picture of a size class as bottom-up rows: red, with a blue block in its top-left
// quarter so that a picture printed upside down or mirrored shows.
std::vector<std::uint8_t> markedPicture(int width, int height) {
    std::vector<std::uint8_t> rows(std::size_t(width) * height * 3);
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;  // bottom-up
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rows.data() + (std::size_t(stored) * width + x) * 3;
            const bool marker = x < width / 2 && y < height / 2;
            p[0] = marker ? 0xff : 0x00;  // blue
            p[1] = 0x00;
            p[2] = marker ? 0x00 : 0xff;  // red
        }
    }
    return rows;
}

bool reddish(QRgb c) {
    return qRed(c) > 160 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool bluish(QRgb c) {
    return qBlue(c) > 160 && qGreen(c) < 90 && qRed(c) < 90;
}

// The smallest rectangle holding every pixel that passes `test`.
QRect boundsOf(const QImage& image, const std::function<bool(QRgb)>& test) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}
QRect pictureBounds(const QImage& image) {
    return boundsOf(image, [](QRgb c) { return reddish(c) || bluish(c); });
}

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

PageSettings a4(int position = 5) {
    PageSettings s;
    s.printPosition = position;
    return s;
}

// --- where the picture goes -----------------------------------------------------------------

struct PlaceCase {
    const char* name;
    PageSettings settings;
    QRect expected;  // hundredths of mm
};

TEST(PlacePicture, SizesAndPositionsOnThePaper) {
    // A4 portrait, 5 mm margins: the room inside them is 200 x 287 mm from (5, 5).
    const auto with = [](auto change) {
        PageSettings s = a4();
        change(s);
        return s;
    };
    const PlaceCase cases[] = {
        {"fit, 4:3, centre", a4(), {500, 7350, 20000, 15000}},
        {"fit, 4:3, top-left", a4(1), {500, 500, 20000, 15000}},
        {"fit, 4:3, bottom-right", a4(9), {500, 14200, 20000, 15000}},
        {"fit, free shape fills the room",
         with([](PageSettings& s) { s.keepAspect = false; }),
         {500, 500, 20000, 28700}},
        {"specified, 4:3 follows the width, the typed height is not used",
         with([](PageSettings& s) {
             s.fitToPage = false;
             s.widthMm = 180;
             s.heightMm = 40;
         }),
         {1500, 8100, 18000, 13500}},
        {"specified, free shape, top-right",
         with([](PageSettings& s) {
             s.fitToPage = false;
             s.keepAspect = false;
             s.widthMm = 100;
             s.heightMm = 50;
             s.printPosition = 3;
         }),
         {10500, 500, 10000, 5000}},
        {"specified, free shape, bottom-left",
         with([](PageSettings& s) {
             s.fitToPage = false;
             s.keepAspect = false;
             s.widthMm = 100;
             s.heightMm = 50;
             s.printPosition = 7;
         }),
         {500, 24200, 10000, 5000}},
        {"specified larger than the room reaches past the margins, centred",
         with([](PageSettings& s) {
             s.fitToPage = false;
             s.widthMm = 300;
         }),
         {-4500, 3600, 30000, 22500}},
        {"uneven margins move the room",
         with([](PageSettings& s) {
             s.marginLeftMm = 30;
             s.marginRightMm = 0;
             s.marginTopMm = 0;
             s.marginBottomMm = 20;
             s.printPosition = 1;
         }),
         {3000, 0, 18000, 13500}},
        // The 4:3 picture at full width would be taller than a room this low: it fits
        // the height instead and stays inside the margins.
        {"fit, 4:3, in a low room",
         with([](PageSettings& s) {
             s.marginLeftMm = s.marginRightMm = 0;
             s.marginTopMm = s.marginBottomMm = 100;
         }),
         {(21000 - 12933) / 2, 10000, 12933, 9699}},
        {"landscape A4, fit, 4:3",
         with([](PageSettings& s) {
             s.paperWidth = 29700;
             s.paperHeight = 21000;
         }),
         {500 + (28700 - 26666) / 2, 500, 26666, 19999}},
        {"a position out of range counts as the centre", a4(0), {500, 7350, 20000, 15000}},
        {"margins that meet leave nothing",
         with([](PageSettings& s) { s.marginLeftMm = 105, s.marginRightMm = 105; }),
         {}},
        {"margins past the paper leave nothing",
         with([](PageSettings& s) { s.marginTopMm = 400; }),
         {}},
        {"a specified width of 0 leaves nothing",
         with([](PageSettings& s) {
             s.fitToPage = false;
             s.widthMm = 0;
         }),
         {}},
        {"a specified height of 0 leaves nothing",
         with([](PageSettings& s) {
             s.fitToPage = false;
             s.keepAspect = false;
             s.heightMm = 0;
         }),
         {}},
        {"no paper", with([](PageSettings& s) { s.paperWidth = 0; }), {}},
    };
    for (const PlaceCase& c : cases) EXPECT_EQ(PlacePicture(c.settings), c.expected) << c.name;
}

TEST(PlacePicture, NinePositionsCoverTheGridAndDropAnOddRemainderWhenCentring) {
    // Specified 151 x 99 mm (free shape) leaves 4.9 and 18.8 mm beside and below.
    PageSettings s = a4();
    s.fitToPage = false;
    s.keepAspect = false;
    s.widthMm = 151;
    s.heightMm = 99;
    const int columns[3] = {500, 500 + (20000 - 15100) / 2, 500 + 20000 - 15100};
    const int rows[3] = {500, 500 + (28700 - 9900) / 2, 500 + 28700 - 9900};
    for (int position = 1; position <= 9; ++position) {
        s.printPosition = position;
        EXPECT_EQ(PlacePicture(s),
                  QRect(columns[(position - 1) % 3], rows[(position - 1) / 3], 15100, 9900))
            << "position " << position;
    }
    // On a device: centred in a 21-pixel span, a 10-pixel picture starts at 5 (5.5 dropped).
    EXPECT_EQ(stills::MapToDevice({550, 0, 1000, 100}, {2100, 100}, {21, 1}), QRect(5, 0, 10, 1));
}

TEST(MapToDevice, ScalesEachEdgeSoThatNeighboursStillTouch) {
    // The fitted 4:3 picture of A4 with 5 mm margins in a 106 x 150 sample page.
    EXPECT_EQ(stills::MapToDevice({500, 7350, 20000, 15000}, {21000, 29700}, {106, 150}),
              QRect(2, 37, 101, 75));
    // Two halves of the paper map onto two halves of the device without gap or overlap.
    const QRect left = stills::MapToDevice({0, 0, 10333, 100}, {21000, 100}, {997, 1});
    const QRect right = stills::MapToDevice({10333, 0, 10667, 100}, {21000, 100}, {997, 1});
    EXPECT_EQ(left.x() + left.width(), right.x());
    EXPECT_EQ(right.x() + right.width(), 997);
    EXPECT_TRUE(stills::MapToDevice({}, {21000, 29700}, {106, 150}).isEmpty());
}

TEST(LinkAspect, HeightOfAWidthAndWidthOfAHeightTruncate) {
    EXPECT_EQ(stills::LinkedHeight(200), 150);
    EXPECT_EQ(stills::LinkedHeight(181), 135);
    EXPECT_EQ(stills::LinkedWidth(100), 133);
    EXPECT_EQ(stills::LinkedWidth(135), 180);
}

// --- the dialog --------------------------------------------------------------------------------

PageSetupDialog::Setup dialogSetup(int sizeClass = 4) {
    static std::vector<std::uint8_t> rows[5];
    const int width = sizeClass == 1 ? 1024 : sizeClass == 2 ? 512 : 256;
    if (rows[sizeClass].empty()) rows[sizeClass] = markedPicture(width, width * 3 / 4);
    PageSetupDialog::Setup setup;
    setup.picture = stills::PictureFromRows(rows[sizeClass].data(), width, width * 3 / 4);
    setup.papers = {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter),
                    QPageSize(QPageSize::A5)};
    setup.paper = QPageSize(QPageSize::A4);
    return setup;
}

template <typename T>
T* controlOf(const PageSetupDialog& dialog, int id) {
    T* widget = qobject_cast<T*>(dialog.control(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
}

// Clicks a button where its label starts (a radio button or check box takes clicks on
// its indicator and text only).
void click(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(std::min(8, button->width() / 2), button->height() / 2));
}

// Types into a box as the user does (the box has the focus; every key is an edit).
void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

TEST(PageSetupDialog, OpensWithItsDefaultsOnTheRealWidgets) {
    PageSetupDialog dialog(dialogSetup());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("VZ-7 Print Page Setup"));
    EXPECT_TRUE(controlOf<QRadioButton>(dialog, PageSetupDialog::IdFitToPage)->isChecked());
    EXPECT_EQ(controlOf<QRadioButton>(dialog, PageSetupDialog::IdSpecifiedSize)->text(),
              QStringLiteral("Specified Size (mm)"));
    EXPECT_TRUE(controlOf<QCheckBox>(dialog, PageSetupDialog::IdKeepAspect)->isChecked());
    EXPECT_FALSE(dialog.control(PageSetupDialog::IdWidth)->isEnabled());
    EXPECT_FALSE(dialog.control(PageSetupDialog::IdHeight)->isEnabled());
    EXPECT_EQ(controlOf<QLineEdit>(dialog, PageSetupDialog::IdWidth)->text(), "180");
    EXPECT_EQ(controlOf<QLineEdit>(dialog, PageSetupDialog::IdHeight)->text(), "135");
    for (int id : {PageSetupDialog::IdMarginLeft, PageSetupDialog::IdMarginTop,
                   PageSetupDialog::IdMarginRight, PageSetupDialog::IdMarginBottom})
        EXPECT_EQ(controlOf<QLineEdit>(dialog, id)->text(), "5") << id;
    for (int id = PageSetupDialog::IdPosition1; id < PageSetupDialog::IdPosition1 + 9; ++id)
        EXPECT_NE(dialog.control(id), nullptr) << id;
    for (int id : {PageSetupDialog::IdPreviewShadowRight, PageSetupDialog::IdPreviewShadowBottom,
                   PageSetupDialog::IdPaperSize, PageSetupDialog::IdPaperSource,
                   PageSetupDialog::IdPortrait, PageSetupDialog::IdLandscape})
        EXPECT_NE(dialog.control(id), nullptr) << id;
    EXPECT_EQ(dialog.settings(), a4());
    EXPECT_EQ(dialog.printWidthMm(), 200);
    EXPECT_EQ(dialog.printHeightMm(), 150);
}

TEST(PageSetupDialog, TypedSizesLinkWhileTheAspectIsKept) {
    PageSetupDialog dialog(dialogSetup());
    dialog.show();
    auto* width = controlOf<QLineEdit>(dialog, PageSetupDialog::IdWidth);
    auto* height = controlOf<QLineEdit>(dialog, PageSetupDialog::IdHeight);
    click(dialog.control(PageSetupDialog::IdSpecifiedSize));
    ASSERT_TRUE(width->isEnabled());
    EXPECT_FALSE(dialog.settings().fitToPage);

    typeInto(width, "200");
    EXPECT_EQ(height->text(), "150");
    typeInto(height, "100");
    EXPECT_EQ(width->text(), "133");
    EXPECT_EQ(dialog.settings().widthMm, 133);
    EXPECT_EQ(dialog.printWidthMm(), 133);
    EXPECT_EQ(dialog.printHeightMm(), 99);

    // Free shape: the boxes stand alone.
    click(dialog.control(PageSetupDialog::IdKeepAspect));
    typeInto(width, "120");
    EXPECT_EQ(height->text(), "100");
    EXPECT_EQ(dialog.printWidthMm(), 120);
    EXPECT_EQ(dialog.printHeightMm(), 100);
    // Keeping the aspect again shows the height that will be printed.
    click(dialog.control(PageSetupDialog::IdKeepAspect));
    EXPECT_EQ(height->text(), "90");

    // Back to Fit To Page: the boxes rest.
    click(dialog.control(PageSetupDialog::IdFitToPage));
    EXPECT_FALSE(width->isEnabled());
    EXPECT_EQ(dialog.printWidthMm(), 200);
}

TEST(PageSetupDialog, MarginsPaperAndOrientationReachTheSettings) {
    PageSetupDialog dialog(dialogSetup());
    dialog.show();
    typeInto(controlOf<QLineEdit>(dialog, PageSetupDialog::IdMarginLeft), "20");
    typeInto(controlOf<QLineEdit>(dialog, PageSetupDialog::IdMarginBottom), "12");
    EXPECT_EQ(dialog.settings().marginLeftMm, 20);
    EXPECT_EQ(dialog.settings().marginBottomMm, 12);
    EXPECT_EQ(dialog.printWidthMm(), 185);

    // Letter is 215.9 x 279.4 mm; landscape turns it.
    controlOf<QComboBox>(dialog, PageSetupDialog::IdPaperSize)->setCurrentIndex(1);
    EXPECT_EQ(dialog.settings().paperWidth, 21590);
    EXPECT_EQ(dialog.settings().paperHeight, 27940);
    const QRect portraitPage = dialog.preview().pageRect();
    click(dialog.control(PageSetupDialog::IdLandscape));
    EXPECT_EQ(dialog.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(dialog.settings().paperWidth, 27940);
    EXPECT_EQ(dialog.settings().paperHeight, 21590);
    EXPECT_GT(dialog.preview().pageRect().width(), dialog.preview().pageRect().height());
    EXPECT_LT(portraitPage.width(), portraitPage.height());
}

TEST(PageSetupDialog, OkWaitsForSomethingToPrint) {
    PageSetupDialog dialog(dialogSetup());
    dialog.show();
    QWidget* ok = dialog.control(PageSetupDialog::IdOk);
    ASSERT_TRUE(ok->isEnabled());
    auto* left = controlOf<QLineEdit>(dialog, PageSetupDialog::IdMarginLeft);
    typeInto(left, "250");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dialog.preview().pictureRect().isEmpty());
    typeInto(left, "25");
    EXPECT_TRUE(ok->isEnabled());

    // A size of 0 mm prints nothing either; letters cannot be typed at all.
    click(dialog.control(PageSetupDialog::IdSpecifiedSize));
    auto* width = controlOf<QLineEdit>(dialog, PageSetupDialog::IdWidth);
    typeInto(width, "0");
    EXPECT_FALSE(ok->isEnabled());
    typeInto(width, "x9");
    EXPECT_EQ(width->text(), "9");
    EXPECT_TRUE(ok->isEnabled());
}

// The sample page shows the picture where PlacePicture puts it on the paper, for every
// position and both sizing modes, and the right way up.
TEST(PageSetupDialog, PreviewPaintsThePictureWhereThePrintPutsIt) {
    PageSetupDialog dialog(dialogSetup());
    dialog.show();
    const stills::PagePreview& preview = dialog.preview();
    const QRect page = preview.pageRect();
    ASSERT_FALSE(page.isEmpty());
    // The page has the paper's shape.
    EXPECT_NEAR(double(page.width()) / page.height(), 210.0 / 297.0, 0.01);

    click(dialog.control(PageSetupDialog::IdSpecifiedSize));
    typeInto(controlOf<QLineEdit>(dialog, PageSetupDialog::IdWidth), "120");
    for (int position = 1; position <= 9; ++position) {
        click(dialog.control(PageSetupDialog::IdPosition1 + position - 1));
        ASSERT_EQ(dialog.settings().printPosition, position);
        const QRect expected =
            stills::MapToDevice(PlacePicture(dialog.settings()), {21000, 29700}, page.size())
                .translated(page.topLeft());
        EXPECT_EQ(preview.pictureRect(), expected);
        const QImage shot = const_cast<stills::PagePreview&>(preview).grab().toImage();
        EXPECT_EQ(pictureBounds(shot), expected) << "position " << position;
        // The blue marker is the picture's top-left quarter.
        const QRect marker = boundsOf(shot, bluish);
        EXPECT_EQ(marker.topLeft(), expected.topLeft()) << "position " << position;
        EXPECT_NEAR(marker.width(), expected.width() / 2, 1);
    }
    click(dialog.control(PageSetupDialog::IdFitToPage));
    const QImage shot = const_cast<stills::PagePreview&>(preview).grab().toImage();
    EXPECT_EQ(pictureBounds(shot), preview.pictureRect());
    EXPECT_NEAR(preview.pictureRect().width(), page.width() * 200 / 210, 1);
}

// --- the print's steps ---------------------------------------------------------------------------

// A print job that paints its pages into images and fails at a chosen step.
class FakeJob final : public stills::PrintJob {
public:
    enum class Fail { None, StartDocument, StartSecondPage, Print, EndLastPage };
    explicit FakeJob(Fail fail = Fail::None) : fail_(fail) {}

    bool startDocument() override { return fail_ != Fail::StartDocument; }
    QSize paperSize() const override { return {21000, 29700}; }
    QSize paperPixels() const override { return {420, 594}; }  // 2 pixels per mm
    bool startPage(int index) override {
        if (fail_ == Fail::StartSecondPage && index == 1) return false;
        endPainting();
        pages.emplace_back(paperPixels(), QImage::Format_RGB32);
        pages.back().fill(Qt::white);
        if (fail_ != Fail::Print) painter_.begin(&pages.back());
        return true;
    }
    QPainter& painter() override { return painter_; }
    bool endPage(bool last) override {
        endPainting();
        return !(last && fail_ == Fail::EndLastPage);
    }
    void abort() override {
        endPainting();
        aborted = true;
    }

    std::vector<QImage> pages;
    bool aborted = false;

private:
    void endPainting() {
        if (painter_.isActive()) painter_.end();
    }
    Fail fail_;
    QPainter painter_;
};

struct Recorded {
    std::mutex lock;
    std::vector<platform::Message> messages;
    stills::MessageSink sink() {
        return [this](const platform::Message& m) {
            std::lock_guard hold(lock);
            messages.push_back(m);
        };
    }
};

TEST(PrintStill, OnePagePerCopyWithThePictureWhereItWasPlaced) {
    const auto rows = markedPicture(256, 192);
    FakeJob job;
    Recorded said;
    PageSettings s = a4(9);
    s.fitToPage = false;
    s.widthMm = 100;
    ASSERT_TRUE(stills::PrintStill(job, rows.data(), 4, s, 3, said.sink()));
    EXPECT_TRUE(said.messages.empty());
    EXPECT_FALSE(job.aborted);
    ASSERT_EQ(job.pages.size(), 3u);
    // 100 x 75 mm with its bottom-right corner on the margins' (205, 292) mm.
    const QRect expected(2 * 105, 2 * 217, 2 * 100, 2 * 75);
    for (const QImage& page : job.pages) {
        EXPECT_EQ(pictureBounds(page), expected);
        EXPECT_EQ(boundsOf(page, bluish).topLeft(), expected.topLeft());
    }
}

TEST(PrintStill, EachFailingStepSaysSoAndAbandonsTheDocument) {
    const auto rows = markedPicture(256, 192);
    struct Case {
        const char* name;
        FakeJob::Fail fail;
        const std::uint8_t* pixels;
        int sizeClass;
        const char* text;
        const char* caption;
        bool aborted;
    };
    const Case cases[] = {
        {"start document", FakeJob::Fail::StartDocument, rows.data(), 4, "Fail to Start Document",
         "Error (APT00001)", false},
        {"no size class", FakeJob::Fail::None, rows.data(), 3, "Fail to Create BITMAP HANDLE",
         "Error (APT00002)", true},
        {"no pixels", FakeJob::Fail::None, nullptr, 4, "Fail to Convert From DIB",
         "Error (APT00003)", true},
        {"start page", FakeJob::Fail::StartSecondPage, rows.data(), 4, "Fail to Start Page",
         "Error (APT00004)", true},
        {"print", FakeJob::Fail::Print, rows.data(), 4, "Fail to Print (L_Function)",
         "Error (APT00005)", true},
        {"end page", FakeJob::Fail::EndLastPage, rows.data(), 4, "Fail to End Page",
         "Error (APT00006)", true},
    };
    for (const Case& c : cases) {
        FakeJob job(c.fail);
        Recorded said;
        EXPECT_FALSE(stills::PrintStill(job, c.pixels, c.sizeClass, a4(), 2, said.sink()))
            << c.name;
        ASSERT_EQ(said.messages.size(), 1u) << c.name;
        EXPECT_EQ(said.messages[0],
                  (platform::Message{platform::Window::None, platform::MessageIcon::Error, c.text,
                                     c.caption}))
            << c.name;
        EXPECT_EQ(job.aborted, c.aborted) << c.name;
    }
}

// --- real prints to PDF
// ----------------------------------------------------------------------------

QString run(const char* program, const QStringList& arguments) {
    QProcess process;
    process.start(QString::fromLatin1(program), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Page `page` (from 1) of a PDF as pdftoppm draws it at `dpi`.
QImage rasterise(const QString& pdf, int page, int dpi) {
    const QString base = pdf + QStringLiteral(".page");
    run(PDFTOPPM,
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
         QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".ppm"));
}

// Answers both dialogs: `setUp` works the page set-up dialog's widgets, then the printer
// dialog prints `copies` copies to `pdf`. Records which thread each dialog ran on.
struct Answers {
    std::function<bool(PageSetupDialog&)> setUp = [](PageSetupDialog&) { return true; };
    QString pdf;
    int copies = 1;
    bool print = true;
    std::atomic<int> dialogsOffUiThread{0};
    std::atomic<int> pageSetups{0};
    std::atomic<int> printerChoices{0};
    std::atomic<int> prepared{0};

    PageSetup::Dialogs dialogs() {
        PageSetup::Dialogs d;
        d.prepare = [this](QWidget*) { ++prepared; };
        d.pageSetupShown = [this](PageSetupDialog& dialog) {
            if (QThread::currentThread() != qApp->thread()) ++dialogsOffUiThread;
            ++pageSetups;
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
            if (setUp(dialog))
                dialog.accept();
            else
                dialog.reject();
        };
        d.choosePrinter = [this](QPrinter& printer, QWidget*, std::function<void(bool)> done) {
            if (QThread::currentThread() != qApp->thread()) ++dialogsOffUiThread;
            ++printerChoices;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setCopyCount(copies);
            done(print);
        };
        return d;
    }
};

// RunPageSetup on a worker thread, as the still thread calls it, while this (UI) thread
// keeps its event loop going.
PrintOutcome runFromWorker(PageSetup& setup, const std::uint8_t* pixels, int sizeClass) {
    std::atomic<bool> done{false};
    PrintOutcome outcome = PrintOutcome::Failed;
    std::thread still([&] {
        outcome = setup.RunPageSetup(nullptr, pixels, sizeClass);
        done = true;
    });
    const bool finished = waitFor([&] { return done.load(); }, 30000);
    still.join();
    EXPECT_TRUE(finished);
    return outcome;
}

TEST(PrintToPdf, TheStillThreadsPrintShowsThePictureAtItsPlaceAndSizeOncePerCopy) {
    QTemporaryDir folder;
    const auto rows = markedPicture(512, 384);
    Answers answers;
    answers.pdf = folder.filePath(QStringLiteral("print.pdf"));
    answers.copies = 2;
    answers.setUp = [](PageSetupDialog& dialog) {
        click(dialog.control(PageSetupDialog::IdPosition1 + 8));
        click(dialog.control(PageSetupDialog::IdSpecifiedSize));
        typeInto(qobject_cast<QLineEdit*>(dialog.control(PageSetupDialog::IdWidth)), "100");
        typeInto(qobject_cast<QLineEdit*>(dialog.control(PageSetupDialog::IdMarginRight)), "15");
        auto* paper = qobject_cast<QComboBox*>(dialog.control(PageSetupDialog::IdPaperSize));
        paper->setCurrentIndex(paper->findText(QStringLiteral("A4")));
        return true;
    };
    Recorded said;
    PageSetup setup(said.sink(), {}, answers.dialogs());
    ASSERT_EQ(runFromWorker(setup, rows.data(), 2), PrintOutcome::Printed);
    EXPECT_TRUE(said.messages.empty());
    EXPECT_EQ(answers.dialogsOffUiThread.load(), 0);
    EXPECT_EQ(answers.prepared.load(), 1);  // the printer dialog is the test's own
    EXPECT_EQ(setup.printPosition(), 9);
    EXPECT_EQ(setup.printWidthMm(), 100);
    EXPECT_EQ(setup.printHeightMm(), 75);

    const QString info = run(PDFINFO, {answers.pdf});
    EXPECT_TRUE(info.contains(QStringLiteral("VZ-7 Printing Images"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("595 x 842 pts (A4)"))) << info.toStdString();

    // At 254 dpi a pixel is 0.1 mm. A 100 x 75 mm picture with its bottom-right corner
    // at (210 - 15, 297 - 5) mm: from (95, 217) to (195, 292) mm.
    for (int page = 1; page <= 2; ++page) {
        const QImage raster = rasterise(answers.pdf, page, 254);
        ASSERT_FALSE(raster.isNull()) << "page " << page;
        EXPECT_NEAR(raster.width(), 2100, 2);
        const QRect picture = pictureBounds(raster);
        EXPECT_NEAR(picture.left(), 950, 3) << "page " << page;
        EXPECT_NEAR(picture.top(), 2170, 3);
        EXPECT_NEAR(picture.right() + 1, 1950, 3);
        EXPECT_NEAR(picture.bottom() + 1, 2920, 3);
        // Upright: the blue quarter is at the top left.
        const QRect marker = boundsOf(raster, bluish);
        EXPECT_NEAR(marker.left(), 950, 3);
        EXPECT_NEAR(marker.top(), 2170, 3);
        EXPECT_NEAR(marker.width(), 500, 4);
    }
}

TEST(PrintToPdf, LandscapeFitToPageAndThePositionKeptForTheNextPrint) {
    QTemporaryDir folder;
    const auto rows = markedPicture(256, 192);
    Answers answers;
    answers.pdf = folder.filePath(QStringLiteral("landscape.pdf"));
    answers.setUp = [](PageSetupDialog& dialog) {
        click(dialog.control(PageSetupDialog::IdLandscape));
        click(dialog.control(PageSetupDialog::IdPosition1 + 3));
        return true;
    };
    Recorded said;
    PageSetup setup(said.sink(), {}, answers.dialogs());
    ASSERT_EQ(runFromWorker(setup, rows.data(), 0x14), PrintOutcome::Printed);
    EXPECT_TRUE(said.messages.empty());

    // A4 turned, 5 mm margins: the room is 287 x 200 mm, so the 4:3 picture is 266.7 x
    // 200 mm at the middle-left, from (5, 5) mm.
    const QImage raster = rasterise(answers.pdf, 1, 254);
    ASSERT_FALSE(raster.isNull());
    EXPECT_NEAR(raster.width(), 2970, 2);
    EXPECT_NEAR(raster.height(), 2100, 2);
    const QRect picture = pictureBounds(raster);
    EXPECT_NEAR(picture.left(), 50, 3);
    EXPECT_NEAR(picture.top(), 50, 3);
    EXPECT_NEAR(picture.width(), 2667, 4);
    EXPECT_NEAR(picture.height(), 2000, 4);

    // The next page set-up opens at the position chosen last.
    int opened = 0;
    answers.setUp = [&](PageSetupDialog& dialog) {
        opened = dialog.settings().printPosition;
        return false;
    };
    EXPECT_EQ(runFromWorker(setup, rows.data(), 4), PrintOutcome::Cancelled);
    EXPECT_EQ(opened, 4);
}

TEST(PrintToPdf, CancellingEitherDialogPrintsNothingAndSaysNothing) {
    QTemporaryDir folder;
    const auto rows = markedPicture(256, 192);
    for (const bool atPageSetup : {true, false}) {
        Answers answers;
        answers.pdf = folder.filePath(QStringLiteral("never.pdf"));
        if (atPageSetup) answers.setUp = [](PageSetupDialog&) { return false; };
        answers.print = atPageSetup;
        Recorded said;
        PageSetup setup(said.sink(), {}, answers.dialogs());
        EXPECT_EQ(runFromWorker(setup, rows.data(), 4), PrintOutcome::Cancelled);
        EXPECT_EQ(answers.printerChoices.load(), atPageSetup ? 0 : 1);
        EXPECT_TRUE(said.messages.empty());
        EXPECT_FALSE(QFile::exists(answers.pdf));
    }
}

TEST(PrintToPdf, AFileThatCannotBeWrittenFailsToStartTheDocument) {
    QTemporaryDir folder;
    const auto rows = markedPicture(256, 192);
    Answers answers;
    answers.pdf = folder.filePath(QStringLiteral("no/such/folder/print.pdf"));
    Recorded said;
    PageSetup setup(said.sink(), {}, answers.dialogs());
    EXPECT_EQ(runFromWorker(setup, rows.data(), 4), PrintOutcome::Failed);
    ASSERT_EQ(said.messages.size(), 1u);
    EXPECT_EQ(said.messages[0].text, "Fail to Start Document");
    EXPECT_EQ(said.messages[0].caption, "Error (APT00001)");
}

// The program closing while the page set-up is open: the still thread stops waiting at
// once and may free the picture; the dialog answered afterwards prints nothing.
TEST(PrintToPdf, AClosingProgramReleasesTheStillThreadFromAnOpenDialog) {
    QTemporaryDir folder;
    auto rows = std::make_unique<std::vector<std::uint8_t>>(markedPicture(256, 192));
    std::atomic<bool> closing{false};
    QPointer<PageSetupDialog> open;
    int printerChoices = 0;
    PageSetup::Dialogs dialogs;
    dialogs.pageSetupShown = [&](PageSetupDialog& dialog) { open = &dialog; };
    dialogs.choosePrinter = [&](QPrinter& printer, QWidget*, std::function<void(bool)> done) {
        ++printerChoices;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.filePath(QStringLiteral("late.pdf")));
        done(true);
    };
    Recorded said;
    PageSetup setup(
        said.sink(), [&] { return closing.load(); }, dialogs);

    std::atomic<bool> done{false};
    PrintOutcome outcome = PrintOutcome::Printed;
    std::thread still([&] {
        outcome = setup.RunPageSetup(nullptr, rows->data(), 4);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return !open.isNull(); }));
    EXPECT_FALSE(waitFor([&] { return done.load(); }, 100));  // waiting for the user
    closing = true;
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    still.join();
    EXPECT_EQ(outcome, PrintOutcome::Cancelled);
    rows.reset();

    ASSERT_FALSE(open.isNull());
    open->accept();
    EXPECT_TRUE(waitFor([&] { return open.isNull(); }));  // gone with its answer
    EXPECT_EQ(printerChoices, 1);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("late.pdf"))));
    EXPECT_TRUE(said.messages.empty());
}

}  // namespace
