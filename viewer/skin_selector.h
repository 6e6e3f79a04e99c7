#pragma once

#include <cstdint>
#include <map>

#include "skin/skin_table.h"

namespace viewer {

// An owner-draw notification, as the skin button widget raises it: what changed
// (action) and how the button is (state).
enum DrawAction : unsigned {
    kDrawEntire = 0x1,
    kSelectChange = 0x2,
    kFocusChange = 0x4,
};
enum DrawState : unsigned {
    kSelected = 0x1,
    kDisabled = 0x4,
    kFocused = 0x10,
};

struct DrawNotice {
    int controlId = 0;
    unsigned action = 0;
    unsigned state = 0;
};

enum class Readout { Zoom, Iris };

// What the hold buttons of the control panels do besides choosing their face: the
// camera keeps moving from the press until the stop word.
class HoldActions {
public:
    virtual ~HoldActions() = default;
    virtual void queueCommand(std::uint32_t word) = 0;
    // A zoom or iris readout starts with the press and ends (after its hold time)
    // with the release.
    virtual void readout(Readout which, bool on) = 0;
};

// Chooses the face of a button of one window for a draw notification. The looks,
// most important first: disabled (when the button has one), armed (focused; the
// slot-arming buttons only), pressed (selected), normal (on a full draw or a
// selection change). Without any of them nothing is drawn (0).
//
// Besides the faces a selector keeps the window's small state: which face the
// capture button shows (live or held), which effect button is lit, and for the
// control panels the hold buttons' pressed flags, whose notifications queue the
// start and stop words. UI thread only.
class SkinSelector {
public:
    // `holds` serves the hold buttons of the control panels; null elsewhere.
    explicit SkinSelector(skin::Window window, HoldActions* holds = nullptr);

    // The bitmap id to draw, 0 for nothing. `captureHeld` is the value the window
    // passes (the shell's captureHeld for the control panels).
    int select(const DrawNotice& notice, int captureHeld = 0);

    // The effect button shown lit (image-effect panel), 0 when none is.
    [[nodiscard]] int litControl() const { return litControl_; }

private:
    void holdSteps(const DrawNotice& notice);

    skin::Window window_;
    HoldActions* holds_;
    std::map<int, const skin::Faces*> faces_;
    std::map<int, bool> held_;       // hold button id -> its press was sent
    bool captureShowsHeld_ = false;  // the capture button's remembered look
    int litControl_ = 0;
};

}  // namespace viewer
