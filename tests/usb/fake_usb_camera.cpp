/*
 * Emulates a camera's usbfs device node for libusb under umockdev. FakeUsbBus::add writes a sysfs
 * record with generated descriptors and attaches a UMockdevIoctlBase whose signals route into one
 * FakeCamera. Each submitted URB is acknowledged at once; control requests and picture-endpoint
 * reads are then answered in place and moved to completed_, and anything else is parked in
 * pending_. Each reap first retries pending_ and then hands the client its oldest completed URB.
 * The queues, stream position and log are shared under mutex_ between the handler thread and the
 * test-thread getters, while switches such as stalled_ and unplugged_ are atomics read without it.
 * The bus owns every camera and releases its ioctl handlers before the test bed, and the URB
 * references last.
 */
#include "fake_usb_camera.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace usbtest {

namespace {

// Reported to GET_CAPABILITIES; the continuation flag it advertises is the one fillBulk inspects
// to end the rest of a transfer after a short URB.
constexpr std::uint32_t kCapabilities =
    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// Zero-pads to the three digits of usbfs paths, e.g. 2 becomes "002"; the 8-byte buffer also holds
// wider values of up to seven characters.
std::string threeDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

// Uppercase hex, two characters per byte with no separator, e.g. {0x12, 0xAB} gives "12AB", the
// form the H: line of the device record takes.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// The data resolved at offset 0 of a submit argument holds the client's usbdevfs_urb, so its
// fields are read and written through this view.
usbdevfs_urb* urbOf(UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

// The client's buffer, resolved into local memory when the URB was submitted.
std::uint8_t* bufferOf(UMockdevIoctlData* data) {
    return static_cast<std::uint8_t*>(urbOf(data)->buffer);
}

}  // namespace

// Trampolines: the user data is the FakeCamera registered in FakeUsbBus::add. Every ioctl is
// claimed with TRUE, since handleIoctl returns true on each path.
int FakeCamera::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* camera) {
    return static_cast<FakeCamera*>(camera)->handleIoctl(client) ? TRUE : FALSE;
}

void FakeCamera::onConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* camera) {
    // Counts opens of the node, letting tests see how often the driver opened the device.
    ++static_cast<FakeCamera*>(camera)->opens_;
}

void FakeCamera::onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* camera) {
    // Drops the URBs of a client that went away, so none is reaped later or kept referenced.
    static_cast<FakeCamera*>(camera)->forgetClient(client);
}

std::uint32_t FakeCamera::replyWord(std::uint16_t value, std::uint16_t index) {
    // Example: value 0x0011 and index 0x0005 pack to 0x00110005, which XORs to 0x5AD2A50A;
    // answerControl writes that as bytes 5A D2 A5 0A.
    return ((static_cast<std::uint32_t>(value) << 16) | index) ^ 0x5AC3A50Fu;
}

std::uint8_t FakeCamera::streamByte(std::uint64_t position) {
    // A pure function of the position, so a test can recompute any byte and detect skipped or
    // repeated data; e.g. position 0 gives 0 and position 1 gives 131.
    return static_cast<std::uint8_t>(position * 131 + (position >> 9) + (position >> 17));
}

std::string FakeCamera::devNode() const {
    // Example: bus 1, address 2 gives /dev/bus/usb/001/002, the path used both in the device
    // record and for the ioctl attachment.
    return "/dev/bus/usb/" + threeDigits(setup_.bus) + "/" + threeDigits(setup_.address);
}

int FakeCamera::pendingBulk() const {
    // Counts only bulk URBs on IN endpoints (bit 7 of the address set), such as 0x82; parked
    // control URBs and OUT endpoints are not counted.
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(pending_.begin(), pending_.end(), [](const Urb& u) {
        return u.type == USBDEVFS_URB_TYPE_BULK && (u.endpoint & 0x80);
    }));
}

std::vector<ControlSetup> FakeCamera::controlLog() const {
    // Returns a copy so the test thread can inspect it while the handler thread keeps appending.
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::uint8_t> FakeCamera::descriptors() const {
    // Maximum packet size of both bulk endpoints: 512 at high speed, else 64.
    const std::uint16_t bulkPacket = setup_.highSpeed ? 512 : 64;
    auto lo = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
    auto hi = [](unsigned v) { return static_cast<std::uint8_t>(v >> 8); };
    // These are 36 bytes. An 18-byte device descriptor (USB 2.0 or 1.1 by speed, 64-byte endpoint
    // 0, vendor and product little-endian) comes first. A configuration descriptor follows, whose
    // total length 32 covers itself, the interface and the two 7-byte endpoint descriptors
    // appended below.
    std::vector<std::uint8_t> d = {
        // device
        18, 1, 0x00, static_cast<std::uint8_t>(setup_.highSpeed ? 0x02 : 0x01), 0, 0, 0, 64,
        lo(setup_.vendor), hi(setup_.vendor), lo(setup_.product), hi(setup_.product), 0x00, 0x01, 0,
        0, 0, 1,
        // configuration 1, one interface
        9, 2, 32, 0, 1, 1, 0, 0x80, 50,
        // interface 0, alternate setting 0, two endpoints, vendor class
        9, 4, 0, 0, 2, 0xFF, 0, 0, 0};
    // Appended byte by byte: GCC 12 at -O3 mistakes a range insert into this vector
    // for a read past its initial 36 bytes (-Warray-bounds).
    auto append = [&d](std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) d.push_back(b);
    };
    // Only the first endpoint depends on the setup; the picture endpoint always comes second.
    if (setup_.interruptFirst) {
        // 8 bytes per packet; at high speed with one additional transaction per
        // microframe (bits 11-12), which is not part of the packet size.
        const unsigned packet = setup_.highSpeed ? 0x0808 : 0x0008;
        // Interval byte 4 at high speed and 10 at full speed; the pipe-info test expects these
        // values back.
        append({7, 5, 0x81, 0x03, lo(packet), hi(packet),
                static_cast<std::uint8_t>(setup_.highSpeed ? 4 : 10)});
    } else {
        append({7, 5, 0x01, 0x02, lo(bulkPacket), hi(bulkPacket), 0});
    }
    // Picture endpoint 0x82, bulk IN, with the same speed-dependent packet size.
    append({7, 5, kPictureEndpoint, 0x02, lo(bulkPacket), hi(bulkPacket), 0});
    return d;
}

bool FakeCamera::handleIoctl(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

    // Reaps are served even after unplug, so parked URBs can still be ended with -ESHUTDOWN and
    // collected; every other request fails with ENODEV from then on.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        reap(client, arg);
        return true;
    }
    if (unplugged_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    if (request == USBDEVFS_SUBMITURB) {
        submit(client, arg);
    } else if (request == USBDEVFS_DISCARDURB) {
        discard(client, arg);
    } else if (request == USBDEVFS_GET_CAPABILITIES) {
        // Writes the capability mask into the client's 32-bit output.
        UMockdevIoctlData* caps =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
        std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE) {
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
        unsigned interface = 0;
        std::memcpy(&interface, number->data, sizeof interface);
        g_object_unref(number);
        // Only interface 0 exists; claiming or releasing any other number fails with ENOENT and is
        // not counted.
        if (interface != 0) {
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return true;
        }
        ++(request == USBDEVFS_CLAIMINTERFACE ? claimCalls_ : releaseCalls_);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else {
        // Any other usbfs request is refused with ENOTTY.
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return true;
}

void FakeCamera::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Urb urb;
    urb.client = client;
    // This reference is held until the URB is reaped, its client vanishes or the bus is destroyed.
    urb.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    usbdevfs_urb* u = urbOf(urb.urb);
    urb.type = u->type;
    urb.endpoint = u->endpoint;
    if (u->buffer_length > 0) {
        // Resolving the pointer field at its offset makes u->buffer usable here for answerControl
        // and fillBulk; zero-length URBs have no buffer to resolve.
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            urb.urb, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(u->buffer_length), nullptr);
        if (buffer) g_object_unref(buffer);  // the URB's data keeps it
    }
    // The submit itself always succeeds; the URB's outcome reaches the client only through a later
    // reap.
    umockdev_ioctl_client_complete(client, 0, 0);

    std::lock_guard lock(mutex_);
    // Control URBs and unstalled picture reads complete now; stalled reads and URBs for other
    // endpoints wait in pending_.
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        answerControl(urb);
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK && urb.endpoint == kPictureEndpoint &&
               !stalled_) {
        fillBulk(urb);
    } else {
        pending_.push_back(urb);  // nothing to send: completes only when discarded
    }
}

void FakeCamera::answerControl(Urb& urb) {
    usbdevfs_urb* u = urbOf(urb.urb);
    std::uint8_t* b = bufferOf(urb.urb);
    // At least the 8-byte setup packet is required; shorter URBs complete with -EINVAL and are not
    // logged.
    if (u->buffer_length < 8) {
        finish(urb, -EINVAL);
        return;
    }
    ControlSetup setup;
    setup.requestType = b[0];
    setup.request = b[1];
    // Setup fields are little-endian: bytes 02 00 give value 2.
    setup.value = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
    setup.index = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
    setup.length = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
    // Every complete setup is logged, including those answered with a stall below.
    log_.push_back(setup);
    // Only a vendor IN device request 0xB0 that asks for 4 or more bytes, into a buffer with room
    // for them after the setup, is answered.
    if (setup.requestType != 0xC0 || setup.request != 0xB0 || setup.length < 4 ||
        u->buffer_length < 12) {
        finish(urb, -EPIPE);  // the camera stalls requests it does not know
        return;
    }
    const std::uint32_t word = replyWord(setup.value, setup.index);
    // Reply bytes follow the setup packet, most significant first; actual_length counts only these
    // 4 bytes.
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    u->actual_length = 4;
    finish(urb, 0);
}

void FakeCamera::setBulkBurst(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Zeroing burstLeft_ makes the next fillBulk start a fresh burst of the new size.
    burst_ = bytes;
    burstLeft_ = 0;
}

void FakeCamera::fillBulk(Urb& urb) {
    usbdevfs_urb* u = urbOf(urb.urb);
    // libusb splits a transfer into several URBs. After a short one the kernel ends
    // the URBs that continue the same transfer without data.
    if ((u->flags & USBDEVFS_URB_BULK_CONTINUATION) && skipContinuations_) {
        u->actual_length = 0;
        finish(urb, -ECONNRESET);
        return;
    }
    // Any URB that is not a skipped continuation starts or resumes the stream.
    skipContinuations_ = false;
    // A new burst begins once the last one is used up; with burst_ at SIZE_MAX that practically
    // never happens.
    if (burstLeft_ == 0) burstLeft_ = burst_;
    const auto wanted = static_cast<std::size_t>(u->buffer_length);
    // Example: a burst of 40,000 and 16,384-byte URBs give 16,384, 16,384, then 7,232, a short URB
    // that ends the burst.
    const std::size_t length = std::min(wanted, burstLeft_);
    burstLeft_ -= length;
    std::uint8_t* b = bufferOf(urb.urb);
    // Bytes come from one continuous stream, so the data after a burst ends resumes at the next
    // position with no gap.
    for (std::size_t i = 0; i < length; ++i) b[i] = streamByte(streamPosition_ + i);
    streamPosition_ += length;
    u->actual_length = static_cast<int>(length);
    // A short URB ends the burst. If the URB was flagged short-not-OK, it fails with -EREMOTEIO
    // but keeps its bytes, and the later continuations of that transfer are ended empty.
    if (length < wanted) {
        burstLeft_ = 0;
        if (u->flags & USBDEVFS_URB_SHORT_NOT_OK) {
            skipContinuations_ = true;
            finish(urb, -EREMOTEIO);
            return;
        }
    }
    finish(urb, 0);
}

void FakeCamera::finish(Urb urb, int status) {
    // The status lands in the client's usbdevfs_urb, which reap later hands back; completed_ keeps
    // completion order.
    urbOf(urb.urb)->status = status;
    completed_.push_back(urb);
}

void FakeCamera::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    std::unique_lock lock(mutex_);
    // Pending URBs end when the camera has something to send, or all at once, the way
    // the kernel ends them, when the device is gone.
    for (auto it = pending_.begin(); it != pending_.end();) {
        // After unplug, each parked URB ends with -ESHUTDOWN, whatever its type.
        if (unplugged_) {
            finish(*it, -ESHUTDOWN);
        } else if (!stalled_ && it->type == USBDEVFS_URB_TYPE_BULK &&
                   it->endpoint == kPictureEndpoint) {
            // Picture reads parked while stalled are filled here once the stall is lifted; other
            // URBs stay parked until discarded.
            fillBulk(*it);
        } else {
            ++it;
            continue;
        }
        it = pending_.erase(it);
    }
    // Only this client's oldest completed URB is returned; other clients' completions stay queued.
    auto done = std::find_if(completed_.begin(), completed_.end(),
                             [client](const Urb& u) { return u.client == client; });
    if (done == completed_.end()) {
        lock.unlock();
        // With nothing ready the reap fails with EAGAIN, or with ENODEV once unplugged.
        umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
        return;
    }
    Urb urb = *done;
    completed_.erase(done);
    lock.unlock();

    // The argument points at the client's `struct usbdevfs_urb*`: make it point at
    // the URB the client submitted, carrying its status, length and data back.
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
    g_object_unref(slot);
    // Drops the reference taken in submit.
    g_object_unref(urb.urb);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void FakeCamera::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // The argument is the client's address of the URB to discard.
    gulong address = 0;
    // Takes the raw leading bytes of the argument as the URB address and compares them with the
    // client-side address umockdev recorded for each URB.
    std::memcpy(&address, arg->data, sizeof address);
    std::unique_lock lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Urb& u) {
        return u.client == client && u.urb->client_addr == address;
    });
    // With deafToDiscard_ set, a discard of a parked URB fails as if the URB were gone, and the
    // URB stays pending.
    if (deafToDiscard_ || it == pending_.end()) {
        lock.unlock();
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // A discarded URB ends with no data and -ENOENT, and is reaped like any other completion.
    urbOf(it->urb)->actual_length = 0;
    finish(*it, -ENOENT);
    pending_.erase(it);
    lock.unlock();
    umockdev_ioctl_client_complete(client, 0, 0);
}

void FakeCamera::forgetClient(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    // Both queues are searched, and each removed URB releases the reference taken in submit.
    for (auto* queue : {&pending_, &completed_}) {
        for (auto it = queue->begin(); it != queue->end();) {
            if (it->client != client) {
                ++it;
                continue;
            }
            g_object_unref(it->urb);
            it = queue->erase(it);
        }
    }
}

// The test bed starts empty; devices appear only through add.
FakeUsbBus::FakeUsbBus() : testbed_(umockdev_testbed_new()) {}

FakeUsbBus::~FakeUsbBus() {
    // Handlers are detached and released before the test bed goes; URB references still queued are
    // released last.
    for (auto& camera : cameras_) {
        umockdev_testbed_detach_ioctl(testbed_, camera->devNode().c_str(), nullptr);
        g_object_unref(camera->handler_);
        camera->handler_ = nullptr;
    }
    g_object_unref(testbed_);
    for (auto& camera : cameras_) {
        for (auto* queue : {&camera->pending_, &camera->completed_})
            for (auto& urb : *queue) g_object_unref(urb.urb);
    }
}

FakeCamera& FakeUsbBus::add(const CameraSetup& setup) {
    auto camera = std::unique_ptr<FakeCamera>(new FakeCamera(setup));
    // Example: bus 1, address 2 gives "001" and "002" for the /dev paths and the name usb1/1-2 for
    // the sysfs path.
    const std::string bus = threeDigits(setup.bus), address = threeDigits(setup.address);
    const std::string name = "usb" + std::to_string(setup.bus) + "/" + std::to_string(setup.bus) +
                             "-" + std::to_string(setup.address);
    // umockdev's device record: P sysfs path, N device node, E udev property,
    // A text attribute (a newline written as \n), H binary attribute in hex.
    std::string record;
    auto line = [&record](const std::string& text) { record += text + "\n"; };
    auto attribute = [&line](const std::string& key, const std::string& value) {
        line("A: " + key + "=" + value + "\\n");
    };
    char id[8];
    line("P: /devices/" + name);
    line("N: bus/usb/" + bus + "/" + address);
    line("E: SUBSYSTEM=usb");
    line("E: DEVTYPE=usb_device");
    line("E: DEVNAME=/dev/bus/usb/" + bus + "/" + address);
    line("E: BUSNUM=" + bus);
    line("E: DEVNUM=" + address);
    std::snprintf(id, sizeof id, "%04x", setup.vendor);
    attribute("idVendor", id);
    std::snprintf(id, sizeof id, "%04x", setup.product);
    attribute("idProduct", id);
    attribute("busnum", std::to_string(setup.bus));
    attribute("devnum", std::to_string(setup.address));
    attribute("speed", setup.highSpeed ? "480" : "12");
    attribute("bConfigurationValue", "1");
    // Example: bus 1, address 2 gives the minor (1-1)*128 + 2-1 = 1, so the value is 189:1.
    attribute("dev", "189:" + std::to_string((setup.bus - 1) * 128 + setup.address - 1));
    line("H: descriptors=" + hex(camera->descriptors()));
    GError* error = nullptr;
    // A failure throws before the camera is stored, so the unique_ptr frees it.
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev rejected the device: " + message);
    }
    // unplug sends its remove event for this path.
    camera->sysPath_ = "/sys/devices/" + name;

    camera->handler_ = umockdev_ioctl_base_new();
    // Each signal carries the raw camera pointer, and cameras_ keeps the camera at that address
    // for the bus's lifetime.
    g_signal_connect(camera->handler_, "handle-ioctl", G_CALLBACK(&FakeCamera::onIoctl),
                     camera.get());
    g_signal_connect(camera->handler_, "client-connected", G_CALLBACK(&FakeCamera::onConnected),
                     camera.get());
    g_signal_connect(camera->handler_, "client-vanished", G_CALLBACK(&FakeCamera::onVanished),
                     camera.get());
    if (!umockdev_testbed_attach_ioctl(testbed_, camera->devNode().c_str(), camera->handler_,
                                       &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot emulate " + camera->devNode() + ": " + message);
    }
    // The returned reference stays valid for as long as the bus does, since cameras are held by
    // pointer.
    cameras_.push_back(std::move(camera));
    return *cameras_.back();
}

void FakeUsbBus::unplug(FakeCamera& camera) {
    // The flag is set before the uevent, so calls that arrive after the removal already fail with
    // ENODEV.
    camera.unplugged_ = true;
    umockdev_testbed_uevent(testbed_, camera.sysPath_.c_str(), "remove");
}

}  // namespace usbtest
