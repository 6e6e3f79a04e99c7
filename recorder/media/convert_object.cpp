/*
 * Connects a source object, which lends one reusable sample buffer, to a convert object that
 * writes each delivered sample into an AVI file through AviWriter. The calls go in order:
 * setMediaType on the source, then setSourceObject and setTargetFile, an optional compressor
 * selection, and startConvert. After that, each getSampleBuffer, setData, deliver and release
 * cycle writes one frame, and stopConvert finishes the file. The two objects point at each other,
 * and each destructor clears the other's pointer.
 */
#include "recorder/media/convert_object.h"

#include <algorithm>
#include <cstring>

namespace recorder::media {

// Lists only the codecs the writer can run, Xvid before Div3; an empty list leaves uncompressed
// storage as the only choice.
std::vector<Compressor> InstalledCompressors() {
    std::vector<Compressor> out;
    if (AviWriter::available(AviWriter::Codec::Xvid))
        out.push_back({kXvidMoniker, AviWriter::Codec::Xvid});
    if (AviWriter::available(AviWriter::Codec::Div3))
        out.push_back({kDiv3Moniker, AviWriter::Codec::Div3});
    return out;
}

CompressorCollection::CompressorCollection(std::vector<Compressor> installed)
    : installed_(std::move(installed)) {}

// Returns Ok even when nothing matches, so the caller must check index for -1; with duplicate
// monikers the last match wins.
Result CompressorCollection::find(const std::string& moniker, int& index) const {
    index = -1;
    for (std::size_t i = 0; i < installed_.size(); ++i)
        if (installed_[i].moniker == moniker) index = static_cast<int>(i);
    return Result::Ok;
}

Result CompressorCollection::setSelection(int index) {
    // -1 is accepted and clears the selection.
    if (index < -1 || index >= static_cast<int>(installed_.size())) return Result::InvalidArgument;
    selection_ = index;
    return Result::Ok;
}

const Compressor* CompressorCollection::selected() const {
    return selection_ < 0 ? nullptr : &installed_[static_cast<std::size_t>(selection_)];
}

// The full capacity is allocated here; size_ tracks how much of it holds data.
MediaSample::MediaSample(std::uint32_t capacity) : bytes_(capacity) {}

Result MediaSample::setTime(std::int64_t start, std::int64_t stop) {
    if (stop < start) return Result::InvalidArgument;
    start_ = start;
    stop_ = stop;
    return Result::Ok;
}

Result MediaSample::setMediaTime(std::int64_t start, std::int64_t stop) {
    if (stop < start) return Result::InvalidArgument;
    mediaStart_ = start;
    mediaStop_ = stop;
    hasMediaTime_ = true;
    return Result::Ok;
}

Result MediaSample::setSyncPoint(bool sync) {
    sync_ = sync;
    return Result::Ok;
}

// Copies nothing when data exceeds the capacity; shorter data is accepted, though take later
// rejects any size other than the type's sample size.
Result MediaSample::setData(std::span<const std::uint8_t> data) {
    if (data.size() > bytes_.size()) return Result::InvalidArgument;
    std::memcpy(bytes_.data(), data.data(), data.size());
    size_ = data.size();
    return Result::Ok;
}

SourceObject::SourceObject() = default;

SourceObject::~SourceObject() {
    if (sink_ && sink_->source_ == this) sink_->source_ = nullptr;
}

// An incomplete type leaves any earlier type and buffer in place.
Result SourceObject::setMediaType(const MediaType& type) {
    if (!type.complete()) return Result::InvalidArgument;
    type_ = type;
    typed_ = true;
    // The one sample buffer, made once: nothing is allocated per frame.
    sample_ = std::make_unique<MediaSample>(type.sampleSize());
    return Result::Ok;
}

// The timeout is ignored. Fails after end of stream or once the writer has failed, so a full disk
// reaches the caller here; the sample handed out is emptied and loses its media time.
Result SourceObject::getSampleBuffer(milliseconds, MediaSample*& sample) {
    sample = nullptr;
    if (!sink_ || !sink_->converting() || sink_->ended_) return Result::WrongState;
    if (failed(sink_->writerError())) return sink_->writerError();
    // Delivery is synchronous, so the buffer is back unless the caller kept it.
    if (sample_->outstanding_) return Result::WrongState;
    // deliver does not clear this; the caller must call release before the next request.
    sample_->outstanding_ = true;
    sample_->size_ = 0;
    sample_->hasMediaTime_ = false;
    sample = sample_.get();
    return Result::Ok;
}

Result SourceObject::deliver(milliseconds, MediaSample& sample) {
    // Only this source's own buffer is accepted.
    if (!sink_ || &sample != sample_.get()) return Result::InvalidArgument;
    const Result r = sink_->take(sample);
    // The sample was taken; that the file could not take it is the writer's state,
    // which the next buffer request reports, as with a writer that works behind the
    // queue of samples.
    if (refusedByDisk(r)) return Result::Ok;
    return r;
}

Result SourceObject::deliverEndOfStream(milliseconds) {
    if (!sink_ || !sink_->converting()) return Result::WrongState;
    if (failed(sink_->writerError())) return sink_->writerError();
    // Later buffer requests and takes fail from now on; the file stays open until stopConvert.
    sink_->ended_ = true;
    return Result::Ok;
}

ConvertObject::ConvertObject(std::vector<Compressor> installed)
    : compressors_(std::move(installed)) {}

ConvertObject::~ConvertObject() {
    if (source_ && source_->sink_ == this) source_->sink_ = nullptr;
    if (writer_.isOpen()) (void)writer_.finish();
}

Result ConvertObject::videoCompressors(CompressorCollection*& collection) {
    collection = &compressors_;
    return Result::Ok;
}

Result ConvertObject::setSourceObject(SourceObject& source) {
    if (converting()) return Result::WrongState;
    // The source needs its type first, since startConvert reads the picture size from it.
    if (!source.typed_) return Result::InvalidArgument;
    if (source_ && source_ != &source) source_->sink_ = nullptr;
    source_ = &source;
    source.sink_ = this;
    return Result::Ok;
}

Result ConvertObject::setTargetFile(const std::string& path) {
    // An empty path gives InvalidArgument even while converting.
    if (converting() || path.empty())
        return path.empty() ? Result::InvalidArgument : Result::WrongState;
    target_ = path;
    return Result::Ok;
}

// Resets the frame count and end flag for a new file; with no compressor selected the pictures are
// stored uncompressed, and a negative height is passed as its magnitude. If open fails,
// converting() stays false and the call can be repeated.
Result ConvertObject::startConvert() {
    if (converting()) return Result::WrongState;
    if (!source_ || target_.empty()) return Result::WrongState;
    const VideoInfo& info = source_->type_.videoInfo();
    const Compressor* c = compressors_.selected();
    timePerFrame_ = info.averageTimePerFrame;
    frames_ = 0;
    ended_ = false;
    return writer_.open(target_, info.width, info.height < 0 ? -info.height : info.height,
                        timePerFrame_, c ? c->codec : AviWriter::Codec::Raw);
}

Result ConvertObject::take(const MediaSample& sample) {
    if (!converting() || ended_) return Result::WrongState;
    if (sample.data().size() != source_->type_.sampleSize()) return Result::InvalidArgument;
    // The frame's place in the stream: its media time (the frame number), else its
    // start time in frames.
    const std::int64_t index =
        sample.hasMediaTime() ? sample.mediaStart() : sample.start() / timePerFrame_;
    // Without media time, at 400000 per frame a start of 800000 gives frame 2; integer division
    // drops any remainder.
    const Result r = writer_.write(sample.data(), index);
    // Counts only frames the writer accepted.
    if (!failed(r)) ++frames_;
    return r;
}

Result ConvertObject::stopConvert() {
    if (!converting()) return Result::WrongState;
    // finish closes the writer even on failure, so converting() is false afterwards and the result
    // is the first error seen.
    return writer_.finish();
}

}  // namespace recorder::media
