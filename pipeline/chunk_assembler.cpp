#include "pipeline/chunk_assembler.h"

#include <cstring>
#include <new>

#include "pipeline/pixel_routines.h"

namespace pipeline {

ChunkAssembler::ChunkAssembler(int width, int height, size_t chunkSize) {
    if (width <= 0 || height <= 0 || chunkSize == 0 || chunkSize % 4 != 0) return;
    PackedDib dib(width, height);
    if (!dib.valid()) return;
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    if (chunkSize > frameBytes) return;
    staging_.reset(new (std::nothrow) uint8_t[dib.pixelBytes()]());
    if (!staging_) return;
    dib_ = std::move(dib);
    chunkSize_ = chunkSize;
    chunksPerFrame_ = frameBytes / chunkSize;
}

void ChunkAssembler::addChunk(const uint8_t* chunk) {
    if (!valid()) return;
    const size_t outBytes = ConvertedBytes(chunkSize_);
    const size_t offset = index_ * outBytes;
    ConvertColor(staging_.get() + offset, chunk, chunkSize_);

    // Staging row r is DIB row height - 1 - r. Only the staging rows this chunk touched
    // are mirrored: the others already match the DIB, since nothing else writes to it, and
    // copying the whole picture per chunk would cost a frame's worth of copying 48 times
    // per frame at 1024 x 768.
    const size_t rowBytes = dib_.rowBytes();
    const size_t height = static_cast<size_t>(dib_.height());
    const size_t firstRow = offset / rowBytes;
    const size_t endRow = (offset + outBytes + rowBytes - 1) / rowBytes;
    for (size_t r = firstRow; r < endRow; ++r) {
        std::memcpy(dib_.row(static_cast<int>(height - 1 - r)), staging_.get() + r * rowBytes,
                    rowBytes);
    }

    if (++index_ == chunksPerFrame_) index_ = 0;
}

}  // namespace pipeline
