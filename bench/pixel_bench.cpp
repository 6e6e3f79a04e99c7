// Throughput of the pixel routines per instruction set at the three camera sizes.
//
// The yardstick is memcpy of the routine's OUTPUT size (width * height * 3 bytes; the
// source is two thirds of that) between two buffers of the same sizes as the routine
// uses, so both move about as many bytes through the caches. Each routine reports
// bytes_per_second over the source bytes it converts and the counter "x_memcpy": its time
// per frame divided by memcpy's for the same size (1.0 = as fast as the copy). The memcpy
// time is measured by the Memcpy benchmark of that size, which runs first; if it is
// filtered out, a short measurement is taken instead.
//
// Source data are random bytes: every chroma pair and luma, and the histogram increments
// spread over all bins. The *Flat cases repeat one grey value (a blank page), the worst
// case for histogram counting, where every increment hits the same bin.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/memcpy_reference.h"
#include "pipeline/pixel_routines.h"

namespace {

using pipeline::Isa;
using pipeline::PixelKernels;

struct Size {
    int width, height;
    size_t rawBytes() const { return size_t(width) * height * 2; }
    size_t outBytes() const { return pipeline::ConvertedBytes(rawBytes()); }
    std::string label() const { return std::to_string(width) + "x" + std::to_string(height); }
};

constexpr Size kSizes[] = {{1024, 768}, {512, 384}, {256, 192}};

std::vector<uint8_t> makeSource(size_t bytes, bool flat) {
    std::vector<uint8_t> src(bytes);
    if (flat) {
        for (size_t i = 0; i < bytes; i += 4) {
            src[i] = 128;
            src[i + 1] = 200;
            src[i + 2] = 128;
            src[i + 3] = 200;
        }
        return src;
    }
    std::mt19937 rng(42);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    return src;
}

using bench::memcpySeconds;
using bench::memcpyTimes;
using bench::secondsPerCall;

void BM_Memcpy(benchmark::State& state, Size size) {
    // Source buffer as large as the routines' source would be, to match the footprint.
    std::vector<uint8_t> from(size.outBytes(), 1), to(size.outBytes());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size.outBytes());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    memcpyTimes()[size.outBytes()] = seconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size.outBytes()));
    state.counters["x_memcpy"] = 1.0;
}

enum class Routine { Color, ColorCounted, Gray, GrayCounted, Binary, Negative };

void BM_Routine(benchmark::State& state, Isa isa, Routine routine, Size size, bool flat) {
    if (!pipeline::isaAvailable(isa)) {
        state.SkipWithError("instruction set not available");
        for (auto _ : state) {
        }
        return;
    }
    const PixelKernels& k = pipeline::kernelsFor(isa);
    const std::vector<uint8_t> src = makeSource(size.rawBytes(), flat);
    std::vector<uint8_t> dst(size.outBytes());
    uint32_t histogram[256] = {};
    const size_t n = src.size();

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        switch (routine) {
            case Routine::Color:
                k.convertColor(dst.data(), src.data(), n);
                break;
            case Routine::ColorCounted:
                k.convertColorCounted(dst.data(), src.data(), n, histogram);
                break;
            case Routine::Gray:
                k.convertGray(dst.data(), src.data(), n);
                break;
            case Routine::GrayCounted:
                k.convertGrayCounted(dst.data(), src.data(), n, histogram);
                break;
            case Routine::Binary:
                k.convertBinary(dst.data(), src.data(), n, 128, histogram);
                break;
            case Routine::Negative:
                k.convertNegative(dst.data(), src.data(), n);
                break;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["x_memcpy"] = seconds / memcpySeconds(size.outBytes());
}

// The same comparison with every call on a different frame, from a ring of frames
// larger than the last-level cache: what the stream sees when each frame arrives
// fresh from the camera and both routines run at the speed of main memory.
constexpr int kColdFrames = 32;

double& coldMemcpySeconds() {
    static double seconds = 0;
    return seconds;
}

void BM_MemcpyCold(benchmark::State& state, Size size) {
    std::vector<std::vector<uint8_t>> from(kColdFrames, std::vector<uint8_t>(size.outBytes(), 1));
    std::vector<std::vector<uint8_t>> to(kColdFrames, std::vector<uint8_t>(size.outBytes(), 2));
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to[i].data(), from[i].data(), size.outBytes());
        benchmark::ClobberMemory();
        i = (i + 1) % kColdFrames;
    }
    coldMemcpySeconds() =
        secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size.outBytes()));
    state.counters["x_memcpy"] = 1.0;
}

void BM_RoutineCold(benchmark::State& state, Isa isa, Routine routine, Size size) {
    const PixelKernels& k = pipeline::kernelsFor(isa);
    std::vector<std::vector<uint8_t>> src(kColdFrames, makeSource(size.rawBytes(), false));
    std::vector<std::vector<uint8_t>> dst(kColdFrames, std::vector<uint8_t>(size.outBytes(), 2));
    uint32_t histogram[256] = {};
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (routine == Routine::Color)
            k.convertColor(dst[i].data(), src[i].data(), size.rawBytes());
        else
            k.convertColorCounted(dst[i].data(), src[i].data(), size.rawBytes(), histogram);
        benchmark::ClobberMemory();
        i = (i + 1) % kColdFrames;
    }
    const double seconds =
        secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size.rawBytes()));
    if (coldMemcpySeconds() > 0) state.counters["x_memcpy"] = seconds / coldMemcpySeconds();
}

void registerAll() {
    benchmark::AddCustomContext(
        "x_memcpy", "time per frame / time of memcpy of the frame's output bytes (w*h*3)");
    const std::pair<Routine, const char*> routines[] = {
        {Routine::Color, "Color"},   {Routine::ColorCounted, "ColorCounted"},
        {Routine::Gray, "Gray"},     {Routine::GrayCounted, "GrayCounted"},
        {Routine::Binary, "Binary"}, {Routine::Negative, "Negative"},
    };
    const Size full = kSizes[0];
    benchmark::RegisterBenchmark(("MemcpyCold/" + full.label()).c_str(), BM_MemcpyCold, full);
    for (Isa isa : {Isa::Avx512, Isa::Avx2, Isa::Ssse3}) {
        if (!pipeline::isaAvailable(isa)) continue;
        for (Routine routine : {Routine::Color, Routine::ColorCounted}) {
            const std::string label =
                std::string(routine == Routine::Color ? "ColorCold" : "ColorCountedCold") + "/" +
                pipeline::isaName(isa) + "/" + full.label();
            benchmark::RegisterBenchmark(label.c_str(), BM_RoutineCold, isa, routine, full);
        }
    }
    for (const Size& size : kSizes) {
        benchmark::RegisterBenchmark(("Memcpy/" + size.label()).c_str(), BM_Memcpy, size);
        for (Isa isa : {Isa::Avx512, Isa::Avx2, Isa::Ssse3, Isa::Scalar}) {
            if (!pipeline::isaAvailable(isa)) continue;
            for (const auto& [routine, name] : routines) {
                const std::string label =
                    std::string(name) + "/" + pipeline::isaName(isa) + "/" + size.label();
                benchmark::RegisterBenchmark(label.c_str(), BM_Routine, isa, routine, size, false);
            }
            // Worst case for counting: one luma value everywhere.
            for (Routine routine : {Routine::ColorCounted, Routine::Binary}) {
                const std::string label =
                    std::string(routine == Routine::Binary ? "BinaryFlat" : "ColorCountedFlat") +
                    "/" + pipeline::isaName(isa) + "/" + size.label();
                benchmark::RegisterBenchmark(label.c_str(), BM_Routine, isa, routine, size, true);
            }
        }
    }
}

const int kRegistered = (registerAll(), 0);

}  // namespace
