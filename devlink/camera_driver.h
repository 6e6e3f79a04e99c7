#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace devlink {

// A handle on an open device link, as the driver hands it out.
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kInvalidHandle = -1;

// What stands in the camera driver's place. Every call blocks until the driver has
// completed it; several handles on one link may be open and in use from different
// threads at the same time (a bulk read pending on one handle while a vendor request
// runs on another). Implementations: the virtual camera and the libusb driver.
class CameraDriver {
public:
    virtual ~CameraDriver() = default;

    // Opens the link at `path`, written as "\\.\" followed by the link name
    // ("\\.\VZ-30-0"). Returns kInvalidHandle when the link does not open.
    virtual DeviceHandle open(std::string_view path) = 0;

    // Issues the I/O control `code` on `handle`. `input` is the request's input
    // record; the driver writes at most output.size() bytes into `output` and the
    // number written into `bytesReturned`. True when the driver completed the call.
    virtual bool control(DeviceHandle handle, std::uint32_t code,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) = 0;

    // Closes a handle returned by open(); kInvalidHandle is ignored.
    virtual void close(DeviceHandle handle) = 0;
};

}  // namespace devlink
