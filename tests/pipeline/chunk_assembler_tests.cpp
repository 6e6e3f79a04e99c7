#include "pipeline/chunk_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "pipeline/packed_dib.h"
#include "pipeline/pixel_routines.h"

namespace pipeline {
namespace {

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

TEST(PackedDib, HeaderBytesAndLayout) {
    PackedDib dib(256, 192);
    ASSERT_TRUE(dib.valid());
    const std::array<uint8_t, 40> header = {
        40,   0,    0,    0,  // biSize
        0x00, 0x01, 0,    0,  // biWidth 256
        0xC0, 0,    0,    0,  // biHeight 192, positive: bottom-up
        1,    0,              // biPlanes
        24,   0,              // biBitCount
        0,    0,    0,    0,  // biCompression: none
        0x00, 0x40, 0x02, 0,  // biSizeImage 147456
        0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(0, std::memcmp(dib.data(), header.data(), header.size()));
    EXPECT_EQ(dib.headerSize(), 40u);
    EXPECT_EQ(dib.width(), 256);
    EXPECT_EQ(dib.height(), 192);
    EXPECT_EQ(dib.planes(), 1);
    EXPECT_EQ(dib.bitCount(), 24);
    EXPECT_EQ(dib.compression(), 0u);
    EXPECT_EQ(dib.imageSize(), 147456u);

    EXPECT_EQ(dib.sizeBytes(), 40u + 147456u);
    EXPECT_EQ(dib.pixels(), dib.data() + 40);
    EXPECT_EQ(dib.pixelBytes(), 147456u);
    EXPECT_EQ(dib.rowBytes(), 768u);
    EXPECT_EQ(dib.row(0), dib.pixels());
    EXPECT_EQ(dib.row(191), dib.pixels() + 191 * 768);
    const uint8_t* p = dib.pixels();
    EXPECT_TRUE(std::all_of(p, p + dib.pixelBytes(), [](uint8_t b) { return b == 0; }));
}

TEST(PackedDib, UnusableSizesGiveTheEmptyState) {
    const std::array<std::array<int, 2>, 5> sizes = {
        {{0, 10}, {10, 0}, {-4, 8}, {8, -4}, {INT_MAX, INT_MAX}}};
    for (const auto& [w, h] : sizes) {
        PackedDib dib(w, h);
        EXPECT_FALSE(dib.valid()) << w << "x" << h;
        EXPECT_EQ(dib.sizeBytes(), 0u);
        EXPECT_EQ(dib.pixels(), nullptr);
        EXPECT_EQ(dib.data(), nullptr);
        EXPECT_EQ(dib.width(), 0);
        EXPECT_EQ(dib.rowBytes(), 0u);
    }
}

TEST(PackedDib, MoveEmptiesTheSourceAndCloneIsIndependent) {
    PackedDib a(4, 2);
    a.row(1)[0] = 77;
    PackedDib b = std::move(a);
    EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(a.sizeBytes(), 0u);
    ASSERT_TRUE(b.valid());
    EXPECT_EQ(b.row(1)[0], 77);

    PackedDib c = b.clone();
    ASSERT_TRUE(c.valid());
    ASSERT_EQ(c.sizeBytes(), b.sizeBytes());
    EXPECT_EQ(0, std::memcmp(c.data(), b.data(), b.sizeBytes()));
    c.row(1)[0] = 1;
    EXPECT_EQ(b.row(1)[0], 77);
    EXPECT_FALSE(PackedDib().clone().valid());
}

// What the assembler must show after each chunk: the staging picture (each chunk
// converted at its place, top-down, earlier frames' chunks where not yet overwritten)
// mirrored row for row.
class StagingModel {
public:
    StagingModel(int width, int height, size_t chunkSize)
        : width_(width),
          height_(height),
          chunkSize_(chunkSize),
          staging_(size_t(width) * height * 3) {}

    void add(const uint8_t* chunk) {
        const size_t perFrame = size_t(width_) * height_ * 2 / chunkSize_;
        ConvertColor(staging_.data() + index_ * chunkSize_ * 3 / 2, chunk, chunkSize_);
        index_ = (index_ + 1) % perFrame;
    }

    void expectMirrored(const PackedDib& dib) const {
        const size_t rowBytes = size_t(width_) * 3;
        for (int r = 0; r < height_; ++r) {
            ASSERT_EQ(
                0, std::memcmp(dib.row(height_ - 1 - r), staging_.data() + r * rowBytes, rowBytes))
                << "staging row " << r;
        }
    }

private:
    int width_, height_;
    size_t chunkSize_;
    size_t index_ = 0;
    std::vector<uint8_t> staging_;
};

// The smallest camera size with 32 KiB chunks: three chunks per frame, and the fourth
// starts the next frame at the top of the picture.
TEST(ChunkAssembler, FillsTopDownAndWrapsAfterAFrame) {
    constexpr int kWidth = 256, kHeight = 192;
    constexpr size_t kChunk = 32 * 1024;
    ChunkAssembler assembler(kWidth, kHeight, kChunk);
    ASSERT_TRUE(assembler.valid());
    EXPECT_EQ(assembler.chunksPerFrame(), 3u);
    EXPECT_EQ(assembler.dib().width(), kWidth);
    EXPECT_EQ(assembler.dib().height(), kHeight);

    StagingModel model(kWidth, kHeight, kChunk);
    const std::vector<uint8_t> raw = randomBytes(4 * kChunk, 5);
    const size_t rowOut = kWidth * 3;
    const std::vector<size_t> wantIndex = {1, 2, 0, 1};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "chunk " << i);
        const uint8_t* chunk = raw.data() + i * kChunk;
        assembler.addChunk(chunk);
        model.add(chunk);
        EXPECT_EQ(assembler.chunkIndex(), wantIndex[i]);
        model.expectMirrored(assembler.dib());

        // The chunk's first raw row is the top picture row, stored row height - 1, on the
        // first chunk and again on the fourth.
        if (i == 0 || i == 3) {
            std::vector<uint8_t> firstRow(rowOut);
            ConvertColor(firstRow.data(), chunk, kWidth * 2);
            EXPECT_EQ(0, std::memcmp(assembler.dib().row(kHeight - 1), firstRow.data(), rowOut));
        }
    }
    // The fourth chunk replaced only the top third; the bottom rows still hold chunk 3's.
    std::vector<uint8_t> lastRow(rowOut);
    ConvertColor(lastRow.data(), raw.data() + 3 * kChunk - kWidth * 2, kWidth * 2);
    EXPECT_EQ(0, std::memcmp(assembler.dib().row(0), lastRow.data(), rowOut));
}

// Chunks that start and end inside rows, and a frame that is not a whole number of chunks
// (its tail rows are never written).
TEST(ChunkAssembler, ChunksThatSplitRows) {
    constexpr int kWidth = 8, kHeight = 6;  // 96 raw bytes, rows of 24 output bytes
    constexpr size_t kChunk = 20;           // 30 output bytes: four chunks, 16 bytes left
    ChunkAssembler assembler(kWidth, kHeight, kChunk);
    ASSERT_TRUE(assembler.valid());
    EXPECT_EQ(assembler.chunksPerFrame(), 4u);
    StagingModel model(kWidth, kHeight, kChunk);
    const std::vector<uint8_t> raw = randomBytes(9 * kChunk, 9);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(testing::Message() << "chunk " << i);
        assembler.addChunk(raw.data() + i * kChunk);
        model.add(raw.data() + i * kChunk);
        EXPECT_EQ(assembler.chunkIndex(), (i + 1) % 4);
        model.expectMirrored(assembler.dib());
    }
}

TEST(ChunkAssembler, UnusableArgumentsAreRefused) {
    struct Case {
        int width, height;
        size_t chunkSize;
    };
    const Case cases[] = {
        {256, 192, 0},                  // no chunk
        {256, 192, 32 * 1024 + 2},      // not whole groups
        {256, 192, 256 * 192 * 2 + 4},  // larger than a frame
        {0, 192, 4096},
        {256, -1, 4096},
    };
    const std::vector<uint8_t> chunk(256 * 192 * 2 + 4);
    for (const Case& c : cases) {
        ChunkAssembler assembler(c.width, c.height, c.chunkSize);
        EXPECT_FALSE(assembler.valid()) << c.width << "x" << c.height << " / " << c.chunkSize;
        assembler.addChunk(chunk.data());  // ignored, must not crash
        EXPECT_EQ(assembler.chunkIndex(), 0u);
    }
}

}  // namespace
}  // namespace pipeline
