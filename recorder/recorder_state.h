#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace recorder {

// Compression choices: bit 3 set means compressed.
inline constexpr std::uint8_t kHighQuality = 12;
inline constexpr std::uint8_t kLowQuality = 10;
inline constexpr std::uint8_t kNoCompression = 1;
[[nodiscard]] constexpr bool isCompressed(std::uint8_t mode) {
    return (mode & 8) != 0;
}

// What the recorder's dialog and its threads share. The flags are atomics; the two
// strings are written by the dialog only while no recording runs and copied by the
// capture thread when it starts (the thread start orders the two).
struct RecorderState {
    std::atomic<int> frameRate{20};
    std::atomic<std::uint8_t> compressionMode{kHighQuality};
    std::atomic<bool> timeLimitEnabled{false};
    std::atomic<bool> stampLocalTime{false};
    std::atomic<bool> stampCaption{false};
    std::atomic<bool> flipImage{false};
    std::atomic<bool> usbHighSpeed{false};

    // Thread control.
    std::atomic<bool> readerRunning{false};
    std::atomic<bool> consumerRunning{false};
    std::atomic<bool> recordingActive{false};
    std::atomic<bool> readerAbort{false};
    std::atomic<bool> exitRequested{false};

    // The recording's time limit in milliseconds of its own clock, 0 for none; set
    // by the dialog before the recording starts.
    std::atomic<std::int64_t> timeLimitMs{0};
    // A file-size limit below the file system's own (0: none). The recording stops
    // before its file reaches it, as it does before a FAT file's 4 GiB.
    std::atomic<std::uint64_t> fileSizeLimit{0};

    std::string captionText;
    std::string outputFileName;
};

}  // namespace recorder
