#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/driver_factory.h"

namespace {

// Clears every VZ30_* variable for the test and restores nothing: each case sets
// what it needs.
void clearVz30Environment() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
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
        {"usb without ids (the default driver)", {}, false, "VZ30_USB_ID"},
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
