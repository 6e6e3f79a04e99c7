#include "webcam/pipewire/pipewire_output.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace webcam {

namespace {

// pw_init may run more than once, but its counterpart should not race with it;
// one call for the program's life is enough.
void initPipeWireOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::optional<PixelFormat> pixelFormatOf(spa_video_format format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_YUY2:
            return PixelFormat::Yuyv;
        case SPA_VIDEO_FORMAT_I420:
            return PixelFormat::I420;
        case SPA_VIDEO_FORMAT_RGB:
            return PixelFormat::Rgb;
        default:
            return std::nullopt;
    }
}

// A PipeWire error code as words.
std::string errorText(int res) {
    return std::strerror(res < 0 ? -res : res);
}

}  // namespace

// Everything of one connection. The thread loop's lock guards the PipeWire objects
// and the fields marked "loop lock"; the loop thread runs the callbacks with it held.
struct PipeWireOutput::Session {
    OutputSize size;
    int framesPerSecond = 30;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};

    // loop lock
    int syncSeq = -1;
    bool synced = false;
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    bool wasConnected = false;  // reached PAUSED once: a later UNCONNECTED is a loss
    std::string brokenText;     // why the connection broke; empty while it works
    std::uint64_t sequence = 0;

    // Publisher thread: the buffer between acquireFrame() and submitFrame(), while
    // it holds the loop lock.
    pw_buffer* held = nullptr;

    // Written by the loop thread, read by the publisher thread.
    std::atomic<bool> broken{false};
    mutable std::mutex layoutMutex;
    std::optional<FrameLayout> layout;  // guarded by layoutMutex

    ~Session() { destroy(); }

    // Loop thread (lock held): the connection or the node is gone for good.
    void breakWith(std::string text) {
        if (!broken.load()) {
            brokenText = std::move(text);
            broken.store(true);
        }
        pw_thread_loop_signal(loop, false);
    }

    // Waits (lock held) until `done` holds or the deadline passes. False on time-out.
    template <typename Done>
    bool waitFor(std::chrono::milliseconds timeout, Done done) {
        timespec deadline{};
        pw_thread_loop_get_time(loop, &deadline, std::chrono::nanoseconds(timeout).count());
        while (!done()) {
            const int res = pw_thread_loop_timed_wait_full(loop, &deadline);
            if (res == -ETIMEDOUT || res == ETIMEDOUT) return done();
        }
        return true;
    }

    // Publisher thread. Stops the loop first so that no callback runs while the
    // objects go; nothing here waits for the daemon, so a dead one cannot hold it up.
    void destroy() {
        if (held) {
            // Acquired and never submitted: it goes back empty, and the lock taken
            // with it is let go before the loop thread is joined.
            held->buffer->datas[0].chunk->size = 0;
            pw_stream_queue_buffer(stream, held);
            held = nullptr;
            pw_thread_loop_unlock(loop);
        }
        if (loop) pw_thread_loop_stop(loop);
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        if (context) {
            pw_context_destroy(context);
            context = nullptr;
        }
        if (loop) {
            pw_thread_loop_destroy(loop);
            loop = nullptr;
        }
    }

    // Creates the node and waits (lock held) until the daemon has it. The error text,
    // empty on success.
    std::string connectStream(const Options& options) {
        stream = pw_stream_new(
            core, options.nodeName.c_str(),
            pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                              PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                              PW_KEY_NODE_NAME, options.nodeName.c_str(), PW_KEY_NODE_DESCRIPTION,
                              options.description.c_str(), nullptr));
        if (!stream) return "cannot create the PipeWire camera node: " + errorText(errno);
        pw_stream_add_listener(stream, &streamListener, &kStreamEvents, this);

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_rectangle frameSize{static_cast<std::uint32_t>(size.width),
                                static_cast<std::uint32_t>(size.height)};
        spa_fraction rate{static_cast<std::uint32_t>(framesPerSecond), 1};
        // One size and rate, three formats: the consumer picks. The camera's own
        // 4:2:2 comes first as the cheapest. The YUV frames are BT.601 at video range,
        // what consumers assume when they negotiate without colorimetry, and say so.
        // The maximum rate helps browsers, which look for it on camera nodes.
        const spa_pod* formats[2];
        formats[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_YUY2,
                                   SPA_VIDEO_FORMAT_I420),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&frameSize), SPA_FORMAT_VIDEO_framerate,
            SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&rate),
            SPA_FORMAT_VIDEO_colorRange, SPA_POD_Id(SPA_VIDEO_COLOR_RANGE_16_235),
            SPA_FORMAT_VIDEO_colorMatrix, SPA_POD_Id(SPA_VIDEO_COLOR_MATRIX_BT601)));
        formats[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_Id(SPA_VIDEO_FORMAT_RGB), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&frameSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_Fraction(&rate)));

        // The node drives its graph: each delivered frame starts one cycle, so the
        // consumers run at the camera's pace rather than a timer's.
        const int res = pw_stream_connect(
            stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
            formats, 2);
        if (res < 0) return "cannot connect the PipeWire camera node: " + errorText(res);
        if (!waitFor(options.answerTimeout, [&] { return wasConnected || broken.load(); })) {
            return "the PipeWire daemon did not take the camera node in time";
        }
        if (broken.load()) return brokenText;
        return {};
    }

    // Publisher thread, lock held: queues a dequeued buffer holding a whole frame of
    // `layout` and starts the graph cycle that takes it to the consumers.
    Delivery send(pw_buffer* b, const FrameLayout& layout) {
        spa_data& d = b->buffer->datas[0];
        d.chunk->offset = 0;
        d.chunk->size = static_cast<std::uint32_t>(layout.bytes);
        d.chunk->stride = static_cast<std::int32_t>(layout.stride[0]);
        d.chunk->flags = 0;
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            header->pts = SPA_TIMESPEC_TO_NSEC(&now);
            header->flags = 0;
            header->offset = 0;
            header->seq = sequence++;
            header->dts_offset = 0;
        }
        pw_stream_queue_buffer(stream, b);
        // A driver starts the graph cycle itself; the consumers then take the queued
        // buffer.
        return pw_stream_trigger_process(stream) < 0 ? Delivery::Skipped : Delivery::Delivered;
    }

    void setLayout(std::optional<FrameLayout> agreed) {
        std::lock_guard lock(layoutMutex);
        layout = agreed;
    }

    // --- callbacks, loop thread, lock held ---

    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Session*>(data);
        if (id == PW_ID_CORE && seq == self->syncSeq) {
            self->synced = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }

    static void onCoreError(void* data, std::uint32_t id, int /*seq*/, int res,
                            const char* message) {
        auto* self = static_cast<Session*>(data);
        // EPIPE on the core: the daemon closed the connection (stopped, crashed,
        // restarted). Errors about single objects come to their own listeners.
        if (id == PW_ID_CORE && res == -EPIPE) {
            self->breakWith("the connection to the PipeWire daemon was lost");
        } else if (id == PW_ID_CORE) {
            self->breakWith(std::string("PipeWire reported an error: ") +
                            (message ? message : errorText(res)));
        }
    }

    static void onStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state,
                               const char* error) {
        auto* self = static_cast<Session*>(data);
        self->state = state;
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            self->wasConnected = true;
        } else if (state == PW_STREAM_STATE_ERROR) {
            self->breakWith(std::string("PipeWire stopped the camera node: ") +
                            (error ? error : "unknown error"));
        } else if (state == PW_STREAM_STATE_UNCONNECTED && self->wasConnected) {
            self->breakWith("the PipeWire daemon disconnected the camera node");
        }
        pw_thread_loop_signal(self->loop, false);
    }

    // A consumer agreed on a format (or the format was cleared when it left).
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Session*>(data);
        if (id != SPA_PARAM_Format) return;
        if (param == nullptr) {
            self->setLayout(std::nullopt);
            return;
        }
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        spa_video_info_raw info{};
        std::optional<FrameLayout> agreed;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) >= 0 &&
            mediaType == SPA_MEDIA_TYPE_video && mediaSubtype == SPA_MEDIA_SUBTYPE_raw &&
            spa_format_video_raw_parse(param, &info) >= 0) {
            if (auto format = pixelFormatOf(info.format)) {
                agreed = frameLayout(*format, OutputSize{static_cast<int>(info.size.width),
                                                         static_cast<int>(info.size.height)});
            }
        }
        if (!agreed) {
            // Only what we offered can come back; refuse anything else.
            pw_stream_set_error(self->stream, -EINVAL, "unsupported video format");
            self->setLayout(std::nullopt);
            return;
        }

        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // Two to eight buffers: one on its way, one being filled, the rest for
        // consumers that hold a few (GStreamer asks for eight).
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int>(agreed->bytes)),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(static_cast<int>(agreed->stride[0])),
            SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        pw_stream_update_params(self->stream, params, 2);
        self->setLayout(agreed);
    }

    static constexpr pw_core_events kCoreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = &Session::onCoreDone;
        events.error = &Session::onCoreError;
        return events;
    }();

    static constexpr pw_stream_events kStreamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &Session::onStateChanged;
        events.param_changed = &Session::onParamChanged;
        return events;
    }();
};

PipeWireOutput::PipeWireOutput() : PipeWireOutput(Options{}) {}

PipeWireOutput::PipeWireOutput(Options options) : options_(std::move(options)) {}

PipeWireOutput::~PipeWireOutput() {
    close();
}

std::optional<std::string> PipeWireOutput::open(OutputSize size, int framesPerSecond) {
    close();
    initPipeWireOnce();
    auto fail = [this](std::string text) -> std::optional<std::string> {
        failure_ = std::move(text);
        session_.reset();
        return failure_;
    };
    if (!frameLayout(PixelFormat::Yuyv, size) || framesPerSecond <= 0) {
        return fail("the PipeWire camera cannot offer that picture size or rate");
    }

    session_ = std::make_unique<Session>();
    Session& s = *session_;
    s.size = size;
    s.framesPerSecond = framesPerSecond;
    s.loop = pw_thread_loop_new("vz-pipewire", nullptr);
    if (!s.loop) return fail("cannot start the PipeWire thread: " + errorText(errno));
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context) return fail("cannot set up PipeWire: " + errorText(errno));
    if (pw_thread_loop_start(s.loop) < 0) {
        return fail("cannot start the PipeWire thread: " + errorText(errno));
    }

    pw_thread_loop_lock(s.loop);
    std::string error;
    // Connecting to the socket does not wait: no daemon is refused at once.
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (!s.core) {
        const int why = errno;
        // PipeWire says "host is down" when there is no socket at all.
        error = why == EHOSTDOWN || why == ENOENT || why == ECONNREFUSED
                    ? std::string("no PipeWire daemon is running for this user")
                    : "cannot connect to the PipeWire daemon: " + errorText(why);
    } else {
        pw_core_add_listener(s.core, &s.coreListener, &Session::kCoreEvents, &s);
        // A round trip shows that the daemon answers, not just that its socket exists.
        s.syncSeq = pw_core_sync(s.core, PW_ID_CORE, 0);
        if (!s.waitFor(options_.answerTimeout, [&] { return s.synced || s.broken.load(); }) ||
            s.broken.load()) {
            error = s.broken.load() ? s.brokenText : "the PipeWire daemon does not answer";
        }
    }
    if (error.empty()) error = s.connectStream(options_);
    pw_thread_loop_unlock(s.loop);
    if (!error.empty()) return fail(std::move(error));
    failure_.clear();
    return std::nullopt;
}

std::optional<FrameLayout> PipeWireOutput::layout() {
    if (!session_) return std::nullopt;
    {
        std::lock_guard lock(session_->layoutMutex);
        if (session_->layout) return session_->layout;
    }
    // With no consumer there is no layout, and the publisher hands nothing over; but
    // a daemon that went away meanwhile must still be noticed (the node is gone for
    // every app until it is made again). A broken connection therefore answers with
    // the offered layout, so the next deliver() reports the failure.
    if (session_->broken.load()) return frameLayout(PixelFormat::Yuyv, session_->size);
    return std::nullopt;
}

VideoOutput::Delivery PipeWireOutput::deliver(std::span<const std::uint8_t> frame) {
    if (!session_) {
        failure_ = "the PipeWire camera node is not open";
        return Delivery::Failed;
    }
    Session& s = *session_;
    pw_thread_loop_lock(s.loop);
    Delivery result = Delivery::Skipped;
    std::optional<FrameLayout> agreed = layout();
    if (s.broken.load()) {
        failure_ = s.brokenText;
        result = Delivery::Failed;
    } else if (s.state == PW_STREAM_STATE_STREAMING && agreed && frame.size() == agreed->bytes) {
        // Dropped here: a frame shaped for a layout that has just changed (it is of
        // another size), and any frame while the consumers hold every buffer.
        if (pw_buffer* b = pw_stream_dequeue_buffer(s.stream)) {
            spa_data& d = b->buffer->datas[0];
            if (d.data && d.maxsize >= agreed->bytes) {
                std::memcpy(d.data, frame.data(), agreed->bytes);
                result = s.send(b, *agreed);
            } else {
                d.chunk->size = 0;  // an unmapped buffer goes back empty
                pw_stream_queue_buffer(s.stream, b);
            }
        }
    }
    pw_thread_loop_unlock(s.loop);
    return result;
}

std::span<std::uint8_t> PipeWireOutput::acquireFrame(const FrameLayout& wanted) {
    if (!session_ || session_->held) return {};
    Session& s = *session_;
    pw_thread_loop_lock(s.loop);
    // As in deliver(): nothing while the consumers hold every buffer, and nothing for
    // a layout that has just changed.
    const std::optional<FrameLayout> agreed = layout();
    if (!s.broken.load() && s.state == PW_STREAM_STATE_STREAMING && agreed == wanted) {
        if (pw_buffer* b = pw_stream_dequeue_buffer(s.stream)) {
            spa_data& d = b->buffer->datas[0];
            if (d.data && d.maxsize >= wanted.bytes) {
                s.held = b;
                return {static_cast<std::uint8_t*>(d.data), wanted.bytes};  // still locked
            }
            d.chunk->size = 0;
            pw_stream_queue_buffer(s.stream, b);
        }
    }
    pw_thread_loop_unlock(s.loop);
    return {};
}

VideoOutput::Delivery PipeWireOutput::submitFrame() {
    if (!session_) {
        failure_ = "the PipeWire camera node is not open";
        return Delivery::Failed;
    }
    Session& s = *session_;
    if (s.held) {
        // The loop lock is still the one acquireFrame() took.
        const std::optional<FrameLayout> agreed = layout();
        Delivery result = Delivery::Skipped;
        if (agreed) {
            result = s.send(s.held, *agreed);
        } else {
            s.held->buffer->datas[0].chunk->size = 0;
            pw_stream_queue_buffer(s.stream, s.held);
        }
        s.held = nullptr;
        pw_thread_loop_unlock(s.loop);
        return result;
    }
    if (!s.broken.load()) return Delivery::Skipped;
    pw_thread_loop_lock(s.loop);
    failure_ = s.brokenText;
    pw_thread_loop_unlock(s.loop);
    return Delivery::Failed;
}

std::string PipeWireOutput::failure() const {
    return failure_;
}

void PipeWireOutput::close() {
    session_.reset();
}

std::optional<std::uint32_t> PipeWireOutput::nodeId() const {
    if (!session_) return std::nullopt;
    pw_thread_loop_lock(session_->loop);
    const std::uint32_t id = pw_stream_get_node_id(session_->stream);
    pw_thread_loop_unlock(session_->loop);
    if (id == SPA_ID_INVALID) return std::nullopt;
    return id;
}

}  // namespace webcam
