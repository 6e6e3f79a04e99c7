/*
 * Edits the process environment: an optional platform choice, then Qt's scaling variables forced
 * off or removed, overriding any values the user set.
 */
#include "platform/display_setup.h"

#include <cstdlib>
#include <initializer_list>

namespace platform {

namespace {

// An empty value counts as unset.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

void prepareDisplay() {
    if (!isSet("QT_QPA_PLATFORM") && isSet("DISPLAY") && isSet("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);

    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_DEVICE_PIXEL_RATIO"})
        unsetenv(name);
}

}  // namespace platform
