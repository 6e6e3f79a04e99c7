#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devlink/device_link.h"
#include "devlink/picture_reader.h"
#include "pipeline/packed_dib.h"
#include "platform/auto_reset_event.h"
#include "platform/threads.h"
#include "platform/window_port.h"
#include "recorder/media/convert_object.h"
#include "recorder/recorder_state.h"
#include "recorder/recording_note.h"

namespace recorder {

// What the recorder's threads need from its dialog. Any thread may call; nothing
// waits for the dialog.
class RecorderPort {
public:
    virtual ~RecorderPort() = default;
    // A message box owned by the dialog.
    virtual void showMessage(const platform::Message& message) = 0;
    // The message, and once it is dismissed the dialog closes (the program ends).
    virtual void showMessageAndClose(const platform::Message& message) = 0;
    // The newest preview picture (512 x 384, bottom-up); the dialog copies it.
    virtual void presentPreview(const pipeline::PackedDib& picture) = 0;
    // No MPEG-4 codec: the compression buttons show "No Compression".
    virtual void showNoCompressionChosen() = 0;
    // The recording reached its time limit and its file is finished.
    virtual void recordingLimitReached() = 0;
    // The recording could not start (the camera did not open): the message, and the
    // dialog is back in preview.
    virtual void recordingNotStarted(const platform::Message& message) = 0;
    virtual void setScreenSaverActive(bool active) = 0;
};

// The hand-off events of one stream; every bulk-thread start makes a fresh set, so
// no signal of an old stream reaches a new one.
struct RecorderEvents {
    platform::AutoResetEvent frameReady;
    platform::AutoResetEvent bufferFree;
    platform::AutoResetEvent consumerExited;
    platform::AutoResetEvent readerExited;
};

// The recorder's stream: one bulk thread reads 512 x 384 frames one at a time into
// one buffer, and one consumer takes each in turn: the preview thread, or while
// recording the capture thread, which stamps the frames and writes them into the
// AVI file. Reading and using alternate through frameReady / bufferFree.
//
// Threads: start() and the flag writes run on the dialog's thread; the bulk thread,
// its read worker and the consumer are the stream's own and hold the buffer and the
// events in shared ownership, so a late thread never touches freed memory. A new
// bulk thread waits for its turn at the picture pipe before it touches it.
// The destructor waits until every stream thread has ended; each ends on its own.
class RecorderStream {
public:
    RecorderStream(devlink::DeviceLink& link, RecorderState& state, RecorderPort& port,
                   std::vector<media::Compressor> compressors = media::InstalledCompressors());
    ~RecorderStream();
    RecorderStream(const RecorderStream&) = delete;
    RecorderStream& operator=(const RecorderStream&) = delete;

    // Fresh events, then a bulk thread (when the camera is at USB 2.0) whose
    // consumer is the capture thread when recordingActive is set, the preview
    // otherwise. The caller has set readerRunning and recordingActive.
    void startBulkThread();
    // The preview again: recordingActive 0, readerRunning 1, a new bulk thread.
    void StartPreview();

    // The current stream's events (the dialog waits on readerExited, and wakes
    // blocked threads at shutdown).
    [[nodiscard]] std::shared_ptr<RecorderEvents> events() const;

    // Threads of any stream still running.
    [[nodiscard]] int threadsRunning() const { return threads_.running(); }
    [[nodiscard]] bool waitForThreads(std::chrono::milliseconds timeout) {
        return threads_.waitIdle(timeout);
    }
    // Frames the current or last recording wrote.
    [[nodiscard]] std::int64_t framesRecorded() const { return framesRecorded_.load(); }
    // When the current or last recording's first frame came (its clock's zero);
    // nullopt before it.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> recordingStart() const;
    // Where the recorder notes the file it writes until it is finished; set before
    // the first recording.
    void setRecordingNote(RecordingNote note) { note_ = std::move(note); }
    [[nodiscard]] std::int64_t previewFrames() const { return previewFrames_.load(); }

private:
    struct Run;
    void bulkThread(std::shared_ptr<Run> run);
    void previewThread(std::shared_ptr<Run> run);
    void captureThread(std::shared_ptr<Run> run);
    [[nodiscard]] bool record(std::shared_ptr<Run> run);
    void warn(const char* text, const char* caption, bool close);

    devlink::DeviceLink& link_;
    RecorderState& state_;
    RecorderPort& port_;
    std::vector<media::Compressor> compressors_;
    mutable std::mutex mutex_;
    std::shared_ptr<RecorderEvents> events_;
    std::shared_ptr<Run> current_;  // the newest stream
    devlink::StreamStarts starts_;
    RecordingNote note_;
    std::atomic<std::int64_t> framesRecorded_{0};
    std::atomic<std::int64_t> recordingStartNs_{0};  // steady clock; 0 before the first frame
    std::atomic<std::int64_t> previewFrames_{0};
    platform::ThreadGroup threads_;  // last: its destructor waits for the threads
};

}  // namespace recorder
