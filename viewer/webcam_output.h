#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/window_port.h"
#include "webcam/frame_sink.h"
#include "webcam/output_format.h"

class QSettings;

namespace webcam {
class VideoOutput;
class WebcamPublisher;
}  // namespace webcam

namespace viewer {

// Which way the live picture leaves the viewer as a camera for other programs, as
// the option dialog and the settings hold it.
struct WebcamChoice {
    webcam::Route route = webcam::Route::Off;
    QString device;  // the loopback device's path (/dev/videoN)
    webcam::OutputSize size = webcam::kDefaultOutputSize;
    bool operator==(const WebcamChoice&) const = default;
};

// Missing or unknown values read as the defaults (off, 1024 x 768).
[[nodiscard]] WebcamChoice readWebcamChoice(const QSettings& store);
void writeWebcamChoice(QSettings& store, const WebcamChoice& choice);

// A v4l2loopback device the option dialog offers.
struct LoopbackChoice {
    QString path;
    QString label;
};
[[nodiscard]] std::vector<LoopbackChoice> findLoopbackChoices();

// The viewer's webcam output: the sink the converters and the held picture offer
// their pictures to, and the publisher of the chosen route. The publisher's
// reports become warning boxes through `report`, which must only queue. UI thread.
class WebcamOutput {
public:
    using Report = std::function<void(const platform::Message&)>;
    // Makes the output of a route (tests give their own).
    using OutputFactory =
        std::function<std::unique_ptr<webcam::VideoOutput>(const WebcamChoice& choice)>;

    explicit WebcamOutput(Report report, OutputFactory factory = {});
    ~WebcamOutput();
    WebcamOutput(const WebcamOutput&) = delete;
    WebcamOutput& operator=(const WebcamOutput&) = delete;

    [[nodiscard]] webcam::FrameSink& sink() { return sink_; }
    [[nodiscard]] const WebcamChoice& choice() const { return choice_; }
    [[nodiscard]] const webcam::WebcamPublisher* publisher() const { return publisher_.get(); }

    // Ends the current route and starts the chosen one (nothing when it is the same).
    void apply(const WebcamChoice& choice);
    // Ends the route; the converters stop offering.
    void stop();

private:
    Report report_;
    OutputFactory factory_;
    webcam::FrameSink sink_;
    std::unique_ptr<webcam::WebcamPublisher> publisher_;
    WebcamChoice choice_;
};

}  // namespace viewer
