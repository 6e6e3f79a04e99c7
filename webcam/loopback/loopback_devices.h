#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace webcam {

// A video device made by the v4l2loopback kernel module: what a writer's frames
// appear on for every program that reads cameras.
struct LoopbackDevice {
    int number = 0;              // N of /dev/videoN
    std::filesystem::path path;  // the device node
    std::string label;           // the card label the module was loaded with
    bool operator==(const LoopbackDevice&) const = default;
};

// The loopback devices the kernel offers, by number (video2 before video10), for
// the option dialog's list. Read from sysfs alone: a video device is taken for a
// loopback device when it carries the module's own attributes (format, buffers,
// max_openers) besides its name. No device is opened, so no camera is woken up;
// LoopbackOutput::open() confirms the driver by its name.
[[nodiscard]] std::vector<LoopbackDevice> findLoopbackDevices(
    const std::filesystem::path& sysRoot = "/sys", const std::filesystem::path& devRoot = "/dev");

}  // namespace webcam
