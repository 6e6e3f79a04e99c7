// Cost of the imaging stand-in's per-frame work at the three camera sizes: the DIB import
// and the four effects that the live converters apply up to forty times a second.
//
// Each case reports "ms" per call and "x_memcpy": its time divided by the time of memcpy
// of the record's pixel bytes (width * height * 4) between two buffers, measured by the
// Memcpy case of the same size earlier in the same run (or, if that is filtered out, by a
// short measurement on the spot). The picture is random bytes, so no effect meets a flat
// picture it could pass through cheaply; the effects themselves do not branch on pixels.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/memcpy_reference.h"
#include "pipeline/image_bitmap.h"
#include "pipeline/packed_dib.h"

namespace {

using pipeline::ImageBitmap;

struct Size {
    int width, height;
    size_t bitmapBytes() const { return size_t(width) * height * 4; }
    std::string label() const { return std::to_string(width) + "x" + std::to_string(height); }
};

constexpr Size kSizes[] = {{1024, 768}, {512, 384}, {256, 192}};

using bench::memcpySeconds;
using bench::memcpyTimes;
using bench::secondsPerCall;

pipeline::PackedDib randomDib(Size size) {
    pipeline::PackedDib dib(size.width, size.height);
    std::mt19937 rng(7);
    for (size_t i = 0; i < dib.pixelBytes(); ++i) dib.pixels()[i] = uint8_t(rng());
    return dib;
}

void BM_Memcpy(benchmark::State& state, Size size) {
    std::vector<uint8_t> from(size.bitmapBytes(), 1), to(size.bitmapBytes());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size.bitmapBytes());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    memcpyTimes()[size.bitmapBytes()] = seconds;
    state.counters["ms"] = seconds * 1e3;
    state.counters["x_memcpy"] = 1.0;
}

using Operation = std::function<void(ImageBitmap&, const pipeline::PackedDib&)>;

void BM_Operation(benchmark::State& state, Size size, Operation operation) {
    const pipeline::PackedDib dib = randomDib(size);
    ImageBitmap bitmap;
    if (!pipeline::CreateBitmap(bitmap, size.width, size.height) ||
        !pipeline::ImportDib(bitmap, dib)) {
        state.SkipWithError("no bitmap");
        for (auto _ : state) {
        }
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        operation(bitmap, dib);
        benchmark::DoNotOptimize(bitmap.pixels.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        secondsPerCall(std::chrono::steady_clock::now() - start, state.iterations());
    state.counters["ms"] = seconds * 1e3;
    state.counters["x_memcpy"] = seconds / memcpySeconds(size.bitmapBytes());
}

void registerAll() {
    benchmark::AddCustomContext("x_memcpy",
                                "time per call / time of memcpy of the bitmap's bytes (w*h*4)");
    // The arguments the live picture uses; rotation at an angle that needs interpolation.
    const std::pair<const char*, Operation> operations[] = {
        {"ImportDib",
         [](ImageBitmap& b, const pipeline::PackedDib& d) {
             benchmark::DoNotOptimize(pipeline::ImportDib(b, d));
         }},
        {"DetectEdges",
         [](ImageBitmap& b, const pipeline::PackedDib&) { pipeline::DetectEdges(b, 70, 25, 0); }},
        {"Emboss", [](ImageBitmap& b, const pipeline::PackedDib&) { pipeline::Emboss(b, 1, 500); }},
        {"Rotate",
         [](ImageBitmap& b, const pipeline::PackedDib&) { pipeline::RotateBitmap(b, -4500); }},
        {"Sharpen", [](ImageBitmap& b, const pipeline::PackedDib&) { pipeline::Sharpen(b, 8); }},
    };
    for (const Size& size : kSizes) {
        benchmark::RegisterBenchmark(("Memcpy/" + size.label()).c_str(), BM_Memcpy, size)
            ->Unit(benchmark::kMillisecond);
        for (const auto& [name, operation] : operations)
            benchmark::RegisterBenchmark((std::string(name) + "/" + size.label()).c_str(),
                                         BM_Operation, size, operation)
                ->Unit(benchmark::kMillisecond);
    }
}

const int kRegistered = (registerAll(), 0);

}  // namespace
