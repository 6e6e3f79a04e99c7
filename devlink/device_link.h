#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "devlink/camera_driver.h"
#include "devlink/picture_reader.h"
#include "devlink/shell_state.h"
#include "platform/auto_reset_event.h"
#include "platform/timing.h"
#include "platform/window_port.h"

namespace devlink {

// The reply words the stream keeps fresh, and the copies last passed to the panel.
struct CameraWords {
    std::atomic<std::uint32_t> statusWordA{0};
    std::atomic<std::uint32_t> statusWordB{0};
    std::atomic<std::uint32_t> zoomWord{0};
    std::atomic<std::uint32_t> irisWord{0};
    std::atomic<std::uint32_t> lastStatusA{0};
    std::atomic<std::uint32_t> lastStatusB{0};
};

// The camera's device link: finding and opening it, the USB mode, and the camera
// commands with their three ways of sending (queued into the stream, posted
// without waiting, sent and awaited) under one system-wide control lock.
//
// Threads: FindCameraDevice, DetectUsbMode and WaitCameraReady run on the UI
// thread at start-up; QueueCameraCommand on the UI thread; PostCameraCommand and
// SendCameraCommand on the stream threads and at exit (synchronous commands take
// turns); every request itself runs on the link's one command thread, in the order
// the requests were handed over. The destructor lets that thread carry out what is
// still queued and waits for it, so nothing it uses is freed under it.
class DeviceLink {
public:
    DeviceLink(CameraDriver& driver, platform::WindowPort& port, ShellState& shell,
               const platform::Timing& timing);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // --- Finding and opening the link ---

    // Opens the link `name` (no "\\.\" in front). Writes the handle, invalid on
    // failure, and returns whether it is valid. The caller closes it.
    bool OpenCameraDevice(DeviceHandle& handle, std::string_view name) const;
    // Opens the link found at start-up.
    bool OpenCameraDevice(DeviceHandle& handle) const;
    void CloseCameraDevice(DeviceHandle handle) const;
    // The line every reader of the picture pipe waits in for its turn.
    PictureReaderLine& pictureReaders() { return pictureReaders_; }

    // Tries VZ-30-0 … VZ-30-31 and keeps the highest instance that opens. When none
    // opens, shows the failure message itself and returns false.
    bool FindCameraDevice();
    // True at USB 2.0 high speed, false at full speed. When the link does not open,
    // shows the failure (owned by `owner`), ends the main window and returns false.
    bool DetectUsbMode(platform::Window owner);

    [[nodiscard]] std::string deviceLinkName() const;
    // Lets a program that learned the link elsewhere skip the search.
    void setDeviceLinkName(std::string name);

    // --- Camera commands ---

    // Puts `word` into the one-slot queue; the next stream cycle sends it in place
    // of its status request. A later word replaces one not yet sent.
    void QueueCameraCommand(std::uint32_t word);
    // Takes the queued word, if any, and sends it on the command thread without
    // waiting. False when nothing was queued.
    bool PostCameraCommand();
    // Sends `word` and waits for the reply. On failure the failure has been shown,
    // the main window is ending, and the previous reply is returned.
    std::uint32_t SendCameraCommand(std::uint32_t word);
    // As SendCameraCommand, but a failure is silent and clears linkAlive.
    std::uint32_t ProbeCameraCommand(std::uint32_t word);
    // As SendCameraCommand for the stream's per-cycle command: a failure comes back
    // with the reply instead of being shown, so that the stream can report one
    // failure for the whole cycle (its read fails too when the cable is pulled). On
    // failure `word` is the previous reply, as SendCameraCommand returns it.
    struct CycleReply {
        std::uint32_t word = 0;
        std::optional<platform::Message> failure;
    };
    [[nodiscard]] CycleReply sendCycleCommand(std::uint32_t word);

    // Shows a failure that ends the viewer and ends the main window. Only the first
    // one is shown: once the viewer is ending, later failures are consequences of
    // the first and would only stack more boxes on the screen.
    void reportFailure(const platform::Message& message);

    // Start-up wait until the camera no longer reports busy; then, with
    // `readModel`, one more status request sets limitedModel (the recorder has no
    // use for it). False after 101 probes or when the link died.
    bool WaitCameraReady(bool readModel = true);

    // Waits until every command handed over so far has been carried out.
    void waitForCommands();

    // Passes changed, valid status words to the control panel. The converters call
    // it once per presented frame.
    void ReflectCameraStatus();

    [[nodiscard]] std::uint32_t commandWord() const {
        return static_cast<std::uint32_t>(commandSlot_.load());
    }
    [[nodiscard]] bool commandPending() const { return (commandSlot_.load() >> 32) != 0; }
    [[nodiscard]] std::uint32_t replyWord() const { return replyWord_.load(); }
    [[nodiscard]] bool linkAlive() const { return linkAlive_.load(); }

    CameraWords& words() { return words_; }
    ShellState& shell() { return shell_; }
    CameraDriver& driver() { return driver_; }
    platform::WindowPort& port() { return port_; }
    const platform::Timing& timing() const { return timing_; }

    // The lock around every vendor request (signalled: free) and the completion of
    // a synchronous command.
    platform::AutoResetEvent& controlLock() { return controlLock_; }
    platform::AutoResetEvent& controlDone() { return controlDone_; }

private:
    enum class SendKind { Post, Send, Probe, Cycle };
    // Body of a command thread.
    void runCommand(std::uint32_t word, SendKind kind);
    std::uint32_t sendAndWait(std::uint32_t word, SendKind kind);
    // Hands a command to the command thread; waits only when its queue is full.
    void enqueueCommand(std::uint32_t word, SendKind kind);
    void commandThreadLoop();

    CameraDriver& driver_;
    platform::WindowPort& port_;
    ShellState& shell_;
    platform::Timing timing_;

    mutable std::mutex nameMutex_;
    std::string deviceLinkName_;

    // Queue slot: bit 32 = pending, low 32 bits = the word. One atomic, so that a
    // word queued while a cycle takes the previous one is neither lost nor sent twice.
    std::atomic<std::uint64_t> commandSlot_{0};
    std::atomic<std::uint32_t> replyWord_{0};
    std::atomic<bool> linkAlive_{true};
    std::atomic<bool> failureReported_{false};
    // Held by a synchronous caller from handing its command over until it has the
    // reply, so that only one synchronous command is in flight at a time.
    std::mutex syncSendMutex_;
    // The failure of the cycle command being waited for.
    std::mutex cycleFailureMutex_;
    std::optional<platform::Message> cycleFailure_;
    CameraWords words_;
    PictureReaderLine pictureReaders_;

    platform::AutoResetEvent controlLock_{true};
    platform::AutoResetEvent controlDone_{false};
    // The thread that carries out the commands, one after the other, in the order
    // they were handed over. One long-lived thread rather than one per command:
    // the stream sends a command every cycle and must not create a thread (and
    // allocate) per frame. The queue is a fixed ring; only the stream and start-up
    // code hand commands over, at most a few at a time.
    struct QueuedCommand {
        std::uint32_t word = 0;
        SendKind kind = SendKind::Post;
    };
    static constexpr std::size_t kCommandQueueSize = 16;
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::array<QueuedCommand, kCommandQueueSize> queue_{};
    std::size_t queueHead_ = 0;   // guarded by queueMutex_
    std::size_t queueCount_ = 0;  // guarded by queueMutex_; includes the command being carried out
    bool stopping_ = false;       // guarded by queueMutex_
    std::thread commandThread_;   // last member: started once everything else exists
};

}  // namespace devlink
