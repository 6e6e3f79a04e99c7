#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devlink/camera_driver.h"
#include "drivers/usb/usb_camera_driver.h"

namespace drivers {

// The camera id this build was made for (the VZ30_USB_ID build option, also written
// into the installed udev rule); empty when it was built without one.
[[nodiscard]] std::string_view builtInUsbId();

// Where the usb driver's camera id comes from when VZ30_USB_ID is not set: the
// user's setting, then the id built in.
struct UsbIdFallback {
    std::string setting;      // the stored text; empty when there is none
    std::string settingName;  // how messages name it, e.g. "UsbId in ~/.config/x.conf"
    std::string builtIn{builtInUsbId()};
};

// The camera id, from the first of VZ30_USB_ID, the setting and the built-in id that
// is not empty. nullopt in `id` when none is given: the driver then finds no camera.
// False with a one-line reason naming the source when its text is malformed.
[[nodiscard]] bool chooseUsbId(const UsbIdFallback& fallback, std::optional<UsbId>& id,
                               std::string& error);

// The driver the running program talks to, chosen by VZ30_DRIVER: "virtual" for
// the virtual document camera (configured by VZ30_VIRTUAL_*), "usb" (the default)
// for a real camera. On a bad configuration returns nullptr and a one-line reason.
std::unique_ptr<devlink::CameraDriver> createDriverFromEnvironment(
    std::string& error, const UsbIdFallback& fallback = {});

// Names of VZ30_* variables set in the environment that this build does not know
// (most likely typing mistakes), separated by ", "; empty when there are none.
std::string unknownVariables();

}  // namespace drivers
