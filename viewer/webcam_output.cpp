/*
 * Reads and writes the webcam route choice in the settings and runs the chosen route. apply
 * replaces the current publisher with one built from the factory's output, and stop ends it. The
 * sink is wanted only while a publisher exists, so the converters offer pictures only then.
 */
#include "viewer/webcam_output.h"

#include <QSettings>
#include <algorithm>

#include "platform/messages.h"
#include "viewer/webcam_routes.h"
#include "webcam/video_output.h"
#include "webcam/webcam_publisher.h"

namespace viewer {

namespace {

constexpr char kRoute[] = "WebcamRoute";
constexpr char kDevice[] = "WebcamDevice";
constexpr char kWidth[] = "WebcamWidth";
constexpr char kHeight[] = "WebcamHeight";

}  // namespace

WebcamChoice readWebcamChoice(const QSettings& store) {
    WebcamChoice choice;
    bool ok = false;
    // An absent or non-numeric value leaves ok false and the route off; numbers past PipeWire are
    // rejected too.
    const unsigned route = store.value(QLatin1String(kRoute)).toUInt(&ok);
    if (ok && route <= static_cast<unsigned>(webcam::Route::PipeWire))
        choice.route = static_cast<webcam::Route>(route);
    choice.device = store.value(QLatin1String(kDevice)).toString();
    // Missing sizes read as 0 x 0, which is not an offered size, so the default stays.
    const webcam::OutputSize size{store.value(QLatin1String(kWidth)).toInt(),
                                  store.value(QLatin1String(kHeight)).toInt()};
    // Only the offered sizes: a hand-edited odd size would give consumers a picture
    // they may not take.
    if (std::find(webcam::kOutputSizes.begin(), webcam::kOutputSizes.end(), size) !=
        webcam::kOutputSizes.end())
        choice.size = size;
    // A loopback route needs a device path; without one, it reads as off.
    if (choice.route == webcam::Route::Loopback && choice.device.isEmpty())
        choice.route = webcam::Route::Off;
    return choice;
}

void writeWebcamChoice(QSettings& store, const WebcamChoice& choice) {
    store.setValue(QLatin1String(kRoute), static_cast<unsigned>(choice.route));
    store.setValue(QLatin1String(kDevice), choice.device);
    store.setValue(QLatin1String(kWidth), choice.size.width);
    store.setValue(QLatin1String(kHeight), choice.size.height);
}

WebcamOutput::WebcamOutput(Report report, OutputFactory factory)
    : report_(std::move(report)), factory_(std::move(factory)) {
    if (!factory_) factory_ = [](const WebcamChoice& choice) { return makeRouteOutput(choice); };
}

WebcamOutput::~WebcamOutput() {
    stop();
}

void WebcamOutput::apply(const WebcamChoice& choice) {
    // The same choice is skipped only while it runs or is off, so applying again a choice whose
    // output failed retries it.
    if (choice == choice_ && (publisher_ || choice.route == webcam::Route::Off)) return;
    stop();
    choice_ = choice;
    if (choice.route == webcam::Route::Off) return;
    std::unique_ptr<webcam::VideoOutput> output = factory_(choice);
    if (!output) {
        report_(messages::webcamWarning(messages::kWebcamRouteMissing));
        return;
    }
    publisher_ = std::make_unique<webcam::WebcamPublisher>(
        sink_, std::move(output), choice.size,
        [report = report_](std::string text) { report(messages::webcamWarning(std::move(text))); });
    // The sink is marked wanted before start; stop clears it before ending the publisher.
    sink_.setWanted(true);
    publisher_->start();
}

void WebcamOutput::stop() {
    sink_.setWanted(false);
    if (publisher_) publisher_->stop();
    publisher_.reset();
}

}  // namespace viewer
