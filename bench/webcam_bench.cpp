// The webcam output's costs per frame, as ratios to memcpy of the same bytes in the
// same run ("x_memcpy"): the camera-to-YUYV mapping over one 1024 x 768 frame, each
// way the shaper makes an output frame, and the latency from a converter's offer to
// the output's deliver() through the sink and the publisher thread.
//
// Shaping ratios compare with memcpy of the OUTPUT frame's bytes: that is what the
// shaper writes, and the least any shaping could cost. The shown picture's conversion
// to YUV at the output size is also given per variant and against libswscale (as the
// shaper used it before, exact rounding), with "x_memcpy_src" the ratio to memcpy of
// the picture's 2.36 MB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "bench/memcpy_reference.h"
#include "webcam/frame_shaper.h"
#include "webcam/picture_yuv.h"
#include "webcam/webcam_publisher.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using bench::memcpySeconds;
using bench::secondsPerCall;
using webcam::PixelFormat;
using webcam::SourceFrame;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void BM_Memcpy(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    const auto start = Clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    bench::memcpyTimes()[bytes] = secondsPerCall(Clock::now() - start, state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["x_memcpy"] = 1.0;
}

void BM_CameraToVideoYuyv(benchmark::State& state) {
    const std::size_t bytes = 1024 * 768 * 2;
    const auto from = randomBytes(bytes);
    std::vector<std::uint8_t> to(bytes);
    const auto start = Clock::now();
    for (auto _ : state) {
        webcam::cameraToVideoYuyv(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double seconds = secondsPerCall(Clock::now() - start, state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["x_memcpy"] = seconds / memcpySeconds(bytes);
}

void BM_Shape(benchmark::State& state, SourceFrame::Kind kind, int width, int height,
              PixelFormat format) {
    const auto layout = *webcam::frameLayout(format, {1024, 768});
    const std::size_t bytes =
        std::size_t(width) * height * (kind == SourceFrame::Kind::Yuyv ? 2 : 3);
    const SourceFrame source{kind, width, height, randomBytes(bytes), 1, {}};
    webcam::FrameShaper shaper(layout);
    std::vector<std::uint8_t> out(layout.bytes);
    if (!shaper.shape(source, out)) state.SkipWithError("shape failed");
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(shaper.shape(source, out));
        benchmark::ClobberMemory();
    }
    const double seconds = secondsPerCall(Clock::now() - start, state.iterations());
    state.counters["x_memcpy"] = seconds / memcpySeconds(layout.bytes);
}

// One 1024 x 768 picture into YUV by one variant of our conversion, or by libswscale
// (isa unset) with the flags and levels the shaper gave it for this path.
void BM_PictureToYuv(benchmark::State& state, PixelFormat format,
                     std::optional<pipeline::Isa> isa) {
    constexpr int kW = 1024, kH = 768;
    const auto layout = *webcam::frameLayout(format, {kW, kH});
    const auto bgr = randomBytes(std::size_t(kW) * kH * 3);
    std::vector<std::uint8_t> out(layout.bytes);
    const webcam::PictureYuvKernels* kernels = nullptr;
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> sws(nullptr, sws_freeContext);
    if (isa) {
        kernels = webcam::pictureYuvKernels(*isa);
        if (!kernels) {
            state.SkipWithError("variant not available");
            return;
        }
    } else {
        sws.reset(
            sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH,
                           format == PixelFormat::Yuyv ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_YUV420P,
                           SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        (void)sws_setColorspaceDetails(sws.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* const from[4] = {bgr.data() + std::size_t(kH - 1) * kW * 3};
    const int fromStrides[4] = {-kW * 3};
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < layout.planes; ++i) {
        planes[i] = out.data() + layout.offset[i];
        strides[i] = int(layout.stride[i]);
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        if (kernels)
            benchmark::DoNotOptimize(
                webcam::pictureToYuv(out.data(), layout, bgr.data(), *kernels));
        else
            benchmark::DoNotOptimize(
                sws_scale(sws.get(), from, fromStrides, 0, kH, planes, strides));
        benchmark::ClobberMemory();
    }
    const double seconds = secondsPerCall(Clock::now() - start, state.iterations());
    state.counters["x_memcpy"] = seconds / memcpySeconds(layout.bytes);
    state.counters["x_memcpy_src"] = seconds / memcpySeconds(bgr.size());
    state.counters["ms"] = seconds * 1e3;
}

// An output that notes when each new frame reached it; the frame's first luma byte
// says which one it is.
class TimingOutput final : public webcam::VideoOutput {
public:
    std::optional<std::string> open(webcam::OutputSize, int) override { return std::nullopt; }
    std::optional<webcam::FrameLayout> layout() override {
        return webcam::frameLayout(PixelFormat::Yuyv, {1024, 768});
    }
    Delivery deliver(std::span<const std::uint8_t> frame) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (frame[0] != lastTag) {
            lastTag = frame[0];
            arrivals.push_back({lastTag, now});
            arrived.notify_all();
        }
        return Delivery::Delivered;
    }
    std::string failure() const override { return {}; }
    void close() override {}

    std::mutex mutex;
    std::condition_variable arrived;
    std::uint8_t lastTag = 0;
    std::vector<std::pair<std::uint8_t, Clock::time_point>> arrivals;
};

// Frames offered at the camera's 23 per second, as the high-speed converters do.
// Frame i's mark in the camera's luma, and as it reaches the output at video range:
// marks two levels apart stay apart after the range is narrowed.
std::uint8_t rawTag(int i) {
    return static_cast<std::uint8_t>(2 * (1 + i % 120));
}
std::uint8_t outputTag(int i) {
    const std::uint8_t group[4] = {128, rawTag(i), 128, 0};
    std::uint8_t out[4];
    webcam::cameraToVideoYuyv(out, group, 4);
    return out[0];
}

void BM_OfferToDeliverLatency(benchmark::State& state) {
    constexpr int kFrames = 240;
    constexpr auto kInterval = std::chrono::microseconds(1'000'000 / 23);
    std::vector<double> latencies;
    for (auto _ : state) {
        webcam::FrameSink sink;
        sink.setWanted(true);
        auto output = std::make_unique<TimingOutput>();
        TimingOutput& timing = *output;
        webcam::WebcamPublisher publisher(sink, std::move(output), {1024, 768}, {});
        publisher.start();
        auto raw = randomBytes(1024 * 768 * 2);
        std::vector<Clock::time_point> offeredAt(kFrames);
        auto next = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            // The output's first byte is Y0 of the picture's top row: the raw frame's
            // last row, second byte.
            raw[raw.size() - 1024 * 2 + 1] = rawTag(i);
            std::this_thread::sleep_until(next);
            offeredAt[i] = Clock::now();
            sink.offerCameraFrame(raw, 1024, 768);
            next += kInterval;
        }
        {
            std::unique_lock lock(timing.mutex);
            timing.arrived.wait_for(lock, std::chrono::seconds(1),
                                    [&] { return timing.lastTag == outputTag(kFrames - 1); });
        }
        publisher.stop();
        std::lock_guard lock(timing.mutex);
        int i = 0;
        for (const auto& [tag, at] : timing.arrivals) {
            // Not a frame's mark (the black frame before the first one): skipped.
            int j = i;
            while (j < kFrames && outputTag(j) != tag) ++j;
            if (j == kFrames) continue;
            i = j;
            latencies.push_back(
                std::chrono::duration<double, std::milli>(at - offeredAt[i]).count());
        }
        state.counters["delivered"] = double(timing.arrivals.size());
    }
    if (latencies.empty()) {
        state.SkipWithError("nothing delivered");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
    state.counters["frames"] = double(kFrames);
}

void registerAll() {
    const std::size_t yuyv = 1024 * 768 * 2, rgb = 1024 * 768 * 3, i420 = 1024 * 768 * 3 / 2;
    for (std::size_t bytes : {yuyv, rgb, i420})
        benchmark::RegisterBenchmark(("Memcpy/" + std::to_string(bytes)).c_str(), BM_Memcpy, bytes);
    benchmark::RegisterBenchmark("CameraToVideoYuyv/1024x768", BM_CameraToVideoYuyv);
    using K = SourceFrame::Kind;
    struct Case {
        const char* name;
        K kind;
        int width, height;
        PixelFormat format;
    };
    const Case cases[] = {
        {"Shape/RawToYuyv/1024x768", K::Yuyv, 1024, 768, PixelFormat::Yuyv},
        {"Shape/PictureToRgb/1024x768", K::Picture, 1024, 768, PixelFormat::Rgb},
        {"Shape/PictureToYuyv/1024x768", K::Picture, 1024, 768, PixelFormat::Yuyv},
        {"Shape/PictureToI420/1024x768", K::Picture, 1024, 768, PixelFormat::I420},
        {"Shape/RawToYuyv/512x384to1024x768", K::Yuyv, 512, 384, PixelFormat::Yuyv},
        {"Shape/RawToI420/1024x768", K::Yuyv, 1024, 768, PixelFormat::I420},
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, BM_Shape, c.kind, c.width, c.height, c.format);
    for (PixelFormat format : {PixelFormat::Yuyv, PixelFormat::I420}) {
        const std::string name = "PictureTo" + std::string(webcam::formatName(format)) + "/";
        benchmark::RegisterBenchmark((name + "swscale").c_str(), BM_PictureToYuv, format,
                                     std::nullopt);
        for (pipeline::Isa isa : {pipeline::Isa::Scalar, pipeline::Isa::Ssse3, pipeline::Isa::Avx2})
            benchmark::RegisterBenchmark((name + pipeline::isaName(isa)).c_str(), BM_PictureToYuv,
                                         format, isa);
    }
    benchmark::RegisterBenchmark("OfferToDeliverLatency/23fps", BM_OfferToDeliverLatency)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
