// The image-effect panel's controls on the real window (offscreen).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <vector>

#include "viewer/effect_panel.h"
#include "viewer/skin_button.h"
#include "viewer/skinned_window.h"

namespace {

namespace effect = pipeline::effect;

struct Panel {
    // The window is the last member and is built after the shell and settings that the panel keeps
    // using. High-speed USB is set before the panel sees the shell.
    Panel() : window(skin::Window::EffectPanel, QSize(400, 106), nullptr, Qt::Window) {
        shell.usbHighSpeed = true;
        // The panel is not kept in a member. The tests reach its controls only through the
        // window's ids. Each enable or disable it reports goes into dipEnabled.
        new viewer::EffectPanel(window, settings, shell,
                                [this](bool enabled) { dipEnabled.push_back(enabled); });
        window.show();
    }
    void click(int id) { window.button(id)->click(); }
    // None of these casts is checked, so each id must name a control of that type.
    QCheckBox& histogramBox() { return *qobject_cast<QCheckBox*>(window.control(2131)); }
    QSlider& slider(int id) { return *qobject_cast<QSlider*>(window.control(id)); }
    QString field(int id) { return qobject_cast<QLabel*>(window.control(id))->text(); }

    devlink::ShellState shell;
    pipeline::EffectSettings settings;
    std::vector<bool> dipEnabled;
    viewer::SkinnedWindow window;
};

TEST(EffectPanel, HistogramBoxFollowsTheChosenEffect) {
    Panel p;
    p.histogramBox().click();  // checked
    p.click(2129);             // Normal
    // Normal with the histogram box checked stores 0x90.
    EXPECT_EQ(p.settings.effectCode.load(), 0x90);
    p.click(2128);  // B/W keeps the box
    EXPECT_EQ(p.settings.effectCode.load(), 0x50);
    EXPECT_TRUE(p.histogramBox().isChecked());
    p.click(2130);  // Negative clears and disables it
    EXPECT_EQ(p.settings.effectCode.load(), 0x20);
    EXPECT_FALSE(p.histogramBox().isChecked());
    EXPECT_FALSE(p.histogramBox().isEnabled());
    p.click(2129);  // back to Normal: no histogram
    // The same Normal button now stores 0x80. The code it stores depends on the box state, which
    // Negative cleared.
    EXPECT_EQ(p.settings.effectCode.load(), 0x80);
    EXPECT_TRUE(p.histogramBox().isEnabled());
}

// The effect buttons and their unlit normal faces.
constexpr std::pair<int, int> kUnlitFaces[] = {{2128, 379}, {2130, 378}, {2132, 382}, {2137, 385},
                                               {2138, 390}, {2139, 394}, {2142, 393}};

TEST(EffectPanel, EachEffectStoresItsCodeShowsOnlyItsSliderAndIsTheOnlyLitButton) {
    struct Case {
        int button;
        std::uint8_t code;
        int slider;  // 0: none shown
        int litFace;
    };
    Panel p;
    // The cases run in turn on one panel. Each click must therefore also unlight the button before
    // it and hide that button's slider.
    for (const Case& c :
         {Case{2132, effect::kBinary, 2133, 383}, Case{2137, effect::kEdges, 0, 386},
          Case{2139, effect::kRotate, 2140, 395}, Case{2138, effect::kEmboss, 0, 391},
          Case{2142, effect::kSharpen, 2143, 388}, Case{2128, effect::kGray, 0, 381}}) {
        SCOPED_TRACE(c.button);
        p.click(c.button);
        EXPECT_EQ(p.settings.effectCode.load(), c.code);
        // Of the three sliders, only the one for the current effect is visible. A case with 0
        // shows none.
        for (int slider : {2133, 2140, 2143})
            EXPECT_EQ(p.slider(slider).isVisible(), slider == c.slider);
        EXPECT_EQ(p.window.button(c.button)->face(), c.litFace);
        // Every other effect button shows its unlit face.
        for (auto [other, unlit] : kUnlitFaces)
            if (other != c.button) {
                EXPECT_EQ(p.window.button(other)->face(), unlit) << other;
            }
    }
    // "Stretching" and its sliders exist and never come on.
    for (int id : {2134, 2135, 2136}) {
        ASSERT_NE(p.window.control(id), nullptr) << id;
        EXPECT_FALSE(p.window.control(id)->isEnabled()) << id;
    }
}

TEST(EffectPanel, SlidersStoreTheirPositionAndShowIt) {
    Panel p;
    // Start values: a threshold of 128, a rotation shown as 0, and a sharpness of 8.
    EXPECT_EQ(p.field(2145), "128");
    EXPECT_EQ(p.field(2141), "0");
    EXPECT_EQ(p.field(2146), "8");
    struct Case {
        int position;
        const char* shown;
        int angle;  // hundredths of a degree the rotation passes on
    };
    // The rotation slider stores its position, from 0 to 360, and shows position minus 180. So
    // position 0 shows "-180" and gives (0 − 180) × 100 = −18000 hundredths.
    for (const Case& c : {Case{0, "-180", -18000}, Case{180, "0", 0}, Case{360, "180", 18000}}) {
        p.slider(2140).setValue(c.position);
        EXPECT_EQ(p.field(2141), c.shown);
        EXPECT_EQ((p.settings.rotationSetting.load() - 180) * 100, c.angle);
    }
    // The threshold is both stored and shown. Sharpness is checked only in the settings.
    p.slider(2133).setValue(200);
    EXPECT_EQ(p.settings.binaryThreshold.load(), 200);
    EXPECT_EQ(p.field(2145), "200");
    p.slider(2143).setValue(16);
    EXPECT_EQ(p.settings.sharpnessSetting.load(), 16);
}

TEST(EffectPanel, ResetAfterBinarizationGoesBackToTheStartValues) {
    Panel p;
    p.click(2132);
    p.slider(2133).setValue(200);
    p.slider(2140).setValue(30);
    // After the reset the effect code, all three settings and the threshold slider are back at
    // their start values. The slider is hidden and no button is lit.
    p.click(2144);
    EXPECT_EQ(p.settings.effectCode.load(), 0x80);
    EXPECT_EQ(p.settings.binaryThreshold.load(), 128);
    EXPECT_EQ(p.settings.rotationSetting.load(), 180);
    EXPECT_EQ(p.settings.sharpnessSetting.load(), 8);
    EXPECT_EQ(p.slider(2133).value(), 128);
    EXPECT_EQ(p.field(2145), "128");
    EXPECT_FALSE(p.slider(2133).isVisible());
    EXPECT_EQ(p.window.selector().litControl(), 0);
}

TEST(EffectPanel, OpeningDisablesTheDipButtonsAndClosingGivesThemBackOnlyWhenLive) {
    Panel p;
    // Showing the window at construction reports one disable.
    EXPECT_EQ(p.dipEnabled, std::vector<bool>{false}) << "shown at construction";
    p.window.close();  // the window manager's close, as the panel's X
    EXPECT_FALSE(p.window.isVisible());
    // Closing while streaming is live on high-speed USB gives the buttons back.
    EXPECT_EQ(p.dipEnabled, (std::vector<bool>{false, true}));

    p.shell.captureHeld = true;  // held: they stay off until streaming restarts
    p.window.show();
    // Button 2 closes the panel. Across this show and close, one more false is reported and no
    // true.
    p.click(2);
    EXPECT_EQ(p.dipEnabled, (std::vector<bool>{false, true, false}));

    p.shell.captureHeld = false;
    p.shell.usbHighSpeed = false;  // USB 1.1: never
    p.window.show();
    p.click(2);
    // Again only one more false, because USB 1.1 never gets the buttons back.
    EXPECT_EQ(p.dipEnabled, (std::vector<bool>{false, true, false, false}));
}

}  // namespace
