/*
 * Turns an FFmpeg error code into its text with av_strerror and logs both with the caller's
 * description.
 */
#include "recorder/media/media_log.h"

extern "C" {
#include <libavutil/error.h>
}

namespace recorder::media {

void logAvError(const char* what, int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    kMediaLog.warning("%s: %s (%d)", what, text, averror);
}

}  // namespace recorder::media
