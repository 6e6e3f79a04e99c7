#pragma once

#include <memory>
#include <optional>
#include <string>

#include "devlink/camera_driver.h"
#include "devlink/shell_state.h"
#include "platform/single_instance.h"
#include "platform/timing.h"
#include "platform/window_port.h"

namespace devlink {

class DeviceLink;

// The start-up both camera programs share: one camera program at a time, the
// camera's link, the camera ready, the USB mode. A program runs the steps in this
// order with its own work in between (the viewer's splash, the recorder's repair of
// an unfinished file) and acts on what each step returns; the session then keeps the
// lock and the link until the program gives them up. Runs on the UI thread.
class CameraSession {
public:
    // How a step ended.
    enum class Step {
        Done,
        AlreadyRunning,  // another camera program holds the lock, or is still ending
        NoDriver,        // no camera driver to look through
        NoCamera,        // no link answered; the link has told the user why
        NotReady,        // the camera stayed busy
    };

    // The lock file goes into `lockDirectory`.
    explicit CameraSession(std::string lockDirectory);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Takes the single-instance lock. Done or AlreadyRunning; refused, the program
    // opens no window and no device.
    [[nodiscard]] Step lock();
    // Looks for the camera's link through `driver` (nullptr: NoDriver). The link
    // reports through `port` and keeps its flags in `shell`.
    [[nodiscard]] Step findCamera(CameraDriver* driver, platform::WindowPort& port,
                                  ShellState& shell, const platform::Timing& timing);
    // Waits until the camera no longer reports busy; `readModel` also reads which
    // model it is (the viewer's limited model). Done or NotReady.
    [[nodiscard]] Step waitReady(bool readModel);
    // Whether the camera sits on a USB 2.0 high-speed port. A link that does not open
    // here has been reported (owned by `owner`) and is ending the program; it counts
    // as full speed.
    [[nodiscard]] bool detectHighSpeed(platform::Window owner);

    // What the program shows for a step that stopped the start-up; nullopt when
    // there is nothing to tell (or it has been told already).
    [[nodiscard]] static std::optional<platform::Message> messageFor(Step step);

    // The link, once found; nullptr before and after closeLink().
    [[nodiscard]] DeviceLink* link() const { return link_.get(); }
    // Ends the link: after everything that uses it has ended.
    void closeLink();
    // Gives the lock up: a second camera program may start from here on.
    void unlock();

private:
    std::string lockDirectory_;
    std::unique_ptr<platform::SingleInstanceLock> lock_;
    std::unique_ptr<DeviceLink> link_;
};

}  // namespace devlink
