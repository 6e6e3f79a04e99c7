/*
 * Builds the output for a route and lists the loopback devices; both give nothing when built
 * without VZ30_WEBCAM_LINUX.
 */
#include "viewer/webcam_routes.h"

#include "webcam/video_output.h"

#ifdef VZ30_WEBCAM_LINUX
#include "webcam/loopback/loopback_devices.h"
#include "webcam/loopback/loopback_output.h"
#include "webcam/pipewire/pipewire_output.h"
#endif

namespace viewer {

// A null result makes WebcamOutput::apply report the route as missing and start no publisher.
std::unique_ptr<webcam::VideoOutput> makeRouteOutput(const WebcamChoice& choice) {
#ifdef VZ30_WEBCAM_LINUX
    switch (choice.route) {
        case webcam::Route::Loopback:
            return std::make_unique<webcam::LoopbackOutput>(choice.device.toStdString());
        case webcam::Route::PipeWire:
            return std::make_unique<webcam::PipeWireOutput>();
        case webcam::Route::Off:
            break;
    }
#else
    (void)choice;
#endif
    return nullptr;
}

std::vector<LoopbackChoice> findLoopbackChoices() {
    std::vector<LoopbackChoice> choices;
#ifdef VZ30_WEBCAM_LINUX
    // Each device's path and label are converted to QString for the option dialog.
    for (const webcam::LoopbackDevice& device : webcam::findLoopbackDevices())
        choices.push_back(
            {QString::fromStdString(device.path.string()), QString::fromStdString(device.label)});
#endif
    return choices;
}

}  // namespace viewer
