/*
 * Salvages an unfinished AVI by copying its video packets into a new AVI beside it, then replacing
 * the original. Damaged packets are dropped: packets marked corrupt, and uncompressed frames
 * shorter than a full picture. The copy is written to path + ".repairing", finished with its
 * index, synced to disk and renamed over the original. Any failure after the temporary file is
 * created removes it and leaves the original untouched. The three closer structs let unique_ptr
 * release the libav contexts and the packet on every return.
 */
#include "recorder/media/avi_repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/file_space.h"
#include "recorder/media/media_log.h"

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
// Closes the output's file first, if still open, then frees the muxer context.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Disk full and file-too-large get their own results; every other libav error becomes WriteFault.
Result writeFailure(const char* what, int averror) {
    logAvError(what, averror);
    if (averror == AVERROR(ENOSPC)) return Result::DiskFull;
    if (averror == AVERROR(EFBIG)) return Result::FileTooLarge;
    return Result::WriteFault;
}

// Opens the finished file read-only only to sync it. It reports failure if open, sync or close
// fails.
bool syncToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = platform::syncFileData(fd);
    return ::close(fd) == 0 && ok;
}

}  // namespace

Result RepairAvi(const std::string& path, std::int64_t& framesKept) {
    // Cleared first, so every early failure reports 0 frames kept.
    framesKept = 0;
    AVFormatContext* rawIn = nullptr;
    if (const int r = avformat_open_input(&rawIn, path.c_str(), nullptr, nullptr); r < 0) {
        logAvError("cannot open the unfinished recording", r);
        return Result::CannotCreate;
    }
    std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
    if (const int r = avformat_find_stream_info(in.get(), nullptr); r < 0) {
        logAvError("cannot read the unfinished recording's streams", r);
        return Result::CannotCreate;
    }
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        logAvError("the unfinished recording has no video stream", video);
        return Result::CannotCreate;
    }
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
    if (const int r = avformat_alloc_output_context2(&rawOut, nullptr, "avi", temporary.c_str());
        r < 0) {
        logAvError("cannot make the AVI muxer", r);
        return Result::OutOfMemory;
    }
    std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);
    AVStream* target = avformat_new_stream(out.get(), nullptr);
    if (!target || avcodec_parameters_copy(target->codecpar, par) < 0) return Result::OutOfMemory;
    // The timing is copied from the source so each packet's timestamps keep their meaning.
    target->time_base = source->time_base;
    target->avg_frame_rate = source->avg_frame_rate;
    target->r_frame_rate = source->r_frame_rate;
    if (int r = avio_open(&out->pb, temporary.c_str(), AVIO_FLAG_WRITE); r < 0)
        return writeFailure("cannot create the repaired file", r);
    // Closes the temporary file and deletes it, then returns r. OutputCloser later finds pb null
    // and only frees the context.
    auto discard = [&](Result r) {
        avio_closep(&out->pb);
        std::remove(temporary.c_str());
        return r;
    };
    AVDictionary* options = nullptr;
    // Tells the AVI muxer the raw rows are stored bottom-up, as bitmaps keep them.
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);  // bitmap rows stay bottom-up
    int r = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (r < 0) return discard(writeFailure("cannot write the repaired file's header", r));

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return discard(Result::OutOfMemory);
    // Any read error, including a cut-off tail, simply ends the copy; the frames read so far are
    // kept.
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        const bool whole =
            !(packet->flags & AV_PKT_FLAG_CORRUPT) &&
            (rawFrameBytes < 0 || packet->size == 0 || packet->size == rawFrameBytes);
        if (packet->stream_index != video || !whole) {
            av_packet_unref(packet.get());
            continue;
        }
        packet->stream_index = target->index;
        // avformat_write_header may change the target's time base, so timestamps are rescaled
        // rather than copied.
        av_packet_rescale_ts(packet.get(), source->time_base, target->time_base);
        // The input's byte position means nothing in the new file, so it is cleared.
        packet->pos = -1;
        r = av_interleaved_write_frame(out.get(), packet.get());
        if (r < 0) return discard(writeFailure("cannot write a frame of the repaired file", r));
        ++framesKept;
    }
    // With no intact frame there is nothing worth keeping; the original stays as it was.
    if (framesKept == 0) return discard(Result::CannotCreate);
    if ((r = av_write_trailer(out.get())) < 0)
        return discard(writeFailure("cannot write the repaired file's index", r));
    if ((r = avio_closep(&out->pb)) < 0)
        return discard(writeFailure("cannot close the repaired file", r));
    if (!syncToDisk(temporary)) return discard(Result::WriteFault);
    // The input is closed before the rename, so the original file is not held open while it is
    // replaced.
    in.reset();
    // The temporary file sits beside the original, so the rename stays on one file system and
    // replaces the original in a single step.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return discard(Result::WriteFault);
    return Result::Ok;
}

}  // namespace recorder::media
