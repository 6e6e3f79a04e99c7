#include "recorder/media/avi_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/file_space.h"
#include "recorder/media/media_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace recorder::media {

namespace {

const AVCodec* encoderFor(AviWriter::Codec codec) {
    switch (codec) {
        case AviWriter::Codec::Raw:
            return nullptr;
        case AviWriter::Codec::Xvid:
            // The Xvid library when it is there, FFmpeg's own MPEG-4 otherwise; both
            // write MPEG-4 Part 2 that Xvid decoders read.
            if (const AVCodec* c = avcodec_find_encoder_by_name("libxvid")) return c;
            return avcodec_find_encoder_by_name("mpeg4");
        case AviWriter::Codec::Div3:
            return avcodec_find_encoder_by_name("msmpeg4");
    }
    return nullptr;
}

// Bit rates that keep the files near the sizes the recorder estimates per minute
// (5100 KB high quality, 1700 KB low quality).
std::int64_t bitRateFor(AviWriter::Codec codec) {
    return codec == AviWriter::Codec::Xvid ? 680000 : 226000;
}

Result resultOf(int averror) {
    if (averror == AVERROR(ENOSPC)) return Result::DiskFull;
    if (averror == AVERROR(EFBIG)) return Result::FileTooLarge;
    if (averror == AVERROR(ENOMEM)) return Result::OutOfMemory;
    return Result::WriteFault;
}

// The file under the muxer: plain writes to our own descriptor, so that the writer
// can push what it has to the disk and knows every write's error.
struct DiskFile {
    int fd = -1;
    std::int64_t size = 0;  // bytes the file holds (written to the system)

    static int write(void* opaque, std::uint8_t* data, int length) {  // FFmpeg 5.1 signature
        auto* f = static_cast<DiskFile*>(opaque);
        int done = 0;
        while (done < length) {
            const ssize_t n = ::write(f->fd, data + done, static_cast<std::size_t>(length - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return AVERROR(errno);
            }
            if (n == 0) return AVERROR(ENOSPC);
            done += static_cast<int>(n);
        }
        const off_t at = lseek(f->fd, 0, SEEK_CUR);
        if (at > f->size) f->size = at;
        return done;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* f = static_cast<DiskFile*>(opaque);
        if (whence & AVSEEK_SIZE) return f->size;
        const off_t at = lseek(f->fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }
};

// How often what the muxer wrote is pushed to the disk: a recording cut off by a
// crash or a power loss loses at most this much.
constexpr std::chrono::milliseconds kSyncInterval{1000};
constexpr int kIoBufferBytes = 1 << 16;

}  // namespace

struct AviWriter::State {
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVRational timeBase{1, 1};
    int width = 0, height = 0;
    bool headerWritten = false;
    DiskFile file;
    AVIOContext* io = nullptr;
    std::chrono::steady_clock::time_point lastSync{};
    bool frameSynced = false;  // the first frame goes to the disk at once

    // Writes what the muxer buffers and pushes the file to the disk. AVERROR code.
    int sync() {
        avio_flush(io);
        if (io->error < 0) return io->error;
        if (!platform::syncFileData(file.fd)) return AVERROR(errno);
        lastSync = std::chrono::steady_clock::now();
        return 0;
    }
    // Closes the file after a last push to the disk. AVERROR code.
    int closeFile() {
        int result = 0;
        if (io) {
            result = sync();
            if (io->buffer) av_freep(&io->buffer);
            avio_context_free(&io);
            if (format) format->pb = nullptr;
        }
        if (file.fd >= 0 && ::close(file.fd) != 0 && result == 0) result = AVERROR(errno);
        file.fd = -1;
        return result;
    }

    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&encoder);
        (void)closeFile();
        if (format) avformat_free_context(format);
    }
};

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
    if (isOpen()) (void)finish();
}

bool AviWriter::available(Codec codec) {
    return codec == Codec::Raw || encoderFor(codec) != nullptr;
}

bool AviWriter::isOpen() const {
    return state_ && state_->headerWritten;
}

Result AviWriter::fail(int averror) {
    if (error_ == Result::Ok) {
        logAvError("writing the file failed", averror);
        error_ = resultOf(averror);
    }
    return error_;
}

// An FFmpeg failure of the set-up, logged and told as `result`.
Result AviWriter::failOpen(const char* what, int averror, Result result) {
    logAvError(what, averror);
    return result;
}

void AviWriter::close() {
    state_.reset();
}

Result AviWriter::open(const std::string& path, int width, int height, std::int64_t timePerFrame,
                       Codec codec) {
    if (state_ || width <= 0 || height <= 0 || timePerFrame <= 0) return Result::InvalidArgument;
    auto s = std::make_unique<State>();
    s->width = width;
    s->height = height;
    int num = 0, den = 0;
    av_reduce(&num, &den, timePerFrame, 10000000, INT32_MAX);
    s->timeBase = AVRational{num, den};

    if (const int r = avformat_alloc_output_context2(&s->format, nullptr, "avi", path.c_str());
        r < 0)
        return failOpen("cannot make the AVI muxer", r, Result::OutOfMemory);
    s->stream = avformat_new_stream(s->format, nullptr);
    s->packet = av_packet_alloc();
    if (!s->stream || !s->packet) return Result::OutOfMemory;
    s->stream->time_base = s->timeBase;
    s->stream->avg_frame_rate = av_inv_q(s->timeBase);

    if (codec == Codec::Raw) {
        AVCodecParameters* p = s->stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_RAWVIDEO;
        p->format = AV_PIX_FMT_BGR24;
        p->width = width;
        p->height = height;
        p->bits_per_coded_sample = 24;
        p->codec_tag = 0;  // an uncompressed bitmap
    } else {
        const AVCodec* c = encoderFor(codec);
        if (!c) {
            kMediaLog.warning("no encoder for the chosen compression");
            return Result::InvalidArgument;
        }
        s->encoder = avcodec_alloc_context3(c);
        s->frame = av_frame_alloc();
        if (!s->encoder || !s->frame) return Result::OutOfMemory;
        AVCodecContext* e = s->encoder;
        e->width = width;
        e->height = height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->time_base = s->timeBase;
        e->framerate = av_inv_q(s->timeBase);
        e->bit_rate = bitRateFor(codec);
        e->gop_size = 30;
        e->max_b_frames = 0;  // players of such files expect no reordering
        e->codec_tag = codec == Codec::Xvid ? MKTAG('X', 'V', 'I', 'D') : MKTAG('D', 'I', 'V', '3');
        e->thread_count = 1;
        if (s->format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int r = avcodec_open2(e, c, nullptr); r < 0)
            return failOpen("cannot open the encoder", r, Result::InvalidArgument);
        if (const int r = avcodec_parameters_from_context(s->stream->codecpar, e); r < 0)
            return failOpen("cannot copy the encoder parameters", r, Result::OutOfMemory);
        s->stream->codecpar->codec_tag = e->codec_tag;
        s->frame->format = e->pix_fmt;
        s->frame->width = width;
        s->frame->height = height;
        if (const int r = av_frame_get_buffer(s->frame, 0); r < 0)
            return failOpen("cannot allocate the encoder's frame", r, Result::OutOfMemory);
        s->scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!s->scaler) return Result::OutOfMemory;
    }

    s->file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (s->file.fd < 0)
        return failOpen("cannot create the file", AVERROR(errno), Result::CannotCreate);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return Result::OutOfMemory;
    s->io = avio_alloc_context(buffer, kIoBufferBytes, 1, &s->file, nullptr, &DiskFile::write,
                               &DiskFile::seek);
    if (!s->io) {
        av_free(buffer);
        return Result::OutOfMemory;
    }
    s->io->seekable = AVIO_SEEKABLE_NORMAL;
    s->format->pb = s->io;
    AVDictionary* options = nullptr;
    // Keep the bitmap rows bottom-up, as the pictures come, with a positive height.
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    const int ret = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (ret < 0) return failOpen("cannot write the file header", ret, resultOf(ret));
    // The header is on the disk before any frame: a file cut off at any point after
    // this can be read back.
    if (const int r = s->sync(); r < 0)
        return failOpen("cannot write the file header to the disk", r, resultOf(r));
    s->headerWritten = true;
    state_ = std::move(s);
    error_ = Result::Ok;
    return Result::Ok;
}

Result AviWriter::drainEncoder(bool flush) {
    State& s = *state_;
    if (flush) avcodec_send_frame(s.encoder, nullptr);
    for (;;) {
        const int ret = avcodec_receive_packet(s.encoder, s.packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Result::Ok;
        if (ret < 0) {
            logAvError("the encoder failed", ret);
            return error_ = Result::EncodeFailed;
        }
        av_packet_rescale_ts(s.packet, s.encoder->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        const int written = av_interleaved_write_frame(s.format, s.packet);
        if (written < 0) return fail(written);
    }
}

Result AviWriter::write(std::span<const std::uint8_t> picture, std::int64_t index) {
    if (!isOpen()) return Result::WrongState;
    if (failed(error_)) return error_;
    State& s = *state_;
    const std::size_t rowBytes = static_cast<std::size_t>(s.width) * 3;
    if (picture.size() < rowBytes * static_cast<std::size_t>(s.height))
        return Result::InvalidArgument;

    if (!s.encoder) {
        if (const int r = av_new_packet(s.packet, static_cast<int>(rowBytes * s.height)); r < 0) {
            logAvError("cannot allocate a packet", r);
            return error_ = Result::OutOfMemory;
        }
        std::memcpy(s.packet->data, picture.data(), rowBytes * s.height);
        s.packet->pts = s.packet->dts = av_rescale_q(index, s.timeBase, s.stream->time_base);
        s.packet->duration = av_rescale_q(1, s.timeBase, s.stream->time_base);
        s.packet->flags |= AV_PKT_FLAG_KEY;
        s.packet->stream_index = s.stream->index;
        const int written = av_interleaved_write_frame(s.format, s.packet);
        if (written < 0) return fail(written);
        return afterWrite();
    }

    // Bottom-up rows: start at the last row and step backwards.
    if (const int r = av_frame_make_writable(s.frame); r < 0) {
        logAvError("cannot make the encoder's frame writable", r);
        return error_ = Result::OutOfMemory;
    }
    const std::uint8_t* source[1] = {picture.data() + rowBytes * (s.height - 1)};
    const int strides[1] = {-static_cast<int>(rowBytes)};
    sws_scale(s.scaler, source, strides, 0, s.height, s.frame->data, s.frame->linesize);
    s.frame->pts = index;
    if (const int r = avcodec_send_frame(s.encoder, s.frame); r < 0) {
        logAvError("the encoder refused the picture", r);
        return error_ = Result::EncodeFailed;
    }
    if (const Result r = drainEncoder(false); failed(r)) return r;
    return afterWrite();
}

Result AviWriter::afterWrite() {
    State& s = *state_;
    if (s.io->error < 0) return fail(s.io->error);
    if (!s.frameSynced || std::chrono::steady_clock::now() - s.lastSync >= kSyncInterval) {
        if (const int r = s.sync(); r < 0) return fail(r);
        s.frameSynced = true;
    }
    return Result::Ok;
}

std::int64_t AviWriter::fileSize() const {
    if (!state_ || !state_->io) return 0;
    return std::max<std::int64_t>(state_->file.size, avio_tell(state_->io));
}

Result AviWriter::finish() {
    if (!isOpen()) return Result::WrongState;
    Result result = error_;
    if (!failed(result) && state_->encoder) result = drainEncoder(true);
    // The trailer (the index) is written even after a failure, so that what reached
    // the disk stays readable where the disk allows it.
    const int trailer = av_write_trailer(state_->format);
    if (!failed(result) && trailer < 0) result = fail(trailer);
    // Closing flushes what is still buffered: the disk may refuse it only now.
    const int closed = state_->closeFile();
    if (!failed(result) && closed < 0) result = fail(closed);
    close();
    return result;
}

}  // namespace recorder::media
