#pragma once

// The yardstick of the benchmarks: memcpy of the same bytes, timed in the same run, so
// that results read as ratios that hold across machines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace bench {

inline double secondsPerCall(const std::chrono::steady_clock::duration& elapsed, int64_t calls) {
    return std::chrono::duration<double>(elapsed).count() / double(calls);
}

// memcpy seconds by byte count; the Memcpy cases of a run fill it first.
inline std::map<size_t, double>& memcpyTimes() {
    static std::map<size_t, double> times;
    return times;
}

// The memcpy time for `bytes`, measured on the spot when no Memcpy case ran for it.
inline double memcpySeconds(size_t bytes) {
    auto& times = memcpyTimes();
    if (auto it = times.find(bytes); it != times.end()) return it->second;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    constexpr int kCalls = 200;
    std::memcpy(to.data(), from.data(), bytes);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return times[bytes] = secondsPerCall(std::chrono::steady_clock::now() - start, kCalls);
}

}  // namespace bench
