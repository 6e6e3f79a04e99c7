#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "devlink/camera_driver.h"
#include "devlink/control_codes.h"

namespace devlink {

// A driver over the camera's link: it reads the link path and the control codes
// with their input records, refuses whatever is malformed, and passes each
// well-formed call to the hook that serves it. The hooks run on the caller's
// thread; a hook returns false when the handle is not open or the call fails.
class LinkDriver : public CameraDriver {
public:
    DeviceHandle open(std::string_view path) final;
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                 std::span<std::uint8_t> output, std::uint32_t& bytesReturned) final;

protected:
    // Link instance 0 … kLinkInstanceCount - 1.
    virtual DeviceHandle openInstance(int instance) = 0;
    // kIoctlPipeInfo: the pipe record into `output`.
    virtual bool pipeInfo(DeviceHandle handle, std::span<std::uint8_t> output,
                          std::uint32_t& bytesReturned) = 0;
    // kIoctlVendorRequest: a camera request; the reply goes into `reply`.
    virtual bool vendorRequest(DeviceHandle handle, const VendorRequest& request,
                               std::span<std::uint8_t, kReplySize> reply,
                               std::uint32_t& bytesReturned) = 0;
    // kIoctlBulkRead on the picture pipe; `output` is not empty.
    virtual bool readPicture(DeviceHandle handle, std::span<std::uint8_t> output,
                             std::uint32_t& bytesReturned) = 0;
    // kIoctlAbortPipe on the picture pipe.
    virtual bool abortPicture(DeviceHandle handle) = 0;
};

}  // namespace devlink
