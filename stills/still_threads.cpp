#include "stills/still_threads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devlink/camera_commands.h"
#include "devlink/device_link.h"
#include "devlink/frame_geometry.h"
#include "devlink/picture_reader.h"
#include "pipeline/effect_routines.h"
#include "pipeline/effect_settings.h"
#include "pipeline/frame_converters.h"
#include "pipeline/image_bitmap.h"
#include "pipeline/packed_dib.h"
#include "platform/messages.h"

namespace stills {

namespace {

using platform::Window;
namespace effect = pipeline::effect;

// The frame size class of a picture width (the class the save and print operations
// are told).
int sizeClassOfWidth(int width) {
    switch (width) {
        case 1024:
            return 1;
        case 256:
            return 4;
        default:
            return 2;
    }
}

// Converts the grabbed frame with the pixel routine of `code`, without the histogram
// (the held picture draws none). Codes without a routine leave the picture black.
void convertForStill(std::uint8_t code, std::uint8_t threshold, pipeline::PackedDib& dib,
                     const std::vector<std::uint8_t>& raw) {
    const auto routine = pipeline::routineForEffect(code);
    if (!routine) return;
    const std::size_t bytes = std::min(raw.size(), dib.pixelBytes() / 3 * 2);
    pipeline::convertPixels(routine->pixels, dib.pixels(), raw.data(), bytes, threshold, nullptr);
}

}  // namespace

pipeline::FrameCaption quickSavingCaption() {
    pipeline::FrameCaption caption;
    std::strncpy(caption.text, "Quick Saving...!", sizeof caption.text - 1);
    caption.rgb = 0xFF0000;  // red
    caption.x = 5;
    caption.y = 5;
    caption.shadow = false;
    return caption;
}

StillThreads::StillThreads(StillSetup setup) : setup_(std::move(setup)) {}

StillThreads::~StillThreads() {
    threads_.waitIdle();
}

bool StillThreads::waitForThreads(std::chrono::milliseconds timeout) {
    return threads_.waitIdle(timeout);
}

void StillThreads::startHighSpeedStill(std::span<const std::uint8_t>, const devlink::FrameGeometry&,
                                       platform::AutoResetEvent& stillStarted) {
    ++stillsStarted_;
    // The grab takes its place at the pipe now, while the ending stream still holds
    // its own: a stream that the next Cap starts reads only after the grab.
    auto reader = std::make_shared<devlink::PictureReader>(*setup_.link);
    // The stream's frame is not needed: the stream may free it at once.
    stillStarted.set();
    threads_.start(platform::ThreadPriority::Normal, "vz-hsstill",
                   [this, reader]() mutable { HighSpeedStill(std::move(reader)); });
}

void StillThreads::startFullSpeedStill(devlink::ConverterWork& converter,
                                       platform::AutoResetEvent& stillStarted) {
    ++stillsStarted_;
    // The converter waits for stillStarted, so both stay valid until the still thread
    // has taken its copy of the picture.
    threads_.start(platform::ThreadPriority::Normal, "vz-fsstill",
                   [this, c = &converter, s = &stillStarted] { FullSpeedStill(c, s); });
}

void StillThreads::queryStatus() {
    devlink::DeviceLink& link = *setup_.link;
    link.words().statusWordA = link.SendCameraCommand(devlink::cmd::GetStatusA);
}

bool StillThreads::grabFrame(devlink::PictureReader& reader, const devlink::FrameGeometry& geometry,
                             std::vector<std::uint8_t>& raw) {
    devlink::DeviceLink& link = *setup_.link;
    link.SendCameraCommand(geometry.resolutionCommand);
    if (!reader.open()) {
        link.port().showMessage(messages::warning(messages::kDriverNotFound, messages::kAHL00005));
        return false;
    }
    // Shared with the read: a read still pending after its time-out writes into a
    // buffer that still exists.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(geometry.frameBytes, 0);
    auto worker = reader.startWorker(threads_, "vz-stillread", *buffer, buffer);
    if (worker.read()) {
        raw = std::move(*buffer);
        return true;
    }
    // The read failed or never came (the pipe is aborted): end the viewer as a
    // failed stream read does.
    link.reportFailure(messages::warning(messages::kCommunicationProblem, messages::kABK00005));
    return false;
}

void StillThreads::HighSpeedStill(std::shared_ptr<devlink::PictureReader> reader) {
    devlink::DeviceLink& link = *setup_.link;
    devlink::ShellState& shell = link.shell();
    platform::WindowPort& port = link.port();
    const platform::Timing& timing = link.timing();

    // With "always full" a smaller mode still holds the whole 1024 x 768 picture; it
    // is shown shrunk and saved or printed at full size.
    const std::uint8_t mode = shell.displayMode.load();
    const bool shrunk = shell.alwaysFull.load() && (mode & 0x0F) != 1;
    const devlink::FrameGeometry geometry = devlink::geometryForSizeClass(shrunk ? 1 : mode & 0x0F);
    const int sizeClass = sizeClassOfWidth(geometry.width);

    // The stream that ended for this hold may still be finishing its last read. When
    // the picture is let go before the grab's turn came, there is nothing to grab.
    const bool turn =
        reader->waitTurn(devlink::turnLimit(timing), [&] { return shell.captureHeld.load(); });
    if (!turn && !shell.captureHeld.load()) {
        reader.reset();
        stillEnded(true, true);
        return;
    }
    std::vector<std::uint8_t> raw;
    const bool grabbed = grabFrame(*reader, geometry, raw);
    reader.reset();
    if (!grabbed) {
        // The camera is gone: no going back to live by itself, but the user may try.
        port.stillGrabDone();
        stillEnded(true, false);
        return;
    }

    pipeline::ImageBitmap bitmap;
    if (!pipeline::CreateBitmap(bitmap, geometry.width, geometry.height)) {
        port.showMessage(messages::error(messages::kCreateBitmap, messages::kAIG00002));
        port.stillGrabDone();
        stillEnded(true, true);
        return;
    }
    pipeline::PackedDib dib(geometry.width, geometry.height);
    port.stillGrabDone();
    if (!dib.valid()) {
        stillEnded(true, true);
        return;
    }

    // The effect in force now is applied once; the held picture keeps it.
    const std::uint8_t code = setup_.effects ? setup_.effects->effectCode.load() : effect::kColor;
    const std::uint8_t threshold = setup_.effects ? setup_.effects->binaryThreshold.load() : 128;
    convertForStill(code, threshold, dib, raw);
    raw = {};
    if (!pipeline::ImportDib(bitmap, dib)) {
        port.showMessage(messages::error(messages::kConvertFromDib, messages::kAIG00001));
        stillEnded(true, true);
        return;
    }
    // Shown and saved: the picture after the imaging effects. Printed: the converted
    // picture before them.
    pipeline::PackedDib processed;
    const auto routine = pipeline::routineForEffect(code);
    if (routine && routine->imaging && setup_.effects) {
        pipeline::applyImagingEffect(code, *setup_.effects, bitmap);
        processed = pipeline::PackedDib(geometry.width, geometry.height);
        if (processed.valid()) pipeline::ExportDib(bitmap, processed);
    }
    const pipeline::PackedDib& shown = processed.valid() ? processed : dib;
    // Save and Print only once there is a picture to serve them.
    port.stillPictureReady();

    bool quickSaved = false;
    while (shell.captureHeld.load()) {
        const bool quick = shell.quickSaveRequest.load();
        if (setup_.presenter)
            setup_.presenter->showStill(shown, shell.displayMode.load(),
                                        quick ? quickSavingCaption() : pipeline::FrameCaption{});
        // One request per round: save before print before quick save.
        if (shell.saveRequest.load()) {
            (void)SaveStillFromBitmap(bitmap, setup_.mainWindow, sizeClass, false, setup_.save);
            shell.saveRequest = false;
        } else if (shell.printRequest.load()) {
            if (setup_.runPageSetup)
                setup_.runPageSetup(setup_.mainWindow, dib.pixels(), sizeClass);
            shell.printRequest = false;
        } else if (quick) {
            (void)SaveStillFromBitmap(bitmap, setup_.mainWindow, sizeClass, true, setup_.save);
            std::this_thread::sleep_for(timing.quickSavePause);
            quickSaved = true;
        }
        queryStatus();
        if (shell.captureHeld.load()) std::this_thread::sleep_for(timing.stillPollPause);
        // A quick save goes back to live once its picture is written.
        if (quickSaved) break;
    }
    pipeline::FreeBitmapData(bitmap);
    stillEnded(true, true);
}

void StillThreads::FullSpeedStill(const devlink::ConverterWork* converter,
                                  platform::AutoResetEvent* stillStarted) {
    devlink::DeviceLink& link = *setup_.link;
    devlink::ShellState& shell = link.shell();
    platform::WindowPort& port = link.port();
    const platform::Timing& timing = link.timing();

    // The picture as the converter assembled it (1024 x 768 with "always full", shown
    // shrunk). Its own size is what is copied, saved and printed.
    const auto* source = dynamic_cast<const pipeline::AssembledPicture*>(converter);
    pipeline::PackedDib picture =
        source ? source->assembledPicture().clone() : pipeline::PackedDib{};
    stillStarted->set();
    port.stillGrabDone();
    if (!picture.valid()) {
        stillEnded(false, false);
        return;
    }
    port.stillPictureReady();
    const int sizeClass = sizeClassOfWidth(picture.width());
    const std::span<const std::uint8_t> rows(picture.pixels(), picture.pixelBytes());

    while (shell.captureHeld.load()) {
        if (setup_.presenter)
            setup_.presenter->showStill(picture, shell.displayMode.load(),
                                        pipeline::FrameCaption{});
        if (shell.saveRequest.load()) {
            (void)SaveStillFromPixels(rows, setup_.mainWindow, sizeClass, false, setup_.save);
            shell.saveRequest = false;
        } else if (shell.printRequest.load()) {
            if (setup_.runPageSetup) setup_.runPageSetup(setup_.mainWindow, rows.data(), sizeClass);
            shell.printRequest = false;
        }
        queryStatus();
        std::this_thread::sleep_for(timing.stillPollPause);
    }
    stillEnded(false, false);
}

void StillThreads::stillEnded(bool highSpeed, bool mayResume) {
    devlink::ShellState& shell = setup_.link->shell();
    // A request that came too late for this picture must not fire at the next hold.
    shell.saveRequest = false;
    shell.printRequest = false;
    if (highSpeed) {
        // Back to live after a quick save, unless the user already went back or the
        // viewer is closing. Either way the next quick save may start.
        if (shell.quickSaveRequest.exchange(false) && mayResume && shell.captureHeld.load() &&
            !shell.closing.load() && setup_.toggleCapture)
            setup_.toggleCapture();
        shell.quickSaveBusy = false;
    }
    if (shell.closing.load())
        if (platform::AutoResetEvent* done = shutdownDone_.load()) done->set();
}

}  // namespace stills
