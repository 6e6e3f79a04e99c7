#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recorder/media/avi_writer.h"
#include "recorder/media/media_result.h"
#include "recorder/media/media_type.h"

// The recorder's media objects: a source object into which the program pushes
// uncompressed samples, and a convert object that writes them into an AVI file,
// compressed by the video compressor selected from its collection. Samples are taken
// synchronously: delivering one encodes and writes it before the call returns.
// All objects of one recording are used by one thread.
namespace recorder::media {

using std::chrono::milliseconds;

// Monikers of the two MPEG-4 compressors the recorder asks for.
inline constexpr const char* kXvidMoniker =
    "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid";
inline constexpr const char* kDiv3Moniker =
    "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\div3";

struct Compressor {
    std::string moniker;
    AviWriter::Codec codec;
};

// The compressors this machine can run.
[[nodiscard]] std::vector<Compressor> InstalledCompressors();

class CompressorCollection {
public:
    explicit CompressorCollection(std::vector<Compressor> installed);
    // The index of the compressor with `moniker`, -1 when it is not installed.
    [[nodiscard]] Result find(const std::string& moniker, int& index) const;
    // -1 selects none: the samples are stored as they are.
    [[nodiscard]] Result setSelection(int index);
    [[nodiscard]] int selection() const { return selection_; }
    [[nodiscard]] const Compressor* selected() const;

private:
    std::vector<Compressor> installed_;
    int selection_ = -1;
};

class MediaSample {
public:
    explicit MediaSample(std::uint32_t capacity);
    // Start and stop in 100-ns units.
    [[nodiscard]] Result setTime(std::int64_t start, std::int64_t stop);
    [[nodiscard]] Result setMediaTime(std::int64_t start, std::int64_t stop);
    [[nodiscard]] Result setSyncPoint(bool sync);
    // Copies `data` into the sample.
    [[nodiscard]] Result setData(std::span<const std::uint8_t> data);
    // Gives the buffer back to its source object.
    void release() { outstanding_ = false; }

    [[nodiscard]] std::int64_t start() const { return start_; }
    [[nodiscard]] std::int64_t mediaStart() const { return mediaStart_; }
    [[nodiscard]] bool hasMediaTime() const { return hasMediaTime_; }
    [[nodiscard]] std::span<const std::uint8_t> data() const { return {bytes_.data(), size_}; }

private:
    friend class SourceObject;
    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
    std::int64_t start_ = 0, stop_ = 0, mediaStart_ = 0, mediaStop_ = 0;
    bool hasMediaTime_ = false;
    bool sync_ = false;
    bool outstanding_ = false;
};

class ConvertObject;

class SourceObject {
public:
    SourceObject();
    ~SourceObject();
    // Copies the type; it must describe a complete RGB24 video stream.
    [[nodiscard]] Result setMediaType(const MediaType& type);
    // A buffer for the next sample; fails while not converting, and with the
    // writer's failure once the target cannot take more (disk full, file too large).
    [[nodiscard]] Result getSampleBuffer(milliseconds timeout, MediaSample*& sample);
    [[nodiscard]] Result deliver(milliseconds timeout, MediaSample& sample);
    [[nodiscard]] Result deliverEndOfStream(milliseconds timeout);

    [[nodiscard]] const MediaType& mediaType() const { return type_; }

private:
    friend class ConvertObject;
    MediaType type_;
    bool typed_ = false;
    ConvertObject* sink_ = nullptr;
    std::unique_ptr<MediaSample> sample_;
};

class ConvertObject {
public:
    explicit ConvertObject(std::vector<Compressor> installed = InstalledCompressors());
    ~ConvertObject();

    // The collection lives as long as the convert object.
    [[nodiscard]] Result videoCompressors(CompressorCollection*& collection);
    [[nodiscard]] Result setSourceObject(SourceObject& source);
    [[nodiscard]] Result setTargetFile(const std::string& path);
    // Creates the target file; samples may be delivered from then on.
    [[nodiscard]] Result startConvert();
    // Completes and closes the file.
    [[nodiscard]] Result stopConvert();

    [[nodiscard]] bool converting() const { return writer_.isOpen(); }
    // Frames written so far.
    [[nodiscard]] std::int64_t framesWritten() const { return frames_; }
    // Bytes the target file holds so far.
    [[nodiscard]] std::int64_t fileSize() const { return writer_.fileSize(); }

private:
    friend class SourceObject;
    [[nodiscard]] Result take(const MediaSample& sample);
    [[nodiscard]] Result writerError() const { return writer_.error(); }

    CompressorCollection compressors_;
    SourceObject* source_ = nullptr;
    std::string target_;
    AviWriter writer_;
    std::int64_t frames_ = 0;
    std::int64_t timePerFrame_ = 0;
    bool ended_ = false;
};

}  // namespace recorder::media
