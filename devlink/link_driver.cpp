/*
 * Checks the link path and each control call before any subclass hook runs: open turns a path into
 * a link instance, and control serves four control codes, each only with the input and output it
 * needs, while every other call returns false.
 */
#include "devlink/link_driver.h"

#include "devlink/link_name.h"

namespace devlink {

DeviceHandle LinkDriver::open(std::string_view path) {
    const auto instance = linkInstanceOfPath(path);
    if (!instance) return kInvalidHandle;
    return openInstance(*instance);
}

bool LinkDriver::control(DeviceHandle handle, std::uint32_t code,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) {
    // Zeroed first, so every refused call reports no bytes.
    bytesReturned = 0;
    switch (code) {
        case kIoctlPipeInfo:
            if (!input.empty()) return false;
            return pipeInfo(handle, output, bytesReturned);
        case kIoctlVendorRequest: {
            const auto request = VendorRequest::decode(input);
            // Only one exact request shape passes, and only with output room for a whole reply.
            if (!request || request->direction != 1 || request->requestType != 2 ||
                request->recipient != 0 || request->request != VendorRequest::kCameraRequest ||
                output.size() < kReplySize)
                return false;
            return vendorRequest(handle, *request, output.first<kReplySize>(), bytesReturned);
        }
        case kIoctlBulkRead:
            if (decodePipeNumber(input) != kPicturePipe || output.empty()) return false;
            return readPicture(handle, output, bytesReturned);
        case kIoctlAbortPipe:
            if (decodePipeNumber(input) != kPicturePipe) return false;
            return abortPicture(handle);
        default:
            return false;
    }
}

}  // namespace devlink
