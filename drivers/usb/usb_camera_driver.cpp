#include "drivers/usb/usb_camera_driver.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <tuple>

#include "devlink/control_codes.h"
#include "platform/log.h"

namespace drivers {

using devlink::DeviceHandle;
using devlink::kInvalidHandle;

namespace {

constexpr std::uint8_t kInterface = 0;
constexpr std::uint32_t kMaximumTransferSize = 0x10000;
constexpr std::uint8_t kCameraRequestType =
    static_cast<std::uint8_t>(unsigned{LIBUSB_ENDPOINT_IN} | unsigned{LIBUSB_REQUEST_TYPE_VENDOR} |
                              unsigned{LIBUSB_RECIPIENT_DEVICE});

const platform::LogCategory kLog("vz.usb");

const char* statusName(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return "completed";
        case LIBUSB_TRANSFER_ERROR:
            return "error";
        case LIBUSB_TRANSFER_TIMED_OUT:
            return "timed out";
        case LIBUSB_TRANSFER_CANCELLED:
            return "cancelled";
        case LIBUSB_TRANSFER_STALL:
            return "stall";
        case LIBUSB_TRANSFER_NO_DEVICE:
            return "no device";
        case LIBUSB_TRANSFER_OVERFLOW:
            return "overflow";
    }
    return "unknown status";
}

// Interface 0, alternate setting 0 of a configuration; nullptr when it has none.
const libusb_interface_descriptor* findInterface(const libusb_config_descriptor& config) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = interface.altsetting[a];
            if (alt.bInterfaceNumber == kInterface && alt.bAlternateSetting == 0) return &alt;
        }
    }
    return nullptr;
}

// The pipe record of interface 0, alternate setting 0 of the active configuration,
// one entry per endpoint in descriptor order; nullopt when there is no such interface.
std::optional<devlink::PipeInfo> pipesOf(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (const int r = libusb_get_active_config_descriptor(device, &config); r != LIBUSB_SUCCESS) {
        kLog.warning("cannot read the active configuration: %s", libusb_error_name(r));
        return std::nullopt;
    }
    std::optional<devlink::PipeInfo> info;
    if (const libusb_interface_descriptor* interface = findInterface(*config)) {
        info.emplace();
        info->interfaceNumber = interface->bInterfaceNumber;
        info->alternateSetting = interface->bAlternateSetting;
        info->interfaceClass = interface->bInterfaceClass;
        info->subclass = interface->bInterfaceSubClass;
        info->protocol = interface->bInterfaceProtocol;
        // The record has room for four pipes; the camera has two.
        info->pipeCount = std::min<std::uint32_t>(interface->bNumEndpoints, info->pipes.size());
        for (std::uint32_t p = 0; p < info->pipeCount; ++p) {
            const libusb_endpoint_descriptor& ep = interface->endpoint[p];
            devlink::PipeInfo::Pipe& pipe = info->pipes[p];
            // Bits 11-12 count additional transactions per microframe.
            pipe.maximumPacketSize = static_cast<std::uint16_t>(ep.wMaxPacketSize & 0x7FF);
            pipe.endpointAddress = ep.bEndpointAddress;
            pipe.interval = ep.bInterval;
            pipe.type = static_cast<devlink::PipeInfo::PipeType>(ep.bmAttributes &
                                                                 LIBUSB_TRANSFER_TYPE_MASK);
            pipe.handle = p + 1;
            pipe.maximumTransferSize = kMaximumTransferSize;
        }
    } else {
        kLog.warning("the device has no interface %u", unsigned{kInterface});
    }
    libusb_free_config_descriptor(config);
    return info;
}

}  // namespace

std::optional<UsbId> parseUsbId(std::string_view text) {
    if (text.size() != 9 || text[4] != ':') return std::nullopt;
    auto hex4 = [](std::string_view digits) -> std::optional<std::uint16_t> {
        std::uint16_t value = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        return value;
    };
    const auto vendor = hex4(text.substr(0, 4));
    const auto product = hex4(text.substr(5, 4));
    if (!vendor || !product) return std::nullopt;
    return UsbId{*vendor, *product};
}

// One attached camera opened through libusb, shared by all our handles on it.
struct UsbCameraDriver::Device {
    libusb_device_handle* usb = nullptr;
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    int handles = 0;  // our open handles on it (tableMutex_)
    devlink::PipeInfo pipes;
    std::optional<std::uint8_t> pictureEndpoint;  // IN endpoint of pipe entry 1, when bulk
    std::atomic<bool> gone{false};                // the device was unplugged
    std::uint64_t aborts = 0;                     // picture-pipe aborts so far (ioMutex_)

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Runs on whichever thread drops the last reference, never under ioMutex_ and
    // never on the event thread (transfer callbacks hold no references).
    ~Device() {
        if (!usb) return;
        libusb_release_interface(usb, kInterface);
        libusb_close(usb);
    }
};

struct UsbCameraDriver::Handle {
    DeviceHandle id = kInvalidHandle;
    std::shared_ptr<Device> device;
    bool closed = false;  // ioMutex_
};

// One libusb transfer and what its caller waits for.
struct UsbCameraDriver::Transfer {
    UsbCameraDriver* driver = nullptr;
    libusb_transfer* usb = nullptr;
    Handle* handle = nullptr;
    bool picture = false;          // a read on the picture pipe: aborts end it
    std::uint64_t abortsSeen = 0;  // the device's abort count when the read began
    // Set by the event thread (or by destruction) under ioMutex_.
    bool done = false;
    bool abandoned = false;  // destruction took the transfer over; do not free it
    libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
    int actualLength = 0;

    Transfer(UsbCameraDriver* owner, Handle& on) : driver(owner), handle(&on) {
        usb = libusb_alloc_transfer(0);
    }
    ~Transfer() {
        if (usb && !abandoned) libusb_free_transfer(usb);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
};

// Counts a public call in progress so destruction can wait for it; refuses new
// calls once destruction has begun.
class UsbCameraDriver::CallScope {
public:
    explicit CallScope(UsbCameraDriver& driver) : driver_(driver) {
        std::lock_guard lock(driver_.ioMutex_);
        admitted_ = !driver_.stopping_;
        if (admitted_) ++driver_.activeCalls_;
    }
    ~CallScope() {
        if (!admitted_) return;
        std::lock_guard lock(driver_.ioMutex_);
        if (--driver_.activeCalls_ == 0) driver_.ioDone_.notify_all();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return admitted_; }

private:
    UsbCameraDriver& driver_;
    bool admitted_ = false;
};

std::unique_ptr<UsbCameraDriver> UsbCameraDriver::create(const UsbDriverOptions& options,
                                                         std::string& error) {
    libusb_context* context = nullptr;
    if (const int r = libusb_init(&context); r != LIBUSB_SUCCESS) {
        error = std::string("libusb cannot start: ") + libusb_strerror(r);
        return nullptr;
    }
    return std::unique_ptr<UsbCameraDriver>(new UsbCameraDriver(options, context));
}

UsbCameraDriver::UsbCameraDriver(const UsbDriverOptions& options, libusb_context* context)
    : options_(options), context_(context), eventThread_([this] { handleEvents(); }) {}

UsbCameraDriver::~UsbCameraDriver() {
    std::unique_lock lock(ioMutex_);
    stopping_ = true;
    for (Transfer* t : inFlight_) libusb_cancel_transfer(t->usb);
    ioDone_.wait_for(lock, options_.cancelGrace, [this] { return inFlight_.empty(); });

    if (!inFlight_.empty()) {
        // Cancellations that never came back: close the devices under them, which
        // ends their URBs in the kernel, then release their callers.
        kLog.warning("%zu transfers did not end on cancel; closing anyway", inFlight_.size());
        std::set<libusb_device_handle*> stuck;
        for (Transfer* t : inFlight_) {
            Device& device = *t->handle->device;
            if (device.usb) stuck.insert(device.usb);
            device.usb = nullptr;  // run() reads it under this lock
        }
        lock.unlock();
        for (libusb_device_handle* usb : stuck) {
            libusb_release_interface(usb, kInterface);
            libusb_close(usb);
        }
        lock.lock();
        for (Transfer* t : inFlight_) {
            t->abandoned = true;
            t->done = true;
            t->status = LIBUSB_TRANSFER_CANCELLED;
            abandoned_.push_back(t->usb);
        }
        ioDone_.notify_all();
    }
    ioDone_.wait(lock, [this] { return activeCalls_ == 0; });
    lock.unlock();

    {
        std::lock_guard table(tableMutex_);
        handles_.clear();
        devices_.clear();  // releases interface 0 and closes each device
    }
    running_ = false;
    libusb_interrupt_event_handler(context_);
    eventThread_.join();
    for (libusb_transfer* t : abandoned_) libusb_free_transfer(t);
    libusb_exit(context_);
}

// Event thread.
void UsbCameraDriver::handleEvents() {
    while (running_) {
        timeval timeout{0, 200'000};  // also bounds how long a missed wake-up can delay stopping
        const int r = libusb_handle_events_timeout_completed(context_, &timeout, nullptr);
        if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT) {
            kLog.debug("event handling failed: %s", libusb_error_name(r));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Event thread.
void UsbCameraDriver::onTransferDone(libusb_transfer* usb) {
    auto* t = static_cast<Transfer*>(usb->user_data);
    UsbCameraDriver& driver = *t->driver;
    std::lock_guard lock(driver.ioMutex_);
    t->status = usb->status;
    t->actualLength = usb->actual_length;
    t->done = true;
    if (usb->status == LIBUSB_TRANSFER_NO_DEVICE) t->handle->device->gone = true;
    driver.ioDone_.notify_all();
}

// Submits a filled transfer and sleeps until it ends. True when it completed.
bool UsbCameraDriver::run(Transfer& t) {
    if (!t.usb) return false;
    Device& device = *t.handle->device;
    t.usb->user_data = &t;
    t.usb->callback = &UsbCameraDriver::onTransferDone;

    std::unique_lock lock(ioMutex_);
    // Checked under the same lock as the cancels of destruction, close and abort, so
    // a transfer is either submitted before them (and cancelled) or not at all.
    if (stopping_ || t.handle->closed || device.gone || !device.usb) return false;
    if (t.picture && device.aborts != t.abortsSeen) return false;
    t.usb->dev_handle = device.usb;
    t.done = false;
    if (const int r = libusb_submit_transfer(t.usb); r != LIBUSB_SUCCESS) {
        if (r == LIBUSB_ERROR_NO_DEVICE)
            device.gone = true;
        else
            kLog.warning("cannot submit a transfer: %s", libusb_error_name(r));
        return false;
    }
    inFlight_.insert(&t);
    // No deadline here: the transfer ends by itself, by its libusb timeout, by a
    // cancel (abort, close, destruction) or when destruction takes it over.
    ioDone_.wait(lock, [&t] { return t.done; });
    inFlight_.erase(&t);
    if (inFlight_.empty()) ioDone_.notify_all();
    if (t.status == LIBUSB_TRANSFER_COMPLETED) return true;
    // Cancelled and unplugged transfers are part of the normal course (abort, close,
    // cable pulled); the rest mean the camera or the bus misbehaved.
    if (t.status == LIBUSB_TRANSFER_CANCELLED || t.status == LIBUSB_TRANSFER_NO_DEVICE)
        kLog.debug("transfer ended: %s", statusName(t.status));
    else
        kLog.warning("transfer failed: %s", statusName(t.status));
    return false;
}

DeviceHandle UsbCameraDriver::openInstance(int instance) {
    CallScope call(*this);
    if (!call) return kInvalidHandle;
    std::lock_guard table(tableMutex_);
    std::shared_ptr<Device> device = openDevice(instance);
    if (!device) return kInvalidHandle;
    auto handle = std::make_shared<Handle>();
    handle->id = nextHandle_++;
    handle->device = device;
    if (device->handles++ == 0) devices_.push_back(device);
    handles_.emplace(handle->id, handle);
    return handle->id;
}

// Under tableMutex_. The instance's device, already open or opened now.
std::shared_ptr<UsbCameraDriver::Device> UsbCameraDriver::openDevice(int instance) {
    if (!options_.id) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) {
        kLog.warning("cannot list the USB devices: %s", libusb_error_name(static_cast<int>(count)));
        return nullptr;
    }

    std::vector<std::tuple<std::uint8_t, std::uint8_t, libusb_device*>> matches;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
        if (descriptor.idVendor != options_.id->vendor ||
            descriptor.idProduct != options_.id->product)
            continue;
        matches.emplace_back(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]),
                             list[i]);
    }
    std::sort(matches.begin(), matches.end());

    std::shared_ptr<Device> device;
    if (static_cast<std::size_t>(instance) < matches.size()) {
        const auto [bus, address, usbDevice] = matches[static_cast<std::size_t>(instance)];
        for (const auto& open : devices_) {
            if (open->bus == bus && open->address == address && !open->gone) device = open;
        }
        if (!device) device = openFresh(usbDevice, bus, address);
    }
    libusb_free_device_list(list, 1);
    return device;
}

// Under tableMutex_. Opens `usb` and claims interface 0; nullptr when the device
// has no interface 0 or cannot be opened or claimed.
std::shared_ptr<UsbCameraDriver::Device> UsbCameraDriver::openFresh(libusb_device* usb,
                                                                    std::uint8_t bus,
                                                                    std::uint8_t address) {
    auto device = std::make_shared<Device>();
    device->bus = bus;
    device->address = address;
    const auto pipes = pipesOf(usb);
    if (!pipes) return nullptr;
    device->pipes = *pipes;
    if (pipes->pipeCount > devlink::kPicturePipe) {
        const auto& picture = pipes->pipes[devlink::kPicturePipe];
        if ((picture.endpointAddress & LIBUSB_ENDPOINT_IN) &&
            picture.type == devlink::PipeInfo::PipeType::Bulk)
            device->pictureEndpoint = picture.endpointAddress;
    }
    libusb_device_handle* handle = nullptr;
    if (const int r = libusb_open(usb, &handle); r != LIBUSB_SUCCESS) {
        kLog.warning("cannot open the camera on bus %u, address %u: %s", unsigned{bus},
                     unsigned{address}, libusb_error_name(r));
        return nullptr;
    }
    if (const int r = libusb_claim_interface(handle, kInterface); r != LIBUSB_SUCCESS) {
        kLog.warning("cannot claim interface %u of the camera on bus %u, address %u: %s",
                     unsigned{kInterface}, unsigned{bus}, unsigned{address}, libusb_error_name(r));
        libusb_close(handle);
        return nullptr;
    }
    device->usb = handle;
    return device;
}

void UsbCameraDriver::close(DeviceHandle id) {
    CallScope call(*this);
    if (!call || id == kInvalidHandle) return;
    std::lock_guard table(tableMutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return;
    // Declared under the table lock: when this is the device's last user, the
    // device is released and closed before another open can reach it.
    std::shared_ptr<Handle> handle = it->second;
    handles_.erase(it);
    {
        // Reads still pending on this handle end now, with false.
        std::lock_guard lock(ioMutex_);
        handle->closed = true;
    }
    cancelWhere([](const Transfer& t, const void* h) { return t.handle == h; }, handle.get());
    if (--handle->device->handles == 0) std::erase(devices_, handle->device);
    // The device closes when its last user lets go: here, or when a call still
    // running on it returns.
}

std::shared_ptr<UsbCameraDriver::Handle> UsbCameraDriver::findHandle(DeviceHandle id) {
    std::lock_guard table(tableMutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end() || it->second->device->gone) return nullptr;
    return it->second;
}

bool UsbCameraDriver::pipeInfo(DeviceHandle id, std::span<std::uint8_t> output,
                               std::uint32_t& bytesReturned) {
    CallScope call(*this);
    if (!call) return false;
    const std::shared_ptr<Handle> handle = findHandle(id);
    if (!handle) return false;
    const std::size_t written = handle->device->pipes.encode(output);
    bytesReturned = static_cast<std::uint32_t>(written);
    return written > 0;
}

bool UsbCameraDriver::vendorRequest(DeviceHandle id, const devlink::VendorRequest& request,
                                    std::span<std::uint8_t, devlink::kReplySize> reply,
                                    std::uint32_t& bytesReturned) {
    CallScope call(*this);
    if (!call) return false;
    const std::shared_ptr<Handle> handle = findHandle(id);
    if (!handle) return false;
    std::array<std::uint8_t, LIBUSB_CONTROL_SETUP_SIZE + devlink::kReplySize> buffer{};
    libusb_fill_control_setup(buffer.data(), kCameraRequestType, request.request, request.value,
                              request.index, devlink::kReplySize);
    Transfer t(this, *handle);
    if (!t.usb) return false;
    libusb_fill_control_transfer(t.usb, nullptr, buffer.data(), nullptr, nullptr,
                                 static_cast<unsigned>(options_.requestTimeout.count()));
    if (!run(t)) return false;
    const auto received = static_cast<std::size_t>(
        std::clamp(t.actualLength, 0, static_cast<int>(devlink::kReplySize)));
    std::memcpy(reply.data(), libusb_control_transfer_get_data(t.usb), received);
    bytesReturned = static_cast<std::uint32_t>(received);
    return true;
}

bool UsbCameraDriver::readPicture(DeviceHandle id, std::span<std::uint8_t> output,
                                  std::uint32_t& bytesReturned) {
    CallScope call(*this);
    if (!call) return false;
    const std::shared_ptr<Handle> handle = findHandle(id);
    if (!handle) return false;
    Device& device = *handle->device;
    if (!device.pictureEndpoint) return false;
    Transfer t(this, *handle);
    if (!t.usb) return false;
    t.picture = true;
    {
        std::lock_guard lock(ioMutex_);
        t.abortsSeen = device.aborts;
    }
    // The camera may end a transfer early (a short packet); keep reading into the
    // rest of the buffer until it is full.
    std::size_t filled = 0;
    while (filled < output.size()) {
        const std::size_t chunk = std::min<std::size_t>(output.size() - filled, INT_MAX);
        libusb_fill_bulk_transfer(t.usb, nullptr, *device.pictureEndpoint, output.data() + filled,
                                  static_cast<int>(chunk), nullptr, nullptr, 0);
        if (!run(t)) break;
        filled += static_cast<std::size_t>(std::max(t.actualLength, 0));
    }
    bytesReturned = static_cast<std::uint32_t>(std::min<std::size_t>(filled, UINT32_MAX));
    return filled == output.size();
}

bool UsbCameraDriver::abortPicture(DeviceHandle id) {
    CallScope call(*this);
    if (!call) return false;
    const std::shared_ptr<Handle> handle = findHandle(id);
    if (!handle) return false;
    Device* device = handle->device.get();
    {
        std::lock_guard lock(ioMutex_);
        ++device->aborts;  // also stops reads between two of their transfers
    }
    cancelWhere(
        [](const Transfer& t, const void* d) { return t.picture && t.handle->device.get() == d; },
        device);
    return true;
}

// Cancels the transfers in flight that `match` picks; their callers see them end.
void UsbCameraDriver::cancelWhere(bool (*match)(const Transfer&, const void*), const void* what) {
    std::lock_guard lock(ioMutex_);
    for (Transfer* t : inFlight_) {
        if (match(*t, what)) libusb_cancel_transfer(t->usb);
    }
}

}  // namespace drivers
