// The recorder's media objects writing real AVI files, read back with ffprobe and
// ffmpeg.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recorder/media/convert_object.h"
#include "support/media_probe.h"

namespace {

namespace fs = std::filesystem;
using namespace recorder::media;
using testing_support::commandOutput;
using testing_support::probeVideo;

constexpr int kWidth = 512, kHeight = 384;
// 512 * 384 * 3 = 589824 bytes, one uncompressed RGB24 frame, which is also the image size
// VideoInfoBlock is expected to report.
constexpr std::uint32_t kSampleSize = kWidth * kHeight * 3;

// The file's frames decoded to top-down RGB24.
std::vector<std::uint8_t> decode(const fs::path& file) {
    // ffmpeg writes every decoded frame to stdout as raw RGB24, top row first, so the result is
    // the frame count times kSampleSize bytes.
    const std::string raw =
        commandOutput("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -");
    return {raw.begin(), raw.end()};
}

// A bottom-up BGR picture: rows coloured by their place on screen, the top-left
// pixel marked.
std::vector<std::uint8_t> picture(int frame) {
    std::vector<std::uint8_t> p(kSampleSize);
    for (int y = 0; y < kHeight; ++y) {  // y counts rows on screen from the top
        // Buffer row kHeight - 1 - y holds screen row y, so the buffer begins with the bottom row.
        std::uint8_t* row = p.data() + static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x / 2);          // blue
            // Green runs from 0 on the top row to 255 on the bottom row (383 * 255 / 383); red
            // tells frames apart: 0, 40 and 80 for frames 0 to 2.
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / 383);  // green
            row[3 * x + 2] = static_cast<std::uint8_t>(40 * frame);     // red
        }
    }
    std::uint8_t* topLeft = p.data() + static_cast<std::size_t>(kHeight - 1) * kWidth * 3;
    // Stored as blue 1, green 2, red 250, so in the decoded RGB file the very first byte is 250.
    topLeft[0] = 1, topLeft[1] = 2, topLeft[2] = 250;
    return p;
}

// Holds the objects of one recording; the ConvertObject is built from the compressor list,
// InstalledCompressors() unless a test passes its own, such as an empty one.
struct Recording {
    explicit Recording(std::vector<Compressor> installed = InstalledCompressors())
        : convert(std::move(installed)) {}

    // The whole set-up in the recorder's order; `moniker` empty: no compression.
    Result setUp(const fs::path& target, int frameRate, const std::string& moniker) {
        Result r = Result::Ok;
        // Every call in the braced list is evaluated before the loop starts, so all three setters
        // run even if one fails; the loop then returns the first failed result.
        for (Result step : {type.setType(kMediaTypeVideo), type.setSubtype(kMediaSubtypeRgb24),
                            type.setFormatType(kFormatVideoInfo)})
            if (failed(step)) return step;
        // The compressor is chosen after the type's major fields and before its format data, in
        // the recorder's order.
        if (!moniker.empty()) {
            CompressorCollection* collection = nullptr;
            if (failed(r = convert.videoCompressors(collection))) return r;
            // With no matching compressor, find yields -1 and neither it nor setSelection(-1)
            // fails, so setUp goes on and the file is stored uncompressed (see the missing-codec
            // test).
            if (failed(r = collection->find(moniker, foundIndex))) return r;
            if (failed(r = collection->setSelection(foundIndex))) return r;
        }
        for (Result step : {type.setFormatData(VideoInfoBlock(frameRate)),
                            type.setFixedSizeSamples(true), type.setSampleSize(kSampleSize)})
            if (failed(step)) return step;
        if (failed(r = source.setMediaType(type))) return r;
        if (failed(r = convert.setSourceObject(source))) return r;
        if (failed(r = convert.setTargetFile(target.string()))) return r;
        // Read back after setFormatData; for 7 frames a second it is 1428571, and push uses it to
        // lay samples end to end.
        timePerFrame = type.videoInfo().averageTimePerFrame;
        return convert.startConvert();
    }

    Result push(const std::vector<std::uint8_t>& data) {
        MediaSample* sample = nullptr;
        // Waits up to two seconds for a free buffer; on failure push returns at once, before any
        // sample is used.
        Result r = source.getSampleBuffer(milliseconds(2000), sample);
        if (failed(r)) return r;
        for (Result step :
             {sample->setTime(start, start + timePerFrame), sample->setMediaTime(index, index + 1),
              sample->setSyncPoint(true), sample->setData(data)})
            if (failed(step)) return step;
        r = source.deliver(milliseconds(2000), *sample);
        // The clock and the frame number move on whether or not delivery succeeded, and the sample
        // is released in both cases.
        start += timePerFrame;
        ++index;
        sample->release();
        return r;
    }

    Result end() {
        const Result r = source.deliverEndOfStream(milliseconds(2000));
        // stopConvert runs only after the end of stream was accepted; otherwise that failure is
        // returned.
        return failed(r) ? r : convert.stopConvert();
    }

    ConvertObject convert;
    SourceObject source;
    MediaType type;
    // Stays -2 when setUp gets no moniker, so a test can tell "never searched" from -1, "not
    // found".
    int foundIndex = -2;
    std::int64_t timePerFrame = 0, start = 0, index = 0;
};

struct TempDir {
    // One folder per process id, so parallel test processes do not share files; within one process
    // the tests create and remove it one at a time.
    TempDir() : path(fs::temp_directory_path() / ("vz-media-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    // Removes the folder with everything written into it.
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

TEST(VideoInfoBlock, TimePerFrameBitRateAndBitmapHeader) {
    // Time per frame is 10,000,000 divided by the rate, truncated: 7 gives 1428571, 15 gives
    // 666666.
    const std::pair<int, std::int64_t> rates[] = {
        {20, 500000}, {15, 666666}, {7, 1428571}, {5, 2000000}};
    for (auto [fps, time] : rates) {
        const std::vector<std::uint8_t> block = VideoInfoBlock(fps);
        ASSERT_EQ(block.size(), 88u);
        VideoInfo info;
        ASSERT_TRUE(ParseVideoInfo(block, info));
        EXPECT_EQ(info.averageTimePerFrame, time) << fps;
        // 589824 bytes a frame times 8 bits is 4718592 bits, so 20 frames a second give 94371840.
        EXPECT_EQ(info.bitRate, static_cast<std::uint32_t>(fps) * 4718592u);
        EXPECT_EQ(info.width, 512);
        EXPECT_EQ(info.height, 384);
        EXPECT_EQ(info.bitCount, 24);
        EXPECT_EQ(info.imageSize, 589824u);
        for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0) << "rectangles at " << i;
        EXPECT_EQ(block[48], 40);  // header size
        EXPECT_EQ(block[60], 1);   // planes
    }
    VideoInfo info;
    // One byte short of the 88 a block needs makes parsing fail.
    EXPECT_FALSE(ParseVideoInfo(std::vector<std::uint8_t>(87), info));
}

TEST(MediaType, OnlyRgb24VideoWithAMatchingSampleSizeIsComplete) {
    MediaType t;
    EXPECT_TRUE(failed(t.setType("{73646175-0000-0010-8000-00AA00389B71}")));  // audio
    EXPECT_FALSE(failed(t.setType(kMediaTypeVideo)));
    EXPECT_FALSE(failed(t.setSubtype(kMediaSubtypeRgb24)));
    EXPECT_FALSE(failed(t.setFormatType(kFormatVideoInfo)));
    EXPECT_FALSE(failed(t.setFormatData(VideoInfoBlock(20))));
    EXPECT_FALSE(failed(t.setFixedSizeSamples(true)));
    // One byte off: the type is not complete until the sample size matches one 512 x 384 RGB24
    // frame.
    EXPECT_FALSE(failed(t.setSampleSize(kSampleSize - 1)));
    EXPECT_FALSE(t.complete());
    EXPECT_FALSE(failed(t.setSampleSize(kSampleSize)));
    EXPECT_TRUE(t.complete());
}

TEST(ConvertObject, UncompressedFileHoldsThePicturesExactlyAtTheFrameRate) {
    TempDir dir;
    const fs::path file = dir.path / "raw.avi";
    Recording rec;
    ASSERT_EQ(rec.setUp(file, 7, ""), Result::Ok);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(rec.push(picture(f)), Result::Ok) << f;
    ASSERT_EQ(rec.end(), Result::Ok);

    EXPECT_EQ(probeVideo(file, "codec_name"), "rawvideo");
    EXPECT_EQ(probeVideo(file, "width,height"), "512\n384");
    EXPECT_EQ(probeVideo(file, "nb_read_frames"), "3");
    // The rate is reported as the reciprocal of the truncated time per frame, so 7 frames a second
    // do not come back as 7/1.
    EXPECT_EQ(probeVideo(file, "r_frame_rate"), "10000000/1428571");
    const std::vector<std::uint8_t> frames = decode(file);
    // Three frames decoded, none dropped or duplicated.
    ASSERT_EQ(frames.size(), 3u * kSampleSize);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const std::vector<std::uint8_t> in = picture(f);
        const std::uint8_t* out = frames.data() + static_cast<std::size_t>(f) * kSampleSize;
        // Every pixel, top row first in the decoded file, bottom row first in ours.
        bool same = true;
        for (int y = 0; y < kHeight && same; ++y)
            for (int x = 0; x < kWidth && same; ++x) {
                const std::uint8_t* a = out + (static_cast<std::size_t>(y) * kWidth + x) * 3;
                const std::uint8_t* b =
                    in.data() + (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 3;
                // Decoded pixels are RGB and ours BGR, so a[0] pairs with b[2]; both loops stop at
                // the first mismatch.
                same = a[0] == b[2] && a[1] == b[1] && a[2] == b[0];
            }
        EXPECT_TRUE(same);
        EXPECT_EQ(out[0], 250) << "the marked top-left pixel";
    }
}

TEST(ConvertObject, Mpeg4CompressorsWriteTheirFourcc) {
    struct Case {
        const char* moniker;
        const char* fourcc;
    };
    // Each case gets its own folder, removed at the end of the iteration.
    for (const Case& c : {Case{kXvidMoniker, "XVID"}, Case{kDiv3Moniker, "DIV3"}}) {
        SCOPED_TRACE(c.fourcc);
        TempDir dir;
        const fs::path file = dir.path / "mpeg4.avi";
        Recording rec;
        ASSERT_EQ(rec.setUp(file, 20, c.moniker), Result::Ok);
        ASSERT_GE(rec.foundIndex, 0) << "installed with the project's packages";
        // Ten frames cycling through three pictures.
        for (int f = 0; f < 10; ++f) ASSERT_EQ(rec.push(picture(f % 3)), Result::Ok);
        ASSERT_EQ(rec.end(), Result::Ok);
        EXPECT_EQ(probeVideo(file, "codec_tag_string"), c.fourcc);
        EXPECT_EQ(probeVideo(file, "nb_read_frames"), "10");
        EXPECT_EQ(probeVideo(file, "r_frame_rate"), "20/1");
        // Lossy, but the picture is there: the green ramp runs from top to bottom.
        const std::vector<std::uint8_t> frames = decode(file);
        ASSERT_EQ(frames.size(), 10u * kSampleSize);
        const auto green = [&](int y) {
            // Green byte of column 256 on row y of the first decoded frame.
            return frames[(static_cast<std::size_t>(y) * kWidth + 256) * 3 + 1];
        };
        // The expected values are 6 and 246 (10 * 255 / 383 and 370 * 255 / 383, truncated), each
        // allowed 8 levels of loss.
        EXPECT_NEAR(green(10), 10 * 255 / 383, 8);
        EXPECT_NEAR(green(370), 370 * 255 / 383, 8);
    }
}

TEST(ConvertObject, MissingCodecIsFoundAsMinusOneAndTheFileIsStoredUncompressed) {
    TempDir dir;
    const fs::path file = dir.path / "nocodec.avi";
    // An empty compressor list stands for a system without the codec.
    Recording rec(std::vector<Compressor>{});
    ASSERT_EQ(rec.setUp(file, 20, kXvidMoniker), Result::Ok);
    EXPECT_EQ(rec.foundIndex, -1);
    ASSERT_EQ(rec.push(picture(0)), Result::Ok);
    ASSERT_EQ(rec.end(), Result::Ok);
    EXPECT_EQ(probeVideo(file, "codec_name"), "rawvideo");
}

TEST(ConvertObject, FullDiskFailsTheSampleBufferWithItsReason) {
    Recording rec;
    // Opening /dev/full succeeds but writing to it fails for lack of space, so setUp itself may
    // still pass.
    Result r = rec.setUp("/dev/full", 20, "");
    // The header may still sit in the write buffer; the failure comes with the frames.
    int pushed = 0;
    // At most 40 frames, so a device that kept accepting writes ends the loop and fails the
    // assertion instead of hanging the test.
    while (!failed(r) && pushed < 40) {
        r = rec.push(picture(0));
        if (!failed(r)) ++pushed;
    }
    ASSERT_TRUE(failed(r)) << "a full disk never reports success for every frame";
    EXPECT_EQ(r, Result::DiskFull);
    MediaSample* sample = nullptr;
    // Once the failure is recorded, a converting object hands out no more buffers and repeats the
    // same reason.
    if (rec.convert.converting()) {
        EXPECT_EQ(rec.source.getSampleBuffer(milliseconds(2000), sample), Result::DiskFull);
        EXPECT_EQ(sample, nullptr);
    }
}

TEST(ConvertObject, TargetThatCannotBeCreatedFailsTheStart) {
    Recording rec;
    // Creating the file fails, so setUp returns a failure, conversion never begins, and later
    // buffer requests fail too.
    EXPECT_TRUE(failed(rec.setUp("/nonexistent-folder/x.avi", 20, "")));
    EXPECT_FALSE(rec.convert.converting());
    MediaSample* sample = nullptr;
    EXPECT_TRUE(failed(rec.source.getSampleBuffer(milliseconds(2000), sample)));
}

}  // namespace
