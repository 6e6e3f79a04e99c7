#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "devlink/camera_driver.h"
#include "devlink/control_codes.h"
#include "platform/auto_reset_event.h"

namespace devlink {

// One blocking driver call carried out on a thread of its own, so that the caller
// can wait for it with a time limit and do other work meanwhile (the stream sends
// its cycle's camera command while the frame is being read).
//
// Lifetime: the job, its output buffer and its done event must stay valid until
// RunDeviceRequest has returned, also when the caller stopped waiting for it (a
// read that timed out may still complete after the pipe abort). Owners keep them
// in shared ownership with the request thread.
struct DeviceRequestJob {
    DeviceHandle device = kInvalidHandle;
    std::uint32_t code = kIoctlBulkRead;
    std::array<std::uint8_t, 4> input = encodePipeNumber(kPicturePipe);
    std::span<std::uint8_t> output;
    std::atomic<std::uint32_t> bytesReturned{0};
    platform::AutoResetEvent* doneEvent = nullptr;  // set when the call returned; may be null
    std::atomic<std::int32_t> result{0};            // non-zero: the driver completed the call

    // Readies the record for another call on the same buffer.
    void rearm() {
        bytesReturned = 0;
        result = 0;
    }
};

// Performs the job's driver call, stores the result and signals the done event.
void RunDeviceRequest(CameraDriver& driver, DeviceRequestJob& job);

}  // namespace devlink
