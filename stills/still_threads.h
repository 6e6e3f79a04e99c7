#pragma once

// The held picture. When the user holds the picture, the stream ends and starts one
// still thread, which owns the held picture until live streaming resumes: at USB 2.0
// HighSpeedStill grabs one fresh frame and converts it with the current effect, at
// USB 1.1 FullSpeedStill keeps the last frame the converter assembled. While the
// picture is held the still thread shows it again every round and carries out the
// Save, Print and quick-save requests that the UI posts as flags, on its own thread.
//
// Threads: the start calls run on the stream thread that ends the stream; the still
// thread then runs on its own and ends by itself once `captureHeld` is cleared (or
// after a quick save). It reaches the windows only through the window port and the
// presenter, and the dialogs only through the injected operations, which block it
// (never the UI thread) until the user has answered.

#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "devlink/frame_consumer.h"
#include "pipeline/frame_mailbox.h"
#include "platform/threads.h"
#include "stills/still_save.h"

namespace devlink {
class DeviceLink;
class PictureReader;
}  // namespace devlink
namespace pipeline {
class PackedDib;
struct EffectSettings;
}  // namespace pipeline

namespace stills {

// Where the held picture goes (the viewer's picture mailbox, a test's recorder).
class StillPresenter {
public:
    virtual ~StillPresenter() = default;
    // Still thread: shows `picture` (bottom-up rows) as the held picture of
    // `displayMode`, with `caption` over it unless it is empty. A picture larger than
    // the mode's size is shown shrunk into it. `picture` is only valid during the call.
    virtual void showStill(const pipeline::PackedDib& picture, std::uint8_t displayMode,
                           const pipeline::FrameCaption& caption) = 0;
};

// The page set-up and printing of the held picture: the owner window, the picture's
// bottom-up 24-bit rows and its frame size class. Runs on the still thread and returns
// when printing is done or was cancelled.
using PageSetupRunner =
    std::function<void(QWidget* owner, const std::uint8_t* dibRows, int sizeClass)>;

struct StillSetup {
    devlink::DeviceLink* link = nullptr;  // shell state, window port, timing, the camera
    const pipeline::EffectSettings* effects = nullptr;
    StillPresenter* presenter = nullptr;
    SaveServices save;
    PageSetupRunner runPageSetup;
    // Resumes live streaming after a quick save (the stream's ToggleCapture).
    std::function<void()> toggleCapture;
    // Owner of the dialogs; only handed on, never touched on a still thread.
    QWidget* mainWindow = nullptr;
};

// The text over the picture while a quick save is under way.
[[nodiscard]] pipeline::FrameCaption quickSavingCaption();

class StillThreads final : public devlink::StillStarter {
public:
    // Everything in `setup` must outlive this object.
    explicit StillThreads(StillSetup setup);
    // Waits until every still thread has ended; each ends on its own once the picture
    // is no longer held.
    ~StillThreads() override;
    StillThreads(const StillThreads&) = delete;
    StillThreads& operator=(const StillThreads&) = delete;

    // devlink::StillStarter. The high-speed still grabs a frame of its own, so the
    // stream's frame is not used.
    void startHighSpeedStill(std::span<const std::uint8_t> rawFrame,
                             const devlink::FrameGeometry& geometry,
                             platform::AutoResetEvent& stillStarted) override;
    void startFullSpeedStill(devlink::ConverterWork& converter,
                             platform::AutoResetEvent& stillStarted) override;

    // The event a still thread sets when it ends while the viewer is closing (the
    // stream's shutdownDone). Set on the UI thread before the stream starts.
    void setShutdownDone(platform::AutoResetEvent* event) { shutdownDone_ = event; }

    // Waits until no still thread (nor its frame read) runs; false on time-out.
    [[nodiscard]] bool waitForThreads(std::chrono::milliseconds timeout);
    [[nodiscard]] int threadsRunning() const { return threads_.running(); }
    [[nodiscard]] int stillsStarted() const { return stillsStarted_.load(); }

private:
    void HighSpeedStill(std::shared_ptr<devlink::PictureReader> reader);
    void FullSpeedStill(const devlink::ConverterWork* converter,
                        platform::AutoResetEvent* stillStarted);
    // Grabs one frame into `raw` through `reader`, whose turn it is; false after a
    // failure has been reported.
    bool grabFrame(devlink::PictureReader& reader, const devlink::FrameGeometry& geometry,
                   std::vector<std::uint8_t>& raw);
    void queryStatus();
    // What every still thread does as it ends. `mayResume`: a quick save may go back
    // to live (not after the camera failed).
    void stillEnded(bool highSpeed, bool mayResume);

    StillSetup setup_;
    std::atomic<platform::AutoResetEvent*> shutdownDone_{nullptr};
    std::atomic<int> stillsStarted_{0};
    platform::ThreadGroup threads_;  // last member: waited for first in destruction
};

}  // namespace stills
