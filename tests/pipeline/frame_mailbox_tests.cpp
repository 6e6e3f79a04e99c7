/*
 * Tests the mailbox that hands pictures from converter threads to the UI thread. post returns true
 * when it replaced a picture not yet taken, counting it as dropped; take returns the newest
 * untaken frame or null, and a frame already taken is left as it was while later posts continue.
 * The threaded tests check that no picture is torn, that sequences rise, that posted equals taken
 * plus dropped, that the last picture always arrives and that only a few buffers are reused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "pipeline/frame_mailbox.h"

namespace {

// A small picture whose every pixel byte is `value`.
pipeline::PackedDib picture(std::uint8_t value, int width = 16, int height = 8) {
    pipeline::PackedDib dib(width, height);
    // Fills only the pixel bytes; the header the constructor wrote stays intact.
    std::memset(dib.pixels(), value, dib.pixelBytes());
    return dib;
}

// Skips the kHeaderBytes header at the front of the block so only pixels are compared.
bool allPixelsAre(const pipeline::MailboxFrame& f, std::uint8_t value) {
    return std::all_of(f.block.begin() + pipeline::PackedDib::kHeaderBytes, f.block.end(),
                       [value](std::uint8_t b) { return b == value; });
}

}  // namespace

TEST(FrameMailbox, TheLatestPictureWinsAndATakenOneStaysAsItWas) {
    pipeline::FrameMailbox box;
    EXPECT_EQ(box.take(), nullptr);
    // false: there was no untaken picture to replace.
    EXPECT_FALSE(box.post(picture(1), 7));
    EXPECT_TRUE(box.post(picture(2), 8)) << "the first was not taken: dropped";
    // The frame carries the sequence of the second post and its tag 8.
    const auto* shown = box.take();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->sequence, 2u);
    EXPECT_EQ(shown->tag, 8);
    EXPECT_EQ(shown->width, 16);
    // 40 header bytes plus 16 x 8 pixels of 3 bytes each: 424 bytes.
    EXPECT_EQ(shown->block.size(), 40u + 16 * 8 * 3);
    EXPECT_EQ(box.take(), nullptr) << "nothing new";

    // Posting on while the UI still shows its picture leaves that picture alone.
    box.post(picture(3));
    box.post(picture(4));
    // Pictures 3 and 4 were each replaced before being taken, so with picture 1 three were
    // dropped.
    box.post(picture(5));
    EXPECT_TRUE(allPixelsAre(*shown, 2));
    EXPECT_EQ(box.take()->sequence, 5u);
    EXPECT_EQ(box.posted(), 5u);
    EXPECT_EQ(box.dropped(), 3u);
    // A default picture is refused and leaves both counters unchanged.
    EXPECT_FALSE(box.post(pipeline::PackedDib()));
    EXPECT_EQ(box.posted(), 5u) << "an empty picture is not posted";
}

TEST(FrameMailbox, FastConverterSlowUiNeitherTearsNorQueuesNorAllocates) {
    pipeline::FrameMailbox box;
    constexpr int kFrames = 3000;
    std::atomic<bool> done{false};
    std::thread converter([&] {
        // Sequences start at 1 like i, so each picture's pixel value equals its sequence modulo
        // 256, which lets the UI loop match contents to sequence.
        for (int i = 1; i <= kFrames; ++i) box.post(picture(static_cast<std::uint8_t>(i)));
        done = true;
    });
    std::uint64_t last = 0, taken = 0;
    std::set<const std::uint8_t*> storage;
    bool whole = true, increasing = true;
    for (;;) {
        // done is read before take, so a null take after done was seen means the final picture was
        // already taken.
        const bool finished = done.load();
        if (const auto* f = box.take()) {
            ++taken;
            whole &= allPixelsAre(*f, static_cast<std::uint8_t>(f->sequence));
            increasing &= f->sequence > last;
            last = f->sequence;
            storage.insert(f->block.data());
        } else if (finished) {
            break;
        }
        std::this_thread::yield();
    }
    converter.join();
    EXPECT_TRUE(whole) << "a picture was changed while shown";
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, static_cast<std::uint64_t>(kFrames)) << "the last picture always arrives";
    EXPECT_EQ(taken + box.dropped(), box.posted());
    EXPECT_LE(storage.size(), 3u) << "three buffers rotate; none is made per frame";
}

TEST(FrameMailbox, TwoConvertersPostingAtOnceNeverTearAPicture) {
    // The last converter of one stream and the first of the next may overlap.
    pipeline::FrameMailbox box;
    constexpr int kFrames = 2000;
    // Counts converters still posting; the UI loop stops once both have finished.
    std::atomic<int> running{2};
    auto converter = [&](std::uint8_t value) {
        for (int i = 0; i < kFrames; ++i) box.post(picture(value));
        --running;
    };
    std::thread a(converter, std::uint8_t{0x11}), b(converter, std::uint8_t{0x77});
    bool whole = true;
    while (running.load() > 0) {
        // Each converter fills with its own value, so a frame mixing 0x11 and 0x77 fails both
        // checks.
        if (const auto* f = box.take()) whole &= allPixelsAre(*f, 0x11) || allPixelsAre(*f, 0x77);
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_TRUE(whole) << "a picture mixed two converters' pixels";
    EXPECT_EQ(box.posted(), 2u * kFrames);
}
