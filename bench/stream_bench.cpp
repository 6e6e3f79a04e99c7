// Throughput of the live stream: the virtual camera with unlimited bandwidth, the
// real readers, converters and colour conversion, and a presenter that only counts.
// Reports frames per second, CPU time per frame (all threads of the process), heap
// allocations per frame (the stream should make none once it runs; the virtual
// camera included) and how much the resident memory grew while it ran.
//
// At full speed a frame is its chunks (6 in Half, 24 in Full, 3 in Quarter); the
// presenter counts frames, not chunks.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include "devlink/device_link.h"
#include "devlink/frame_stream.h"
#include "drivers/virtual/virtual_camera.h"
#include "pipeline/frame_converters.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// Every heap allocation of the process is counted. The replacement pair below
// allocates with malloc and frees with free, which the compiler cannot see match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace std::chrono_literals;

// Counts what would have reached the user: the benchmark must show none.
class SilentPort final : public platform::NullWindowPort {
public:
    void showMessage(const platform::Message&) override { ++messages; }
    void endMainWindow(int) override { ++messages; }
    void showMessageAndEndMainWindow(const platform::Message&, int) override { ++messages; }
    std::atomic<int> messages{0};
};

// Counts whole frames: every presentation at high speed, every chunksPerFrame-th
// at full speed.
class CountingPresenter final : public pipeline::FramePresenter {
public:
    explicit CountingPresenter(int piecesPerFrame) : piecesPerFrame_(piecesPerFrame) {}
    void present(devlink::ConverterSide, const pipeline::PackedDib&) override {
        if (++pieces_ % piecesPerFrame_ != 0) return;
        {
            std::lock_guard lock(mutex_);
            ++frames_;
        }
        changed_.notify_one();
    }
    bool waitForFrame(std::int64_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return frames_ >= n; });
    }

private:
    const int piecesPerFrame_;
    std::int64_t pieces_ = 0;  // presenters are called from one converter at a time
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t frames_ = 0;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// state.range(0): display mode; state.range(1): 1 high speed, 0 full speed.
void BM_Stream(benchmark::State& state) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const bool high = state.range(1) != 0;
    drivers::VirtualCameraConfig config;
    config.speed = high ? drivers::UsbSpeed::High : drivers::UsbSpeed::Full;
    config.busyPolls = 0;
    config.bytesPerSecond = 0;  // unlimited
    drivers::VirtualCamera camera(config);
    SilentPort port;
    devlink::ShellState shell;
    shell.displayMode = mode;
    shell.requestedDisplayMode = mode;
    shell.usbHighSpeed = high;
    devlink::DeviceLink link(camera, port, shell, platform::Timing{});
    const auto geometry = devlink::streamGeometry(mode, high, false);
    CountingPresenter presenter(high ? 1 : geometry.chunksPerFrame());
    pipeline::ConvertingConsumer consumer(presenter);
    devlink::FrameStream stream(link, consumer);
    if (!link.FindCameraDevice()) {
        state.SkipWithError("no virtual camera");
        return;
    }
    shell.streamingActive = true;
    stream.start();
    // Warm up: the camera composes its picture, the threads settle.
    if (!presenter.waitForFrame(10)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const long rssBefore = residentKb();
    const double cpuBefore = cpuSeconds();
    const std::uint64_t allocationsBefore = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t frame = 10;
    for (auto _ : state) {
        // The virtual camera logs every request for tests; emptied here (keeping its
        // room) so that the memory figure is the stream's own.
        if (frame % 1000 == 0) camera.clearRequestLog();
        if (!presenter.waitForFrame(++frame)) {
            state.SkipWithError("the stream stalled");
            break;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    const long rssAfter = residentKb();
    const std::uint64_t allocated = allocations.load() - allocationsBefore;
    shell.closing = true;
    shell.streamingActive = false;
    stream.releaseFullSpeedReader();
    (void)stream.waitForThreads(10s);

    const auto frames = double(state.iterations());
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_ms_per_frame"] = cpu * 1e3 / frames;
    state.counters["allocs_per_frame"] = double(allocated) / frames;
    state.counters["rss_growth_kb"] = double(rssAfter - rssBefore);
    state.counters["messages"] = port.messages.load();
    state.SetLabel(std::to_string(geometry.width) + "x" + std::to_string(geometry.height) +
                   (high ? " high speed" : " full speed"));
}

}  // namespace

BENCHMARK(BM_Stream)
    ->ArgsProduct({{devlink::ModeFull, devlink::ModeHalf, devlink::ModeQuarter}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Memory over a long run: 20,000 frames at 1024 x 768, high speed.
BENCHMARK(BM_Stream)
    ->Name("BM_StreamLong")
    ->Args({devlink::ModeFull, 1})
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
