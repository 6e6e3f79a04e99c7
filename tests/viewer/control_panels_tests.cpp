// The full and mini control panels on their real windows (offscreen): commands,
// hold buttons, slots, the capture state and the camera's status words.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <map>
#include <optional>
#include <vector>

#include "devlink/camera_commands.h"
#include "viewer/about_box.h"
#include "viewer/control_panels.h"
#include "viewer/skin_button.h"
#include "viewer/skinned_window.h"

namespace {

using viewer::ControlPanels;
using viewer::SkinnedWindow;
namespace cmd = devlink::cmd;

// Each test builds its status words from these two bases and ORs in single bits, so a case differs
// from the baseline only in the bits it names.
constexpr std::uint32_t kA = cmd::status::kSignatureA;
constexpr std::uint32_t kB = cmd::status::kSignatureB;

// Main window controls the panels switch.
constexpr int kMainIds[] = {2057, 2060, 2062, 2064, 2066, 2147};
// These two ids are also listed in kMainIds. Tests look them up on their own because Ctrl follows
// the panel's visibility and quick save follows the USB speed, unlike the rest.
constexpr int kMainCtrl = 2066, kMainQuick = 2147;

// Buttons the limited model never has.
constexpr int kLimitedOff[] = {2035, 2036, 2037, 2038, 2039, 2040, 2041};

// Builds a real ControlPanels whose callbacks only record what the panels ask for, then both
// skinned windows, then attaches and shows them. The panels hold references to shell, fullScreen,
// words and timing, so those members come first. The windows are declared after panels, so they
// are destroyed before the object they were given.
struct Panels {
    explicit Panels(bool limited = false, bool highSpeed = true)
        : timing(platform::Timing{}.scaled(0.01)), about(shell) {
        shell.limitedModel = limited;
        shell.usbHighSpeed = highSpeed;
        // Plain widgets parented to mainHost play the main window's controls, and mainHost deletes
        // them. reach.mainControl uses at(), so asking for an id outside kMainIds throws.
        for (int id : kMainIds) mainControls[id] = new QWidget(&mainHost);
        ControlPanels::Reach reach;
        // Every callback just records something: queued words go into a list, capture toggles and
        // auto-hide stops are counted, and the effect panel sets a flag. The tests read these
        // members directly.
        reach.queueCommand = [this](std::uint32_t w) { queued.push_back(w); };
        reach.toggleCapture = [this] { ++captureToggles; };
        reach.showEffectPanel = [this] { effectPanelOpen = true; };
        reach.effectPanelVisible = [this] { return effectPanelOpen; };
        reach.mainControl = [this](int id) { return mainControls.at(id); };
        reach.stopAutoHide = [this] { ++autoHideStops; };
        // The panels get their readout timers from the AboutBox. The hold-button test checks the
        // zoom readout timer on it.
        reach.readoutTimers = [this] { return &about; };
        panels =
            std::make_unique<ControlPanels>(shell, fullScreen, words, timing, std::move(reach));
        // Both windows read the hold state through this lambda, so it always reflects
        // shell.captureHeld at the moment of the call.
        const auto held = [this] { return shell.captureHeld.load(); };
        panel = std::make_unique<SkinnedWindow>(skin::Window::ControlPanel, QSize(245, 524),
                                                nullptr, Qt::Window, panels.get(), held);
        mini = std::make_unique<SkinnedWindow>(skin::Window::MiniPanel, QSize(108, 106), nullptr,
                                               Qt::Window, panels.get(), held);
        // Slot buttons 2042 to 2049 start disabled. The slot tests expect this state whenever
        // nothing is armed.
        for (int n = 0; n < 8; ++n) panel->control(2042 + n)->setEnabled(false);
        // Attached before show. Showing the panel therefore already disables the main window's
        // Ctrl, which TitleStripAndWindowButtons checks first.
        panels->attach(*panel, *mini);
        panel->show();
        mini->show();
    }

    // Tests enable a control by hand before calling this whenever the click has to reach the
    // panels.
    void click(int id) { panel->button(id)->click(); }
    bool enabled(int id) const { return panel->control(id)->isEnabled(); }
    // isVisible needs the window itself shown as well, which the constructor ensures for both
    // windows.
    bool shown(int id) const { return panel->control(id)->isVisible(); }
    // Returns the queue and leaves it empty, so each check sees only the words its own action
    // produced.
    std::vector<std::uint32_t> take() { return std::exchange(queued, {}); }
    // Only writes the shared words. The panels see them when reflectStatusA/B is called, or when a
    // clicked button reads them; the command test relies on the second path without calling
    // reflect.
    void setStatus(std::uint32_t a, std::uint32_t b) {
        words.statusWordA = a;
        words.statusWordB = b;
    }

    devlink::ShellState shell;
    viewer::FullScreenState fullScreen;
    devlink::CameraWords words;
    platform::Timing timing;
    viewer::AboutBox about;
    QWidget mainHost;
    std::map<int, QWidget*> mainControls;
    std::vector<std::uint32_t> queued;
    int captureToggles = 0;
    int autoHideStops = 0;
    bool effectPanelOpen = false;
    std::unique_ptr<ControlPanels> panels;
    std::unique_ptr<SkinnedWindow> panel;
    std::unique_ptr<SkinnedWindow> mini;
};

// Delivers a left press or release at the widget's centre straight to the widget, so hold buttons
// get the two halves separately. The release carries no held buttons.
void mouse(QWidget* w, QEvent::Type type) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Pumps the event loop in 5 ms slices so Qt timers can fire. Returns done's final value, which is
// false if the time limit ran out first.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

TEST(ControlPanels, CommandButtonsQueueTheirWordFollowingTheCameraState) {
    struct Case {
        const char* name;
        int button;
        std::uint32_t statusA, statusB;
        std::uint32_t word;
    };
    // Several buttons pick their word from a status bit. For example, 2030 with bit 10 set in A
    // queues 0x90005, and with it clear queues 0x9000A. Rotation 2035 reads the 0x3000 field of B.
    const Case cases[] = {
        {"AF", 2019, kA, kB, 0x20005},
        {"AWC", 2020, kA, kB, 0x10005},
        {"lamp on", 2027, kA, kB, 0x30005},
        {"lamp off", 2028, kA, kB, 0x3000A},
        {"aperture, bit 10 set", 2030, kA | 1u << 10, kB, 0x90005},
        {"aperture, bit 10 clear", 2030, kA, kB, 0x9000A},
        {"freeze while frozen", 2031, kA, kB | 1u << 14, 0x12000A},
        {"freeze while live", 2031, kA, kB, 0x120005},
        {"hz, bit 11 set", 2032, kA | 1u << 11, kB, 0xA0005},
        {"hz, bit 11 clear", 2032, kA, kB, 0xA000A},
        {"input, external", 2033, kA | 1u << 6, kB, 0x40005},
        {"input, internal", 2033, kA, kB, 0x4000A},
        {"rotate from 0", 2035, kA, kB, 0x110008},
        {"rotate from 90", 2035, kA, kB | 0x1000, 0x11000A},
        {"rotate from 180", 2035, kA, kB | 0x2000, 0x11000D},
        {"rotate from 270", 2035, kA, kB | 0x3000, 0x110005},
        {"shift", 2040, kA, kB, 0x160005},
        {"divide nine", 2041, kA, kB, 0x150009},
        {"free", 2036, kA, kB, 0x1F0005},
    };
    // One fixture serves every row. Status is overwritten before each click and take() empties the
    // queue between rows.
    Panels p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.setStatus(c.statusA, c.statusB);
        // Enabled by hand, since buttons such as Free, Shift and rotation can be off for a given
        // status and a disabled button queues nothing.
        p.panel->control(c.button)->setEnabled(true);
        p.click(c.button);
        EXPECT_EQ(p.take(), std::vector<std::uint32_t>{c.word});
    }
    // The mini panel's white balance.
    p.mini->button(2055)->click();
    EXPECT_EQ(p.take(), std::vector<std::uint32_t>{0x10005});
}

// Arming a function shows its prompt strip, starts the slot timer and opens slots. A slot press
// then sends at most one word, and everything is disarmed afterwards.
TEST(ControlPanels, SlotsSendTheArmedFunctionOnceThenDisarm) {
    struct Case {
        const char* name;
        int arm;  // 0: nothing armed
        int slot;
        std::optional<std::uint32_t> word;
        int prompt;  // strip shown while armed
    };
    // A slot outside an armed preset's range yields no word. The last row checks that a slot press
    // with nothing armed is ignored.
    const Case cases[] = {
        {"preset run 3", 2050, 3, 0x180003, 2117},
        {"preset save 4", 2051, 4, 0x170004, 2118},
        {"memory save 8", 2037, 8, 0x130008, 2120},
        {"recall 5", 2038, 5, 0x140005, 2119},
        {"divide 1", 2039, 1, 0x150001, 2121},
        {"preset run has no slot 5", 2050, 5, std::nullopt, 2117},
        {"preset save has no slot 8", 2051, 8, std::nullopt, 2118},
        {"nothing armed", 0, 2, std::nullopt, 0},
    };
    Panels p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows arm one after another on the same fixture, which works only because each row ends
        // disarmed.
        if (c.arm != 0) p.click(c.arm);
        if (c.prompt != 0) {
            EXPECT_TRUE(p.shown(c.prompt));
            EXPECT_TRUE(p.panels->slotTimerActive());
        }
        // Presets open slots 1 to 4 only; memories and divided pictures all eight.
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(p.enabled(2041 + n),
                      c.arm != 0 && (n <= 4 || (c.arm != 2050 && c.arm != 2051)))
                << "slot " << n;
        // A disabled slot cannot be clicked; press it the way a stale click would.
        p.panel->control(2041 + c.slot)->setEnabled(true);
        // The slot was forced on, so any rejection comes from the panels checking the armed
        // function's range, not from the button's enabled state.
        p.click(2041 + c.slot);
        EXPECT_EQ(p.take(),
                  c.word ? std::vector<std::uint32_t>{*c.word} : std::vector<std::uint32_t>{});
        // Every press, whether it sent a word or not, returns the selection to 0, stops the timer,
        // turns all slots off and hides prompt strips 2117 to 2121.
        EXPECT_EQ(p.panels->slotSelection(), 0);
        EXPECT_FALSE(p.panels->slotTimerActive());
        for (int n = 1; n <= 8; ++n) EXPECT_FALSE(p.enabled(2041 + n));
        for (int strip = 2117; strip <= 2121; ++strip) EXPECT_FALSE(p.shown(strip));
    }
}

TEST(ControlPanels, ArmingTimesOutButNotWhenTheCameraAsksForANumber) {
    Panels p;
    p.click(2038);  // Rcal
    // After arming recall (2038), slotSelection reports 8, not the button id.
    EXPECT_EQ(p.panels->slotSelection(), 8);
    // With the scaled timing, the arming timeout clears the selection well inside the wait, and
    // the slots and the recall strip go off with it.
    ASSERT_TRUE(waitFor([&] { return p.panels->slotSelection() == 0; }));
    EXPECT_FALSE(p.enabled(2042));
    EXPECT_FALSE(p.shown(2119));

    // The camera asks for a recall number: armed until a slot is pressed.
    p.setStatus(kA, kB | 1u << 11);
    // Bit 11 of status B makes reflectStatusB re-arm recall without starting the timer, so it
    // stays armed until a slot is pressed.
    p.panels->reflectStatusB(kB | 1u << 11);
    EXPECT_EQ(p.panels->slotSelection(), 8);
    EXPECT_FALSE(p.panels->slotTimerActive());
    EXPECT_TRUE(p.shown(2119));
    EXPECT_TRUE(p.enabled(2049));
    // While the number is awaited, tele, aperture, freeze, memory save and preset run are all off.
    for (int id : {2014, 2030, 2031, 2037, 2050})
        EXPECT_FALSE(p.enabled(id)) << id;  // only the slots make sense now
    // 2046 is slot 5 (2041 + 5), so recall 5's word from the slot table comes out.
    p.click(2046);
    EXPECT_EQ(p.take(), std::vector<std::uint32_t>{0x140005});
}

TEST(ControlPanels, HoldButtonsSendStartAtPressAndStopAtReleaseWithTheirReadout) {
    Panels p;
    for (SkinnedWindow* w : {p.panel.get(), p.mini.get()}) {
        SCOPED_TRACE(w == p.mini.get() ? "mini" : "full");
        // Control 2014 exists on both windows, and the same press/release sequence is checked on
        // each.
        QWidget* tele = w->control(2014);
        mouse(tele, QEvent::MouseButtonPress);
        EXPECT_EQ(p.take(), std::vector<std::uint32_t>{0x260005});
        EXPECT_TRUE(p.shell.zoomReadout.load());
        mouse(tele, QEvent::MouseButtonRelease);
        EXPECT_EQ(p.take(), std::vector<std::uint32_t>{0x2F0005});
        // The zoom readout outlives the release until the AboutBox timer ends it. The wait proves
        // that it does clear.
        EXPECT_TRUE(p.shell.zoomReadout.load());  // still shown a while
        EXPECT_TRUE(p.about.readoutTimerActive(viewer::AboutBox::ZoomReadoutTimer));
        ASSERT_TRUE(waitFor([&] { return !p.shell.zoomReadout.load(); }));
    }
    // Iris takes the readout over from zoom; colour buttons have none.
    p.shell.zoomReadout = true;
    mouse(p.panel->control(2017), QEvent::MouseButtonPress);
    EXPECT_TRUE(p.shell.irisReadout.load());
    EXPECT_FALSE(p.shell.zoomReadout.load());
    mouse(p.panel->control(2017), QEvent::MouseButtonRelease);
    ASSERT_TRUE(waitFor([&] { return !p.shell.irisReadout.load(); }));
    mouse(p.panel->control(2026), QEvent::MouseButtonPress);
    mouse(p.panel->control(2026), QEvent::MouseButtonRelease);
    // Nothing has been taken since the readout checks, so the queue holds iris start and stop,
    // then colour start and stop, in that order. Both stops share 0x2F0005.
    EXPECT_EQ(p.take(), (std::vector<std::uint32_t>{0x210005, 0x2F0005, 0x230005, 0x2F0005}));
}

TEST(ControlPanels, HeldPictureTurnsTheCameraControlsOff) {
    Panels p;
    p.mainControls.at(kMainCtrl)->setEnabled(false);
    p.panels->setCameraControlsEnabled(false);
    // setCameraControlsEnabled(false) turns off every camera button in this list on the full
    // panel, whatever state each was in before.
    for (int id :
         {2015, 2014, 2021, 2068, 2016, 2017, 2023, 2024, 2025, 2026, 2019, 2020, 2027, 2028, 2030,
          2031, 2032, 2033, 2050, 2051, 2126, 2035, 2037, 2038, 2039, 2036, 2040, 2041, 2127})
        EXPECT_FALSE(p.enabled(id)) << id;
    for (int id : {2014, 2015, 2055, 2059, 2056}) EXPECT_FALSE(p.mini->control(id)->isEnabled());
    for (int id : {2057, 2060, 2062, 2064, 2147}) EXPECT_FALSE(p.mainControls.at(id)->isEnabled());

    p.panels->setCameraControlsEnabled(true);
    // Turning them back on restores these, but not the buttons that are gated by the last status.
    for (int id : {2015, 2035, 2037, 2041, 2127}) EXPECT_TRUE(p.enabled(id)) << id;
    // Free and Shift only when the camera's last status allowed them.
    EXPECT_FALSE(p.enabled(2036));
    EXPECT_FALSE(p.enabled(2040));
    // The slots stay off because nothing is armed.
    for (int n = 0; n < 8; ++n) EXPECT_FALSE(p.enabled(2042 + n));
    // Quick save returns because the fixture defaults to high-speed USB;
    // FullSpeedNeverEnablesQuickSaveOrEffects covers the other case.
    EXPECT_TRUE(p.mainControls.at(kMainQuick)->isEnabled());

    // An open effect panel keeps its "DIP" buttons off.
    p.effectPanelOpen = true;
    p.panel->control(2127)->setEnabled(false);
    // With the effect panel reported open, re-enabling leaves 2127 in the off state it was given.
    p.panels->setCameraControlsEnabled(true);
    EXPECT_FALSE(p.enabled(2127));
}

// Hold and live again as the stream and the still thread report them: Cap, Save and
// Print on both panels, and the panel-swapping buttons in the full-size modes only.
TEST(ControlPanels, HoldAndLiveAgainSwitchCapSavePrintAndThePanelSwaps) {
    constexpr int kCap = 2052, kSave = 2053, kPrint = 2054;
    // kPanelClose is the panel's X button, the same id 2 that other tests click.
    constexpr int kMiniCtrl = 2124, kPanelMini = 2125, kPanelClose = 2;
    // A fresh fixture for each mode, so no state carries from the half pass into the full-size
    // one.
    for (const bool fullSize : {false, true}) {
        SCOPED_TRACE(fullSize ? "full size" : "half");
        Panels p;
        // As the viewer sets them up: Save and Print off, the swaps usable.
        for (SkinnedWindow* w : {p.mini.get(), p.panel.get()})
            for (int id : {kSave, kPrint}) w->control(id)->setEnabled(false);
        p.mini->control(kMiniCtrl)->setEnabled(true);
        for (int id : {kPanelMini, kPanelClose}) p.panel->control(id)->setEnabled(true);
        auto both = [&](int id) {
            return std::pair{p.mini->control(id)->isEnabled(), p.panel->control(id)->isEnabled()};
        };
        const std::pair on{true, true}, off{false, false};

        // The order mirrors the stream: hold turns Cap off, the finished grab turns Cap back on,
        // and the ready picture turns Save and Print on. Live turns Save and Print off again and
        // restores the camera controls and the swaps.
        p.panels->pictureHeld(fullSize);
        EXPECT_EQ(both(kCap), off);
        EXPECT_FALSE(p.enabled(2014)) << "camera controls off";
        // The swap buttons and X go off only in full-size mode.
        EXPECT_EQ(p.mini->control(kMiniCtrl)->isEnabled(), !fullSize);
        EXPECT_EQ(p.enabled(kPanelMini), !fullSize);
        EXPECT_EQ(p.enabled(kPanelClose), !fullSize);

        p.panels->stillGrabDone();
        EXPECT_EQ(both(kCap), on);
        EXPECT_EQ(both(kSave), off);
        p.panels->stillPictureReady();
        EXPECT_EQ(both(kSave), on);
        EXPECT_EQ(both(kPrint), on);

        p.panels->pictureLive(fullSize);
        EXPECT_EQ(both(kCap), on);
        EXPECT_EQ(both(kSave), off);
        EXPECT_EQ(both(kPrint), off);
        EXPECT_TRUE(p.enabled(2014)) << "camera controls on";
        EXPECT_TRUE(p.mini->control(kMiniCtrl)->isEnabled());
        EXPECT_TRUE(p.enabled(kPanelMini));
        EXPECT_TRUE(p.enabled(kPanelClose));
    }
}

TEST(ControlPanels, FullSpeedNeverEnablesQuickSaveOrEffects) {
    // highSpeed=false. Enabling the camera controls then leaves quick save, the panel's 2127 and
    // the mini panel's 2056 off, while ordinary buttons such as tele come on.
    Panels p(false, false);
    p.panels->setCameraControlsEnabled(true);
    EXPECT_FALSE(p.mainControls.at(kMainQuick)->isEnabled());
    EXPECT_FALSE(p.enabled(2127));
    EXPECT_FALSE(p.mini->control(2056)->isEnabled());
    EXPECT_TRUE(p.enabled(2014));
}

TEST(ControlPanels, LimitedModelNeverEnablesRotationMemoriesOrDivision) {
    Panels p(true);
    // Starts them off as the viewer would, then runs every path that could turn them back on: both
    // reflects, a disable/enable cycle and a disarm.
    for (int id : kLimitedOff) p.panel->control(id)->setEnabled(false);
    // These cover the status B bits that other tests show enabling buttons, and the list ends back
    // at plain kB.
    const std::uint32_t statusB[] = {
        kB, kB | 1u << 15, kB | 1u << 10, kB | 1u << 11, kB | 1u << 14, kB | 0x1000, kB};
    for (std::uint32_t b : statusB) {
        p.setStatus(kA, b);
        p.panels->reflectStatusA(kA);
        p.panels->reflectStatusB(b);
        p.panels->setCameraControlsEnabled(false);
        p.panels->setCameraControlsEnabled(true);
        p.panels->DisarmSlots();
        for (int id : kLimitedOff)
            EXPECT_FALSE(p.enabled(id)) << std::hex << b << " " << std::dec << id;
    }
    // Freeze is still on after the last status (plain kB), so the limit applies only to
    // kLimitedOff.
    EXPECT_TRUE(p.enabled(2031));  // the rest works
}

TEST(ControlPanels, StatusWordsDriveIndicatorsStripsAndButtons) {
    Panels p;
    // Status A: aperture, external input, lamp.
    p.setStatus(kA | 1u << 10 | 1u << 6 | 1u << 2, kB);
    p.panels->reflectStatusA(p.words.statusWordA);
    // Each set bit shows one indicator and hides its partner. Clearing the bits below shows the
    // partners.
    EXPECT_TRUE(p.shown(2106));
    EXPECT_FALSE(p.shown(2111));
    EXPECT_TRUE(p.shown(2112));
    EXPECT_FALSE(p.shown(2107));
    EXPECT_TRUE(p.shown(2108));
    EXPECT_FALSE(p.shown(2113));
    // External input (bit 6 of A) turns memory save, recall, divide and divide nine off.
    for (int id : {2037, 2038, 2039, 2041}) EXPECT_FALSE(p.enabled(id)) << id;
    p.setStatus(kA, kB);
    p.panels->reflectStatusA(kA);
    EXPECT_TRUE(p.shown(2111));
    EXPECT_TRUE(p.shown(2107));
    EXPECT_TRUE(p.shown(2113));
    for (int id : {2037, 2038, 2039, 2041}) EXPECT_TRUE(p.enabled(id)) << id;

    struct Case {
        const char* name;
        std::uint32_t b;
        int strip;  // the one message strip shown, 0: none
        std::vector<int> on, off;
        bool freeOn;
    };
    // Rows run in order on one fixture, so each status replaces the one before. "back to live"
    // checks that leaving the divided state restores what it turned off.
    const std::vector<Case> cases = {
        {"live", kB, 0, {2037, 2032, 2035, 2031, 2014, 2038}, {2036, 2040}, false},
        {"frozen", kB | 1u << 14, 0, {2031, 2036}, {2037, 2032, 2035}, true},
        {"turned 90", kB | 0x1000, 2114, {2035, 2036}, {2037, 2032}, true},
        {"turned 180", kB | 0x2000, 2115, {}, {2037, 2032}, true},
        {"turned 270", kB | 0x3000, 2116, {}, {2037, 2032}, true},
        {"recalled", kB | 1u << 15, 2122, {2030, 2038, 2039, 2050, 2014, 2036}, {2037, 2031}, true},
        {"divided", kB | 1u << 10, 2123, {2040, 2031, 2036}, {2033, 2032, 2035, 2038}, true},
        {"back to live", kB, 0, {2033, 2032, 2035, 2038}, {2036, 2040}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.setStatus(kA, c.b);
        p.panels->reflectStatusB(c.b);
        // At most one strip between 2114 and 2123 is shown; 0 means none.
        for (int strip = 2114; strip <= 2123; ++strip)
            EXPECT_EQ(p.shown(strip), strip == c.strip) << strip;
        // Indicators 2110 and 2105 follow bit 14 of B in opposite ways.
        EXPECT_EQ(p.shown(2110), (c.b & 1u << 14) != 0);
        EXPECT_EQ(p.shown(2105), (c.b & 1u << 14) == 0);
        for (int id : c.on) EXPECT_TRUE(p.enabled(id)) << id;
        for (int id : c.off) EXPECT_FALSE(p.enabled(id)) << id;
        // Free (2036) is on in every row except the two plain-live ones.
        EXPECT_EQ(p.enabled(2036), c.freeOn);
    }
    // External input keeps the memories off whatever status B says.
    p.setStatus(kA | 1u << 6, kB | 1u << 15);
    // Only B is passed, yet the memories stay off, because external input in status word A
    // overrides the recalled state.
    p.panels->reflectStatusB(kB | 1u << 15);
    for (int id : {2037, 2038, 2039}) EXPECT_FALSE(p.enabled(id)) << id;
}

TEST(ControlPanels, TitleStripAndWindowButtons) {
    Panels p;
    // Showing the panel takes the main window's "Ctrl" away; X gives it back.
    EXPECT_FALSE(p.mainControls.at(kMainCtrl)->isEnabled());
    // In Half mode, X hides the panel and gives the main window's Ctrl back.
    p.click(2);
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_TRUE(p.mainControls.at(kMainCtrl)->isEnabled());

    // In a full-size mode X brings the mini panel back.
    p.shell.displayMode = devlink::ModeFull;
    p.mini->hide();
    p.panel->show();
    p.fullScreen.miniPanelWanted = false;
    // In full mode, X shows the mini panel instead, sets miniPanelWanted and clears
    // controlPanelInFullScreen.
    p.click(2);
    EXPECT_TRUE(p.mini->isVisible());
    EXPECT_TRUE(p.fullScreen.miniPanelWanted.load());
    EXPECT_FALSE(p.fullScreen.controlPanelInFullScreen.load());

    // CTRL swaps to the full panel and Mini back.
    p.mini->button(2124)->click();
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_FALSE(p.mini->isVisible());
    EXPECT_TRUE(p.fullScreen.controlPanelInFullScreen.load());
    // Mini (2125) is not enabled by the fixture, so it is turned on by hand before the click.
    p.panel->control(2125)->setEnabled(true);
    p.click(2125);
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_TRUE(p.mini->isVisible());
    EXPECT_FALSE(p.fullScreen.controlPanelInFullScreen.load());

    // Capture, save, print, effects.
    p.click(2052);
    p.mini->button(2052)->click();
    EXPECT_EQ(p.captureToggles, 2);
    for (SkinnedWindow* w : {p.panel.get(), p.mini.get()})
        for (int id : {2053, 2054}) w->control(id)->setEnabled(true);
    p.mini->button(2053)->click();
    p.mini->button(2054)->click();
    EXPECT_EQ(p.autoHideStops, 2);
    EXPECT_TRUE(p.shell.saveRequest.load());
    EXPECT_TRUE(p.shell.printRequest.load());
    // The mini panel's 2056 opens the effect panel through showEffectPanel.
    p.mini->button(2056)->click();
    EXPECT_TRUE(p.effectPanelOpen);
}

TEST(ControlPanels, WindowManagerCloseDoesWhatTheCloseButtonDoes) {
    Panels p;
    // Alt+F4 on the full panel: hidden, and "Ctrl" on the main window brings it back.
    EXPECT_FALSE(p.mainControls.at(kMainCtrl)->isEnabled());
    // close() delivers a close event much as the window manager would, and the panel treats it
    // like its X button.
    p.panel->close();
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_TRUE(p.mainControls.at(kMainCtrl)->isEnabled());

    // In full screen the mini panel comes back in its place.
    p.shell.displayMode = devlink::ModeScreen;
    p.fullScreen.miniPanelWanted = false;
    p.mini->hide();
    p.panel->show();
    p.panel->close();
    EXPECT_TRUE(p.mini->isVisible());
    EXPECT_TRUE(p.fullScreen.miniPanelWanted.load());

    // The mini panel has no close button: it stays.
    p.mini->close();
    EXPECT_TRUE(p.mini->isVisible());

    // While the close button is off (a held picture in a full-size mode) nothing happens.
    p.panel->show();
    p.panel->control(2)->setEnabled(false);
    // With X disabled, the close event is refused and the panel stays shown.
    p.panel->close();
    EXPECT_TRUE(p.panel->isVisible());
}

TEST(ControlPanels, HalfAndExitRequestHalfOnlyFromAnotherMode) {
    for (bool fromPanel : {true, false}) {
        SCOPED_TRACE(fromPanel ? "Half" : "Exit");
        Panels p;
        const int button = fromPanel ? 2126 : 2059;
        SkinnedWindow& w = fromPanel ? *p.panel : *p.mini;
        p.shell.streamingActive = true;
        p.panel->control(2125)->setEnabled(true);
        w.control(button)->setEnabled(true);
        // Nothing changes here: streaming stays on and Cap stays enabled.
        w.button(button)->click();  // already in Half: nothing
        EXPECT_TRUE(p.shell.streamingActive.load());
        EXPECT_TRUE(p.panel->control(2052)->isEnabled());

        p.shell.displayMode = devlink::ModeScreen;
        // From another mode, the click requests Half, stops streaming, marks a mode change pending
        // and turns Cap off on both windows.
        w.button(button)->click();
        EXPECT_EQ(p.shell.requestedDisplayMode.load(), devlink::ModeHalf);
        EXPECT_FALSE(p.shell.streamingActive.load());
        EXPECT_TRUE(p.shell.modeChangePending.load());
        EXPECT_FALSE(p.panel->control(2052)->isEnabled());
        EXPECT_FALSE(p.mini->control(2052)->isEnabled());
        // Mini (2125) goes off only when Half was pressed on the full panel; Exit on the mini
        // panel leaves it on.
        EXPECT_EQ(p.panel->control(2125)->isEnabled(), !fromPanel);
    }
}

}  // namespace
