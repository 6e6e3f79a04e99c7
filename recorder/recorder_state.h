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
    std::atomic<int> timeLimitEnabled{0};
    std::atomic<int> stampLocalTime{0};
    std::atomic<int> stampCaption{0};
    std::atomic<int> flipImage{0};
    std::atomic<int> usbHighSpeed{0};

    // Thread control.
    std::atomic<int> readerRunning{0};
    std::atomic<int> consumerRunning{0};
    std::atomic<int> recordingActive{0};
    std::atomic<int> readerAbort{0};
    std::atomic<int> exitRequested{0};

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
