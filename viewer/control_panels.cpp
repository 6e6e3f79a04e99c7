/*
 * Turns presses on the full and mini control panels into queued camera commands, shell request
 * flags and window swaps, and turns the camera's status words into indicator strips and button
 * states. `attach` must run before anything else: it stores both windows, wires their commands and
 * watches for the full panel being shown. The slot buttons follow an armed selection
 * (`slotSelection_`), which `ArmSlots` sets and `DisarmSlots`, a slot press or `slotTimer_`
 * clears. `reflectStatusB` records in `freeEnabled_` and `shiftEnabled_` whether Free and Shift
 * should be usable, so `setCameraControlsEnabled(true)` can restore them after a held picture.
 * Once a window is destroyed its pointer goes null, and most methods then skip it.
 */
#include "viewer/control_panels.h"

#include <QEvent>
#include <QWidget>
#include <optional>

#include "devlink/camera_commands.h"
#include "viewer/about_box.h"
#include "viewer/skin_button.h"
#include "viewer/skinned_window.h"
#include "viewer/window_ids.h"

namespace viewer {

namespace {

namespace st = devlink::cmd::status;

// The indicators of the full panel: each pair shares one place, one of the two shows.
constexpr int kFreezeOff = 2105, kFreezeOn = 2110;
constexpr int kApertureSet = 2106, kApertureClear = 2111;
constexpr int kInternal = 2107, kExternal = 2112;
constexpr int kLampLit = 2108, kLampUnlit = 2113;
// Message strips over the blank strip 2109.
constexpr int kRotated90 = 2114, kRotated180 = 2115, kRotated270 = 2116;
constexpr int kPresetRunPrompt = 2117, kPresetSavePrompt = 2118, kRecallPrompt = 2119;
constexpr int kSavePrompt = 2120, kDividePrompt = 2121;
constexpr int kRecalledStrip = 2122, kDividedStrip = 2123;
// The full range of message strips, 2114 to 2123: the rotation strips, the five prompts and the
// recalled and divided strips. `reflectStatusB` hides all of them before choosing which to show
// again.
constexpr int kFirstStrip = 2114, kLastStrip = 2123;

using namespace panel_ids;

// The buttons that drive the camera's optics and picture, in groups the status
// words switch together.
constexpr std::initializer_list<int> kMotionButtons = {
    kWide,      kTele,      kIrisMinus, kIrisPlus, kNear,     kFar,
    kAutoFocus, kAutoWhite, kBlueMinus, kBluePlus, kRedMinus, kRedPlus};

// Slot selections, the function each one's slot buttons call and the prompt strip.
struct Selection {
    std::uint8_t bit;
    int button;
    int prompt;
};
// Each selection is a single bit, and these are the same values `slotWord` switches on. `ArmSlots`
// compares by equality, so a combined value such as 3 would show no prompt.
constexpr Selection kSelections[] = {
    {1, kPresetRun, kPresetRunPrompt}, {2, kPresetSave, kPresetSavePrompt},
    {4, kMemorySave, kSavePrompt},     {8, kRecall, kRecallPrompt},
    {16, kDivide2, kDividePrompt},
};

// The camera word for slot `n` under the armed selection. With nothing armed (0) or any other
// value it gives nothing, so a slot press then sends no command. Example: selection 8 with slot 3
// gives `ImageRecall(3)`.
std::optional<std::uint32_t> slotWord(std::uint8_t selection, int n) {
    namespace cmd = devlink::cmd;
    switch (selection) {
        case 1:
            return cmd::PresetExecute(n);
        case 2:
            return cmd::PresetSave(n);
        case 4:
            return cmd::ImageSave(n);
        case 8:
            return cmd::ImageRecall(n);
        case 16:
            return cmd::Divide2(n);
        default:
            return std::nullopt;
    }
}

}  // namespace

ControlPanels::ControlPanels(devlink::ShellState& shell, FullScreenState& fullScreen,
                             const devlink::CameraWords& words, const platform::Timing& timing,
                             Reach reach)
    : shell_(shell),
      fullScreen_(fullScreen),
      words_(words),
      timing_(timing),
      reach_(std::move(reach)) {
    // Single shot: an armed selection ends once, `slotTimeout` after the last `ArmSlots` without
    // `noTimeout`.
    slotTimer_.setSingleShot(true);
    connect(&slotTimer_, &QTimer::timeout, this, [this] { DisarmSlots(); });
}

void ControlPanels::attach(SkinnedWindow& panel, SkinnedWindow& mini) {
    panel_ = &panel;
    mini_ = &mini;
    panel.setDragStrip([] { return 22; });
    mini.setDragStrip([] { return 18; });
    wirePanel();
    wireMini();
    // Showing the full panel takes the main window's way of opening it away.
    panel.installEventFilter(this);
    // Nulling the pointers on destruction is what lets the later null checks skip a panel that is
    // gone.
    connect(&panel, &QObject::destroyed, this, [this] { panel_ = nullptr; });
    connect(&mini, &QObject::destroyed, this, [this] { mini_ = nullptr; });
}

bool ControlPanels::eventFilter(QObject* watched, QEvent* event) {
    // "Ctrl" stays off while the full panel is up; `closePanel` turns it back on.
    if (watched == panel_ && event->type() == QEvent::Show && reach_.mainControl)
        if (QWidget* ctrl = reach_.mainControl(main_ids::kCtrl)) ctrl->setEnabled(false);
    // Returning false lets the Show event still reach the panel.
    return false;
}

void ControlPanels::wirePanel() {
    namespace cmd = devlink::cmd;
    SkinnedWindow& p = *panel_;
    const std::pair<int, std::uint32_t> commands[] = {
        {kAutoFocus, cmd::AutoFocus}, {kAutoWhite, cmd::AutoWhite}, {kLampOn, cmd::LampOn},
        {kLampOff, cmd::LampOff},     {kShift, cmd::ImageShift},    {kDivide9, cmd::Divide9}};
    // The structured binding is copied into `word`, because the lambda outlives this loop.
    for (auto [id, word] : commands) p.onCommand(id, [this, word = word] { queueCommand(word); });

    // Toggles send the direction that changes what the camera reports now.
    p.onCommand(kAperture, [this] { queueCommand(cmd::AperToggle(words_.statusWordA.load())); });
    p.onCommand(kFreeze, [this] { queueCommand(cmd::FreezeToggle(words_.statusWordB.load())); });
    p.onCommand(kHz, [this] { queueCommand(cmd::HzToggle(words_.statusWordA.load())); });
    p.onCommand(kInput, [this] { queueCommand(cmd::ExtToggle(words_.statusWordA.load())); });
    p.onCommand(kRotate, [this] { queueCommand(cmd::RotateStep(words_.statusWordB.load())); });

    p.onCommand(kFree, [this] {
        // Any armed selection ends before the command is queued.
        DisarmSlots();
        queueCommand(cmd::ImageFree);
    });
    for (const Selection& s : kSelections)
        p.onCommand(s.button, [this, bit = s.bit] { ArmSlots(bit, false); });
    // Slot n (1 to 8) is control `kFirstSlot + n - 1`, so slot 1 is `kFirstSlot` and slot 8 is
    // `kFirstSlot + 7`.
    for (int n = 1; n <= 8; ++n) p.onCommand(kFirstSlot + n - 1, [this, n] { pressSlot(n); });

    p.onCommand(shared_ids::kCapture, [this] {
        if (reach_.toggleCapture) reach_.toggleCapture();
    });
    p.onCommand(shared_ids::kSave, [this] { shell_.saveRequest = true; });
    p.onCommand(shared_ids::kPrint, [this] { shell_.printRequest = true; });
    p.onCommand(kDip, [this] {
        if (reach_.showEffectPanel) reach_.showEffectPanel();
    });
    p.onCommand(panel_ids::kPanelMini, [this] {
        // The swap to the mini panel also records that the full panel is no longer the one wanted
        // in full screen; `kMiniCtrl` on the mini panel reverses all three steps.
        fullScreen_.controlPanelInFullScreen = false;
        if (mini_) mini_->show();
        if (panel_) panel_->hide();
    });
    p.onCommand(kHalf, [this] { requestHalf(true); });
    p.onCommand(panel_ids::kPanelClose, [this] { closePanel(); });
}

void ControlPanels::wireMini() {
    SkinnedWindow& m = *mini_;
    m.onCommand(mini_ids::kAutoWhite, [this] { queueCommand(devlink::cmd::AutoWhite); });
    m.onCommand(shared_ids::kCapture, [this] {
        if (reach_.toggleCapture) reach_.toggleCapture();
    });
    // The picture is about to be saved or printed: the mini panel must not hide
    // itself under the dialog that follows.
    m.onCommand(shared_ids::kSave, [this] {
        if (reach_.stopAutoHide) reach_.stopAutoHide();
        shell_.saveRequest = true;
    });
    m.onCommand(shared_ids::kPrint, [this] {
        if (reach_.stopAutoHide) reach_.stopAutoHide();
        shell_.printRequest = true;
    });
    m.onCommand(mini_ids::kDip, [this] {
        if (reach_.showEffectPanel) reach_.showEffectPanel();
    });
    m.onCommand(mini_ids::kExit, [this] { requestHalf(false); });
    m.onCommand(mini_ids::kMiniCtrl, [this] {
        fullScreen_.controlPanelInFullScreen = true;
        if (mini_) mini_->hide();
        if (panel_) panel_->show();
    });
}

void ControlPanels::queueCommand(std::uint32_t word) {
    if (reach_.queueCommand) reach_.queueCommand(word);
}

void ControlPanels::readout(Readout which, bool on) {
    const int timer =
        which == Readout::Zoom ? AboutBox::ZoomReadoutTimer : AboutBox::IrisReadoutTimer;
    // Without the about box there are no readout timers: a released button then leaves its readout
    // flag set.
    AboutBox* timers = reach_.readoutTimers ? reach_.readoutTimers() : nullptr;
    if (on) {
        // Stopping the timer first keeps a timeout left over from an earlier release from clearing
        // the readout now being shown.
        if (timers) timers->killReadoutTimer(timer);
        // Only one readout shows at a time: pressing zoom clears `irisReadout`, and pressing iris
        // clears `zoomReadout`.
        shell_.zoomReadout = which == Readout::Zoom;
        shell_.irisReadout = which == Readout::Iris;
    } else if (timers) {
        // The readout stays a while after the release.
        timers->startReadoutTimer(timer, static_cast<int>(timing_.readoutHold.count()));
    }
}

void ControlPanels::pressSlot(int n) {
    // Presets have four slots; memories and divided pictures eight.
    if (const auto word = slotWord(slotSelection_, n)) queueCommand(*word);
    // The selection ends after every slot press, even one that queued nothing.
    DisarmSlots();
}

void ControlPanels::requestHalf(bool fromPanel) {
    // If the shell refuses the mode change, no button changes.
    if (!shell_.requestDisplayMode(devlink::ModeHalf)) return;
    // Capture cannot be toggled while the stream restarts in the new size.
    if (fromPanel && panel_) panel_->control(panel_ids::kPanelMini)->setEnabled(false);
    for (SkinnedWindow* w : {panel_, mini_})
        if (w) w->control(shared_ids::kCapture)->setEnabled(false);
}

void ControlPanels::closePanel() {
    if (reach_.mainControl)
        if (QWidget* ctrl = reach_.mainControl(main_ids::kCtrl)) ctrl->setEnabled(true);
    // In the full-size modes the mini panel takes over when the full panel closes, so some panel
    // stays reachable.
    if (devlink::isFullSizeMode(shell_.displayMode.load())) {
        fullScreen_.miniPanelWanted = true;
        fullScreen_.controlPanelInFullScreen = false;
        if (mini_) mini_->show();
    }
    if (panel_) panel_->hide();
}

void ControlPanels::setEnabled(std::initializer_list<int> ids, bool enabled) {
    if (!panel_) return;
    for (int id : ids)
        if (QWidget* w = panel_->control(id)) w->setEnabled(enabled);
}

void ControlPanels::setEnabledUnlessLimited(std::initializer_list<int> ids, bool enabled) {
    // The limited model has no rotation, memories or divided pictures: those
    // buttons stay off whatever else happens.
    if (!limited()) setEnabled(ids, enabled);
}

void ControlPanels::showStrip(int id, bool shown) {
    if (panel_)
        if (QWidget* w = panel_->control(id)) w->setVisible(shown);
}

// `noTimeout` is set only where the camera itself asks for a memory number; that arming lasts
// until a slot is pressed or `DisarmSlots` runs.
void ControlPanels::ArmSlots(std::uint8_t selection, bool noTimeout) {
    slotSelection_ = selection;
    // Stopping before restarting means re-arming always gives a fresh full timeout.
    slotTimer_.stop();
    // This hides the recalled and divided strips too, so only the new prompt is shown.
    for (int id = kPresetRunPrompt; id <= kDividedStrip; ++id) showStrip(id, false);
    for (const Selection& s : kSelections)
        if (s.bit == selection) showStrip(s.prompt, true);
    for (int n = 1; n <= 8; ++n)
        if (panel_) panel_->control(kFirstSlot + n - 1)->setEnabled(n <= 4 || selection > 2);
    if (!noTimeout) slotTimer_.start(timing_.slotArmTimeout);
}

void ControlPanels::DisarmSlots() {
    slotSelection_ = 0;
    slotTimer_.stop();
    for (int n = 1; n <= 8; ++n)
        if (panel_) panel_->control(kFirstSlot + n - 1)->setEnabled(false);
    // Only the prompts are hidden here; a recalled or divided strip that `reflectStatusB` set
    // stays visible.
    for (int id = kPresetRunPrompt; id <= kDividePrompt; ++id) showStrip(id, false);
    // While the picture is held the arming buttons keep their look; they are redrawn the next time
    // the selection ends after the picture is live again.
    if (!shell_.captureHeld.load()) redrawArmingButtons();
}

void ControlPanels::redrawArmingButtons() {
    // The armed look is the focused one: turning a button off and on again drops
    // the focus and draws it plain. A button the camera's state has turned off
    // stays off.
    if (!panel_) return;
    for (const Selection& s : kSelections) {
        QWidget* w = panel_->control(s.button);
        if (!w || !w->isEnabled()) continue;
        w->setEnabled(false);
        w->setEnabled(true);
    }
}

void ControlPanels::setCameraControlsEnabled(bool enable) {
    setEnabled(kMotionButtons, enable);
    setEnabled({kLampOn, kLampOff, kAperture, kFreeze, kHz, kInput, kPresetRun, kPresetSave, kHalf},
               enable);
    setEnabledUnlessLimited({kRotate, kMemorySave, kRecall, kDivide2}, enable);
    if (enable) {
        // Free and Shift come back only if the last status word B made them usable; Divide9 comes
        // back whenever the model allows it.
        if (freeEnabled_) setEnabledUnlessLimited({kFree}, true);
        setEnabledUnlessLimited({kDivide9}, true);
        if (shiftEnabled_) setEnabledUnlessLimited({kShift}, true);
    } else {
        setEnabled({kFree, kShift, kDivide9}, false);
    }
    if (reach_.mainControl)
        for (int id : {main_ids::kQuarter, main_ids::kHalf, main_ids::kFull, main_ids::kScreen,
                       main_ids::kQuick})
            if (QWidget* w = reach_.mainControl(id)) w->setEnabled(enable);
    if (mini_)
        for (int id : {mini_ids::kTele, mini_ids::kWide, mini_ids::kAutoWhite, mini_ids::kExit})
            mini_->control(id)->setEnabled(enable);
    const bool effectPanelOpen = reach_.effectPanelVisible && reach_.effectPanelVisible();
    // While the effect panel is open, the Dip buttons keep whatever state they have.
    if (!effectPanelOpen) {
        if (panel_) panel_->control(kDip)->setEnabled(enable);
        if (mini_) mini_->control(mini_ids::kDip)->setEnabled(enable);
    }
    // Slot buttons end up off whichever way this goes; only `ArmSlots` turns them on.
    for (int n = 1; n <= 8; ++n)
        if (panel_) panel_->control(kFirstSlot + n - 1)->setEnabled(false);
    // USB 1.1 carries neither quick saves nor live effects.
    if (!shell_.usbHighSpeed.load()) {
        if (reach_.mainControl)
            if (QWidget* w = reach_.mainControl(main_ids::kQuick)) w->setEnabled(false);
        if (panel_) panel_->control(kDip)->setEnabled(false);
        if (mini_) mini_->control(mini_ids::kDip)->setEnabled(false);
    }
}

void ControlPanels::enable(SkinnedWindow* window, int id, bool enabled) {
    if (window)
        if (QWidget* w = window->control(id)) w->setEnabled(enabled);
}

void ControlPanels::pictureHeld(bool fullSizeMode) {
    // Capture waits for the held picture; in the full-size modes the panels cannot
    // be swapped or closed meanwhile.
    enable(mini_, shared_ids::kCapture, false);
    enable(panel_, shared_ids::kCapture, false);
    // Turning the camera controls off also turns off the main window's mode and Quick buttons and
    // the mini panel's zoom, white balance and Exit.
    setCameraControlsEnabled(false);
    if (fullSizeMode) {
        enable(mini_, mini_ids::kMiniCtrl, false);
        enable(panel_, panel_ids::kPanelMini, false);
        enable(panel_, panel_ids::kPanelClose, false);
    }
}

void ControlPanels::pictureLive(bool fullSizeMode) {
    for (SkinnedWindow* w : {panel_, mini_}) {
        // Save and Print serve only a held picture; `stillPictureReady` turns them back on for the
        // next one.
        enable(w, shared_ids::kSave, false);
        enable(w, shared_ids::kPrint, false);
    }
    if (fullSizeMode) {
        enable(mini_, mini_ids::kMiniCtrl, true);
        enable(panel_, panel_ids::kPanelMini, true);
        enable(panel_, panel_ids::kPanelClose, true);
    }
    // Off and on again: Capture is drawn anew, with its live face.
    for (SkinnedWindow* w : {mini_, panel_}) {
        enable(w, shared_ids::kCapture, false);
        enable(w, shared_ids::kCapture, true);
    }
    setCameraControlsEnabled(true);
}

void ControlPanels::stillGrabDone() {
    enable(mini_, shared_ids::kCapture, true);
    enable(panel_, shared_ids::kCapture, true);
}

void ControlPanels::stillPictureReady() {
    for (int id : {shared_ids::kSave, shared_ids::kPrint}) {
        enable(mini_, id, true);
        enable(panel_, id, true);
    }
}

void ControlPanels::reflectStatusA(std::uint32_t a) {
    if (!panel_) return;
    const bool apertureBit = (a & st::kApertureA) != 0;
    showStrip(kApertureSet, apertureBit);
    showStrip(kApertureClear, !apertureBit);

    if (a & st::kExternalInputA) {
        showStrip(kInternal, false);
        showStrip(kExternal, true);
        // External input disables memory save, recall and both divisions; the internal branch
        // turns them on again, subject to the limited model.
        setEnabled({kMemorySave, kRecall, kDivide2, kDivide9}, false);
    } else {
        showStrip(kInternal, true);
        showStrip(kExternal, false);
        setEnabledUnlessLimited({kMemorySave}, true);
        // A divided picture keeps recall off.
        if ((words_.statusWordB.load() & st::kDividedB) == 0)
            setEnabledUnlessLimited({kRecall}, true);
        setEnabledUnlessLimited({kDivide2, kDivide9}, true);
    }

    const bool lamp = (a & st::kLampA) != 0;
    showStrip(kLampLit, lamp);
    showStrip(kLampUnlit, !lamp);
}

// The blocks run in order and later ones override earlier ones: freeze, rotation, the non-live
// states, division, and finally external input from word A.
void ControlPanels::reflectStatusB(std::uint32_t b) {
    if (!panel_) return;
    const bool frozen = (b & st::kFrozenB) != 0;
    showStrip(kFreezeOff, !frozen);
    showStrip(kFreezeOn, frozen);
    if (frozen) {
        setEnabled({kMemorySave, kHz, kRotate}, false);
    } else {
        setEnabledUnlessLimited({kMemorySave, kRotate}, true);
        setEnabled({kHz}, true);
    }

    // This also hides any slot prompt; while the camera asks for a recall number, `ArmSlots(8,
    // true)` below shows the recall prompt again.
    for (int id = kFirstStrip; id <= kLastStrip; ++id) showStrip(id, false);

    // A turned picture cannot be stored or switched to the other frequency.
    constexpr int kRotationStrips[] = {0, kRotated90, kRotated180, kRotated270};
    // The rotation step indexes `kRotationStrips`: 0 means no rotation, and 1, 2 and 3 show the
    // 90, 180 and 270 strips. Example: step 2 shows `kRotated180`.
    const std::uint32_t step = (b & st::kRotationMaskB) >> st::kRotationShiftB;
    if (step != 0) {
        showStrip(kRotationStrips[step], true);
        setEnabled({kMemorySave, kHz}, false);
    } else if (!frozen) {
        setEnabledUnlessLimited({kMemorySave}, true);
        setEnabled({kHz}, true);
    }

    if (b & 0xFC00) {  // bits 10 to 15: the camera shows something other than live
        setEnabledUnlessLimited({kFree}, true);
        // Remembered so that `setCameraControlsEnabled(true)` restores Free and the division block
        // below knows whether to re-enable Input and Hz.
        freeEnabled_ = true;
        if (b & st::kImageRecalledB) {
            showStrip(kRecalledStrip, true);
            setEnabled({kMemorySave, kHz, kRotate, kFreeze}, false);
            setEnabled({kAperture, kInput, kLampOn, kLampOff, kPresetRun, kPresetSave}, true);
            setEnabledUnlessLimited({kRecall, kDivide2}, true);
            setEnabled(kMotionButtons, true);
        } else if (b & st::kDividedB) {
            showStrip(kDividedStrip, true);
        } else if (b & st::kAsksRecallNumberB) {
            // The camera waits for a memory number: only the slots make sense.
            setEnabled({kMemorySave, kHz, kRotate, kFreeze, kAperture, kInput, kLampOn, kLampOff,
                        kRecall, kDivide2, kPresetRun, kPresetSave},
                       false);
            setEnabled(kMotionButtons, false);
            // Armed without a timeout, with recall's eight slots, because the camera keeps waiting
            // for the number.
            ArmSlots(8, true);
        }
    } else {
        setEnabledUnlessLimited({kMemorySave, kRotate}, true);
        setEnabled({kHz, kFreeze, kAperture, kInput, kLampOn, kLampOff, kPresetRun, kPresetSave},
                   true);
        setEnabled(kMotionButtons, true);
        setEnabled({kFree}, false);
        freeEnabled_ = false;
    }

    if (b & st::kDividedB) {
        setEnabledUnlessLimited({kShift}, true);
        setEnabled({kFreeze}, true);
        setEnabled({kInput, kHz, kRotate, kRecall}, false);
        // Remembered for `setCameraControlsEnabled(true)`, which restores Shift only when this is
        // set.
        shiftEnabled_ = true;
    } else {
        setEnabled({kShift}, false);
        // A non-live picture keeps Input, Hz, Rotate and Recall as the block above left them.
        if (!freeEnabled_) {
            setEnabled({kInput, kHz}, true);
            setEnabledUnlessLimited({kRotate, kRecall}, true);
        }
        shiftEnabled_ = false;
    }

    // Word A decides last, because the branches above may have turned memory save, recall and
    // Divide2 back on.
    if (words_.statusWordA.load() & st::kExternalInputA)
        setEnabled({kMemorySave, kRecall, kDivide2}, false);
}

}  // namespace viewer
