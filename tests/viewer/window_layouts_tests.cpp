/*
 * Each layouts function takes the screen rectangle and returns one window's rectangle, and the
 * test compares them all for each screen.
 */
#include "viewer/window_layouts.h"

#include <gtest/gtest.h>

namespace layouts = viewer::layouts;

// Every window's place on the smallest screen the viewer runs on, on a larger one,
// and on a primary screen that does not start at (0, 0).
TEST(WindowLayouts, PlacesOnScreensOfEverySize) {
    struct Case {
        QRect screen;
        QRect main, control, effect, mini, full1024, splash;
    };
    // Title bar height passed to mainFull1024. At 1280 x 1024 that window's y is (1024 - 768) / 2
    // - 20 / 2 = 118 rather than 128.
    const int titleBar = 20;
    for (const Case& c : {
             // Main and the control panel side by side (602 + 245 = 847 wide) are centred: (1024 -
             // 847) / 2 = 88.5 gives 88, and (768 - 630) / 2 = 69. The effect panel sits below
             // main at 69 + 524 = 593, and the mini panel sits at the right edge, at 1024 - 108 =
             // 916.
             Case{{0, 0, 1024, 768},
                  {88, 69, 602, 524},
                  {690, 69, 245, 524},
                  {88, 593, 400, 106},
                  {916, 0, 108, 106},
                  {0, 0, 1024, 768},
                  {291, 278, 441, 211}},
             Case{{0, 0, 1280, 1024},
                  {216, 197, 602, 524},
                  {818, 197, 245, 524},
                  {216, 721, 400, 106},
                  {1172, 0, 108, 106},
                  {128, 118, 1024, 768},
                  {419, 406, 441, 211}},
             Case{{1920, 100, 1280, 1024},
                  {2136, 297, 602, 524},
                  {2738, 297, 245, 524},
                  {2136, 821, 400, 106},
                  {3092, 100, 108, 106},
                  {2048, 218, 1024, 768},
                  {2339, 506, 441, 211}},
         }) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height() << "+"
                                        << c.screen.x() << "+" << c.screen.y());
        EXPECT_EQ(layouts::mainNormal(c.screen), c.main);
        EXPECT_EQ(layouts::controlPanel(c.screen), c.control);
        EXPECT_EQ(layouts::effectPanel(c.screen), c.effect);
        EXPECT_EQ(layouts::miniPanel(c.screen), c.mini);
        EXPECT_EQ(layouts::mainFull1024(c.screen, titleBar), c.full1024);
        EXPECT_EQ(layouts::mainFullScreen(c.screen), c.screen);
        EXPECT_EQ(layouts::splash(c.screen), c.splash);
        // The backdrop starts at (0, 0) even on the offset screen, and is 16 pixels wider and 12
        // taller than the screen.
        EXPECT_EQ(layouts::backdrop(c.screen),
                  QRect(0, 0, c.screen.width() + 16, c.screen.height() + 12));
    }
}
