#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devlink/link_driver.h"

struct libusb_context;
struct libusb_device;
struct libusb_transfer;

namespace drivers {

// The camera's USB vendor and product ids.
struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// Reads "vvvv:pppp": four hexadecimal digits each, as lsusb prints them. nullopt
// when the text has any other form.
std::optional<UsbId> parseUsbId(std::string_view text);

struct UsbDriverOptions {
    // The camera's ids; without them no device is a camera, so every open fails as
    // it does with no camera attached.
    std::optional<UsbId> id;
    // Bound on one vendor request, so that a camera that stops answering fails the
    // call instead of hanging it.
    std::chrono::milliseconds requestTimeout{5000};
    // How long destruction waits for cancelled transfers to come back before it
    // closes the devices under them.
    std::chrono::milliseconds cancelGrace{2000};
};

// The driver contract over libusb, for a real camera. Link instance VZ-30-n is the
// n-th attached device with the configured ids, ordered by bus number and then
// device address. All handles open on one device share one libusb device handle
// with interface 0 claimed once; it is released and closed with the last of them.
// A pending picture read ends with false on an abort of pipe 1 (through any handle
// on its device), on the close of its own handle and on destruction.
//
// Threads: open/control/close run on the callers' threads, any number at once; each
// call submits its own transfers and sleeps until they end. One thread owned by the
// driver handles libusb's events: it completes transfers (their callbacks run
// there) and wakes the callers. It runs from construction to destruction.
class UsbCameraDriver final : public devlink::LinkDriver {
public:
    // nullptr with a one-line explanation in `error` when libusb cannot start.
    static std::unique_ptr<UsbCameraDriver> create(const UsbDriverOptions& options,
                                                   std::string& error);

    // Cancels the transfers still pending and waits for their callers to return,
    // then stops the event thread and closes the devices.
    ~UsbCameraDriver() override;
    UsbCameraDriver(const UsbCameraDriver&) = delete;
    UsbCameraDriver& operator=(const UsbCameraDriver&) = delete;

    void close(devlink::DeviceHandle handle) override;

private:
    struct Device;
    struct Handle;
    struct Transfer;
    class CallScope;

    UsbDriverOptions options_;
    libusb_context* context_ = nullptr;

    explicit UsbCameraDriver(const UsbDriverOptions& options, libusb_context* context);

    void handleEvents();
    static void onTransferDone(libusb_transfer* transfer);  // event thread
    bool run(Transfer& transfer);

    devlink::DeviceHandle openInstance(int instance) override;
    bool pipeInfo(devlink::DeviceHandle id, std::span<std::uint8_t> output,
                  std::uint32_t& bytesReturned) override;
    bool vendorRequest(devlink::DeviceHandle id, const devlink::VendorRequest& request,
                       std::span<std::uint8_t, devlink::kReplySize> reply,
                       std::uint32_t& bytesReturned) override;
    bool readPicture(devlink::DeviceHandle id, std::span<std::uint8_t> output,
                     std::uint32_t& bytesReturned) override;
    bool abortPicture(devlink::DeviceHandle id) override;

    // The open handle `id` on a device still attached; nullptr otherwise.
    std::shared_ptr<Handle> findHandle(devlink::DeviceHandle id);
    std::shared_ptr<Device> openDevice(int instance);
    std::shared_ptr<Device> openFresh(libusb_device* usb, std::uint8_t bus, std::uint8_t address);
    void cancelWhere(bool (*match)(const Transfer&, const void*), const void* what);

    // Open handles and the devices under them. Never taken by the event thread, so
    // libusb_open/libusb_close may run under it.
    std::mutex tableMutex_;
    std::map<devlink::DeviceHandle, std::shared_ptr<Handle>> handles_;
    std::vector<std::shared_ptr<Device>> devices_;  // devices with open handles
    devlink::DeviceHandle nextHandle_ = 1;

    // Transfers in flight and the calls in progress. The event thread takes it in
    // transfer callbacks, so no libusb call that waits for event handling
    // (libusb_open, libusb_close) may run under it.
    std::mutex ioMutex_;
    std::condition_variable ioDone_;
    std::set<Transfer*> inFlight_;
    std::vector<libusb_transfer*> abandoned_;  // freed after the devices are closed
    int activeCalls_ = 0;
    bool stopping_ = false;

    std::atomic<bool> running_{true};
    std::thread eventThread_;
};

}  // namespace drivers
