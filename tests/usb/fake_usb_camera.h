#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The camera as the kernel's usbfs would present it, emulated with umockdev: a sysfs
// device libusb enumerates and a device node whose ioctls (claim, URB submit, reap,
// discard) are answered here. The test program must run under umockdev-wrapper.

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usbtest {

struct CameraSetup {
    std::uint16_t vendor = 0x1234;
    std::uint16_t product = 0x5678;
    int bus = 1;
    int address = 2;
    bool highSpeed = true;        // picture endpoint 512 bytes per packet, else 64
    bool interruptFirst = false;  // first endpoint 0x81 interrupt IN instead of 0x01 bulk OUT
};

// One setup packet as it reached the device.
struct ControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

class FakeUsbBus;

// One emulated camera. The ioctl side runs on umockdev's handler thread; the
// switches and counters are for the test thread.
class FakeCamera {
public:
    static constexpr std::uint8_t kPictureEndpoint = 0x82;

    // The four reply bytes of vendor request 0xB0 carry this word, big-endian.
    static std::uint32_t replyWord(std::uint16_t value, std::uint16_t index);
    // Byte number `position` of the picture endpoint's endless data stream.
    static std::uint8_t streamByte(std::uint64_t position);

    // Bulk IN URBs stay pending (a camera with nothing to send) until discarded.
    void setStalled(bool stalled) { stalled_ = stalled; }
    // The camera sends its stream in bursts of this many bytes, each ended by a short
    // packet; SIZE_MAX: one endless burst.
    void setBulkBurst(std::size_t bytes);
    // Discards no longer find their URB: a cancel that never completes.
    void setDeafToDiscard(bool deaf) { deafToDiscard_ = deaf; }

    const CameraSetup& setup() const { return setup_; }
    std::string devNode() const;
    std::string sysPath() const { return sysPath_; }

    int claimCalls() const { return claimCalls_; }
    int releaseCalls() const { return releaseCalls_; }
    int opens() const { return opens_; }  // times the device node was opened
    int pendingBulk() const;              // bulk IN URBs submitted and not yet completed
    std::vector<ControlSetup> controlLog() const;

private:
    friend class FakeUsbBus;
    struct Urb {
        UMockdevIoctlClient* client = nullptr;
        UMockdevIoctlData* urb = nullptr;  // our reference on the client's usbdevfs_urb
        std::uint8_t type = 0;
        std::uint8_t endpoint = 0;
    };

    explicit FakeCamera(const CameraSetup& setup) : setup_(setup) {}
    std::vector<std::uint8_t> descriptors() const;

    // Handler thread: the signal handlers of the camera's UMockdevIoctlBase.
    static int onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* camera);
    static void onConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* camera);
    static void onVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* camera);
    bool handleIoctl(UMockdevIoctlClient* client);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void answerControl(Urb& urb);
    void fillBulk(Urb& urb);  // under mutex_
    void finish(Urb urb, int status);
    void forgetClient(UMockdevIoctlClient* client);

    CameraSetup setup_;
    std::string sysPath_;
    UMockdevIoctlBase* handler_ = nullptr;

    std::atomic<bool> stalled_{false};
    std::atomic<bool> unplugged_{false};
    std::atomic<bool> deafToDiscard_{false};
    std::atomic<int> claimCalls_{0};
    std::atomic<int> releaseCalls_{0};
    std::atomic<int> opens_{0};

    mutable std::mutex mutex_;   // guards the URB queues, the stream and the log
    std::deque<Urb> pending_;    // submitted, not yet complete
    std::deque<Urb> completed_;  // waiting to be reaped, in completion order
    std::vector<ControlSetup> log_;
    std::uint64_t streamPosition_ = 0;
    std::size_t burst_ = SIZE_MAX;
    std::size_t burstLeft_ = 0;       // bytes left in the burst being sent
    bool skipContinuations_ = false;  // a short URB ended the current transfer
};

// A umockdev test bed holding emulated cameras. Create it before the driver so the
// driver's libusb context enumerates the cameras; destroy the driver first.
class FakeUsbBus {
public:
    FakeUsbBus();
    ~FakeUsbBus();
    FakeUsbBus(const FakeUsbBus&) = delete;
    FakeUsbBus& operator=(const FakeUsbBus&) = delete;

    FakeCamera& add(const CameraSetup& setup);
    // The cable is pulled: pending URBs end as the kernel ends them (-ESHUTDOWN),
    // further ioctls fail with ENODEV, and udev reports the removal.
    void unplug(FakeCamera& camera);

private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<FakeCamera>> cameras_;
};

}  // namespace usbtest
