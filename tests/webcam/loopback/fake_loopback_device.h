#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// v4l2loopback devices as the kernel would present them, emulated with umockdev:
// video4linux entries in sysfs and device nodes whose ioctls and writes are answered
// here. The test program must run under umockdev-wrapper.

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace looptest {

enum class Generation : std::uint8_t {
    V0_12,  // Debian 12's module: STREAMON works without REQBUFS once a format is set
    V0_14,  // STREAMON without REQBUFS is refused with EINVAL
};

// A pixel format and size the driver holds on to (a reader still holds the last
// writer's stream) and answers S_FMT with.
struct KeptFormat {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct DeviceSetup {
    int number = 10;
    std::string label = "Document camera";
    std::string driver = "v4l2 loopback";
    Generation generation = Generation::V0_14;
    // 0.12 after a writer that only wrote: output is not announced (capture only)
    // until this file has been the writer (STREAMON on the output side).
    bool stuck = false;
    bool otherWriter = false;       // S_FMT answers EBUSY
    std::uint32_t rowPadding = 0;   // added to bytesperline
    bool pageAlignedImage = false;  // sizeimage rounded up to 4096 bytes, as 0.12 does
    KeptFormat kept;                // fourcc 0: none kept
    bool refuseRate = false;        // S_PARM answers EINVAL
};

// One emulated device. The handlers run on umockdev's thread; the switches and the
// log are for the test thread.
class FakeLoopbackDevice {
public:
    enum class WriteFault : std::uint8_t { None, Busy, IoError, Short };

    const DeviceSetup& setup() const { return setup_; }
    std::string devNode() const { return "/dev/video" + std::to_string(setup_.number); }

    // Every ioctl by name ("QUERYCAP", "S_FMT", ...) and every write ("write 1572864")
    // in the order they arrived.
    std::vector<std::string> log() const;
    void setWriteFault(WriteFault fault) { writeFault_ = fault; }

private:
    friend class FakeVideoBus;
    explicit FakeLoopbackDevice(const DeviceSetup& setup);

    static int onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* device);
    static int onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* device);
    // Handler thread, under mutex_: the errno to answer with, 0 for success.
    int handleIoctl(unsigned long request, UMockdevIoctlClient* client);

    DeviceSetup setup_;
    std::string sysPath_;
    UMockdevIoctlBase* handler_ = nullptr;
    std::atomic<bool> vanished_{false};
    std::atomic<WriteFault> writeFault_{WriteFault::None};

    mutable std::mutex mutex_;  // guards the fields below
    std::vector<std::string> log_;
    bool formatSet_ = false;
    std::uint32_t width_ = 640, height_ = 480, fourcc_ = 0, bytesPerLine_ = 1280,
                  sizeImage_ = 614400;
};

// A umockdev test bed with video devices.
class FakeVideoBus {
public:
    FakeVideoBus();
    ~FakeVideoBus();
    FakeVideoBus(const FakeVideoBus&) = delete;
    FakeVideoBus& operator=(const FakeVideoBus&) = delete;

    FakeLoopbackDevice& addLoopback(const DeviceSetup& setup);
    // An ordinary camera: in sysfs with its name, without the module's attributes.
    void addCamera(int number, const std::string& name);
    // The module is removed: every further ioctl and write fails with ENODEV and udev
    // reports the removal.
    void remove(FakeLoopbackDevice& device);

private:
    void addSysfs(int number, const std::string& name, bool loopback);

    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<FakeLoopbackDevice>> devices_;
};

}  // namespace looptest
