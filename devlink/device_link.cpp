#include "devlink/device_link.h"

#include <utility>

#include <array>
#include <thread>

#include "devlink/camera_commands.h"
#include "devlink/control_codes.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/threads.h"

namespace devlink {

namespace {

constexpr std::size_t kLinkPathBufferSize = 64;  // "\\.\" + name + NUL must fit
constexpr std::uint64_t kPendingBit = std::uint64_t{1} << 32;

const platform::LogCategory kLog("vz.devlink");

}  // namespace

DeviceLink::DeviceLink(CameraDriver& driver, platform::WindowPort& port, ShellState& shell,
                       const platform::Timing& timing)
    : driver_(driver),
      port_(port),
      shell_(shell),
      timing_(timing),
      commandThread_(platform::startThread(platform::ThreadPriority::Highest, "vz-command",
                                           [this] { commandThreadLoop(); })) {}

DeviceLink::~DeviceLink() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    commandThread_.join();  // carries out what is still queued first
}

void DeviceLink::commandThreadLoop() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return queueCount_ > 0 || stopping_; });
        if (queueCount_ == 0) return;  // stopping, nothing left
        const QueuedCommand next = queue_[queueHead_];
        lock.unlock();
        runCommand(next.word, next.kind);
        lock.lock();
        queueHead_ = (queueHead_ + 1) % kCommandQueueSize;
        --queueCount_;
        queueChanged_.notify_all();
    }
}

void DeviceLink::waitForCommands() {
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return queueCount_ == 0; });
}

bool DeviceLink::OpenCameraDevice(DeviceHandle& handle, std::string_view name) const {
    handle = kInvalidHandle;
    std::string path = kLinkPathPrefix;
    if (path.size() + name.size() + 1 > kLinkPathBufferSize) return false;
    path += name;
    handle = driver_.open(path);
    return handle != kInvalidHandle;
}

bool DeviceLink::OpenCameraDevice(DeviceHandle& handle) const {
    return OpenCameraDevice(handle, deviceLinkName());
}

void DeviceLink::CloseCameraDevice(DeviceHandle handle) const {
    if (handle != kInvalidHandle) driver_.close(handle);
}

std::string DeviceLink::deviceLinkName() const {
    std::lock_guard lock(nameMutex_);
    return deviceLinkName_;
}

void DeviceLink::setDeviceLinkName(std::string name) {
    std::lock_guard lock(nameMutex_);
    deviceLinkName_ = std::move(name);
}

bool DeviceLink::FindCameraDevice() {
    bool found = false;
    // The whole range is searched; with several cameras the highest instance wins.
    for (int n = 0; n < kLinkInstanceCount; ++n) {
        std::string name = linkName(n);
        DeviceHandle handle;
        if (OpenCameraDevice(handle, name)) {
            CloseCameraDevice(handle);
            setDeviceLinkName(std::move(name));
            found = true;
        }
    }
    if (!found)
        port_.showMessage(messages::warning(messages::kDriverNotFound, messages::kAHL00001));
    return found;
}

bool DeviceLink::DetectUsbMode(platform::Window owner) {
    DeviceHandle handle;
    if (!OpenCameraDevice(handle)) {
        reportFailure(messages::warning(messages::kCannotDetectMode, messages::kAHL00002, owner));
        return false;
    }
    std::array<std::uint8_t, kPipeInfoBufferSize> record{};
    std::uint32_t bytes = 0;
    const bool ok = driver_.control(handle, kIoctlPipeInfo, {}, record, bytes);
    CloseCameraDevice(handle);
    // A failed query or a record without a picture pipe gives full speed: it is the
    // mode that works on any bus, at the lower frame rate.
    if (!ok) return false;
    const auto packet = PipeInfo::maximumPacketSize(
        std::span(record).first(std::min<std::size_t>(bytes, record.size())), kPicturePipe);
    return packet && *packet == 512;
}

void DeviceLink::QueueCameraCommand(std::uint32_t word) {
    commandSlot_.store(kPendingBit | word);
}

bool DeviceLink::PostCameraCommand() {
    // Take the word and clear the pending mark in one step.
    const std::uint64_t slot = commandSlot_.fetch_and(~kPendingBit);
    if (!(slot & kPendingBit)) return false;
    enqueueCommand(static_cast<std::uint32_t>(slot), SendKind::Post);
    return true;
}

std::uint32_t DeviceLink::SendCameraCommand(std::uint32_t word) {
    return sendAndWait(word, SendKind::Send);
}

std::uint32_t DeviceLink::ProbeCameraCommand(std::uint32_t word) {
    return sendAndWait(word, SendKind::Probe);
}

DeviceLink::CycleReply DeviceLink::sendCycleCommand(std::uint32_t word) {
    CycleReply reply;
    reply.word = sendAndWait(word, SendKind::Cycle);
    std::lock_guard lock(cycleFailureMutex_);
    reply.failure = std::exchange(cycleFailure_, std::nullopt);
    return reply;
}

void DeviceLink::reportFailure(const platform::Message& message) {
    if (failureReported_.exchange(true)) return;
    port_.showMessageAndEndMainWindow(message, 1);
}

std::uint32_t DeviceLink::sendAndWait(std::uint32_t word, SendKind kind) {
    // One synchronous command in flight at a time: the completion event, the reply
    // word and a cycle's failure belong to that one caller. Without this, two callers
    // (the stream's cycle and the exit notice, say) could both be woken by one
    // completion, or one take the other's reply and leave the other waiting forever.
    std::lock_guard sender(syncSendMutex_);
    enqueueCommand(word, kind);
    controlDone_.wait();
    return replyWord_.load();
}

void DeviceLink::enqueueCommand(std::uint32_t word, SendKind kind) {
    {
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait(lock, [this] { return queueCount_ < kCommandQueueSize; });
        queue_[(queueHead_ + queueCount_) % kCommandQueueSize] = {word, kind};
        ++queueCount_;
    }
    queueChanged_.notify_all();
}

// Runs on the command thread.
void DeviceLink::runCommand(std::uint32_t word, SendKind kind) {
    const bool synchronous = kind != SendKind::Post;
    controlLock_.wait();

    DeviceHandle handle;
    const bool opened = OpenCameraDevice(handle);
    bool ok = false;
    if (opened) {
        const auto request = VendorRequest::forCommand(word).encode();
        std::array<std::uint8_t, kReplySize> reply{};
        std::uint32_t bytes = 0;
        // A reply shorter than its four bytes is a failed transfer, not a word.
        ok = driver_.control(handle, kIoctlVendorRequest, request, reply, bytes) &&
             bytes >= kReplySize;
        if (ok && synchronous) replyWord_.store(replyWordFromBytes(reply));
    }
    CloseCameraDevice(handle);

    // A posted command and a sent one fail with their own captions.
    const bool posted = kind == SendKind::Post;
    const std::string_view caption = opened ? (posted ? messages::kAEP00003 : messages::kAEP00004)
                                            : (posted ? messages::kAHL00003 : messages::kAHL00004);
    const auto failure = [&] {
        return messages::warning(
            opened ? messages::kCommunicationProblem : messages::kDriverNotFound, caption);
    };
    if (!ok)
        kLog.debug("command %06X failed: %s", word,
                   opened ? "the request failed" : "the link did not open");
    // A failed probe marks the link dead before its caller wakes up, so that the
    // caller sees the failure and not the stale reply alone; a cycle command's
    // failure is in place for its caller likewise.
    if (!ok && kind == SendKind::Probe) linkAlive_.store(false);
    if (!ok && kind == SendKind::Cycle) {
        std::lock_guard lock(cycleFailureMutex_);
        cycleFailure_ = failure();
    }
    // Release the waiter and the lock before any message, so that nothing waits on
    // a failed request.
    if (synchronous) controlDone_.set();
    controlLock_.set();
    if (ok || kind == SendKind::Probe || kind == SendKind::Cycle) return;
    reportFailure(failure());
}

bool DeviceLink::WaitCameraReady(bool readModel) {
    int polls = 0;
    bool busy = true;
    bool failed = false;
    while (busy && !failed) {
        const std::uint32_t reply = ProbeCameraCommand(cmd::GetStatusA);
        busy = (reply & cmd::status::kBusyA) != 0;
        ++polls;
        if (!linkAlive() || polls > timing_.readyMaxPolls) failed = true;
        std::this_thread::sleep_for(timing_.readyPollInterval);
    }
    if (failed) return false;
    if (!readModel) return true;
    const std::uint32_t status = SendCameraCommand(cmd::GetStatusA);
    shell_.limitedModel.store((status & cmd::status::kLimitedModelA) != 0);
    return true;
}

void DeviceLink::ReflectCameraStatus() {
    // A word without its signature changes nothing, not even the copy; a valid one
    // reaches the panel when its low half changed.
    auto reflect = [](std::uint32_t word, bool valid, std::atomic<std::uint32_t>& last,
                      auto&& show) {
        if (!valid) return;
        if ((word & 0xFFFF) != (last.load() & 0xFFFF)) show(word);
        last.store(word);
    };
    const std::uint32_t a = words_.statusWordA.load();
    reflect(a, cmd::status::isStatusA(a), words_.lastStatusA,
            [this](auto w) { port_.reflectStatusA(w); });
    const std::uint32_t b = words_.statusWordB.load();
    reflect(b, cmd::status::isStatusB(b), words_.lastStatusB,
            [this](auto w) { port_.reflectStatusB(w); });
}

}  // namespace devlink
