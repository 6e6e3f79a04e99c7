/*
 * Emulates a video loopback output device and its sysfs entries in a umockdev testbed, so tests
 * can drive device discovery, format negotiation, streaming and writes without a kernel module.
 * FakeVideoBus owns the testbed and every FakeLoopbackDevice. addLoopback writes the sysfs record,
 * then routes the node's ioctl and write signals to that device. Both handlers run under the
 * device's mutex, append to its log and read its fault settings. remove marks the device vanished,
 * so later ioctls and writes get ENODEV, and sends a remove uevent.
 */
#include "fake_loopback_device.h"

#include <linux/videodev2.h>
#include <umockdev.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace looptest {

namespace {

// Used only for page-aligned image sizes, e.g. a 200-byte image rounds up to 4096 and 8192 stays
// 8192.
constexpr std::uint32_t kPage = 4096;

// The ioctl's argument, a pointer to `T` in the client, resolved to local memory;
// changes go back to the client when the call completes.
template <typename T>
struct Argument {
    // Maps sizeof(T) bytes at offset 0 of the client's pointer argument; the matching unref in the
    // destructor is what hands the changes back.
    explicit Argument(UMockdevIoctlClient* client)
        : data(umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(T),
                                           nullptr)) {}
    ~Argument() {
        if (data) g_object_unref(data);
    }
    // Not copyable, so each resolved buffer is unreferenced exactly once.
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    T* operator->() { return reinterpret_cast<T*>(data->data); }
    T& operator*() { return *reinterpret_cast<T*>(data->data); }
    UMockdevIoctlData* data;
};

}  // namespace

FakeLoopbackDevice::FakeLoopbackDevice(const DeviceSetup& setup)
    : setup_(setup), fourcc_(V4L2_PIX_FMT_YUYV) {}

std::vector<std::string> FakeLoopbackDevice::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// handleIoctl returns an errno value: 0 completes the call with 0, anything else with -1 and that
// errno. Returning TRUE tells umockdev the request was handled here. The lock also covers the
// format fields and stuck flag that handleIoctl changes.
int FakeLoopbackDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* device) {
    auto* self = static_cast<FakeLoopbackDevice*>(device);
    std::lock_guard lock(self->mutex_);  // as for writes
    const int error = self->handleIoctl(umockdev_ioctl_client_get_request(client), client);
    umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
    return TRUE;
}

int FakeLoopbackDevice::onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* device) {
    auto* self = static_cast<FakeLoopbackDevice*>(device);
    // The length of the client's write buffer, which is what a full write reports.
    const auto bytes = static_cast<long>(umockdev_ioctl_client_get_arg(client)->data_len);
    // Answered under the lock: the test thread's next look at the log then comes
    // after this handler is done with the device, which the sanitizer can see (it
    // cannot see the socket that carries the answer).
    std::lock_guard lock(self->mutex_);
    self->log_.push_back("write " + std::to_string(bytes));
    // Every write is logged, even one that then fails. A removed device answers ENODEV whatever
    // fault is set.
    const WriteFault fault = self->writeFault_.load();
    if (self->vanished_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    switch (fault) {
        case WriteFault::None:
            umockdev_ioctl_client_complete(client, bytes, 0);
            break;
        case WriteFault::Busy:
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            break;
        case WriteFault::IoError:
            umockdev_ioctl_client_complete(client, -1, EIO);
            break;
        case WriteFault::Short:
            // Reports half the bytes with no error, e.g. 1000 of 1000 bytes becomes 500.
            umockdev_ioctl_client_complete(client, bytes / 2, 0);
            break;
    }
    return TRUE;
}

int FakeLoopbackDevice::handleIoctl(unsigned long request, UMockdevIoctlClient* client) {
    // The generation only changes how STREAMON answers.
    const bool v0_12 = setup_.generation == Generation::V0_12;
    auto note = [this](const char* name) { log_.push_back(name); };
    // After remove, every request is logged this way and fails with ENODEV.
    if (vanished_) {
        note("ioctl after removal");
        return ENODEV;
    }
    switch (request) {
        case VIDIOC_QUERYCAP: {
            note("QUERYCAP");
            Argument<v4l2_capability> caps(client);
            *caps = {};
            std::strncpy(reinterpret_cast<char*>(caps->driver), setup_.driver.c_str(),
                         sizeof caps->driver - 1);
            std::strncpy(reinterpret_cast<char*>(caps->card), setup_.label.c_str(),
                         sizeof caps->card - 1);
            // A stuck device advertises capture instead of output until a successful STREAMON
            // clears stuck, after which it reports output.
            std::uint32_t device = V4L2_CAP_STREAMING | V4L2_CAP_READWRITE;
            device |= setup_.stuck ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_VIDEO_OUTPUT;
            caps->device_caps = device;
            caps->capabilities = device | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_G_FMT: {
            note("G_FMT");
            Argument<v4l2_format> format(client);
            // Only the output buffer type is served; the reply is the last format S_FMT stored, or
            // the constructor's YUYV before any S_FMT.
            if (format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return EINVAL;
            v4l2_pix_format& pix = format->fmt.pix;
            pix = {};
            pix.width = width_;
            pix.height = height_;
            pix.pixelformat = fourcc_;
            pix.bytesperline = bytesPerLine_;
            pix.sizeimage = sizeImage_;
            pix.field = V4L2_FIELD_NONE;
            return 0;
        }
        case VIDIOC_S_FMT: {
            note("S_FMT");
            Argument<v4l2_format> format(client);
            if (format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return EINVAL;
            // otherWriter makes every format change fail with EBUSY, with nothing stored.
            if (setup_.otherWriter) return EBUSY;
            v4l2_pix_format& pix = format->fmt.pix;
            // A kept format replaces the caller's fourcc and size, so the caller reads back the
            // kept values.
            if (setup_.kept.fourcc != 0) {
                pix.pixelformat = setup_.kept.fourcc;
                pix.width = setup_.kept.width;
                pix.height = setup_.kept.height;
            }
            // Like the module, the caller's bytesperline and sizeimage are ignored.
            const std::uint32_t bytesPerPixel = pix.pixelformat == V4L2_PIX_FMT_RGB24 ? 3 : 2;
            // E.g. 640x480 YUYV with 32 bytes of padding gives 1312 per line and 629760 in all,
            // rounded up to 630784 when the image is page-aligned.
            pix.bytesperline = pix.width * bytesPerPixel + setup_.rowPadding;
            pix.sizeimage = pix.bytesperline * pix.height;
            if (setup_.pageAlignedImage)
                pix.sizeimage = (pix.sizeimage + kPage - 1) / kPage * kPage;
            width_ = pix.width;
            height_ = pix.height;
            fourcc_ = pix.pixelformat;
            bytesPerLine_ = pix.bytesperline;
            sizeImage_ = pix.sizeimage;
            // Recorded so STREAMON on the older generation can tell whether a format was set.
            formatSet_ = true;
            return 0;
        }
        case VIDIOC_S_PARM:
            note("S_PARM");
            return setup_.refuseRate ? EINVAL : 0;
        case VIDIOC_STREAMON: {
            note("STREAMON");
            Argument<int> type(client);
            if (*type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return EINVAL;
            // 0.14 wants REQBUFS first; 0.12 wants the buffers a format makes.
            if (!v0_12 || !formatSet_) return EINVAL;
            setup_.stuck = false;
            return 0;
        }
        case VIDIOC_STREAMOFF:
            note("STREAMOFF");
            return 0;
        default:
            note("other ioctl");
            // ENOTTY is the usual reply for an ioctl a driver does not support.
            return ENOTTY;
    }
}

FakeVideoBus::FakeVideoBus() : testbed_(umockdev_testbed_new()) {}

// Each handler is detached from its node before it is released, and the testbed goes last.
FakeVideoBus::~FakeVideoBus() {
    for (auto& device : devices_) {
        umockdev_testbed_detach_ioctl(testbed_, device->devNode().c_str(), nullptr);
        g_object_unref(device->handler_);
    }
    g_object_unref(testbed_);
}

// A loopback gets a device-node line and the loopback attributes, while a camera gets only a sysfs
// entry; for number 3 the dev attribute reads 81:3.
void FakeVideoBus::addSysfs(int number, const std::string& name, bool loopback) {
    const std::string node = "video" + std::to_string(number);
    // umockdev's device record: P sysfs path, N device node, E udev property, A text
    // attribute (a newline written as \n).
    std::string record = "P: /devices/virtual/video4linux/" + node + "\n";
    if (loopback) record += "N: " + node + "\n";
    record += "E: SUBSYSTEM=video4linux\nE: DEVNAME=/dev/" + node + "\n";
    record += "A: name=" + name + "\\n\n";
    record += "A: dev=81:" + std::to_string(number) + "\\n\n";
    if (loopback) {
        record += "A: format=\\n\n";
        record += "A: buffers=2\\n\n";
        record += "A: max_openers=10\\n\n";
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev rejected " + node + ": " + message);
    }
}

FakeLoopbackDevice& FakeVideoBus::addLoopback(const DeviceSetup& setup) {
    // The signals get this raw pointer as their user data. The unique_ptr in devices_ keeps the
    // device at the same address however the vector grows.
    auto device = std::unique_ptr<FakeLoopbackDevice>(new FakeLoopbackDevice(setup));
    addSysfs(setup.number, setup.label, true);
    device->sysPath_ = "/sys/devices/virtual/video4linux/video" + std::to_string(setup.number);
    device->handler_ = umockdev_ioctl_base_new();
    g_signal_connect(device->handler_, "handle-ioctl", G_CALLBACK(&FakeLoopbackDevice::onIoctl),
                     device.get());
    g_signal_connect(device->handler_, "handle-write", G_CALLBACK(&FakeLoopbackDevice::onWrite),
                     device.get());
    GError* error = nullptr;
    // On failure the message from umockdev goes into the exception, and the device is not added to
    // the bus.
    if (!umockdev_testbed_attach_ioctl(testbed_, device->devNode().c_str(), device->handler_,
                                       &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot emulate " + device->devNode() + ": " + message);
    }
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void FakeVideoBus::addCamera(int number, const std::string& name) {
    addSysfs(number, name, false);
}

// The device stays owned by the bus, so its handler is still detached and released when the bus is
// destroyed.
void FakeVideoBus::remove(FakeLoopbackDevice& device) {
    device.vanished_ = true;
    umockdev_testbed_uevent(testbed_, device.sysPath_.c_str(), "remove");
}

}  // namespace looptest
