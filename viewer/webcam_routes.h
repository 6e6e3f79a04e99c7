#pragma once

#include <memory>

#include "viewer/webcam_output.h"

namespace webcam {
class VideoOutput;
}

namespace viewer {

// The output of a route on this system: a v4l2loopback device or a PipeWire node;
// null when the route is off or not built here.
[[nodiscard]] std::unique_ptr<webcam::VideoOutput> makeRouteOutput(const WebcamChoice& choice);

}  // namespace viewer
