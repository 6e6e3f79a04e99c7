/*
 * Checks how a driver is chosen from the VZ30_* environment variables and how the usb camera id is
 * picked. Each case wipes every VZ30_* variable, sets its own, then calls
 * createDriverFromEnvironment or chooseUsbId. It checks both the result and that the error text
 * names the variable or setting at fault, and it wipes the environment again at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "drivers/driver_factory.h"

namespace {

// Clears every VZ30_* variable for the test and restores nothing: each case sets
// what it needs.
void clearVz30Environment() {
    // Names are gathered first and unset afterwards, so environ is not changed while it is being
    // walked.
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        // Keeps only the part before the first '=', the name that unsetenv takes.
        if (entry.rfind("VZ30_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& n : names) ::unsetenv(n.c_str());
}

}  // namespace

TEST(DriverFactory, ChoosesTheDriverOrSaysClearlyWhyNot) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> vars;
        bool driver;
        const char* errorMentions;
    };
    // Besides an unknown driver and bad values, a misspelt variable is refused and named in the
    // error rather than ignored.
    const Case cases[] = {
        {"virtual camera", {{"VZ30_DRIVER", "virtual"}}, true, ""},
        {"unknown driver", {{"VZ30_DRIVER", "webcam"}}, false, "VZ30_DRIVER"},
        {"misspelt variable",
         {{"VZ30_DRIVER", "virtual"}, {"VZ30_VIRTUAL_SPED", "full"}},
         false,
         "VZ30_VIRTUAL_SPED"},
        {"bad virtual value",
         {{"VZ30_DRIVER", "virtual"}, {"VZ30_VIRTUAL_SPEED", "fast"}},
         false,
         "VZ30_VIRTUAL_SPEED"},
        {"usb with malformed ids",
         {{"VZ30_DRIVER", "usb"}, {"VZ30_USB_ID", "12345678"}},
         false,
         "VZ30_USB_ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearVz30Environment();
        for (const auto& [name, value] : c.vars) ::setenv(name, value, 1);
        std::string error;
        auto driver = drivers::createDriverFromEnvironment(error);
        EXPECT_EQ(driver != nullptr, c.driver) << error;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
    }
    clearVz30Environment();
}

// The usb driver's camera id: the environment before the user's setting before the id
// built in; none at all still gives a driver, one that finds no camera.
TEST(DriverFactory, CameraIdFromEnvironmentThenSettingThenBuild) {
    struct Case {
        const char* environment;  // nullptr: unset
        const char* setting;
        const char* builtIn;
        std::optional<std::uint16_t> vendor;  // nullopt: no id
        const char* errorMentions;            // nullptr: no error
    };
    // The cases walk the order: an environment id wins, an unset or empty one falls to the
    // setting, an empty setting falls to the built-in id, and all three empty succeeds with no id.
    const Case cases[] = {
        {"1111:2222", "3333:4444", "5555:6666", 0x1111, nullptr},
        {nullptr, "3333:4444", "5555:6666", 0x3333, nullptr},
        {"", "3333:4444", "5555:6666", 0x3333, nullptr},
        {nullptr, "", "5555:6666", 0x5555, nullptr},
        {nullptr, "", "", std::nullopt, nullptr},
        {"1111-2222", "3333:4444", "", std::nullopt, "VZ30_USB_ID"},
        {nullptr, "33334444", "5555:6666", std::nullopt, "UsbId in test.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + " / " + c.setting +
                     " / " + c.builtIn);
        clearVz30Environment();
        if (c.environment) ::setenv("VZ30_USB_ID", c.environment, 1);
        drivers::UsbIdFallback fallback{c.setting, "UsbId in test.conf", c.builtIn};
        std::optional<drivers::UsbId> id;
        std::string error;
        EXPECT_EQ(drivers::chooseUsbId(fallback, id, error), c.errorMentions == nullptr);
        if (c.errorMentions) {
            EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(id.has_value(), c.vendor.has_value());
        if (id) {
            EXPECT_EQ(id->vendor, *c.vendor);
        }
        // Every accepted choice, including no id at all, must still yield a driver.
        EXPECT_TRUE(drivers::createDriverFromEnvironment(error, fallback)) << error;
    }
    clearVz30Environment();
}
