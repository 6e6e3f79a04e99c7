/*
 * Checks which status text the picture overlay shows for a given shell state and camera words,
 * where each picture mode puts the picture and its text, and how the text is painted. The
 * overlay() helper turns a compact Flags value into devlink::ShellState and CameraWords and passes
 * them to viewer::overlayFor. placementFor supplies the row the text sits on, and drawOverlay
 * paints the result with a QPainter.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "viewer/overlay.h"

using viewer::OverlayText;

namespace {

// Test inputs with designated-initializer defaults: everything off except streaming, so an empty
// Flags describes a live stream with no readout requested.
struct Flags {
    bool fullSpeed = false;
    int held = 0, streaming = 1, zoom = 0, iris = 0;
    std::uint32_t zoomWord = 0, irisWord = 0;
};

// Row 365 is the overlay row that placementFor gives the Half mode at 1280 x 1024, so the expected
// y values below match the Half layout.
std::optional<OverlayText> overlay(const Flags& f, int row = 365) {
    devlink::ShellState shell;
    devlink::CameraWords words;
    shell.captureHeld = f.held;
    shell.streamingActive = f.streaming;
    shell.zoomReadout = f.zoom;
    shell.irisReadout = f.iris;
    words.zoomWord = f.zoomWord;
    words.irisWord = f.irisWord;
    return viewer::overlayFor(f.fullSpeed, row, shell, words);
}

}  // namespace

TEST(Overlay, FirstMatchingReadoutWithItsFormatAndColour) {
    using viewer::kOverlayRed;
    using viewer::kOverlayYellow;
    struct Case {
        const char* what;
        Flags flags;
        std::optional<OverlayText> expected;
    };
    // In these cases the expected digits are the word's low hexadecimal digits written in decimal
    // (0x745 is 1861, 0x746 is 1862). 1861 stays yellow while 1862 turns red and gets the Digital
    // Zoom suffix, and zoom is padded to four digits and iris to three.
    const Case cases[] = {
        {"nothing set", {}, std::nullopt},
        {"last optical zoom",
         {.zoom = 1, .zoomWord = 0x69000745},
         OverlayText{"Zoom Value : 1861", kOverlayYellow, 9, 365}},
        {"first digital zoom",
         {.zoom = 1, .zoomWord = 0x69000746},
         OverlayText{"Zoom Value : 1862 (Digital Zoom)", kOverlayRed, 9, 365}},
        {"small zoom, four digits",
         {.zoom = 1, .zoomWord = 42},
         OverlayText{"Zoom Value : 0042", kOverlayYellow, 9, 365}},
        {"iris in three digits",
         {.iris = 1, .irisWord = 0x65000007},
         OverlayText{"IRIS Value : 007", kOverlayYellow, 9, 365}},
        {"zoom before iris",
         {.zoom = 1, .iris = 1, .zoomWord = 5, .irisWord = 7},
         OverlayText{"Zoom Value : 0005", kOverlayYellow, 9, 365}},
        {"full speed, held: please wait",
         {.fullSpeed = true, .held = 1, .zoom = 1},
         OverlayText{"Please Wait! Now Processing...!", kOverlayYellow, 9, 6}},
        {"full speed, stopped: please wait",
         {.fullSpeed = true, .streaming = 0},
         OverlayText{"Please Wait! Now Processing...!", kOverlayYellow, 9, 6}},
        {"high speed never says please wait", {.held = 1, .streaming = 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(overlay(c.flags), c.expected);
    }
}

TEST(Overlay, PicturePlacementByMode) {
    viewer::FullScreenState fullScreen;
    EXPECT_TRUE(fullScreen.miniPanelWanted.load());
    EXPECT_TRUE(fullScreen.controlPanelInFullScreen.load());
    // Screen mode centres a 1024 x 768 picture, so here the offset is (1023 - 1024) / 2, and the
    // test expects 0 for it, not -1.
    fullScreen.setScreenSize(1023, 767);  // truncates toward zero
    EXPECT_EQ(viewer::placementFor(devlink::ModeScreen, fullScreen).x, 0);
    EXPECT_EQ(viewer::placementFor(devlink::ModeScreen, fullScreen).y, 0);
    fullScreen.setScreenSize(1280, 1024);
    struct Case {
        std::uint8_t mode;
        int x, y, row;
    };
    // At 1280 x 1024 Screen mode centres the picture: (1280 - 1024) / 2 = 128 and (1024 - 768) / 2
    // = 128.
    for (const Case c :
         {Case{devlink::ModeHalf, 44, 46, 365}, Case{devlink::ModeFull, 0, 0, 739},
          Case{devlink::ModeQuarter, 172, 142, 173}, Case{devlink::ModeScreen, 128, 128, 749}}) {
        const auto p = viewer::placementFor(c.mode, fullScreen);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.overlayRow, c.row);
    }
    // In Half the zoom text's coloured copy starts at client (53, 411).
    const auto half = viewer::placementFor(devlink::ModeHalf, fullScreen);
    // The overlay offset is added to the picture position: 44 + 9 = 53 and 46 + 365 = 411.
    const auto text = overlay({.zoom = 1, .zoomWord = 100}, half.overlayRow);
    EXPECT_EQ(half.x + text->x, 53);
    EXPECT_EQ(half.y + text->y, 411);
}

TEST(Overlay, ShadowSitsOnePixelRightAndDownOfTheColouredText) {
    QImage image(400, 120, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    {
        QPainter painter(&image);
        // Without antialiasing every glyph pixel is exactly yellow or black, so the scan below can
        // pick them out against the grey fill.
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        viewer::drawOverlay(painter, 20, 10, {"Zoom Value : 1862", viewer::kOverlayYellow, 9, 30});
    }
    QRect yellow, black;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == qRgb(255, 255, 0)) yellow |= QRect(x, y, 1, 1);
            if (p == qRgb(0, 0, 0)) black |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(yellow.isEmpty());
    ASSERT_FALSE(black.isEmpty());
    EXPECT_EQ(black.bottomRight(), yellow.bottomRight() + QPoint(1, 1));
    // The text's top-left point is the picture origin (20, 10) plus the overlay offset (9, 30),
    // that is (29, 40).
    EXPECT_GE(yellow.left(), 29);
    EXPECT_GE(yellow.top(), 40) << "the text hangs below its top-left point";
    EXPECT_LT(yellow.top(), 40 + 6);
}

int main(int argc, char** argv) {
    // The offscreen platform lets text be rendered without a display, and it must be set before
    // the application object is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
