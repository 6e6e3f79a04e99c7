#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "recorder/media/media_result.h"

namespace recorder::media {

// Writes one video stream into an AVI file with FFmpeg: bottom-up 24-bit BGR
// pictures in, stored as they are or compressed to MPEG-4 (Xvid) or MS MPEG-4 v3
// (DivX 3). Errors are sticky: after a failed write every later call fails with the
// same result. What was written reaches the disk at least once a second, so a file
// cut off by a crash keeps all but its last second. One thread at a time.
class AviWriter {
public:
    enum class Codec { Raw, Xvid, Div3 };

    AviWriter();
    ~AviWriter();  // finishes the file when it is still open
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Whether this machine can write `codec`.
    [[nodiscard]] static bool available(Codec codec);

    // Creates (or overwrites) `path` and writes the file header. `timePerFrame` is
    // in 100-ns units.
    [[nodiscard]] Result open(const std::string& path, int width, int height,
                              std::int64_t timePerFrame, Codec codec);
    // One picture (width x height x 3 bytes, bottom row first) as frame `index`.
    [[nodiscard]] Result write(std::span<const std::uint8_t> picture, std::int64_t index);
    // Flushes the encoder, writes the index and closes the file.
    [[nodiscard]] Result finish();

    [[nodiscard]] bool isOpen() const;
    // Bytes the file holds so far, buffered ones included.
    [[nodiscard]] std::int64_t fileSize() const;
    [[nodiscard]] Result error() const { return error_; }

private:
    struct State;
    Result fail(int averror);
    static Result failOpen(const char* what, int averror, Result result);
    Result drainEncoder(bool flush);
    Result afterWrite();
    void close();

    std::unique_ptr<State> state_;
    Result error_ = Result::Ok;
};

}  // namespace recorder::media
