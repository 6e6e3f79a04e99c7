#include "pipeline/pixel_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace pipeline {
namespace {

using Histogram = std::array<uint32_t, 256>;

constexpr Isa kAllIsas[] = {Isa::Scalar, Isa::Ssse3, Isa::Avx2, Isa::Avx512};

std::string paramName(const ::testing::TestParamInfo<Isa>& info) {
    return isaName(info.param);
}

// One entry per routine so that every behaviour shared by all of them (lengths, offsets,
// guard bytes, agreement between variants) is checked for each. Routines that do not
// count leave the histogram alone; `floorsCounts` routines count max(Y, kLumaFloor).
struct Routine {
    const char* name;
    bool counts;
    bool floorsCounts;
    void (*run)(const PixelKernels& k, uint8_t* dst, const uint8_t* src, size_t n,
                uint32_t* histogram);
};

const Routine kRoutines[] = {
    {"color", false, false,
     [](const PixelKernels& k, uint8_t* d, const uint8_t* s, size_t n, uint32_t*) {
         k.convertColor(d, s, n);
     }},
    {"colorCounted", true, true,
     [](const PixelKernels& k, uint8_t* d, const uint8_t* s, size_t n, uint32_t* h) {
         k.convertColorCounted(d, s, n, h);
     }},
    {"gray", false, false,
     [](const PixelKernels& k, uint8_t* d, const uint8_t* s, size_t n, uint32_t*) {
         k.convertGray(d, s, n);
     }},
    {"grayCounted", true, true,
     [](const PixelKernels& k, uint8_t* d, const uint8_t* s, size_t n, uint32_t* h) {
         k.convertGrayCounted(d, s, n, h);
     }},
    {"binary", true, false,
     [](const PixelKernels& k, uint8_t* d, const uint8_t* s, size_t n, uint32_t* h) {
         k.convertBinary(d, s, n, 100, h);
     }},
    {"negative", false, false,
     [](const PixelKernels& k, uint8_t* d, const uint8_t* s, size_t n, uint32_t*) {
         k.convertNegative(d, s, n);
     }},
};

const Routine& routineNamed(const std::string& name) {
    for (const Routine& r : kRoutines)
        if (name == r.name) return r;
    throw std::invalid_argument(name);
}

// The counts routine `r` gives for a source holding every luma `perValue` times.
Histogram countsOfEveryLuma(const Routine& r, uint32_t perValue) {
    Histogram want{};
    for (int y = 0; y < 256; ++y)
        want[r.floorsCounts ? std::max(y, int{kLumaFloor}) : y] += perValue;
    return want;
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
    return bytes;
}

// Describes the group of the first differing output byte, or returns "" when equal.
std::string firstDifference(const std::vector<uint8_t>& expected,
                            const std::vector<uint8_t>& actual, const uint8_t* src) {
    if (expected.size() != actual.size()) return "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        const uint8_t* g = src + i / 6 * 4;
        return "output byte " + std::to_string(i) + " (group Cr " + std::to_string(g[0]) + " Y0 " +
               std::to_string(g[1]) + " Cb " + std::to_string(g[2]) + " Y1 " +
               std::to_string(g[3]) + "): expected " + std::to_string(expected[i]) + ", got " +
               std::to_string(actual[i]);
    }
    return "";
}

class PixelRoutines : public ::testing::TestWithParam<Isa> {
protected:
    void SetUp() override {
        if (!isaAvailable(GetParam())) GTEST_SKIP() << isaName(GetParam()) << " not available";
    }
    const PixelKernels& kernels() const { return kernelsFor(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Isas, PixelRoutines, ::testing::ValuesIn(kAllIsas), paramName);

// Worked examples of the colour formula, including clamping at both ends and the
// flooring of negative offsets. The counting routine converts Y = 0 as Y = 16.
TEST_P(PixelRoutines, ColorExamples) {
    struct Case {
        std::array<uint8_t, 4> group;       // Cr, Y0, Cb, Y1
        std::array<uint8_t, 6> bgr;         // pixel 0 then pixel 1
        std::array<uint8_t, 6> countedBgr;  // the same from the counting routine
    };
    const Case cases[] = {
        {{128, 16, 128, 235}, {16, 16, 16, 235, 235, 235}, {16, 16, 16, 235, 235, 235}},
        {{200, 100, 50, 100}, {0, 75, 200, 0, 75, 200}, {0, 75, 200, 0, 75, 200}},
        {{0, 0, 0, 255}, {0, 135, 0, 28, 255, 75}, {0, 151, 0, 28, 255, 75}},
        {{255, 255, 255, 0}, {255, 120, 255, 225, 0, 178}, {255, 120, 255, 241, 0, 194}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << int(c.group[0]) << "," << int(c.group[1])
                                        << "," << int(c.group[2]) << "," << int(c.group[3]));
        std::array<uint8_t, 6> out{};
        kernels().convertColor(out.data(), c.group.data(), 4);
        EXPECT_EQ(out, c.bgr);

        Histogram histogram{};
        out.fill(0);
        kernels().convertColorCounted(out.data(), c.group.data(), 4, histogram.data());
        EXPECT_EQ(out, c.countedBgr);
    }
}

// Y = 10 lies below the floor and Y = 200 above it, with neutral chroma: each routine's
// pixels and the bins it counts.
TEST_P(PixelRoutines, LumaFloorExamples) {
    const uint8_t group[4] = {128, 10, 128, 200};
    struct Case {
        const char* routine;
        std::array<uint8_t, 6> bgr;
        std::array<int, 2> bins;  // counted once each, or {-1, -1}
    };
    const Case cases[] = {
        {"color", {10, 10, 10, 200, 200, 200}, {-1, -1}},
        {"colorCounted", {16, 16, 16, 200, 200, 200}, {16, 200}},
        {"gray", {16, 16, 16, 200, 200, 200}, {-1, -1}},
        {"grayCounted", {16, 16, 16, 200, 200, 200}, {16, 200}},
        {"binary", {16, 16, 16, 252, 252, 252}, {10, 200}},  // threshold 100
        {"negative", {245, 245, 245, 55, 55, 55}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        std::array<uint8_t, 6> out{};
        Histogram histogram{}, want{};
        routineNamed(c.routine).run(kernels(), out.data(), group, 4, histogram.data());
        EXPECT_EQ(out, c.bgr);
        for (int bin : c.bins)
            if (bin >= 0) ++want[bin];
        EXPECT_EQ(histogram, want);
    }
}

TEST_P(PixelRoutines, NegativeInvertsEveryChannelOfColor) {
    const uint8_t group[4] = {128, 16, 128, 235};
    std::array<uint8_t, 6> out{};
    kernels().convertNegative(out.data(), group, 4);
    EXPECT_EQ(out, (std::array<uint8_t, 6>{239, 239, 239, 20, 20, 20}));

    // Over varied chroma the negative is 255 - colour byte for byte.
    const std::vector<uint8_t> src = randomBytes(4096, 7);
    std::vector<uint8_t> color(ConvertedBytes(src.size())), negative(color.size());
    kernels().convertColor(color.data(), src.data(), src.size());
    kernels().convertNegative(negative.data(), src.data(), src.size());
    for (auto& c : color) c = static_cast<uint8_t>(255 - c);
    EXPECT_EQ(firstDifference(color, negative, src.data()), "");
}

// Every luma value against every threshold: bright strictly above, dark at or below.
TEST_P(PixelRoutines, BinaryThresholdBoundary) {
    std::vector<uint8_t> src;
    for (int y = 0; y < 256; y += 2) src.insert(src.end(), {7, uint8_t(y), 250, uint8_t(y + 1)});
    std::vector<uint8_t> out(ConvertedBytes(src.size()));
    for (int threshold = 0; threshold < 256; ++threshold) {
        Histogram histogram{};
        kernels().convertBinary(out.data(), src.data(), src.size(), uint8_t(threshold),
                                histogram.data());
        for (int y = 0; y < 256; ++y) {
            const uint8_t want = y > threshold ? kBinaryBright : kBinaryDark;
            ASSERT_EQ(out[3 * y], want) << "Y " << y << " threshold " << threshold;
            ASSERT_EQ(out[3 * y + 1], want);
            ASSERT_EQ(out[3 * y + 2], want);
        }
    }
    EXPECT_EQ(kBinaryDark, 16);
    EXPECT_EQ(kBinaryBright, 252);
}

// Grey is Y raised to 16 (0..16 all give 16) with no upper limit, and counts the same.
TEST_P(PixelRoutines, GrayRepeatsFlooredLumaAndCountsIt) {
    std::vector<uint8_t> src;
    for (int y = 0; y < 256; y += 2) src.insert(src.end(), {0, uint8_t(y), 255, uint8_t(y + 1)});
    std::vector<uint8_t> plain(ConvertedBytes(src.size())), counted(plain.size());
    kernels().convertGray(plain.data(), src.data(), src.size());
    Histogram histogram{};
    kernels().convertGrayCounted(counted.data(), src.data(), src.size(), histogram.data());
    for (int y = 0; y < 256; ++y) {
        const int want = y <= 16 ? 16 : y;
        ASSERT_EQ(plain[3 * y], want) << y;
        ASSERT_EQ(plain[3 * y + 1], want) << y;
        ASSERT_EQ(plain[3 * y + 2], want) << y;
    }
    EXPECT_EQ(plain[3 * 255], 255);
    EXPECT_EQ(counted, plain);
    EXPECT_EQ(histogram, countsOfEveryLuma(routineNamed("grayCounted"), 1));
}

// The counting routines add to whatever the caller's table holds (a frame may arrive in
// several calls), count Y0 and Y1 but never chroma, and all agree on the counts.
TEST_P(PixelRoutines, CountingAddsToCallersHistogram) {
    // An odd number of groups, then a stray byte that is no pixel.
    const uint8_t src[] = {9, 40, 9, 41, 9, 40, 9, 200, 9, 7, 9, 7, 0xAA};
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        Histogram histogram{};
        histogram[40] = 1000;
        histogram[9] = 5;
        std::array<uint8_t, 18> out{};
        r.run(kernels(), out.data(), src, sizeof src, histogram.data());
        if (!r.counts) {
            EXPECT_EQ(histogram[40], 1000u);
            continue;
        }
        Histogram want{};
        want[40] = 1002;
        want[41] = 1;
        want[200] = 1;
        want[r.floorsCounts ? kLumaFloor : 7] = 2;
        want[9] = 5;
        EXPECT_EQ(histogram, want);
    }
}

// Every length up to a few vector steps (so every possible partial step, and 1-3 stray
// bytes after the last group) at every source and destination misalignment within a
// 32-byte register: the output matches the scalar variant and nothing outside
// [dst, dst + ConvertedBytes(n)) is written. The widest step is 128 source bytes.
TEST_P(PixelRoutines, AnyLengthAndAlignmentWritesExactlyItsOutput) {
    constexpr size_t kMaxBytes = 3 * 128 + 3;
    constexpr size_t kGuard = 64;
    constexpr uint8_t kFill = 0xA5;
    const std::vector<uint8_t> source = randomBytes(kMaxBytes + 32, 11);
    const PixelKernels& scalar = kernelsFor(Isa::Scalar);

    std::vector<uint8_t> buffer(kGuard + 32 + ConvertedBytes(kMaxBytes) + kGuard);
    for (const Routine& r : kRoutines) {
        for (size_t n = 0; n <= kMaxBytes; ++n) {
            for (size_t srcOffset : {0, 1, 3, 17}) {
                const uint8_t* src = source.data() + srcOffset;
                std::vector<uint8_t> want(ConvertedBytes(n));
                Histogram wantCounts{};
                r.run(scalar, want.data(), src, n, wantCounts.data());

                for (size_t dstOffset = 0; dstOffset < 32; dstOffset += 5) {
                    std::fill(buffer.begin(), buffer.end(), kFill);
                    uint8_t* dst = buffer.data() + kGuard + dstOffset;
                    Histogram counts{};
                    r.run(kernels(), dst, src, n, counts.data());

                    const auto where = testing::Message() << r.name << " n " << n << " src+"
                                                          << srcOffset << " dst+" << dstOffset;
                    ASSERT_EQ(std::vector<uint8_t>(dst, dst + want.size()), want) << where;
                    ASSERT_EQ(counts, wantCounts) << where;
                    for (uint8_t* p = buffer.data(); p < dst; ++p) ASSERT_EQ(*p, kFill) << where;
                    for (uint8_t* p = dst + want.size(); p < buffer.data() + buffer.size(); ++p)
                        ASSERT_EQ(*p, kFill) << where << " byte " << (p - dst);
                }
            }
        }
    }
}

// The free functions use the best variant and give its results.
TEST(PixelDispatch, BestVariantIsTheWidestAvailable) {
    const Isa best = isaAvailable(Isa::Avx512)  ? Isa::Avx512
                     : isaAvailable(Isa::Avx2)  ? Isa::Avx2
                     : isaAvailable(Isa::Ssse3) ? Isa::Ssse3
                                                : Isa::Scalar;
    EXPECT_EQ(bestKernels().isa, best);
    EXPECT_EQ(&bestKernels(), &kernelsFor(best));
    EXPECT_TRUE(isaAvailable(Isa::Scalar));
    for (Isa isa : kAllIsas) EXPECT_EQ(kernelsFor(isa).isa, isa);

    const std::vector<uint8_t> src = randomBytes(1000, 3);
    std::vector<uint8_t> viaFree(ConvertedBytes(src.size())), viaScalar(viaFree.size());
    ConvertColor(viaFree.data(), src.data(), src.size());
    kernelsFor(Isa::Scalar).convertColor(viaScalar.data(), src.data(), src.size());
    EXPECT_EQ(viaFree, viaScalar);
}

// Every (Cr, Y, Cb) combination through each vector variant against the scalar one, in a
// single call per routine. Groups are (Cr, Y, Cb, 255 - Y), so both pixel positions see
// every luma with every chroma pair.
class ExhaustiveVsScalar : public ::testing::TestWithParam<Isa> {
protected:
    static void SetUpTestSuite() {
        source_ = new std::vector<uint8_t>(size_t{1} << 26);
        uint8_t* g = source_->data();
        for (int cr = 0; cr < 256; ++cr)
            for (int cb = 0; cb < 256; ++cb)
                for (int y = 0; y < 256; ++y, g += 4) {
                    g[0] = uint8_t(cr);
                    g[1] = uint8_t(y);
                    g[2] = uint8_t(cb);
                    g[3] = uint8_t(255 - y);
                }
    }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }
    void SetUp() override {
        if (!isaAvailable(GetParam())) GTEST_SKIP() << isaName(GetParam()) << " not available";
    }
    static std::vector<uint8_t>* source_;
};

std::vector<uint8_t>* ExhaustiveVsScalar::source_ = nullptr;

INSTANTIATE_TEST_SUITE_P(VectorIsas, ExhaustiveVsScalar,
                         ::testing::Values(Isa::Ssse3, Isa::Avx2, Isa::Avx512), paramName);

TEST_P(ExhaustiveVsScalar, AllRoutinesBitExact) {
    const std::vector<uint8_t>& src = *source_;
    std::vector<uint8_t> want(ConvertedBytes(src.size())), got(want.size());
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        Histogram wantCounts{}, gotCounts{};
        r.run(kernelsFor(Isa::Scalar), want.data(), src.data(), src.size(), wantCounts.data());
        r.run(kernelsFor(GetParam()), got.data(), src.data(), src.size(), gotCounts.data());
        ASSERT_EQ(firstDifference(want, got, src.data()), "");
        EXPECT_EQ(gotCounts, wantCounts);
        // Each luma occurs 2^16 times at each pixel position.
        if (r.counts) {
            EXPECT_EQ(gotCounts, countsOfEveryLuma(r, uint32_t{1} << 17));
        }
    }
}

// A buffer several counting blocks long holding every luma equally often, at both pixel
// positions: each count must come out exact.
TEST_P(PixelRoutines, CountsEveryPixelExactlyOnce) {
    std::vector<uint8_t> src(size_t{1} << 20);
    for (size_t i = 0; i < src.size(); i += 4) {
        src[i] = 0;
        src[i + 1] = uint8_t(i / 4);
        src[i + 2] = 255;
        src[i + 3] = uint8_t(255 - i / 4 / 256);
    }
    std::vector<uint8_t> out(ConvertedBytes(src.size()));
    for (const Routine& r : kRoutines) {
        if (!r.counts) continue;
        SCOPED_TRACE(r.name);
        Histogram histogram{};
        r.run(kernels(), out.data(), src.data(), src.size(), histogram.data());
        EXPECT_EQ(histogram, countsOfEveryLuma(r, uint32_t(src.size() / 4 * 2 / 256)));
    }
}

}  // namespace
}  // namespace pipeline
