#include "devlink/picture_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "devlink/camera_driver.h"
#include "devlink/control_codes.h"
#include "devlink/device_link.h"
#include "platform/auto_reset_event.h"
#include "platform/log.h"

namespace devlink {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const platform::LogCategory kLog("vz.devlink");

// How often a waiting reader asks whether it is still wanted.
constexpr auto kWantedPoll = 20ms;
// Places one program has in line at most at a time, in the ordinary case: the line
// makes no allocation when a stream starts.
constexpr std::size_t kUsualLineLength = 8;

// Aborts the transfers on the picture pipe through a handle of its own, so that a
// read pending on another handle ends.
void abortPicturePipe(DeviceLink& link) {
    DeviceHandle handle;
    if (!link.OpenCameraDevice(handle)) return;
    std::uint32_t bytes = 0;
    if (!link.driver().control(handle, kIoctlAbortPipe, encodePipeNumber(kPicturePipe), {}, bytes))
        kLog.debug("the driver refused to abort the picture pipe");
    link.CloseCameraDevice(handle);
}

}  // namespace

// ---------------------------------------------------------------------------

PictureReaderLine::Place PictureReaderLine::join() {
    std::lock_guard lock(mutex_);
    if (line_.capacity() == 0) line_.reserve(kUsualLineLength);
    line_.push_back(next_);
    return next_++;
}

bool PictureReaderLine::waitTurn(Place place, std::chrono::milliseconds limit,
                                 const std::function<bool()>& wanted) {
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    // The line is in the order of the places, so the turn has come once the first
    // place left is not an earlier one.
    auto turn = [&] { return line_.empty() || line_.front() >= place; };
    if (!wanted) return changed_.wait_until(lock, deadline, turn);
    while (!turn()) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        lock.unlock();
        const bool stillWanted = wanted();
        lock.lock();
        if (!stillWanted) return turn();
        changed_.wait_until(lock, std::min(deadline, now + kWantedPoll));
    }
    return true;
}

void PictureReaderLine::leave(Place place) {
    {
        std::lock_guard lock(mutex_);
        const auto at = std::find(line_.begin(), line_.end(), place);
        if (at != line_.end()) line_.erase(at);
    }
    changed_.notify_all();
}

int PictureReaderLine::readers() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(line_.size());
}

std::chrono::milliseconds turnLimit(const platform::Timing& timing) {
    return timing.bulkReadTimeout + 4 * timing.threadExitWait;
}

// ---------------------------------------------------------------------------

// What a reader shares with its workers: the last of them to let go closes the
// handle.
struct PictureReader::Shared {
    explicit Shared(DeviceLink& l) : link(l), line(l.pictureReaders()), place(line.join()) {}
    ~Shared() {
        {
            std::lock_guard lock(mutex);
            leaveLocked();
        }
        if (device != kInvalidHandle) link.driver().close(device);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    void readStarted() {
        std::lock_guard lock(mutex);
        ++inFlight;
    }
    void readReturned() {
        std::lock_guard lock(mutex);
        --inFlight;
        if (ended && inFlight == 0) leaveLocked();
    }
    void end() {
        std::lock_guard lock(mutex);
        ended = true;
        if (inFlight == 0) leaveLocked();
    }
    void leaveLocked() {
        if (left) return;
        left = true;
        line.leave(place);
    }

    DeviceLink& link;
    PictureReaderLine& line;
    const PictureReaderLine::Place place;
    DeviceHandle device = kInvalidHandle;  // written before the first worker starts

    std::mutex mutex;
    int inFlight = 0;    // guarded by mutex
    bool ended = false;  // guarded by mutex
    bool left = false;   // guarded by mutex
};

struct PictureReader::Worker::Core {
    Core(std::shared_ptr<Shared> r, std::shared_ptr<const void> o, std::span<std::uint8_t> b)
        : reader(std::move(r)), owner(std::move(o)), buffer(b) {}

    const std::shared_ptr<Shared> reader;
    const std::shared_ptr<const void> owner;
    const std::span<std::uint8_t> buffer;
    const std::array<std::uint8_t, 4> input = encodePipeNumber(kPicturePipe);
    std::atomic<bool> arrived{false};  // the last read came back whole
    std::atomic<bool> quit{false};
    platform::AutoResetEvent go;
    platform::AutoResetEvent done;
};

PictureReader::PictureReader(DeviceLink& link) : shared_(std::make_shared<Shared>(link)) {}

PictureReader::~PictureReader() {
    end();
}

bool PictureReader::waitTurn(std::chrono::milliseconds limit, const std::function<bool()>& wanted) {
    return shared_->line.waitTurn(shared_->place, limit, wanted);
}

bool PictureReader::open() {
    return shared_->link.OpenCameraDevice(shared_->device);
}

void PictureReader::end() {
    shared_->end();
}

PictureReader::Worker PictureReader::startWorker(platform::ThreadGroup& threads, std::string name,
                                                 std::span<std::uint8_t> buffer,
                                                 std::shared_ptr<const void> owner) {
    auto core = std::make_shared<Worker::Core>(shared_, std::move(owner), buffer);
    threads.start(platform::ThreadPriority::Highest, std::move(name), [core] {
        Shared& reader = *core->reader;
        CameraDriver& driver = reader.link.driver();
        for (;;) {
            core->go.wait();
            if (core->quit.load()) return;
            std::uint32_t bytes = 0;
            const bool ok =
                driver.control(reader.device, kIoctlBulkRead, core->input, core->buffer, bytes);
            core->arrived = ok;
            reader.readReturned();
            core->done.set();
        }
    });
    return Worker(std::move(core));
}

// ---------------------------------------------------------------------------

PictureReader::Worker::~Worker() {
    stop();
}

PictureReader::Worker& PictureReader::Worker::operator=(Worker&& other) noexcept {
    if (this != &other) {
        stop();
        core_ = std::move(other.core_);
    }
    return *this;
}

void PictureReader::Worker::begin() {
    core_->arrived = false;
    core_->reader->readStarted();
    core_->go.set();
}

bool PictureReader::Worker::finish() {
    DeviceLink& link = core_->reader->link;
    if (core_->done.wait(link.timing().bulkReadTimeout) && core_->arrived.load()) return true;
    abortPicturePipe(link);
    return false;
}

void PictureReader::Worker::stop() {
    if (!core_) return;
    core_->quit = true;
    core_->go.set();
    core_.reset();
}

}  // namespace devlink
