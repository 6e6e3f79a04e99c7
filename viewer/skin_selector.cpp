/*
 * Chooses a skin button's face for each draw notice of one window and runs the side effects those
 * notices carry. The constructor indexes every button of the window by id. select first queues
 * hold-button commands on the control panels, then updates the capture look and the lit effect
 * button, and last picks a face by priority. Notices must arrive in the order they happen, because
 * held_ and the remembered looks depend on that order.
 */
#include "viewer/skin_selector.h"

#include "devlink/camera_commands.h"

namespace viewer {

namespace {

constexpr int kCapture = 2052;
constexpr int kEffectNormal = 2129;
constexpr int kEffectReset = 2144;

struct HoldButton {
    int id;
    std::uint32_t startWord;
    bool readout;
    Readout which;
};

// Hold buttons of both control panels (the mini panel has Tele and Wide).
constexpr HoldButton kHoldButtons[] = {
    {2014, devlink::cmd::ZoomTele, true, Readout::Zoom},
    {2015, devlink::cmd::ZoomWide, true, Readout::Zoom},
    {2017, devlink::cmd::IrisPlus, true, Readout::Iris},
    {2016, devlink::cmd::IrisMinus, true, Readout::Iris},
    {2068, devlink::cmd::FocusFar, false, Readout::Zoom},
    {2021, devlink::cmd::FocusNear, false, Readout::Zoom},
    {2024, devlink::cmd::BluePlus, false, Readout::Zoom},
    {2023, devlink::cmd::BlueMinus, false, Readout::Zoom},
    {2026, devlink::cmd::RedPlus, false, Readout::Zoom},
    {2025, devlink::cmd::RedMinus, false, Readout::Zoom},
};

const HoldButton* holdButton(int id) {
    for (const HoldButton& b : kHoldButtons)
        if (b.id == id) return &b;
    return nullptr;
}

}  // namespace

SkinSelector::SkinSelector(skin::Window window, HoldActions* holds)
    : window_(window), holds_(holds) {
    for (const skin::Control& c : skin::controls())
        if (c.window == window && c.kind == skin::ControlKind::Button) faces_[c.id] = &c.faces;
}

// The first notice for an id adds a false entry to held_. Example: a full redraw while the button
// stays down arrives with kDrawEntire and kSelected, so it queues MotionStop and then the start
// word again. A release (kSelectChange without kSelected) queues only MotionStop.
void SkinSelector::holdSteps(const DrawNotice& n) {
    const HoldButton* hold = holdButton(n.controlId);
    if (!hold || !holds_) return;
    bool& held = held_[n.controlId];
    // A full draw or selection change ends a press that was sent; a selected state
    // starts one. A redraw while held thus sends stop and start again.
    if ((n.action & (kDrawEntire | kSelectChange)) && held) {
        held = false;
        if (hold->readout) holds_->readout(hold->which, false);
        holds_->queueCommand(devlink::cmd::MotionStop);
    }
    if (n.state & kSelected) {
        held = true;
        if (hold->readout) holds_->readout(hold->which, true);
        holds_->queueCommand(hold->startWord);
    }
}

int SkinSelector::select(const DrawNotice& n, int captureHeld) {
    const auto it = faces_.find(n.controlId);
    if (it == faces_.end()) return 0;  // not in this window's table: never drawn
    const skin::Faces& f = *it->second;

    if (window_ == skin::Window::ControlPanel || window_ == skin::Window::MiniPanel) holdSteps(n);

    const bool pressed = (n.state & kSelected) != 0;
    const bool isCapture = n.controlId == kCapture && f.heldNormal != 0;
    // The capture look is updated only on a press or while disabled, and is then kept for later
    // full draws.
    if (isCapture && (pressed || (n.state & kDisabled))) captureShowsHeld_ = captureHeld != 0;
    if (window_ == skin::Window::EffectPanel && pressed) {
        if (f.lit != 0)
            litControl_ = n.controlId;
        else if (n.controlId == kEffectNormal || n.controlId == kEffectReset)
            litControl_ = 0;
    }

    if ((n.state & kDisabled) && f.disabled != 0) return f.disabled;
    if ((n.state & kFocused) && f.armed != 0) return f.armed;
    if (pressed) return isCapture && captureHeld ? f.heldPressed : f.pressed;
    // A focus change that matches none of the looks above chooses 0, so the button keeps its last
    // face.
    if (!(n.action & (kDrawEntire | kSelectChange))) return 0;
    if (isCapture && captureShowsHeld_) return f.heldNormal;
    if (f.lit != 0 && litControl_ == n.controlId) return f.lit;
    return f.normal;
}

}  // namespace viewer
