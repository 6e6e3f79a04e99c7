#include "recorder/media/convert_object.h"

#include <algorithm>
#include <cstring>

namespace recorder::media {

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

Result CompressorCollection::find(const std::string& moniker, int& index) const {
    index = -1;
    for (std::size_t i = 0; i < installed_.size(); ++i)
        if (installed_[i].moniker == moniker) index = static_cast<int>(i);
    return kOk;
}

Result CompressorCollection::setSelection(int index) {
    if (index < -1 || index >= static_cast<int>(installed_.size())) return kInvalidArgument;
    selection_ = index;
    return kOk;
}

const Compressor* CompressorCollection::selected() const {
    return selection_ < 0 ? nullptr : &installed_[static_cast<std::size_t>(selection_)];
}

MediaSample::MediaSample(std::uint32_t capacity) : bytes_(capacity) {}

Result MediaSample::setTime(std::int64_t start, std::int64_t stop) {
    if (stop < start) return kInvalidArgument;
    start_ = start;
    stop_ = stop;
    return kOk;
}

Result MediaSample::setMediaTime(std::int64_t start, std::int64_t stop) {
    if (stop < start) return kInvalidArgument;
    mediaStart_ = start;
    mediaStop_ = stop;
    hasMediaTime_ = true;
    return kOk;
}

Result MediaSample::setSyncPoint(bool sync) {
    sync_ = sync;
    return kOk;
}

Result MediaSample::setData(std::span<const std::uint8_t> data) {
    if (data.size() > bytes_.size()) return kInvalidArgument;
    std::memcpy(bytes_.data(), data.data(), data.size());
    size_ = data.size();
    return kOk;
}

SourceObject::SourceObject() = default;

SourceObject::~SourceObject() {
    if (sink_ && sink_->source_ == this) sink_->source_ = nullptr;
}

Result SourceObject::setMediaType(const MediaType& type) {
    if (!type.complete()) return kInvalidArgument;
    type_ = type;
    typed_ = true;
    // The one sample buffer, made once: nothing is allocated per frame.
    sample_ = std::make_unique<MediaSample>(type.sampleSize());
    return kOk;
}

Result SourceObject::getSampleBuffer(milliseconds, MediaSample*& sample) {
    sample = nullptr;
    if (!sink_ || !sink_->converting() || sink_->ended_) return kWrongState;
    if (failed(sink_->writerError())) return sink_->writerError();
    // Delivery is synchronous, so the buffer is back unless the caller kept it.
    if (sample_->outstanding_) return kWrongState;
    sample_->outstanding_ = true;
    sample_->size_ = 0;
    sample_->hasMediaTime_ = false;
    sample = sample_.get();
    return kOk;
}

Result SourceObject::deliver(milliseconds, MediaSample& sample) {
    if (!sink_ || &sample != sample_.get()) return kInvalidArgument;
    const Result r = sink_->take(sample);
    // The sample was taken; that the file could not take it is the writer's state,
    // which the next buffer request reports, as with a writer that works behind the
    // queue of samples.
    if (r == kDiskFull || r == kFileTooLarge || r == kWriteFault) return kOk;
    return r;
}

Result SourceObject::deliverEndOfStream(milliseconds) {
    if (!sink_ || !sink_->converting()) return kWrongState;
    if (failed(sink_->writerError())) return sink_->writerError();
    sink_->ended_ = true;
    return kOk;
}

ConvertObject::ConvertObject(std::vector<Compressor> installed)
    : compressors_(std::move(installed)) {}

ConvertObject::~ConvertObject() {
    if (source_ && source_->sink_ == this) source_->sink_ = nullptr;
    if (writer_.isOpen()) (void)writer_.finish();
}

Result ConvertObject::videoCompressors(CompressorCollection*& collection) {
    collection = &compressors_;
    return kOk;
}

Result ConvertObject::setSourceObject(SourceObject& source) {
    if (converting()) return kWrongState;
    if (!source.typed_) return kInvalidArgument;
    if (source_ && source_ != &source) source_->sink_ = nullptr;
    source_ = &source;
    source.sink_ = this;
    return kOk;
}

Result ConvertObject::setTargetFile(const std::string& path) {
    if (converting() || path.empty()) return path.empty() ? kInvalidArgument : kWrongState;
    target_ = path;
    return kOk;
}

Result ConvertObject::startConvert() {
    if (converting()) return kWrongState;
    if (!source_ || target_.empty()) return kWrongState;
    const VideoInfo& info = source_->type_.videoInfo();
    const Compressor* c = compressors_.selected();
    timePerFrame_ = info.averageTimePerFrame;
    frames_ = 0;
    ended_ = false;
    return writer_.open(target_, info.width, info.height < 0 ? -info.height : info.height,
                        timePerFrame_, c ? c->codec : AviWriter::Codec::Raw);
}

Result ConvertObject::take(const MediaSample& sample) {
    if (!converting() || ended_) return kWrongState;
    if (sample.data().size() != source_->type_.sampleSize()) return kInvalidArgument;
    // The frame's place in the stream: its media time (the frame number), else its
    // start time in frames.
    const std::int64_t index =
        sample.hasMediaTime() ? sample.mediaStart() : sample.start() / timePerFrame_;
    const Result r = writer_.write(sample.data(), index);
    if (!failed(r)) ++frames_;
    return r;
}

Result ConvertObject::stopConvert() {
    if (!converting()) return kWrongState;
    return writer_.finish();
}

}  // namespace recorder::media
