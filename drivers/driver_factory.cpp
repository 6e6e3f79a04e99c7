/*
 * Picks the camera driver from the environment. Any VZ30_ variable not in the known list stops
 * start-up with an error naming it. VZ30_DRIVER then selects the virtual or the USB driver, with
 * USB when it is unset. For USB, the camera id comes from VZ30_USB_ID, else from the setting, else
 * from the built-in id. Failures return null or false with the reason in error.
 */
#include "drivers/driver_factory.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "drivers/usb/usb_camera_driver.h"
#include "drivers/virtual/virtual_camera.h"

// The process environment, walked entry by entry to find unknown names.
extern char** environ;

namespace drivers {

namespace {

// Every VZ30_ name the program reads; a name missing here is reported as unknown and stops driver
// creation.
constexpr std::array<std::string_view, 15> kKnownVariables = {
    "VZ30_DRIVER",
    "VZ30_MESSAGE_LOG",
    "VZ30_DEBUG_LOG",
    "VZ30_AUTO_CAPTURE",
    "VZ30_RECORD_SIZE_LIMIT",
    "VZ30_USB_ID",
    "VZ30_VIRTUAL_SCENE",
    "VZ30_VIRTUAL_SPEED",
    "VZ30_VIRTUAL_INSTANCES",
    "VZ30_VIRTUAL_MODEL",
    "VZ30_VIRTUAL_BUSY_POLLS",
    "VZ30_VIRTUAL_RATE",
    "VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES",
    "VZ30_VIRTUAL_STALL_AFTER_FRAMES",
    "VZ30_VIRTUAL_VANISH_AFTER_OPENS",
};

}  // namespace

std::string unknownVariables() {
    std::string unknown;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("VZ30_")) continue;
        // An entry without '=' gives npos, so the whole entry is the name.
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(kKnownVariables.begin(), kKnownVariables.end(), name) !=
            kKnownVariables.end())
            continue;
        if (!unknown.empty()) unknown += ", ";
        unknown += name;
    }
    return unknown;
}

std::string_view builtInUsbId() {
    return VZ30_BUILT_IN_USB_ID;
}

bool chooseUsbId(const UsbIdFallback& fallback, std::optional<UsbId>& id, std::string& error) {
    id.reset();
    std::string_view text;
    std::string source;
    // An empty VZ30_USB_ID counts as unset and falls through to the setting.
    if (const char* value = std::getenv("VZ30_USB_ID"); value && *value) {
        text = value;
        source = "VZ30_USB_ID";
    } else if (!fallback.setting.empty()) {
        text = fallback.setting;
        source = fallback.settingName.empty() ? "the UsbId setting" : fallback.settingName;
    } else if (!fallback.builtIn.empty()) {
        text = fallback.builtIn;
        source = "the built-in camera id";
    } else {
        // Having no id from any source is not an error: id stays empty.
        return true;
    }
    id = parseUsbId(text);
    if (!id) {
        // source names where the bad text came from, so the message points the user at the right
        // place.
        error = source + " must be vvvv:pppp in hexadecimal, as lsusb shows it, not '" +
                std::string(text) + "'";
        return false;
    }
    return true;
}

std::unique_ptr<devlink::CameraDriver> createDriverFromEnvironment(std::string& error,
                                                                   const UsbIdFallback& fallback) {
    if (const std::string unknown = unknownVariables(); !unknown.empty()) {
        error = "unknown variable " + unknown + " (see the README for the VZ30_* variables)";
        return nullptr;
    }
    const char* value = std::getenv("VZ30_DRIVER");
    const std::string_view driver = value ? value : "usb";
    if (driver == "virtual") return VirtualCamera::fromEnvironment(error);
    if (driver == "usb") {
        UsbDriverOptions options;
        if (!chooseUsbId(fallback, options.id, error)) return nullptr;
        return UsbCameraDriver::create(options, error);
    }
    error = "VZ30_DRIVER must be 'virtual' or 'usb', not '" + std::string(driver) + "'";
    return nullptr;
}

}  // namespace drivers
