// VirtualCamera::fromEnvironment: the VZ30_VIRTUAL_* variables a running program is
// started with, read strictly so that a typo is reported instead of half-applied.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "devlink/control_codes.h"
#include "drivers/virtual/virtual_camera.h"

namespace drivers {

namespace {

// A decimal number with nothing else: no sign, no spaces, no trailing characters,
// and within T's range.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    // std::from_chars accepts a leading minus for signed types and stops at the first non-digit,
    // so the first character must be a digit and the end must reach the text's end. For example,
    // "-3", " 4" and "12abc" all give nullopt, while "007" gives 7.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value such as "99999999999" for int sets ec, so it fails instead of
    // wrapping.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Reader {
    std::string& error;

    // The variable's value; nullopt when unset.
    static std::optional<std::string_view> get(const char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string_view{value};
    }

    // Returns nullptr so that fromEnvironment can return it directly after setting the message,
    // e.g. VZ30_VIRTUAL_SPEED='low' is not valid: expected high or full.
    std::nullptr_t fail(const char* name, std::string_view value, std::string_view allowed) {
        error = std::string(name) + "='" + std::string(value) + "' is not valid: expected " +
                std::string(allowed);
        return nullptr;
    }

    // An unset variable leaves `out` as it was and succeeds; only a malformed value returns false,
    // with `error` already set.
    template <typename T>
    bool count(const char* name, std::optional<T>& out) {
        const auto value = get(name);
        if (!value) return true;
        const auto n = parseNumber<T>(*value);
        if (!n) {
            fail(name, *value, "a whole number >= 0");
            return false;
        }
        out = *n;
        return true;
    }
};

}  // namespace

std::unique_ptr<VirtualCamera> VirtualCamera::fromEnvironment(std::string& error) {
    // Cleared so that a successful return leaves `error` empty.
    error.clear();
    Reader env{error};
    VirtualCameraConfig config;

    if (const auto v = Reader::get("VZ30_VIRTUAL_SPEED")) {
        if (*v == "high")
            config.speed = UsbSpeed::High;
        else if (*v == "full")
            config.speed = UsbSpeed::Full;
        else
            return env.fail("VZ30_VIRTUAL_SPEED", *v, "high or full");
    }

    if (const auto v = Reader::get("VZ30_VIRTUAL_INSTANCES")) {
        config.instances.clear();  // set but empty: no camera attached
        std::string_view rest = *v;
        // The list is split on commas, and repeats are dropped. For example, "0,5,0" gives {0, 5}.
        // An empty item, as in ",5" or "0,,5", fails the number check.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            const auto n = parseNumber<int>(item);
            // Numbers at or above devlink::kLinkInstanceCount are rejected along with malformed
            // items.
            if (!n || *n >= devlink::kLinkInstanceCount)
                return env.fail("VZ30_VIRTUAL_INSTANCES", *v,
                                "comma-separated link numbers 0 to 31, e.g. 0,5");
            if (std::find(config.instances.begin(), config.instances.end(), *n) ==
                config.instances.end())
                config.instances.push_back(*n);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
            if (rest.empty())  // a trailing comma
                return env.fail("VZ30_VIRTUAL_INSTANCES", *v,
                                "comma-separated link numbers 0 to 31, e.g. 0,5");
        }
    }

    if (const auto v = Reader::get("VZ30_VIRTUAL_MODEL")) {
        if (*v == "normal")
            config.limitedModel = false;
        else if (*v == "limited")
            config.limitedModel = true;
        else
            return env.fail("VZ30_VIRTUAL_MODEL", *v, "normal or limited");
    }

    if (const auto v = Reader::get("VZ30_VIRTUAL_BUSY_POLLS")) {
        // "forever" sets only busyForever, and a number sets only busyPolls; the other field keeps
        // its default.
        if (*v == "forever") {
            config.busyForever = true;
        } else if (const auto n = parseNumber<int>(*v)) {
            config.busyPolls = *n;
        } else {
            return env.fail("VZ30_VIRTUAL_BUSY_POLLS", *v, "a whole number >= 0 or forever");
        }
    }

    // The default rate is taken after the speed has been read, so it follows VZ30_VIRTUAL_SPEED.
    // An explicit rate replaces it, with 0 meaning unlimited; the text "0" itself is rejected.
    config.bytesPerSecond = VirtualCameraConfig::defaultRate(config.speed);
    if (const auto v = Reader::get("VZ30_VIRTUAL_RATE")) {
        if (*v == "unlimited") {
            config.bytesPerSecond = 0;
        } else if (const auto n = parseNumber<std::uint64_t>(*v); n && *n > 0) {
            config.bytesPerSecond = *n;
        } else {
            return env.fail("VZ30_VIRTUAL_RATE", *v, "bytes per second > 0 or unlimited");
        }
    }

    // The || chain stops at the first malformed variable, so `error` names only that one.
    if (!env.count("VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES", config.unplugAfterFrames) ||
        !env.count("VZ30_VIRTUAL_STALL_AFTER_FRAMES", config.stallAfterFrames) ||
        !env.count("VZ30_VIRTUAL_VANISH_AFTER_OPENS", config.vanishAfterOpens))
        return nullptr;

    const auto scene = Reader::get("VZ30_VIRTUAL_SCENE");
    if (scene) config.scenePath = std::string(*scene);
    // A variable that is set but empty is refused here, before the camera tries to load it.
    if (scene && scene->empty())
        return env.fail("VZ30_VIRTUAL_SCENE", *scene,
                        "the path of an image file or a .vyuy frame file");
    // An std::invalid_argument from the constructor becomes a one-line error prefixed with the
    // scene variable. Other exceptions pass through to the caller.
    try {
        return std::make_unique<VirtualCamera>(std::move(config));
    } catch (const std::invalid_argument& e) {
        error = "VZ30_VIRTUAL_SCENE='" + std::string(*scene) + "' " + e.what();
        return nullptr;
    }
}

}  // namespace drivers
