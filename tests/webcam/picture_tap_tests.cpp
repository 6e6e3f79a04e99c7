/*
 * Checks what ConvertingConsumer offers a PictureTap next to what it hands its presenter. The
 * high-speed sides take whole frames through presentFrame, the Full side takes chunks, and a test
 * records each offer as either the camera's raw frame or a converted picture. A tap that reports
 * itself unwanted must get nothing while the presenter still gets its pictures, and at full speed
 * one offer must arrive only when a frame's last chunk completes it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pipeline/effect_routines.h"
#include "pipeline/frame_converters.h"
#include "pipeline/pixel_routines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes, so a recorded picture stays valid after the consumer reuses its buffer.
Bytes pixelsOf(const pipeline::PackedDib& dib) {
    return Bytes(dib.pixels(), dib.pixels() + dib.pixelBytes());
}

// Keeps a copy of the last picture shown and how many were presented, to compare with the tap's
// offers.
class LastPresenter final : public pipeline::FramePresenter {
public:
    void present(devlink::ConverterSide, const pipeline::PackedDib& picture) override {
        last = pixelsOf(picture);
        ++count;
    }
    Bytes last;
    int count = 0;
};

// What the converters offered, in order.
class RecordingTap final : public pipeline::PictureTap {
public:
    struct Offer {
        bool raw;
        int width, height;
        Bytes bytes;
    };
    // Consulted by the consumer before offering; when it answers false, nothing reaches either
    // offer method.
    bool wanted() const override { return isWanted; }
    void offerCameraFrame(std::span<const std::uint8_t> frame, int width, int height) override {
        offers.push_back({true, width, height, Bytes(frame.begin(), frame.end())});
    }
    void offerPicture(const pipeline::PackedDib& picture) override {
        offers.push_back({false, picture.width(), picture.height(), pixelsOf(picture)});
    }
    bool isWanted = true;
    std::vector<Offer> offers;
};

constexpr devlink::FrameGeometry kGeometry = devlink::geometryForSizeClass(4);  // 256 x 192

// mt19937 gives the same sequence for the same seed on every platform, so a frame can be rebuilt
// exactly; only the low 8 bits of each draw are kept.
Bytes randomFrame(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes raw(kGeometry.frameBytes);
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
    return raw;
}

}  // namespace

// At high speed the tap gets the camera's frame for plain colour and otherwise the
// picture as the effect made it, never with the histogram the view shows.
TEST(PictureTap, HighSpeedOffersTheFrameOrThePictureWithoutHistogram) {
    namespace effect = pipeline::effect;
    struct Case {
        std::uint8_t code;
        bool raw;        // the camera's frame goes out
        bool histogram;  // the view's picture has one drawn over it
    };
    // Only plain colour with no histogram bit sends the raw frame; any histogram bit, and binary,
    // make the view draw a histogram that the tap must not see.
    const Case cases[] = {
        {effect::kColor, true, false},
        {effect::kColor | effect::kHistogramBit, false, true},
        {effect::kGray | effect::kHistogramBit, false, true},
        {effect::kBinary, false, true},
        {effect::kNegative, false, false},
        {effect::kEmboss, false, false},
    };
    const Bytes raw = randomFrame(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        pipeline::EffectSettings settings;
        settings.effectCode = c.code;
        LastPresenter presenter;
        RecordingTap tap;
        pipeline::ConvertingConsumer consumer(presenter, &settings, &tap);
        auto work = consumer.openConverter(devlink::ConverterSide::A, kGeometry);
        ASSERT_NE(work, nullptr);
        work->presentFrame(raw);

        ASSERT_EQ(tap.offers.size(), 1u);
        const auto& offer = tap.offers[0];
        EXPECT_EQ(offer.raw, c.raw);
        EXPECT_EQ(offer.width, kGeometry.width);
        EXPECT_EQ(offer.height, kGeometry.height);
        if (c.raw) {
            EXPECT_EQ(offer.bytes, raw);
            continue;
        }
        const auto routine = *pipeline::routineForEffect(c.code);
        if (c.histogram) {
            // The pixel routine's picture exactly, and the view's differs by the drawing.
            // (The counting variants floor the luma, so they count here too.)
            Bytes converted(pipeline::ConvertedBytes(raw.size()));
            // One count per luma value, zeroed, since the counting pixel routines add to it.
            std::uint32_t counts[256] = {};
            pipeline::convertPixels(routine.pixels, converted.data(), raw.data(), raw.size(),
                                    settings.binaryThreshold, counts);
            EXPECT_EQ(offer.bytes, converted);
            EXPECT_NE(presenter.last, converted);
        } else {
            // With no histogram drawn, the view's picture and the offered one must be byte for
            // byte the same.
            EXPECT_EQ(offer.bytes, presenter.last);
        }
    }
}

TEST(PictureTap, NothingIsOfferedWhileNotWanted) {
    LastPresenter presenter;
    RecordingTap tap;
    tap.isWanted = false;
    pipeline::ConvertingConsumer consumer(presenter, nullptr, &tap);
    auto high = consumer.openConverter(devlink::ConverterSide::B, kGeometry);
    high->presentFrame(randomFrame(1));
    auto full = consumer.openConverter(devlink::ConverterSide::Full, kGeometry);
    const Bytes raw = randomFrame(2);
    for (std::size_t at = 0; at < raw.size(); at += kGeometry.chunkBytes)
        full->presentChunk(std::span(raw).subspan(at, kGeometry.chunkBytes));
    EXPECT_TRUE(tap.offers.empty());
    // Four presents still happen across the high-speed frame and the full-speed chunks, so only
    // the tap is left out.
    EXPECT_EQ(presenter.count, 4);
}

// At full speed the picture grows chunk by chunk; the tap gets it once per whole frame.
TEST(PictureTap, FullSpeedOffersEachWholeFrameOnce) {
    LastPresenter presenter;
    RecordingTap tap;
    pipeline::ConvertingConsumer consumer(presenter, nullptr, &tap);
    auto work = consumer.openConverter(devlink::ConverterSide::Full, kGeometry);
    ASSERT_NE(work, nullptr);
    const std::size_t chunks = kGeometry.frameBytes / kGeometry.chunkBytes;
    // With at least two chunks, some calls end with only part of a frame, which is where an early
    // offer would show.
    ASSERT_GT(chunks, 1u);
    for (unsigned frame = 0; frame < 2; ++frame) {
        const Bytes raw = randomFrame(10 + frame);
        for (std::size_t i = 0; i < chunks; ++i) {
            work->presentChunk(
                std::span(raw).subspan(i * kGeometry.chunkBytes, kGeometry.chunkBytes));
            // The offer count only rises on a frame's last chunk: for frame 0 it stays 0 until
            // chunk chunks - 1, then becomes 1; frame 1 moves it from 1 to 2.
            ASSERT_EQ(tap.offers.size(), i + 1 == chunks ? frame + 1 : frame);
        }
        EXPECT_FALSE(tap.offers.back().raw);
        EXPECT_EQ(tap.offers.back().bytes, presenter.last);
    }
}
