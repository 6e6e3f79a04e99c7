/*
 * Tests SkinSelector, which maps a control's draw notice (control id, kind of draw and state bits)
 * in a given skin window to the number of the face to paint, with 0 meaning nothing is drawn. Some
 * controls carry state across calls. The capture button depends on the captureHeld value passed
 * in, and effect buttons remember which one is lit. Hold buttons report press and release to a
 * HoldActions object as readout switches and queued camera command words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlink/camera_commands.h"
#include "viewer/skin_selector.h"

using skin::Window;
using viewer::DrawNotice;
using viewer::SkinSelector;
using namespace viewer;
namespace cmd = devlink::cmd;

namespace {

// Each helper builds a notice of one draw kind; the state defaults to no bits set.
DrawNotice entire(int id, unsigned state = 0) {
    return {id, kDrawEntire, state};
}
DrawNotice selectChange(int id, unsigned state = 0) {
    return {id, kSelectChange, state};
}
DrawNotice focusChange(int id, unsigned state = 0) {
    return {id, kFocusChange, state};
}

// Records what the hold buttons do, in order.
struct RecordingHolds final : HoldActions {
    // Each override appends one line, so a test can compare the whole sequence of hold actions at
    // once.
    std::vector<std::string> log;
    void queueCommand(std::uint32_t word) override {
        log.push_back("queue " + std::to_string(word));
    }
    void readout(Readout which, bool on) override {
        log.push_back(std::string(which == Readout::Zoom ? "zoom " : "iris ") +
                      (on ? "on" : "off"));
    }
};

std::string queued(std::uint32_t word) {
    return "queue " + std::to_string(word);
}

}  // namespace

TEST(SkinSelector, LooksFollowTheFaceTablesOfEachWindow) {
    struct Case {
        const char* what;
        Window window;
        DrawNotice notice;
        int expected;
    };
    // The table shows the precedence between state bits: disabled beats armed (focused), which
    // beats pressed (selected). A focus change on a button with no armed look yields 0.
    const Case cases[] = {
        {"Exit normal", Window::Main, entire(2), 235},
        {"Exit pressed", Window::Main, selectChange(2, kSelected), 236},
        {"Exit has no disabled face: keeps its normal one", Window::Main, entire(2, kDisabled),
         235},
        {"Quar disabled", Window::Main, entire(2057, kDisabled), 337},
        {"Q-save disabled beats pressed", Window::Main, selectChange(2147, kSelected | kDisabled),
         403},
        {"focus change alone draws nothing", Window::Main, focusChange(2060, kFocused), 0},
        {"an id outside the table draws nothing", Window::Main, entire(2151), 0},
        {"slot 1 normal", Window::ControlPanel, entire(2042), 208},
        {"slot 8 pressed", Window::ControlPanel, selectChange(2049, kSelected), 207},
        {"slot 8 disabled", Window::ControlPanel, entire(2049, kDisabled), 173},
        {"armed Save", Window::ControlPanel, focusChange(2037, kFocused), 324},
        {"armed beats pressed", Window::ControlPanel, selectChange(2050, kSelected | kFocused),
         321},
        {"disabled beats armed", Window::ControlPanel, entire(2038, kDisabled | kFocused), 359},
        {"only slot-arming buttons have an armed look", Window::ControlPanel,
         focusChange(2036, kFocused), 0},
        {"mini Exit shows Half", Window::MiniPanel, entire(2059), 303},
        {"mini CTRL disabled", Window::MiniPanel, entire(2124, kDisabled), 416},
        {"effect Reset pressed", Window::EffectPanel, selectChange(2144, kSelected), 398},
        {"a control panel id is not a mini panel face", Window::MiniPanel, entire(2017), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new selector per case, so no state left by an earlier notice can change the face.
        SkinSelector selector(c.window);
        EXPECT_EQ(selector.select(c.notice), c.expected);
    }
}

TEST(SkinSelector, CaptureButtonShowsTheHeldFaceAfterTheFreezeAndTheLiveOneAfterTheRestart) {
    struct Faces {
        Window window;
        int live, livePressed, disabled, held, heldPressed;
    };
    for (const Faces f : {Faces{Window::ControlPanel, 216, 217, 218, 333, 334},
                          Faces{Window::MiniPanel, 290, 291, 422, 298, 299}}) {
        SkinSelector s(f.window);
        // The second argument is the captureHeld value. The disabled face is the same whichever it
        // is, while the enabled faces switch between the live and held sets.
        EXPECT_EQ(s.select(entire(2052), 0), f.live);
        EXPECT_EQ(s.select(selectChange(2052, kSelected), 0), f.livePressed);
        // The freeze disables the button while captureHeld is already 1.
        EXPECT_EQ(s.select(entire(2052, kDisabled), 1), f.disabled);
        EXPECT_EQ(s.select(entire(2052), 1), f.held);
        EXPECT_EQ(s.select(selectChange(2052, kSelected), 1), f.heldPressed);
        // The restart disables and re-enables it with captureHeld back at 0.
        EXPECT_EQ(s.select(entire(2052, kDisabled), 0), f.disabled);
        EXPECT_EQ(s.select(entire(2052), 0), f.live);
    }
}

TEST(SkinSelector, PressingAnEffectLightsItAloneNormalAndResetLightNone) {
    SkinSelector s(Window::EffectPanel);
    // Entire draws show lit or unlit according to the selector's memory of the last effect
    // pressed: after 2130 is pressed, 2128 draws its unlit 379 again.
    EXPECT_EQ(s.select(entire(2128)), 379);  // B/W unlit
    EXPECT_EQ(s.select(selectChange(2128, kSelected)), 377);
    EXPECT_EQ(s.select(entire(2128)), 381);  // lit
    EXPECT_EQ(s.select(selectChange(2130, kSelected)), 376);
    EXPECT_EQ(s.select(entire(2130)), 380);  // Negative lit
    EXPECT_EQ(s.select(entire(2128)), 379);  // B/W no longer
    EXPECT_EQ(s.select(selectChange(2142, kSelected)), 389);
    EXPECT_EQ(s.select(entire(2142)), 388);  // Sharpness lit
    // Both 2129 and 2144 clear the lit control to 0, after which 2132 draws its unlit face 382.
    for (int reset : {2129, 2144}) {
        s.select(selectChange(2132, kSelected));
        EXPECT_EQ(s.litControl(), 2132);
        s.select(selectChange(reset, kSelected));
        EXPECT_EQ(s.litControl(), 0);
        EXPECT_EQ(s.select(entire(2132)), 382);
    }
}

TEST(SkinSelector, HoldButtonsQueueStartOnPressAndStopOnRelease) {
    RecordingHolds holds;
    SkinSelector s(Window::ControlPanel, &holds);
    // A press logs the readout switch before the start command, and a release turns the readout
    // off before queueing MotionStop.
    EXPECT_EQ(s.select(selectChange(2014, kSelected)), 135);  // Tele pressed
    EXPECT_EQ(s.select(selectChange(2014)), 132);             // released
    EXPECT_EQ(holds.log, (std::vector<std::string>{"zoom on", queued(cmd::ZoomTele), "zoom off",
                                                   queued(cmd::MotionStop)}));

    // A repaint while held sends stop, then start again.
    holds.log.clear();
    s.select(selectChange(2017, kSelected));
    // An entire draw of a button that is still selected counts as a stop followed by a start,
    // giving six log lines from one press.
    s.select(entire(2017, kSelected));
    EXPECT_EQ(holds.log, (std::vector<std::string>{"iris on", queued(cmd::IrisPlus), "iris off",
                                                   queued(cmd::MotionStop), "iris on",
                                                   queued(cmd::IrisPlus)}));

    // Buttons without a readout only move the camera.
    holds.log.clear();
    // 2068 has no readout, so only its command words appear.
    s.select(selectChange(2068, kSelected));
    s.select(selectChange(2068));
    EXPECT_EQ(holds.log,
              (std::vector<std::string>{queued(cmd::FocusFar), queued(cmd::MotionStop)}));
}

TEST(SkinSelector, FocusOnlyNoticeOfAnUnpressedHoldButtonDrawsAndSendsNothing) {
    RecordingHolds holds;
    for (Window w : {Window::ControlPanel, Window::MiniPanel}) {
        SkinSelector s(w, &holds);
        // A focus change without the selected bit neither draws nor calls the hold actions, in
        // either window.
        EXPECT_EQ(s.select(focusChange(2015, kFocused)), 0);
        EXPECT_EQ(s.select(focusChange(2015)), 0);
    }
    EXPECT_TRUE(holds.log.empty());
    // The mini panel's Tele and Wide hold like the full panel's.
    SkinSelector mini(Window::MiniPanel, &holds);
    // On the mini panel, a press of 2015 queues ZoomWide and draws face 284.
    EXPECT_EQ(mini.select(selectChange(2015, kSelected)), 284);
    EXPECT_EQ(holds.log, (std::vector<std::string>{"zoom on", queued(cmd::ZoomWide)}));
}
