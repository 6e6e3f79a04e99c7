/*
 * Lists the entries of sysRoot's video4linux class directory and keeps those named videoN that
 * carry a name attribute and all three loopback attributes. Each kept entry becomes a device whose
 * node is devRoot/videoN and whose label is the first line of its name attribute, and the list is
 * sorted by number.
 */
#include "webcam/loopback/loopback_devices.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

namespace webcam {

namespace {

// Attributes v4l2loopback adds to its devices; no other video driver has them.
constexpr std::string_view kLoopbackAttributes[] = {"format", "buffers", "max_openers"};

// "video12" -> 12; -1 for any other name.
int deviceNumber(std::string_view name) {
    constexpr std::string_view prefix = "video";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return -1;
    int number = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    // The number must use up the rest of the name: "video12x" stops at x, so end differs from last
    // and the result is -1.
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last ? number : -1;
}

bool has(const std::filesystem::path& device, std::string_view attribute) {
    std::error_code ignored;
    // Any error while checking, such as a denied permission, counts as the attribute being absent.
    return std::filesystem::exists(device / attribute, ignored);
}

// The first line of a sysfs attribute, without its newline.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // An unreadable file gives an empty label.
    std::getline(in, line);
    return line;
}

}  // namespace

std::vector<LoopbackDevice> findLoopbackDevices(const std::filesystem::path& sysRoot,
                                                const std::filesystem::path& devRoot) {
    std::vector<LoopbackDevice> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(sysRoot / "class" / "video4linux", error);
    // No video4linux class (no video driver loaded): no devices.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& entry = entries->path();
        const int number = deviceNumber(entry.filename().string());
        if (number < 0 || !has(entry, "name")) continue;
        if (!std::all_of(std::begin(kLoopbackAttributes), std::end(kLoopbackAttributes),
                         [&](std::string_view attribute) { return has(entry, attribute); }))
            continue;
        found.push_back({number, devRoot / entry.filename(), firstLine(entry / "name")});
    }
    // Directory order is unspecified, and comparing names would put video10 before video2.
    std::sort(found.begin(), found.end(),
              [](const LoopbackDevice& a, const LoopbackDevice& b) { return a.number < b.number; });
    return found;
}

}  // namespace webcam
