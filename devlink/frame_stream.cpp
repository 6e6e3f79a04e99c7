#include "devlink/frame_stream.h"

#include <utility>

#include <thread>
#include <vector>

#include "devlink/camera_commands.h"
#include "platform/messages.h"

namespace devlink {

using namespace std::chrono_literals;

// Everything one stream's threads share. The last thread to let go frees the
// buffers, so a read that is still pending after its time-out (or a converter that
// is late) never sees freed memory.
struct StreamRun {
    StreamRun(DeviceLink& link, const FrameGeometry& g, bool hs, std::shared_ptr<StreamEvents> e,
              int s)
        : geometry(g), highSpeed(hs), events(std::move(e)), start(s), reader(link) {}

    const FrameGeometry geometry;
    const bool highSpeed;
    const std::shared_ptr<StreamEvents> events;
    const int start;  // which start of the stream this is
    // The stream's place at the pipe, taken at launch, and its device handle.
    PictureReader reader;
    std::atomic<bool> converterARunning{false};
    std::atomic<bool> converterBRunning{false};
    std::atomic<bool> ioFailed{false};
    std::atomic<bool> pictureFailed{false};

    // A cycle command that failed is reported after the stream's next read: when
    // that read fails too the camera is gone, and the read's failure is the one
    // reported (a pulled cable gives one message, and always the same one).
    void holdCommandFailure(platform::Message failure) {
        std::lock_guard lock(failureMutex);
        if (!commandFailure) commandFailure = std::move(failure);
    }
    std::optional<platform::Message> takeCommandFailure() {
        std::lock_guard lock(failureMutex);
        return std::exchange(commandFailure, std::nullopt);
    }
    std::mutex failureMutex;
    std::optional<platform::Message> commandFailure;  // guarded by failureMutex

    std::vector<std::uint8_t> bufferA;  // frame A, or the chunk buffer at full speed
    std::vector<std::uint8_t> bufferB;
};

namespace {

constexpr auto kStopPoll = 20ms;

// Waits for `event` like an unbounded wait, but gives up once `running` is
// cleared: a converter must never outlive its stream waiting for a partner that
// already left.
void waitWhileRunning(platform::AutoResetEvent& event, const std::atomic<bool>& running) {
    while (!event.wait(kStopPoll))
        if (!running.load()) return;
}

}  // namespace

FrameStream::FrameStream(DeviceLink& link, FrameConsumer& consumer, StillStarter* stills)
    : link_(link),
      shell_(link.shell()),
      port_(link.port()),
      consumer_(consumer),
      stills_(stills),
      events_(std::make_shared<StreamEvents>()) {}

FrameStream::~FrameStream() {
    threads_.waitIdle();
}

void FrameStream::spawn(platform::ThreadPriority priority, std::string_view name,
                        std::function<void()> body) {
    threads_.start(priority, std::string(name), std::move(body));
}

bool FrameStream::waitForThreads(std::chrono::milliseconds timeout) {
    return threads_.waitIdle(timeout);
}

void FrameStream::start() {
    std::lock_guard lock(toggleMutex_);
    starts_.begin();
    launchReader();
}

void FrameStream::launchReader() {
    const bool highSpeed = shell_.usbHighSpeed.load();
    const auto geometry =
        streamGeometry(shell_.displayMode.load(), highSpeed, shell_.alwaysFull.load());
    auto run = std::make_shared<StreamRun>(link_, geometry, highSpeed, events_, starts_.current());
    ++streamsStarted_;
    if (highSpeed)
        spawn(platform::ThreadPriority::Highest, "vz-readerA",
              [this, run] { highSpeedReaderA(run); });
    else
        spawn(platform::ThreadPriority::Highest, "vz-fsreader",
              [this, run] { fullSpeedReader(run); });
}

bool FrameStream::streaming(const StreamRun& run) const {
    return shell_.streamingActive.load() && starts_.isCurrent(run.start);
}

void FrameStream::releaseFullSpeedReader() {
    std::lock_guard lock(toggleMutex_);
    events_->bufferFreeA.set();
}

void FrameStream::ToggleCapture() {
    std::lock_guard lock(toggleMutex_);
    const bool fullSize = isFullSizeMode(shell_.displayMode.load());

    if (shell_.streamingActive.load()) {
        // Stop and hold: the threads finish their cycle and the reader's ending
        // starts the held-picture thread.
        shell_.captureHeld = true;
        shell_.streamingActive = false;
        port_.pictureHeld(fullSize);
        return;
    }

    // A reader of the stream that just ended may still be finishing its cycle: from
    // here on it must see that streaming is no longer its own.
    starts_.begin();
    shell_.captureHeld = false;
    shell_.streamingActive = true;
    port_.pictureLive(fullSize);
    events_ = std::make_shared<StreamEvents>();
    shell_.captureHeld = false;
    shell_.streamingActive = true;
    // A mode asked for after the last change took its mode (a second click while that
    // change paused): this stream begins stopped, and its reader's ending applies it.
    if (shell_.requestedDisplayMode.load() != shell_.displayMode.load()) {
        shell_.modeChangePending = true;
        shell_.streamingActive = false;
    }
    launchReader();
}

// ---------------------------------------------------------------------------
// Stream start, common to both variants. Runs on the reader thread.

bool FrameStream::streamStart(StreamRun& run) {
    // The previous stream's reader may still be finishing its last cycle, or a held
    // picture's grab reading its frame. A reader stuck in the driver past the limit
    // is not waited for any longer.
    (void)run.reader.waitTurn(turnLimit(link_.timing()),
                              [&] { return starts_.isCurrent(run.start); });
    // Started again while this start waited: the newer stream is the one to run.
    if (!starts_.isCurrent(run.start)) return false;
    shell_.stillReady = false;
    port_.setScreenSaverActive(false);
    link_.SendCameraCommand(run.geometry.resolutionCommand);
    // The camera's next status is reflected in full at both speeds: a held picture
    // turned the camera's buttons off, and an unchanged word must not leave them so.
    link_.words().lastStatusA = 0;
    link_.words().lastStatusB = 0;
    if (!run.reader.open()) {
        port_.showMessage(messages::warning(
            messages::kDriverNotFound, run.highSpeed ? messages::kAHL00005 : messages::kAHL00006));
        return false;
    }
    return true;
}

std::optional<platform::Message> FrameStream::sendCycleCommand(
    std::uint32_t readoutWord, std::atomic<std::uint32_t>& readoutTarget, bool readout,
    std::uint32_t statusWord, std::atomic<std::uint32_t>& statusTarget) {
    if (link_.PostCameraCommand()) return std::nullopt;
    auto reply = link_.sendCycleCommand(readout ? readoutWord : statusWord);
    (readout ? readoutTarget : statusTarget) = reply.word;
    return std::move(reply.failure);
}

void FrameStream::readFailure(StreamRun& run) {
    shell_.streamingActive = false;
    // The read's failure stands for a command failure before it.
    (void)run.takeCommandFailure();
    run.ioFailed = true;
}

void FrameStream::commonEnding(StreamRun& run) {
    // A command failure still held had no read after it to tell more.
    const auto commandFailure = run.takeCommandFailure();
    if (commandFailure && !run.ioFailed) link_.reportFailure(*commandFailure);
    if (run.ioFailed) {
        link_.reportFailure(
            messages::warning(messages::kCommunicationProblem,
                              run.highSpeed ? messages::kABK00005 : messages::kABK00006));
    }
    if (shell_.modeChangePending.load()) {
        // No new stream after a failed read (the main window is ending) or at exit.
        if (!run.ioFailed && !shell_.closing.load()) {
            std::this_thread::sleep_for(link_.timing().modeChangePause);
            const std::uint8_t mode = shell_.requestedDisplayMode.load();
            if (mode == ModeFull || mode == ModeHalf || mode == ModeQuarter || mode == ModeScreen)
                port_.applyLayout(mode);
            shell_.displayMode = mode;
            // Cleared only now: a request made in the pause is either the mode just
            // stored or one that the start below sees differ from it.
            shell_.modeChangePending = false;
            ToggleCapture();
        } else {
            shell_.modeChangePending = false;
        }
    }
    if (run.highSpeed && shell_.closing.load()) shutdownDone_.set();
}

// ---------------------------------------------------------------------------
// USB 2.0: two readers, two converters.

void FrameStream::highSpeedReaderA(std::shared_ptr<StreamRun> run) {
    StreamEvents& ev = *run->events;
    if (!streamStart(*run)) {
        run->reader.end();
        return;
    }
    run->bufferA.assign(run->geometry.frameBytes, 0);
    run->converterARunning = true;
    spawn(platform::ThreadPriority::Lowest, "vz-convA",
          [this, run] { highSpeedConverter(run, ConverterSide::A); });
    if (!isFullSizeMode(shell_.displayMode.load())) port_.repaintScreen();
    auto worker = run->reader.startWorker(threads_, "vz-read", run->bufferA, run);

    spawn(platform::ThreadPriority::Highest, "vz-readerB", [this, run] { highSpeedReaderB(run); });
    ev.readTurnA.set();
    ev.bufferFreeA.set();

    highSpeedCycles(*run, worker, ConverterSide::A);

    run->converterARunning = false;
    ev.frameReadyA.set();
    ev.readTurnB.set();
    const auto exitWait = link_.timing().threadExitWait;
    (void)ev.readerBExited.wait(exitWait);
    (void)ev.converterAExited.wait(exitWait);
    if (shell_.captureHeld.load() && stills_) {
        shell_.stillReady = true;
        stills_->startHighSpeedStill(run->bufferA, run->geometry, ev.stillStarted);
        ev.stillStarted.wait();
    }
    worker.stop();
    commonEnding(*run);
    run->reader.end();
}

// The read cycles of one high-speed reader: wait for the buffer and the turn, read
// a frame while sending the cycle's command, hand the frame over, pass the turn.
void FrameStream::highSpeedCycles(StreamRun& run, PictureReader::Worker& worker,
                                  ConverterSide side) {
    StreamEvents& ev = *run.events;
    const bool a = side == ConverterSide::A;
    auto& bufferFree = a ? ev.bufferFreeA : ev.bufferFreeB;
    auto& readTurn = a ? ev.readTurnA : ev.readTurnB;
    auto& frameReady = a ? ev.frameReadyA : ev.frameReadyB;
    auto& otherTurn = a ? ev.readTurnB : ev.readTurnA;
    auto& words = link_.words();
    while (streaming(run)) {
        bufferFree.wait();
        readTurn.wait();
        if (!streaming(run)) break;
        worker.begin();
        // Reader A carries status A or the zoom readout, reader B status B or the iris.
        const auto commandFailure =
            a ? sendCycleCommand(cmd::GetZoom, words.zoomWord, shell_.zoomReadout.load(),
                                 cmd::GetStatusA, words.statusWordA)
              : sendCycleCommand(cmd::GetIris, words.irisWord, shell_.irisReadout.load(),
                                 cmd::GetStatusB, words.statusWordB);
        if (worker.finish()) {
            frameReady.set();
            if (auto earlier = run.takeCommandFailure()) link_.reportFailure(*earlier);
            if (commandFailure) run.holdCommandFailure(*commandFailure);
        } else {
            readFailure(run);
        }
        if (shell_.safeMode.load()) std::this_thread::sleep_for(link_.timing().safeModePause);
        otherTurn.set();
    }
}

void FrameStream::highSpeedReaderB(std::shared_ptr<StreamRun> run) {
    StreamEvents& ev = *run->events;
    std::this_thread::sleep_for(link_.timing().readerBStartDelay);
    run->bufferB.assign(run->geometry.frameBytes, 0);
    run->converterBRunning = true;
    spawn(platform::ThreadPriority::Lowest, "vz-convB",
          [this, run] { highSpeedConverter(run, ConverterSide::B); });
    auto worker = run->reader.startWorker(threads_, "vz-read", run->bufferB, run);
    ev.bufferFreeB.set();

    highSpeedCycles(*run, worker, ConverterSide::B);

    run->converterBRunning = false;
    ev.frameReadyB.set();
    ev.readTurnA.set();
    (void)ev.converterBExited.wait(link_.timing().threadExitWait);
    worker.stop();
    ev.readerBExited.set();
}

void FrameStream::highSpeedConverter(std::shared_ptr<StreamRun> run, ConverterSide side) {
    StreamEvents& ev = *run->events;
    const bool a = side == ConverterSide::A;
    auto& running = a ? run->converterARunning : run->converterBRunning;
    auto& myTurn = a ? ev.displayTurnA : ev.displayTurnB;
    auto& otherTurn = a ? ev.displayTurnB : ev.displayTurnA;
    auto& frameReady = a ? ev.frameReadyA : ev.frameReadyB;
    auto& bufferFree = a ? ev.bufferFreeA : ev.bufferFreeB;
    const auto& buffer = a ? run->bufferA : run->bufferB;

    auto work = consumer_.openConverter(side, run->geometry);
    if (!work && !run->pictureFailed.exchange(true)) {
        // Without its picture the converter cannot show anything: stop the stream
        // (the events keep flowing so that every thread winds down) and say why.
        shell_.streamingActive = false;
        port_.streamFailed({platform::Window::None, platform::MessageIcon::Error,
                            messages::kCreateBitmap, messages::kAIG00002});
    }
    if (a) myTurn.set();
    while (running.load()) {
        waitWhileRunning(myTurn, running);
        waitWhileRunning(frameReady, running);
        if (running.load()) {
            if (work) work->presentFrame(buffer);
            // The status reflection only reads two words and queues a panel update,
            // so it runs here rather than on a thread of its own per frame.
            if (!a) link_.ReflectCameraStatus();
        }
        bufferFree.set();
        otherTurn.set();
    }
    work.reset();
    bufferFree.set();
    // The partner may be waiting for its turn from us; it is ending too.
    otherTurn.set();
    (a ? ev.converterAExited : ev.converterBExited).set();
}

// ---------------------------------------------------------------------------
// USB 1.1: one reader reading chunks, one converter repainting after each.

void FrameStream::fullSpeedReader(std::shared_ptr<StreamRun> run) {
    StreamEvents& ev = *run->events;
    if (!streamStart(*run)) {
        run->reader.end();
        return;
    }
    run->bufferA.assign(run->geometry.chunkBytes, 0);
    run->converterARunning = true;
    spawn(platform::ThreadPriority::Normal, "vz-fsconv", [this, run] { fullSpeedConverter(run); });
    if (!isFullSizeMode(shell_.displayMode.load())) port_.repaintScreen();
    auto worker = run->reader.startWorker(threads_, "vz-read", run->bufferA, run);

    // A wait for the converter's answer that an exit can always get past.
    auto waitBufferFree = [&] {
        while (!ev.bufferFreeA.wait(kStopPoll))
            if (shell_.closing.load()) return;
    };

    auto& words = link_.words();
    const int chunks = run->geometry.chunksPerFrame();
    bool lastReadFailed = false;
    ev.bufferFreeA.set();
    while (streaming(*run) && !lastReadFailed) {
        int chunk = 0;
        waitBufferFree();
        if (shell_.closing.load()) continue;
        for (;;) {
            const bool arrived = worker.read();
            if (shell_.closing.load()) break;
            const auto commandFailure =
                chunk % 2
                    ? sendCycleCommand(cmd::GetIris, words.irisWord, shell_.irisReadout.load(),
                                       cmd::GetStatusA, words.statusWordA)
                    : sendCycleCommand(cmd::GetZoom, words.zoomWord, shell_.zoomReadout.load(),
                                       cmd::GetStatusB, words.statusWordB);
            if (arrived) {
                if (auto earlier = run->takeCommandFailure()) link_.reportFailure(*earlier);
                if (commandFailure) run->holdCommandFailure(*commandFailure);
            }
            if (!arrived) {
                readFailure(*run);
                lastReadFailed = true;
                break;
            }
            ev.frameReadyA.set();
            if (++chunk == chunks) break;
            waitBufferFree();
            if (shell_.closing.load()) break;
        }
    }

    if (!lastReadFailed) waitBufferFree();
    run->converterARunning = false;
    ev.frameReadyA.set();
    worker.stop();
    commonEnding(*run);
    run->reader.end();
}

void FrameStream::fullSpeedConverter(std::shared_ptr<StreamRun> run) {
    StreamEvents& ev = *run->events;
    auto work = consumer_.openConverter(ConverterSide::Full, run->geometry);
    if (!work && !run->pictureFailed.exchange(true)) {
        shell_.streamingActive = false;
        port_.streamFailed({platform::Window::None, platform::MessageIcon::Error,
                            messages::kCreateBitmap, messages::kAIG00002});
    }
    while (run->converterARunning.load()) {
        waitWhileRunning(ev.frameReadyA, run->converterARunning);
        if (!run->converterARunning.load()) break;
        if (work) work->presentChunk(run->bufferA);
        link_.ReflectCameraStatus();
        ev.bufferFreeA.set();
    }
    if (shell_.captureHeld.load() && work && stills_) {
        shell_.stillReady = true;
        stills_->startFullSpeedStill(*work, ev.stillStarted);
        ev.stillStarted.wait();
    }
    work.reset();
    if (shell_.closing.load()) shutdownDone_.set();
}

}  // namespace devlink
