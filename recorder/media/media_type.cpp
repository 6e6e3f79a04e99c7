/*
 * Builds and reads a fixed-layout video format block and checks that a media type describes
 * uncompressed 24-bit video. VideoInfoBlock fills a zeroed block with little-endian fields at
 * fixed offsets for a 512x384 picture, and ParseVideoInfo reads the same offsets back into
 * VideoInfo. Each MediaType setter records whether its identifier matched and keeps the parsed
 * block. complete() then requires every part, with a sample size equal to width times rows times
 * 3.
 */
#include "recorder/media/media_type.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace recorder::media {

namespace {

bool sameId(const std::string& a, const char* b) {
    // Identifiers compare without regard to letter case, as GUID strings do.
    const std::size_t n = std::strlen(b);
    // Different lengths never match, so no character past either end is read.
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    // Writes the bytes least significant first; nothing checks bounds, so the caller must leave
    // sizeof(T) bytes of room at `at`.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <typename T>
T get(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint64_t v = 0;
    // Casting back to a signed T restores negatives: bytes FF FF FF FF read as int32 give -1.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{in[at + i]} << (8 * i);
    return static_cast<T>(v);
}

constexpr int kWidth = 512, kHeight = 384;
constexpr std::uint32_t kImageSize = kWidth * kHeight * 3;

}  // namespace

std::vector<std::uint8_t> VideoInfoBlock(int frameRate) {
    std::vector<std::uint8_t> block(kVideoInfoSize, 0);
    put<std::uint32_t>(block, 32, static_cast<std::uint32_t>(frameRate) * 4718592u);
    // At 25 frames per second this gives 400000 in 100-ns units; a rate of 0 stores 0 instead of
    // dividing by zero.
    put<std::int64_t>(block, 40, frameRate > 0 ? std::int64_t{10000000} / frameRate : 0);
    put<std::uint32_t>(block, 48, 40);
    put<std::int32_t>(block, 52, kWidth);
    put<std::int32_t>(block, 56, kHeight);
    put<std::uint16_t>(block, 60, 1);
    put<std::uint16_t>(block, 62, 24);
    put<std::uint32_t>(block, 64, 0);
    put<std::uint32_t>(block, 68, kImageSize);
    return block;
}

bool ParseVideoInfo(std::span<const std::uint8_t> block, VideoInfo& out) {
    // Rejects short blocks and any whose field at 48 is not 40, the value VideoInfoBlock writes
    // there; out stays untouched on failure.
    if (block.size() < kVideoInfoSize || get<std::uint32_t>(block, 48) != 40) return false;
    out.bitRate = get<std::uint32_t>(block, 32);
    out.averageTimePerFrame = get<std::int64_t>(block, 40);
    out.width = get<std::int32_t>(block, 52);
    out.height = get<std::int32_t>(block, 56);
    out.bitCount = get<std::uint16_t>(block, 62);
    out.compression = get<std::uint32_t>(block, 64);
    out.imageSize = get<std::uint32_t>(block, 68);
    return true;
}

Result MediaType::setType(const std::string& majorType) {
    // Each setter stores whether its identifier matched, so a later mismatch clears an earlier
    // match.
    video_ = sameId(majorType, kMediaTypeVideo);
    return video_ ? Result::Ok : Result::InvalidArgument;
}

Result MediaType::setSubtype(const std::string& subtype) {
    rgb24_ = sameId(subtype, kMediaSubtypeRgb24);
    return rgb24_ ? Result::Ok : Result::InvalidArgument;
}

Result MediaType::setFormatType(const std::string& formatType) {
    videoInfoFormat_ = sameId(formatType, kFormatVideoInfo);
    return videoInfoFormat_ ? Result::Ok : Result::InvalidArgument;
}

Result MediaType::setFormatData(std::span<const std::uint8_t> block) {
    VideoInfo info;
    if (!ParseVideoInfo(block, info)) return Result::InvalidArgument;
    info_ = info;
    haveFormat_ = true;
    return Result::Ok;
}

Result MediaType::setFixedSizeSamples(bool fixed) {
    fixedSize_ = fixed;
    return Result::Ok;
}

Result MediaType::setSampleSize(std::uint32_t bytes) {
    sampleSize_ = bytes;
    return Result::Ok;
}

bool MediaType::complete() const {
    if (!video_ || !rgb24_ || !videoInfoFormat_ || !haveFormat_) return false;
    // A negative height counts rows by its magnitude, widened first so that negating the lowest
    // int cannot overflow: 512 by -384 needs 589824 bytes.
    const std::int64_t rows = info_.height < 0 ? -std::int64_t{info_.height} : info_.height;
    const std::int64_t bytes = std::int64_t{info_.width} * rows * 3;
    return info_.width > 0 && rows > 0 && info_.bitCount == 24 && info_.compression == 0 &&
           info_.averageTimePerFrame > 0 && (!fixedSize_ || bytes == sampleSize_) &&
           sampleSize_ == bytes;
}

}  // namespace recorder::media
