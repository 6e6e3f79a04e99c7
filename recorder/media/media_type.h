#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recorder/media/media_result.h"

namespace recorder::media {

// The identifiers of the one stream the recorder pushes: video, RGB24, described by
// a video-info block.
inline constexpr const char* kMediaTypeVideo = "{73646976-0000-0010-8000-00AA00389B71}";
inline constexpr const char* kMediaSubtypeRgb24 = "{e436eb7d-524f-11ce-9f53-0020af0ba770}";
inline constexpr const char* kFormatVideoInfo = "{05589f80-c356-11ce-bf01-00aa0055595a}";

// The video-info block: rectangles, bit rates, the average time per frame in 100-ns
// units and the picture's bitmap header, 88 bytes, little-endian.
struct VideoInfo {
    std::uint32_t bitRate = 0;
    std::int64_t averageTimePerFrame = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows bottom-up
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
};
inline constexpr std::size_t kVideoInfoSize = 88;

// The block for a 512 x 384 RGB24 picture at `frameRate` frames per second.
[[nodiscard]] std::vector<std::uint8_t> VideoInfoBlock(int frameRate);
// Reads a block; false when it is too short or its bitmap header is not 40 bytes.
[[nodiscard]] bool ParseVideoInfo(std::span<const std::uint8_t> block, VideoInfo& out);

// What the pushed stream is. The library copies what it is given.
class MediaType {
public:
    [[nodiscard]] Result setType(const std::string& majorType);
    [[nodiscard]] Result setSubtype(const std::string& subtype);
    [[nodiscard]] Result setFormatType(const std::string& formatType);
    [[nodiscard]] Result setFormatData(std::span<const std::uint8_t> block);
    [[nodiscard]] Result setFixedSizeSamples(bool fixed);
    [[nodiscard]] Result setSampleSize(std::uint32_t bytes);

    // Complete: video, RGB24, a video-info block with a 24-bit picture whose sample
    // size matches.
    [[nodiscard]] bool complete() const;
    [[nodiscard]] const VideoInfo& videoInfo() const { return info_; }
    [[nodiscard]] std::uint32_t sampleSize() const { return sampleSize_; }

private:
    bool video_ = false;
    bool rgb24_ = false;
    bool videoInfoFormat_ = false;
    bool haveFormat_ = false;
    bool fixedSize_ = false;
    std::uint32_t sampleSize_ = 0;
    VideoInfo info_;
};

}  // namespace recorder::media
