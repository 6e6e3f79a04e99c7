#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "devlink/device_link.h"
#include "devlink/shell_state.h"
#include "platform/timing.h"
#include "viewer/full_screen_state.h"
#include "viewer/skin_selector.h"

class QWidget;

namespace viewer {

class AboutBox;
class SkinnedWindow;

// What the full and the mini control panel do: the camera commands they queue, the
// hold buttons with their readouts, the memory and preset slots, which buttons are
// usable while the picture is held, and the indicators and buttons that follow the
// camera's status words. The panels never talk to the camera themselves: every
// command is queued for the stream's next pass. UI thread only (status words reach
// it through the window port, which runs them on the UI thread).
class ControlPanels final : public QObject, public HoldActions {
    Q_OBJECT
public:
    // What the panels reach outside their own windows.
    struct Reach {
        std::function<void(std::uint32_t word)> queueCommand;
        std::function<void()> toggleCapture;
        std::function<void()> showEffectPanel;
        std::function<bool()> effectPanelVisible;
        // A main window control by id (the "Ctrl" button and the mode buttons).
        std::function<QWidget*(int id)> mainControl;
        // Stops the main window's full-screen auto-hide timer.
        std::function<void()> stopAutoHide;
        // The window that owns the zoom and iris readout timers (null: none yet).
        std::function<AboutBox*()> readoutTimers;
    };

    ControlPanels(devlink::ShellState& shell, FullScreenState& fullScreen,
                  const devlink::CameraWords& words, const platform::Timing& timing, Reach reach);

    // The panels exist only after this object (their selectors serve its hold
    // actions): attach them once both are built. Sets their initial states and wires
    // their commands.
    void attach(SkinnedWindow& panel, SkinnedWindow& mini);

    // HoldActions.
    void queueCommand(std::uint32_t word) override;
    void readout(Readout which, bool on) override;

    // The camera controls follow the capture state (all off while the picture is held).
    void setCameraControlsEnabled(bool enable);
    // The stream's and the still threads' news, turned into button states.
    // `fullSizeMode`: the panels' title-strip buttons follow too (Full and Screen).
    void pictureHeld(bool fullSizeMode);
    void pictureLive(bool fullSizeMode);
    // Capture may take the picture back to live.
    void stillGrabDone();
    // Save and Print may serve the held picture.
    void stillPictureReady();
    // A status word that passed its signature check and changed.
    void reflectStatusA(std::uint32_t statusWordA);
    void reflectStatusB(std::uint32_t statusWordB);

    // The slot buttons serve `selection` (1 PExe, 2 PSav, 4 Save, 8 Rcal, 16 Div2)
    // until a slot is pressed or, unless `noTimeout`, the arming times out.
    void ArmSlots(std::uint8_t selection, bool noTimeout);
    void DisarmSlots();
    [[nodiscard]] std::uint8_t slotSelection() const { return slotSelection_; }
    [[nodiscard]] bool slotTimerActive() const { return slotTimer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wirePanel();
    void wireMini();
    void pressSlot(int n);
    void requestHalf(bool fromPanel);
    void closePanel();
    void setEnabled(std::initializer_list<int> ids, bool enabled);
    // One control of the mini panel or the full panel, if that window still exists.
    static void enable(SkinnedWindow* window, int id, bool enabled);
    void setEnabledUnlessLimited(std::initializer_list<int> ids, bool enabled);
    void showStrip(int id, bool shown);
    void redrawArmingButtons();
    [[nodiscard]] bool limited() const { return shell_.limitedModel.load(); }

    devlink::ShellState& shell_;
    FullScreenState& fullScreen_;
    const devlink::CameraWords& words_;
    const platform::Timing& timing_;
    Reach reach_;
    SkinnedWindow* panel_ = nullptr;
    SkinnedWindow* mini_ = nullptr;
    QTimer slotTimer_;  // the panel's timer 2: an armed selection times out
    std::uint8_t slotSelection_ = 0;
    bool freeEnabled_ = false;
    bool shiftEnabled_ = false;
};

}  // namespace viewer
