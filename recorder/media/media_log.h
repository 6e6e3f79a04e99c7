#pragma once

#include "platform/log.h"

namespace recorder::media {

inline const platform::LogCategory kMediaLog("vz.media");

// A warning for a failed FFmpeg call: what failed, FFmpeg's code and its text.
void logAvError(const char* what, int averror);

}  // namespace recorder::media
