#pragma once

// A 24-bit picture as one block: a 40-byte BITMAPINFOHEADER followed directly by the
// pixel rows, the layout that clipboard, still-file and recorder code hand on unchanged.
//
// Rows hold width * 3 bytes (blue, green, red per pixel) with no padding; that is the
// standard row layout whenever width is a multiple of 4, as all camera sizes are. The
// height in the header is positive, so the rows are stored bottom-up: stored row 0 is the
// bottom row of the picture.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pipeline {

class PackedDib {
public:
    static constexpr size_t kHeaderBytes = 40;

    // The empty state: valid() is false, every size is 0 and every pointer null.
    PackedDib() = default;

    // A zero-filled (black) picture. Non-positive sizes, sizes whose block would not fit
    // in memory, and a failed allocation all give the empty state; nothing throws.
    PackedDib(int width, int height);

    PackedDib(PackedDib&& other) noexcept;
    PackedDib& operator=(PackedDib&& other) noexcept;
    // A frame is megabytes: copies are made on purpose, with clone().
    PackedDib(const PackedDib&) = delete;
    PackedDib& operator=(const PackedDib&) = delete;
    ~PackedDib() = default;

    // An independent copy; the empty state if this one is empty or allocation fails.
    [[nodiscard]] PackedDib clone() const;

    [[nodiscard]] bool valid() const { return block_ != nullptr; }

    // Header fields, read from the block itself.
    [[nodiscard]] uint32_t headerSize() const { return read32(0); }  // biSize: 40
    [[nodiscard]] int32_t width() const { return static_cast<int32_t>(read32(4)); }
    [[nodiscard]] int32_t height() const { return static_cast<int32_t>(read32(8)); }
    [[nodiscard]] uint16_t planes() const { return read16(12); }       // 1
    [[nodiscard]] uint16_t bitCount() const { return read16(14); }     // 24
    [[nodiscard]] uint32_t compression() const { return read32(16); }  // 0: uncompressed
    [[nodiscard]] uint32_t imageSize() const { return read32(20); }    // width * height * 3

    // The whole block, header first, as it is handed on.
    [[nodiscard]] const uint8_t* data() const { return block_.get(); }
    [[nodiscard]] size_t sizeBytes() const { return valid() ? kHeaderBytes + pixelBytes() : 0; }

    // The pixel area: data() + 40.
    [[nodiscard]] uint8_t* pixels() { return valid() ? block_.get() + kHeaderBytes : nullptr; }
    [[nodiscard]] const uint8_t* pixels() const {
        return valid() ? block_.get() + kHeaderBytes : nullptr;
    }
    [[nodiscard]] size_t pixelBytes() const { return rowBytes() * static_cast<size_t>(rows_); }
    [[nodiscard]] size_t rowBytes() const { return rowBytes_; }

    // Stored row i, 0 <= i < height(); row 0 is the bottom of the picture.
    [[nodiscard]] uint8_t* row(int i) { return pixels() + static_cast<size_t>(i) * rowBytes_; }
    [[nodiscard]] const uint8_t* row(int i) const {
        return pixels() + static_cast<size_t>(i) * rowBytes_;
    }

private:
    [[nodiscard]] uint32_t read32(size_t offset) const;
    [[nodiscard]] uint16_t read16(size_t offset) const;

    std::unique_ptr<uint8_t[]> block_;
    size_t rowBytes_ = 0;
    int rows_ = 0;
};

}  // namespace pipeline
