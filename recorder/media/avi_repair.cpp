#include "recorder/media/avi_repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/file_space.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace recorder::media {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

Result writeFailure(int averror) {
    if (averror == AVERROR(ENOSPC)) return kDiskFull;
    if (averror == AVERROR(EFBIG)) return kFileTooLarge;
    return kWriteFault;
}

bool syncToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = platform::syncFileData(fd);
    return ::close(fd) == 0 && ok;
}

}  // namespace

Result RepairAvi(const std::string& path, std::int64_t& framesKept) {
    framesKept = 0;
    AVFormatContext* rawIn = nullptr;
    if (avformat_open_input(&rawIn, path.c_str(), nullptr, nullptr) < 0) return kCannotCreate;
    std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return kCannotCreate;
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return kCannotCreate;
    const AVStream* source = in->streams[video];
    const AVCodecParameters* par = source->codecpar;
    // An uncompressed frame has one size; a shorter one was cut off.
    const int rawFrameBytes =
        par->codec_id == AV_CODEC_ID_RAWVIDEO
            ? av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format), par->width,
                                       par->height, 1)
            : -1;

    const std::string temporary = path + ".repairing";
    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, "avi", temporary.c_str()) < 0)
        return kOutOfMemory;
    std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);
    AVStream* target = avformat_new_stream(out.get(), nullptr);
    if (!target || avcodec_parameters_copy(target->codecpar, par) < 0) return kOutOfMemory;
    target->time_base = source->time_base;
    target->avg_frame_rate = source->avg_frame_rate;
    target->r_frame_rate = source->r_frame_rate;
    if (int r = avio_open(&out->pb, temporary.c_str(), AVIO_FLAG_WRITE); r < 0)
        return writeFailure(r);
    auto discard = [&](Result r) {
        avio_closep(&out->pb);
        std::remove(temporary.c_str());
        return r;
    };
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);  // bitmap rows stay bottom-up
    int r = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (r < 0) return discard(writeFailure(r));

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return discard(kOutOfMemory);
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        const bool whole = !(packet->flags & AV_PKT_FLAG_CORRUPT) &&
                           (rawFrameBytes < 0 || packet->size == 0 || packet->size == rawFrameBytes);
        if (packet->stream_index != video || !whole) {
            av_packet_unref(packet.get());
            continue;
        }
        packet->stream_index = target->index;
        av_packet_rescale_ts(packet.get(), source->time_base, target->time_base);
        packet->pos = -1;
        r = av_interleaved_write_frame(out.get(), packet.get());
        if (r < 0) return discard(writeFailure(r));
        ++framesKept;
    }
    if (framesKept == 0) return discard(kCannotCreate);
    if ((r = av_write_trailer(out.get())) < 0) return discard(writeFailure(r));
    if ((r = avio_closep(&out->pb)) < 0) return discard(writeFailure(r));
    if (!syncToDisk(temporary)) return discard(kWriteFault);
    in.reset();
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return discard(kWriteFault);
    return kOk;
}

}  // namespace recorder::media
