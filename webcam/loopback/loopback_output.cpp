#include "webcam/loopback/loopback_output.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/messages.h"

namespace webcam {

namespace {

// What v4l2loopback answers in VIDIOC_QUERYCAP's driver field.
constexpr std::string_view kLoopbackDriver = "v4l2 loopback";

std::string systemError(int error) {
    return std::strerror(error);
}

// ioctl() again when a signal interrupted it.
int control(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string describe(const v4l2_pix_format& pix) {
    char fourcc[5] = {static_cast<char>(pix.pixelformat & 0xFF),
                      static_cast<char>((pix.pixelformat >> 8) & 0xFF),
                      static_cast<char>((pix.pixelformat >> 16) & 0xFF),
                      static_cast<char>(pix.pixelformat >> 24), 0};
    return std::string(fourcc) + " " + std::to_string(pix.width) + " x " +
           std::to_string(pix.height);
}

}  // namespace

LoopbackOutput::LoopbackOutput(std::filesystem::path device) : device_(std::move(device)) {}

LoopbackOutput::~LoopbackOutput() {
    close();
}

std::optional<std::string> LoopbackOutput::fail(std::string text) {
    close();
    failure_ = std::move(text);
    return failure_;
}

std::optional<std::string> LoopbackOutput::open(OutputSize size, int framesPerSecond) {
    close();
    failure_.clear();
    const std::string device = device_.string();
    fd_ = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return fail(messages::loopbackOpenFailed(device, systemError(errno)));

    v4l2_capability caps{};
    if (control(fd_, VIDIOC_QUERYCAP, &caps) < 0)
        return fail(messages::loopbackOpenFailed(device, systemError(errno)));
    const std::string driver(
        reinterpret_cast<const char*>(caps.driver),
        strnlen(reinterpret_cast<const char*>(caps.driver), sizeof caps.driver));
    if (driver != kLoopbackDriver) return fail(messages::loopbackNotLoopback(device, driver));
    const std::uint32_t deviceCaps =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;

    if (auto refused = setFormat(size)) return refused;

    // With exclusive_caps=1, v4l2loopback 0.12 stops announcing output after a writer
    // that only used write() has gone, and programs that look for an output device
    // then refuse it. A STREAMON/STREAMOFF pair marks this file as the writer, so the
    // announcement comes back when it closes. It needs the format set first (the
    // driver has no buffers before), and only 0.12 needs it: 0.14 and later refuse
    // STREAMON without REQBUFS and never lose the announcement, so a device that
    // announces output is left alone. A refusal here means another writer holds it.
    if (!(deviceCaps & V4L2_CAP_VIDEO_OUTPUT)) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        if (control(fd_, VIDIOC_STREAMON, &type) < 0)
            return fail(messages::loopbackBusy(device, systemError(errno)));
        if (control(fd_, VIDIOC_STREAMOFF, &type) < 0)
            return fail(messages::loopbackBusy(device, systemError(errno)));
    }

    // Only what consumers are told the rate is; frames are paced by the publisher,
    // so a driver that refuses it changes nothing.
    if (framesPerSecond > 0) {
        v4l2_streamparm rate{};
        rate.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        rate.parm.output.timeperframe = {1, static_cast<std::uint32_t>(framesPerSecond)};
        (void)control(fd_, VIDIOC_S_PARM, &rate);
    }
    return std::nullopt;
}

std::optional<std::string> LoopbackOutput::setFormat(OutputSize size) {
    const std::string device = device_.string();
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    // Starts from the driver's own record so fields this code does not set keep
    // values it accepts.
    if (control(fd_, VIDIOC_G_FMT, &format) < 0)
        return fail(messages::loopbackFormatRefused(device, systemError(errno)));
    v4l2_pix_format& pix = format.fmt.pix;
    pix.width = static_cast<std::uint32_t>(size.width);
    pix.height = static_cast<std::uint32_t>(size.height);
    pix.pixelformat = V4L2_PIX_FMT_YUYV;
    pix.field = V4L2_FIELD_NONE;
    // The frames are BT.601 at video range (16..235), SDTV's colour space: readers
    // assume those levels for YUYV whatever the label, so that is what we write.
    pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    pix.ycbcr_enc = V4L2_YCBCR_ENC_601;
    pix.quantization = V4L2_QUANTIZATION_LIM_RANGE;
    pix.bytesperline = pix.width * 2;
    pix.sizeimage = pix.bytesperline * pix.height;
    if (control(fd_, VIDIOC_S_FMT, &format) < 0)
        return fail(messages::loopbackFormatRefused(device, systemError(errno)));
    // v4l2loopback keeps the format of a stream consumers are still reading and
    // answers with that one: never write frames of another size into it.
    if (pix.pixelformat != V4L2_PIX_FMT_YUYV ||
        pix.width != static_cast<std::uint32_t>(size.width) ||
        pix.height != static_cast<std::uint32_t>(size.height)) {
        v4l2_pix_format wanted{};
        wanted.pixelformat = V4L2_PIX_FMT_YUYV;
        wanted.width = static_cast<std::uint32_t>(size.width);
        wanted.height = static_cast<std::uint32_t>(size.height);
        return fail(messages::loopbackFormatChanged(device, describe(wanted), describe(pix)));
    }
    // The driver may pad rows and round the frame up (0.12 rounds sizeimage to whole
    // pages); each write() is one frame of sizeimage bytes.
    layout_ = frameLayout(PixelFormat::Yuyv, size, pix.bytesperline, pix.sizeimage);
    if (!layout_) {
        return fail(messages::loopbackFormatRefused(
            device, "bytesperline " + std::to_string(pix.bytesperline) + ", sizeimage " +
                        std::to_string(pix.sizeimage) + " do not fit " + describe(pix)));
    }
    return std::nullopt;
}

VideoOutput::Delivery LoopbackOutput::deliver(std::span<const std::uint8_t> frame) {
    if (fd_ < 0 || !layout_) {
        failure_ = messages::loopbackWriteFailed(device_.string(), systemError(EBADF));
        return Delivery::Failed;
    }
    // One write() is one frame to the driver.
    const std::size_t bytes = frame.size();
    ssize_t written;
    do {
        written = ::write(fd_, frame.data(), bytes);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Delivery::Skipped;
        failure_ = messages::loopbackWriteFailed(device_.string(), systemError(errno));
        return Delivery::Failed;
    }
    if (static_cast<std::size_t>(written) < bytes) {
        failure_ = messages::loopbackShortWrite(device_.string(), static_cast<std::size_t>(written),
                                                bytes);
        return Delivery::Failed;
    }
    return Delivery::Delivered;
}

void LoopbackOutput::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    layout_.reset();
}

}  // namespace webcam
