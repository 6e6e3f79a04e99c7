#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devlink/link_driver.h"

namespace drivers {

enum class UsbSpeed { High, Full };

// How the virtual document camera is attached and how it misbehaves. Tests fill it
// directly; running programs get it from the VZ30_VIRTUAL_* variables.
struct VirtualCameraConfig {
    std::vector<int> instances{0};    // link instances VZ-30-n that exist; empty: no camera
    UsbSpeed speed = UsbSpeed::High;  // pipe 1 reports 512 (high) or 64 (full) bytes per packet
    bool limitedModel = false;        // status A bit 12: no rotation, presets or image memories
    int busyPolls = 3;                // status A requests answered busy after power-on
    bool busyForever = false;         // every status A answers busy
    // Bulk bandwidth in bytes per second; 0 = unlimited. Default by speed
    // (35 MB/s high, 1 MB/s full); fromEnvironment() fills it.
    std::uint64_t bytesPerSecond = 0;
    std::string scenePath;  // image file, or raw frame bytes when it ends in .vyuy
    std::optional<std::uint64_t> unplugAfterFrames;  // cable pulled after this many whole frames
    std::optional<std::uint64_t> stallAfterFrames;   // reads never complete after this many frames
    std::optional<int> vanishAfterOpens;             // the link stops opening after this many opens

    [[nodiscard]] static std::uint64_t defaultRate(UsbSpeed speed) {
        return speed == UsbSpeed::High ? 35'000'000 : 1'000'000;
    }
};

// One served vendor request, as the wire log keeps it.
struct RequestRecord {
    std::uint32_t word = 0;
    devlink::DeviceHandle handle = devlink::kInvalidHandle;
    std::chrono::steady_clock::time_point time;
    bool ok = false;  // the request completed (false: it was failed by a fault)
};

// What the camera is doing, as a test may inspect it.
struct VirtualCameraState {
    int zoom = 0;                       // 0 … 2400; above 1861 the camera zooms digitally
    int iris = 50;                      // 0 … 999 (readout shows three digits)
    int focus = 500;                    // 0 … 1000; 500 is sharp
    int redGain = 128, blueGain = 128;  // 0 … 255, 128 neutral
    bool lamp = false;
    bool frozen = false;
    int rotationStep = 0;  // 0 … 3, quarter turns
    bool aperture = false, hz = false, externalInput = false;
    int recalledMemory = 0;  // 0 live, 1 … 8 showing that image memory
    int divided = 0;         // 0 none, 2 two-way, 9 nine-way
    bool asksForRecallNumber = false;
    int width = 1024, height = 768;     // current frame size (SetResolution)
    bool exitNoticed = false;           // ExitNotice was received
    std::uint64_t framesDelivered = 0;  // whole frames completed on pipe 1
};

// The virtual document camera behind the driver contract. Thread-safe: every call
// may come from any thread, several handles at once, a bulk read blocking on one
// handle while vendor requests run on others.
class VirtualCamera final : public devlink::LinkDriver {
public:
    // Throws std::invalid_argument when config.scenePath names a file that does not
    // load (missing, not a picture, or a .vyuy of no frame size).
    explicit VirtualCamera(VirtualCameraConfig config = {});
    ~VirtualCamera() override;

    // Builds a camera from VZ30_VIRTUAL_* variables. On a malformed value returns
    // nullptr and puts a one-line explanation into `error`.
    static std::unique_ptr<VirtualCamera> fromEnvironment(std::string& error);

    void close(devlink::DeviceHandle handle) override;

    // Faults, switched on at any time by tests.
    void unplug();  // cable pulled: pending reads fail, every open and request fails
    void setBusyForever(bool on);
    void failRequests(int count);  // the next `count` vendor requests fail
    void failRequestsMatching(std::uint32_t word,
                              bool on);  // every request for `word` fails while on
    void stallReads(bool on);            // reads block until aborted (or stall switched off)
    void setRemovedInstances(std::vector<int> instances);  // these instances stop opening
    void pressRecallOnCamera();  // the camera asks for a recall number (status B bit 11)

    // Inspection.
    // The latest vendor requests (at least the last 100,000), oldest first.
    [[nodiscard]] std::vector<RequestRecord> requestLog() const;
    void clearRequestLog();
    [[nodiscard]] int maxRequestsInFlight()
        const;  // highest number of overlapping vendor requests seen
    [[nodiscard]] int openHandles() const;
    [[nodiscard]] int readsInFlight() const;
    [[nodiscard]] int maxReadsInFlight() const;  // highest number of overlapping bulk reads seen
    [[nodiscard]] int abortsServed() const;
    [[nodiscard]] VirtualCameraState state() const;
    [[nodiscard]] std::uint32_t statusA() const;  // what GetStatusA would answer now
    [[nodiscard]] std::uint32_t statusB() const;
    // The raw frame (Cr, Y0, Cb, Y1 groups) that the next whole-frame read at the
    // current resolution delivers, as long as nothing changes meanwhile (the moving
    // element stopped, or the picture frozen).
    [[nodiscard]] std::vector<std::uint8_t> renderFrame() const;
    // Stops or restarts the scene's moving element, so that tests can compare frames.
    void setMoving(bool on);

private:
    devlink::DeviceHandle openInstance(int instance) override;
    bool pipeInfo(devlink::DeviceHandle handle, std::span<std::uint8_t> output,
                  std::uint32_t& bytesReturned) override;
    bool vendorRequest(devlink::DeviceHandle handle, const devlink::VendorRequest& request,
                       std::span<std::uint8_t, devlink::kReplySize> reply,
                       std::uint32_t& bytesReturned) override;
    bool readPicture(devlink::DeviceHandle handle, std::span<std::uint8_t> output,
                     std::uint32_t& bytesReturned) override;
    bool abortPicture(devlink::DeviceHandle handle) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace drivers
