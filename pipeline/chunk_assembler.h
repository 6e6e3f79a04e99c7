#pragma once

// Builds full-speed frames from the fixed-size chunks the camera sends them in.
//
// Each chunk is converted (ConvertColor) into a top-down staging picture at the chunk's
// place in the frame, and the picture is then mirrored into the PackedDib, whose rows are
// bottom-up. So a full-speed frame's first raw row ends up at the TOP of the picture,
// unlike a high-speed frame, which is converted straight into the DIB pixel area and so
// has its first raw row at the bottom.
//
// The DIB shows every chunk as soon as it is added (the rest of the picture keeps the
// previous frame's rows), and the chunk position wraps to 0 after the last chunk of a
// frame. Not thread-safe: one streaming thread adds chunks and reads dib().

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pipeline/packed_dib.h"

namespace pipeline {

class ChunkAssembler {
public:
    // chunkSize is in raw bytes. The assembler is unusable (valid() false, addChunk
    // does nothing) when a size is not positive, chunkSize is not a whole number of
    // four-byte groups or exceeds a frame, or memory runs out.
    ChunkAssembler(int width, int height, size_t chunkSize);

    [[nodiscard]] bool valid() const { return staging_ != nullptr && dib_.valid(); }

    // Converts one chunk of chunkSize raw bytes into its place, then brings the DIB up to
    // date and moves on to the next place.
    void addChunk(const uint8_t* chunk);

    // Where the next chunk goes: 0 .. chunksPerFrame() - 1.
    [[nodiscard]] size_t chunkIndex() const { return index_; }
    // Whole chunks in a frame of width * height * 2 raw bytes.
    [[nodiscard]] size_t chunksPerFrame() const { return chunksPerFrame_; }
    [[nodiscard]] size_t chunkSize() const { return chunkSize_; }

    [[nodiscard]] const PackedDib& dib() const { return dib_; }

private:
    size_t chunkSize_ = 0;
    size_t chunksPerFrame_ = 0;
    size_t index_ = 0;
    std::unique_ptr<uint8_t[]> staging_;  // top-down, width * height * 3 bytes
    PackedDib dib_;
};

}  // namespace pipeline
