#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pipeline/packed_dib.h"

namespace pipeline {

// A line of text to lay over a picture, fixed in size so that posting one never
// allocates. `text` is zero-terminated; an empty text means no line.
struct FrameCaption {
    char text[64]{};
    std::uint32_t rgb = 0;  // 0xRRGGBB
    int x = 0;              // top-left of the line, relative to the picture's top-left
    int y = 0;
    bool shadow = true;  // drawn over a black copy one pixel right and down

    [[nodiscard]] bool empty() const { return text[0] == '\0'; }
    bool operator==(const FrameCaption&) const = default;
};

// A presented picture as the UI thread receives it: the whole DIB block (header and
// bottom-up rows) and what it belongs to.
struct MailboxFrame {
    std::vector<std::uint8_t> block;  // PackedDib layout: 40-byte header, then the rows
    int width = 0;
    int height = 0;
    int tag = 0;                 // the poster's own mark (converter side, mode, ...)
    FrameCaption caption;        // text over the picture, if any
    std::uint64_t sequence = 0;  // 1 for the first picture posted, and so on
};

// Hands pictures from a converter thread to the UI thread through one slot: the
// latest picture wins. A UI that falls behind drops pictures, it never queues them,
// and neither side waits for the other longer than one copy. Three buffers rotate
// (being written, ready, being shown), so once they have the picture's size nothing
// is allocated per frame.
class FrameMailbox {
public:
    // Converter thread: copies the picture in. True when it replaced one the UI had
    // not taken yet (that one is dropped). An empty picture is ignored.
    bool post(const PackedDib& picture, int tag = 0, const FrameCaption& caption = {});

    // UI thread: the newest picture posted since the last take, or null when none
    // came. It stays valid and unchanged until the next take.
    const MailboxFrame* take();

    [[nodiscard]] std::uint64_t posted() const;
    [[nodiscard]] std::uint64_t dropped() const;

private:
    MailboxFrame buffers_[3];
    // Converters post in turn, but the last one of a stream may still post while the
    // first one of the next stream begins (a mode change): writers take turns here,
    // so the lock the UI shares stays short.
    std::mutex writerMutex_;
    int writing_ = 0;  // guarded by writerMutex_
    int showing_ = 2;  // UI's, outside the lock
    mutable std::mutex mutex_;
    int ready_ = 1;       // guarded by mutex_
    bool fresh_ = false;  // guarded by mutex_: ready_ holds a picture not yet taken
    std::uint64_t posted_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace pipeline
