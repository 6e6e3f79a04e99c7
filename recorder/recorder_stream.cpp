#include "recorder/recorder_stream.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <span>
#include <thread>

#include "devlink/camera_commands.h"
#include "pipeline/pixel_routines.h"
#include "platform/file_space.h"
#include "platform/messages.h"
#include "recorder/frame_stamp.h"
#include "recorder/media/media_type.h"

namespace recorder {

namespace {

using platform::ThreadPriority;
using namespace std::chrono_literals;

constexpr int kWidth = 512, kHeight = 384;
constexpr std::size_t kRawBytes = kWidth * kHeight * 2;
constexpr std::size_t kPictureBytes = kWidth * kHeight * 3;

}  // namespace

// What one bulk thread and its consumer share.
struct RecorderStream::Run {
    Run(const devlink::StreamStarts& s, int n) : starts(s), start(n) {}

    const devlink::StreamStarts& starts;
    // Which start this stream is: once a newer one started, the program's flags may
    // already be up again for it before this one has seen them down.
    const int start;
    std::shared_ptr<RecorderEvents> events;
    std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(kRawBytes, 0);
    // The place at the picture pipe, taken when the bulk thread is launched; the
    // bulk thread takes it over.
    std::unique_ptr<devlink::PictureReader> reader;
    // Each side's end, for its partner: the flags above are the program's and may
    // already be up again for the next stream while this one winds down.
    std::atomic<bool> bulkEnded{false};
    std::atomic<bool> consumerEnded{false};

    [[nodiscard]] bool replaced() const { return !starts.isCurrent(start); }
    [[nodiscard]] bool readerGoes(const RecorderState& s) const {
        return s.readerRunning.load() && !replaced() && !consumerEnded.load();
    }
    [[nodiscard]] bool consumerGoes(const RecorderState& s) const {
        return s.consumerRunning.load() && !replaced() && !bulkEnded.load();
    }
};

RecorderStream::RecorderStream(devlink::DeviceLink& link, RecorderState& state, RecorderPort& port,
                               std::vector<media::Compressor> compressors)
    : link_(link),
      state_(state),
      port_(port),
      compressors_(std::move(compressors)),
      events_(std::make_shared<RecorderEvents>()) {}

RecorderStream::~RecorderStream() {
    // Every thread ends on its own once the flags are down: wake the waiting ones.
    state_.readerRunning = false;
    state_.consumerRunning = false;
    if (auto ev = events()) {
        ev->bufferFree.set();
        ev->frameReady.set();
    }
    threads_.waitIdle();
}

std::shared_ptr<RecorderEvents> RecorderStream::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void RecorderStream::StartPreview() {
    state_.recordingActive = false;
    state_.readerRunning = true;
    startBulkThread();
}

void RecorderStream::startBulkThread() {
    const bool highSpeed = state_.usbHighSpeed.load();
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        // A new stream always ends the previous one, whatever the flags say by now;
        // its waiting threads are woken so that they see it.
        run = std::make_shared<Run>(starts_, starts_.begin());
        if (current_) {
            current_->events->bufferFree.set();
            current_->events->frameReady.set();
        }
        events_ = std::make_shared<RecorderEvents>();
        run->events = events_;
        if (highSpeed) run->reader = std::make_unique<devlink::PictureReader>(link_);
        current_ = run;
    }
    if (!highSpeed) return;
    threads_.start(ThreadPriority::Highest, "vz-bulk", [this, run] { bulkThread(run); });
}

void RecorderStream::warn(const char* text, const char* caption, bool close) {
    const platform::Message m = messages::warning(text, caption);
    if (close)
        port_.showMessageAndClose(m);
    else
        port_.showMessage(m);
}

void RecorderStream::bulkThread(std::shared_ptr<Run> run) {
    RecorderEvents& ev = *run->events;
    const platform::Timing& t = link_.timing();
    const std::unique_ptr<devlink::PictureReader> owned = std::move(run->reader);
    devlink::PictureReader& reader = *owned;
    // The previous bulk thread may still be finishing a read. It ends within its
    // read time-out and its consumer's exit wait; one that does not is stuck in the
    // driver, and this stream does not start rather than read beside it. Nor does
    // one that a newer stream replaced while it waited.
    if (!reader.waitTurn(2 * (t.bulkReadTimeout + t.recorderExitWait),
                         [&] { return !run->replaced(); }) ||
        run->replaced()) {
        run->bulkEnded = true;
        reader.end();
        return;
    }

    port_.setScreenSaverActive(false);
    (void)link_.SendCameraCommand(*devlink::cmd::SetResolution(2));
    if (!reader.open()) {
        const platform::Message m =
            messages::warning(messages::kDriverNotFound, messages::kAHL00005);
        // A recording that cannot start must not look as if it ran.
        if (state_.recordingActive.load())
            port_.recordingNotStarted(m);
        else
            port_.showMessage(m);
        reader.end();
        return;
    }

    state_.consumerRunning = true;
    if (state_.recordingActive.load())
        threads_.start(ThreadPriority::Highest, "vz-capture", [this, run] { captureThread(run); });
    else
        threads_.start(ThreadPriority::Highest, "vz-preview", [this, run] { previewThread(run); });

    auto worker = reader.startWorker(threads_, "vz-read", run->raw, run);
    ev.bufferFree.set();
    while (run->readerGoes(state_)) {
        ev.bufferFree.wait();
        if (!run->readerGoes(state_)) break;
        // A read that does not arrive is cut short by the pipe's abort.
        const bool arrived = worker.read();
        if (!state_.readerRunning.load() || run->replaced()) break;
        if (!arrived) {
            state_.readerRunning = false;
            state_.readerAbort = true;
            warn(messages::kCommunicationProblem, messages::kABK00005, true);
            break;
        }
        ev.frameReady.set();
    }
    worker.stop();

    state_.consumerRunning = false;
    run->bulkEnded = true;
    ev.frameReady.set();
    (void)ev.consumerExited.wait(t.recorderExitWait);
    if (state_.readerAbort.load()) ev.readerExited.set();
    // The place at the pipe goes once no read is in flight; the handle with the
    // last owner.
    reader.end();
}

void RecorderStream::previewThread(std::shared_ptr<Run> run) {
    RecorderEvents& ev = *run->events;
    pipeline::PackedDib dib(kWidth, kHeight);
    std::vector<std::uint8_t> scratch(kPictureBytes, 0);
    while (run->consumerGoes(state_)) {
        ev.frameReady.wait();
        if (run->consumerGoes(state_)) {
            pipeline::ConvertColor(dib.pixels(), run->raw.data(), kRawBytes);
            if (state_.flipImage.load()) TurnHalf({dib.pixels(), kPictureBytes}, scratch);
            port_.presentPreview(dib);
            ++previewFrames_;
        }
        ev.bufferFree.set();
    }
    run->consumerEnded = true;
    ev.bufferFree.set();
    ev.consumerExited.set();
}

std::optional<std::chrono::steady_clock::time_point> RecorderStream::recordingStart() const {
    const std::int64_t ns = recordingStartNs_.load();
    if (ns == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

void RecorderStream::captureThread(std::shared_ptr<Run> run) {
    (void)record(run);
    // The thread's end, on every path: the bulk thread waits for these.
    run->consumerEnded = true;
    run->events->bufferFree.set();
    run->events->consumerExited.set();
}

namespace {

// How often the capture thread looks at the stop flag while it waits for a frame:
// a stop ends the file within this much of the moment it was asked for.
constexpr std::chrono::milliseconds kStopPoll{10};
// How often the room left for the file is looked at, and how many seconds of data
// must still fit: the recording ends with its file finished before the disk or the
// file-size limit refuses a write.
constexpr std::chrono::milliseconds kRoomCheckInterval{250};
constexpr int kRoomSeconds = 3;
// What the index needs per frame at the end (idx1 entry and the OpenDML index), and
// a reserve for the muxer's buffer and the headers.
constexpr std::uint64_t kIndexBytesPerFrame = 32;
constexpr std::uint64_t kRoomReserve = 1 << 20;

}  // namespace

// The capture thread's work for one recording. False when it ended with a failure
// (already shown).
//
// The file's timeline is the wall clock: frame n covers [n, n + 1) / frameRate
// seconds after the recording's first camera frame, and holds the newest camera
// picture at the middle of that span. Camera frames in between are only previewed;
// when the camera is slower than the rate, its last picture is written again. A
// recording stopped at time T thus holds round(T x rate) frames, and the encoder
// works at the chosen rate whatever the camera delivers.
bool RecorderStream::record(std::shared_ptr<Run> run) {
    using namespace media;
    using Clock = std::chrono::steady_clock;
    RecorderEvents& ev = *run->events;
    const platform::Timing& t = link_.timing();
    framesRecorded_ = 0;
    recordingStartNs_ = 0;
    auto fail = [&](std::string_view text, const char* caption) {
        port_.showMessageAndClose(messages::warning(text, caption));
        return false;
    };

    ConvertObject convert(compressors_);
    SourceObject source;
    MediaType type;
    if (failed(type.setType(kMediaTypeVideo)))
        return fail(messages::kSetVideoType, messages::kAVI00007);
    if (failed(type.setSubtype(kMediaSubtypeRgb24)))
        return fail(messages::kSetRgb24Subtype, messages::kAVI00008);
    if (failed(type.setFormatType(kFormatVideoInfo)))
        return fail(messages::kSetVideoInfoFormat, messages::kAVI00009);

    const std::uint8_t mode = state_.compressionMode.load();
    if (isCompressed(mode)) {
        CompressorCollection* collection = nullptr;
        if (failed(convert.videoCompressors(collection)))
            return fail(messages::kGetCompressors, messages::kAVI00010);
        int index = -1;
        if (failed(collection->find(mode == kHighQuality ? kXvidMoniker : kDiv3Moniker, index)))
            return fail(messages::kFindCompressors, messages::kAVI00011);
        if (index == -1) {
            // Recorded uncompressed; the choice stays, so the next recording looks again.
            warn(messages::kNoMpeg4Codec, messages::kAVI00012, false);
            port_.showNoCompressionChosen();
        }
        if (failed(collection->setSelection(index)))
            return fail(messages::kPutCompressors, messages::kAVI00013);
    }

    const int frameRate = state_.frameRate.load();
    if (failed(type.setFormatData(VideoInfoBlock(frameRate))))
        return fail(messages::kSetFormatData, messages::kAVI00014);
    if (failed(type.setFixedSizeSamples(true)))
        return fail(messages::kPutFixedSize, messages::kAVI00015);
    if (failed(type.setSampleSize(kPictureBytes)))
        return fail(messages::kPutSampleSize, messages::kAVI00016);
    if (failed(source.setMediaType(type)))
        return fail(messages::kSetSourceType, messages::kAVI00017);
    if (failed(convert.setSourceObject(source)))
        return fail(messages::kSetConvertSource, messages::kAVI00018);
    const std::string path = state_.outputFileName;
    if (failed(convert.setTargetFile(path)))
        return fail(messages::kSetOutputFile, messages::kAVI00019);

    FrameStamp stamp;
    // The note comes before the file: a file without its note would not be repaired.
    (void)note_.write(path);
    // A file that cannot be created is told like a target that cannot be set, and
    // the recording ends: silence here would leave the dialog recording nothing.
    if (const Result r = convert.startConvert(); failed(r)) {
        note_.clear();
        // A disk that refuses the header is told as a full disk.
        if (refusedByDisk(r))
            return fail(messages::diskFull(media::codeOf(r)), messages::kAVI00024);
        return fail(messages::kSetOutputFile, messages::kAVI00019);
    }

    const bool withTime = state_.stampLocalTime.load();
    const bool withCaption = state_.stampCaption.load();
    const std::string caption = withCaption ? state_.captionText : std::string();
    pipeline::PackedDib dib(kWidth, kHeight);
    std::vector<std::uint8_t> scratch(kPictureBytes, 0);
    std::vector<std::uint8_t> stamped(kPictureBytes, 0);
    const std::int64_t timePerFrame = type.videoInfo().averageTimePerFrame;
    const std::int64_t limitMs = state_.timeLimitMs.load();
    const std::int64_t limitFrames = limitMs > 0 ? (limitMs * frameRate + 500) / 1000 : 0;
    const std::uint64_t sizeLimit = state_.fileSizeLimit.load();

    Clock::time_point start{};
    std::chrono::system_clock::time_point wallStart{};
    bool started = false;
    std::int64_t written = 0;
    // Frame n is due in the middle of its span.
    auto due = [&](std::int64_t n) {
        return start + std::chrono::nanoseconds((2 * n + 1) * 500'000'000LL / frameRate);
    };

    // Writes frame `written`: the newest picture, stamped with the time of its span.
    auto writeFrame = [&]() -> Result {
        std::span<const std::uint8_t> frame{dib.pixels(), kPictureBytes};
        if (withTime || withCaption) {
            std::copy(frame.begin(), frame.end(), stamped.begin());
            const auto at =
                wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                due(written) - start);
            const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
            std::tm local{};
            localtime_r(&seconds, &local);
            stamp.draw(stamped, StampText(local, withTime, withCaption, caption));
            frame = stamped;
        }
        // The writer may be busy or full for a moment: three tries before giving up.
        MediaSample* sample = nullptr;
        Result r = source.getSampleBuffer(t.sampleBufferTimeout, sample);
        for (const auto pause : {t.sampleRetryPause1, t.sampleRetryPause2}) {
            if (!failed(r)) break;
            std::this_thread::sleep_for(pause);
            r = source.getSampleBuffer(t.sampleBufferTimeout, sample);
        }
        if (failed(r)) return r;
        const std::int64_t begin = written * timePerFrame;
        if (failed(r = sample->setTime(begin, begin + timePerFrame)) ||
            failed(r = sample->setMediaTime(written, written + 1)) ||
            failed(r = sample->setSyncPoint(true)) || failed(r = sample->setData(frame)) ||
            failed(r = source.deliver(t.sampleBufferTimeout, *sample))) {
            sample->release();
            return r;
        }
        sample->release();
        // A frame counts once the writer has taken it.
        if (convert.framesWritten() == written + 1) {
            ++written;
            framesRecorded_ = written;
        }
        // Otherwise the writer failed: the next buffer request reports how.
        return Result::Ok;
    };
    auto writeFailed = [&](Result r) {
        (void)convert.stopConvert();
        return fail(messages::diskFull(media::codeOf(r)), messages::kAVI00024);
    };

    // Whether a few more seconds of data still fit on the disk and into the file.
    Clock::time_point lastRoomCheck = Clock::now();
    auto roomLeft = [&]() -> Result {
        if (written == 0) return Result::Ok;
        const auto size = static_cast<std::uint64_t>(convert.fileSize());
        const std::uint64_t perSecond =
            size / static_cast<std::uint64_t>(written) * static_cast<std::uint64_t>(frameRate);
        const std::uint64_t margin =
            kRoomSeconds * perSecond +
            kIndexBytesPerFrame * static_cast<std::uint64_t>(written + kRoomSeconds * frameRate) +
            kRoomReserve;
        const platform::FileRoom room = platform::fileRoom(path);
        if (room.freeBytes && *room.freeBytes < margin) return Result::DiskFull;
        std::uint64_t limit = room.maxFileSize.value_or(0);
        if (sizeLimit != 0 && (limit == 0 || sizeLimit < limit)) limit = sizeLimit;
        if (limit != 0 && size + margin > limit) return Result::FileTooLarge;
        return Result::Ok;
    };

    Result stopped = Result::Ok;  // why the recording ended by itself, when it did
    bool limitReached = false;
    while (run->consumerGoes(state_)) {
        auto wait = kStopPoll;
        if (started) {
            const auto untilDue =
                std::chrono::duration_cast<std::chrono::milliseconds>(due(written) - Clock::now());
            wait = std::clamp(untilDue, std::chrono::milliseconds(0), kStopPoll);
        }
        const bool frame = ev.frameReady.wait(wait);
        if (!run->consumerGoes(state_)) break;
        if (frame) {
            // The newest picture; the raw buffer goes back to the reader at once.
            pipeline::ConvertColor(dib.pixels(), run->raw.data(), kRawBytes);
            ev.bufferFree.set();
            if (state_.flipImage.load()) TurnHalf({dib.pixels(), kPictureBytes}, scratch);
            port_.presentPreview(dib);
            if (!started) {
                start = Clock::now();
                wallStart = std::chrono::system_clock::now();
                started = true;
                recordingStartNs_ =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                        .count();
            }
        }
        while (started && Clock::now() >= due(written) &&
               (limitFrames == 0 || written < limitFrames))
            if (const Result r = writeFrame(); failed(r)) return writeFailed(r);
        if (limitFrames != 0 && written >= limitFrames) {
            limitReached = true;
            break;
        }
        if (Clock::now() - lastRoomCheck >= kRoomCheckInterval) {
            lastRoomCheck = Clock::now();
            if (failed(stopped = roomLeft())) break;
        }
    }
    // Stopped: the frames due up to this moment, at least one.
    if (started && !limitReached && !failed(stopped)) {
        const auto stopAt = Clock::now();
        while ((written == 0 || due(written) <= stopAt) &&
               (limitFrames == 0 || written < limitFrames))
            if (const Result r = writeFrame(); failed(r)) return writeFailed(r);
    }

    if (failed(source.deliverEndOfStream(t.sampleBufferTimeout)))
        return fail(messages::kDeliverEndOfStream, messages::kAVI00029);
    if (failed(convert.stopConvert())) return fail(messages::kStopConvert, messages::kAVI00030);
    note_.clear();
    if (failed(stopped)) {
        // Finished before the disk or the file-size limit refused a write.
        return fail(messages::diskFull(media::codeOf(stopped)), messages::kAVI00024);
    }
    if (limitReached) port_.recordingLimitReached();
    return true;
}

}  // namespace recorder
