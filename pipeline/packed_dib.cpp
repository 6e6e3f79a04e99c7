/*
 * Builds and copies the single-block 24-bit DIB: the constructor writes a 40-byte little-endian
 * header followed by zeroed bottom-up rows. Moves hand the block over and leave the source empty.
 * The header accessors decode fields straight from the block, giving 0 when there is none.
 */
#include "pipeline/packed_dib.h"

#include <cstring>
#include <limits>
#include <new>

namespace pipeline {

namespace {

// Fields are stored little-endian byte by byte, whatever the host's byte order.
void write16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void write32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

PackedDib::PackedDib(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Sizes are computed in 64 bits so a large width times height cannot wrap; 16384 x 16384, for
    // example, gives 805306368 bytes, which passes the 32-bit check.
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 3;
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);
    // biSizeImage is 32 bits wide.
    if (imageBytes > std::numeric_limits<uint32_t>::max() - kHeaderBytes) return;

    // Value-initialised: a new picture is black, and no stale memory reaches a consumer.
    block_.reset(new (std::nothrow) uint8_t[kHeaderBytes + imageBytes]());
    if (!block_) return;
    // Sizes are set only after allocation succeeds, so a failed constructor leaves pixelBytes()
    // and sizeBytes() at 0.
    rowBytes_ = static_cast<size_t>(rowBytes);
    rows_ = height;

    uint8_t* h = block_.get();
    write32(h + 0, kHeaderBytes);
    write32(h + 4, static_cast<uint32_t>(width));
    write32(h + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
    write16(h + 12, 1);                             // planes
    write16(h + 14, 24);                            // bits per pixel
    write32(h + 16, 0);                             // uncompressed
    write32(h + 20, static_cast<uint32_t>(imageBytes));
    // Resolution and palette fields (24..39) stay zero.
}

PackedDib::PackedDib(PackedDib&& other) noexcept
    : block_(std::move(other.block_)), rowBytes_(other.rowBytes_), rows_(other.rows_) {
    // The moved-from object keeps a null block and zero sizes, matching the empty state.
    other.rowBytes_ = 0;
    other.rows_ = 0;
}

PackedDib& PackedDib::operator=(PackedDib&& other) noexcept {
    // Without this guard, a self-move would zero this object's own sizes while its block stays.
    if (this != &other) {
        block_ = std::move(other.block_);
        rowBytes_ = other.rowBytes_;
        rows_ = other.rows_;
        other.rowBytes_ = 0;
        other.rows_ = 0;
    }
    return *this;
}

PackedDib PackedDib::clone() const {
    if (!valid()) return {};
    PackedDib copy(width(), height());
    // The copy has the same size, so sizeBytes() bytes fit and the header is copied along with the
    // rows.
    if (copy.valid()) std::memcpy(copy.block_.get(), block_.get(), sizeBytes());
    return copy;
}

uint32_t PackedDib::read32(size_t offset) const {
    // An empty block reads as 0, so width() and height() are 0 in the empty state.
    if (!valid()) return 0;
    const uint8_t* p = block_.get() + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t PackedDib::read16(size_t offset) const {
    if (!valid()) return 0;
    const uint8_t* p = block_.get() + offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace pipeline
