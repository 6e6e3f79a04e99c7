// Cost of one recorded frame in the recorder's capture thread at 512 x 384: colour
// conversion, the half turn, the date-and-time stamp and the hand-over to the AVI
// writer (stored as it is, Xvid or DivX 3), into a file in the temporary folder.
//
// Each case reports "ms" per frame, "fps" (the frame rate this work alone allows; the
// recorder asks for at most 20), "x_memcpy": its time divided by memcpy of the
// picture's 589,824 bytes measured in the same run, and "cpu_pct_20fps": the CPU time
// one recorded second costs at 20 frames per second, in per cent of one core. The
// recorder writes exactly the chosen rate whatever the camera delivers, so this is its
// recording cost; converting and showing the camera's frames for the preview comes on
// top (see stream_bench).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <time.h>
#include <vector>

#include "bench/memcpy_reference.h"
#include "pipeline/pixel_routines.h"
#include "recorder/frame_stamp.h"
#include "recorder/media/convert_object.h"

namespace {

using namespace recorder::media;
constexpr int W = 512, H = 384;
constexpr std::size_t kRaw = W * H * 2, kPicture = W * H * 3;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> from(kPicture, 1), to(kPicture);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPicture);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        bench::secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    bench::memcpyTimes()[kPicture] = seconds;
    state.counters["ms"] = seconds * 1e3;
}

void BM_RecordFrame(benchmark::State& state, const char* moniker) {
    const auto file = std::filesystem::temp_directory_path() / "vz-record-bench.avi";
    ConvertObject convert;
    SourceObject source;
    MediaType type;
    (void)type.setType(kMediaTypeVideo);
    (void)type.setSubtype(kMediaSubtypeRgb24);
    (void)type.setFormatType(kFormatVideoInfo);
    if (moniker) {
        CompressorCollection* collection = nullptr;
        int index = -1;
        (void)convert.videoCompressors(collection);
        (void)collection->find(moniker, index);
        if (index < 0) {
            state.SkipWithError("codec not installed");
            return;
        }
        (void)collection->setSelection(index);
    }
    (void)type.setFormatData(VideoInfoBlock(20));
    (void)type.setFixedSizeSamples(true);
    (void)type.setSampleSize(kPicture);
    (void)source.setMediaType(type);
    (void)convert.setSourceObject(source);
    (void)convert.setTargetFile(file.string());
    if (failed(convert.startConvert())) {
        state.SkipWithError("cannot write the file");
        return;
    }

    // A camera-like frame: random detail, so the encoder has real work.
    std::vector<std::uint8_t> raw(kRaw);
    std::mt19937 rng(3);
    for (auto& b : raw) b = static_cast<std::uint8_t>(64 + rng() % 128);
    std::vector<std::uint8_t> picture(kPicture), scratch(kPicture), stamped(kPicture);
    recorder::FrameStamp stamp;
    std::int64_t index = 0;
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pipeline::ConvertColor(picture.data(), raw.data(), kRaw);
        recorder::TurnHalf(picture, scratch);
        std::memcpy(stamped.data(), picture.data(), kPicture);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        stamp.draw(stamped, recorder::StampText(local, true, true, "Bench"));
        MediaSample* sample = nullptr;
        if (failed(source.getSampleBuffer(std::chrono::milliseconds(2000), sample))) break;
        (void)sample->setTime(index * 500000, (index + 1) * 500000);
        (void)sample->setMediaTime(index, index + 1);
        (void)sample->setData(stamped);
        (void)source.deliver(std::chrono::milliseconds(2000), *sample);
        sample->release();
        ++index;
    }
    const double seconds =
        bench::secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    const double cpuPerFrame =
        (processCpuSeconds() - cpuStart) / static_cast<double>(std::max<std::int64_t>(1, index));
    (void)source.deliverEndOfStream(std::chrono::milliseconds(2000));
    (void)convert.stopConvert();
    std::filesystem::remove(file);
    state.counters["ms"] = seconds * 1e3;
    state.counters["fps"] = 1.0 / seconds;
    state.counters["x_memcpy"] = seconds / bench::memcpySeconds(kPicture);
    state.counters["cpu_pct_20fps"] = cpuPerFrame * 20 * 100;
}

BENCHMARK(BM_Memcpy);
BENCHMARK_CAPTURE(BM_RecordFrame, uncompressed, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordFrame, xvid, kXvidMoniker)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordFrame, div3, kDiv3Moniker)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The stamp draws with the system's fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
