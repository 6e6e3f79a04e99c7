/*
 * Hands the newest picture from a posting thread to the UI through three rotating buffers: post
 * fills the writing buffer and swaps it with the ready one, take swaps ready into showing. An
 * untaken frame replaced by a newer one counts as dropped.
 */
#include "pipeline/frame_mailbox.h"

#include <utility>

namespace pipeline {

bool FrameMailbox::post(const PackedDib& picture, int tag, const FrameCaption& caption) {
    if (!picture.valid()) return false;
    // Serialises posters, so only one fills the writing buffer at a time.
    std::lock_guard writer(writerMutex_);
    // The copy happens outside the UI's lock, into the buffer only the writer touches.
    MailboxFrame& frame = buffers_[writing_];
    frame.block.assign(picture.data(), picture.data() + picture.sizeBytes());
    frame.width = picture.width();
    frame.height = picture.height();
    frame.tag = tag;
    frame.caption = caption;

    std::lock_guard lock(mutex_);
    frame.sequence = ++posted_;
    // True when the ready frame was never taken and is now overwritten.
    const bool replaced = fresh_;
    if (replaced) ++dropped_;
    std::swap(writing_, ready_);
    fresh_ = true;
    return replaced;
}

const MailboxFrame* FrameMailbox::take() {
    std::lock_guard lock(mutex_);
    if (!fresh_) return nullptr;
    std::swap(showing_, ready_);
    fresh_ = false;
    // Valid until the next take: post only writes the writing buffer, never the showing one.
    return &buffers_[showing_];
}

std::uint64_t FrameMailbox::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::uint64_t FrameMailbox::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace pipeline
