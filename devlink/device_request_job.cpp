/*
 * Runs one job's blocking driver call, records its byte count and outcome, then wakes any waiter.
 */
#include "devlink/device_request_job.h"

namespace devlink {

void RunDeviceRequest(CameraDriver& driver, DeviceRequestJob& job) {
    std::uint32_t bytes = 0;
    const bool ok = driver.control(job.device, job.code, job.input, job.output, bytes);
    job.bytesReturned = bytes;
    job.result = ok ? 1 : 0;
    // Set last, so a woken waiter already sees both stored results.
    if (job.doneEvent) job.doneEvent->set();
}

}  // namespace devlink
