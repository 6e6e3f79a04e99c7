#pragma once

#include <cstdint>

namespace recorder::media {

// How a media call ended. A failure's value is the code its message shows, as
// eight hex digits (codeOf).
enum class Result : std::uint32_t {
    Ok = 0,
    // Generic failures.
    InvalidArgument = 0x80070057,
    OutOfMemory = 0x8007000E,
    WrongState = 0x8000FFFF,
    // The target file: it cannot be created, the disk is full, the file is at the
    // file system's size limit, or another write error.
    CannotCreate = 0x80070052,
    DiskFull = 0x80070070,
    FileTooLarge = 0x800700DF,
    WriteFault = 0x8007001D,
    // The encoder refused the picture.
    EncodeFailed = 0x80040200,
};

[[nodiscard]] constexpr bool failed(Result r) {
    return r != Result::Ok;
}

// The code a message shows for `r`.
[[nodiscard]] constexpr std::uint32_t codeOf(Result r) {
    return static_cast<std::uint32_t>(r);
}

// The disk or the file system refused what was written (told as a full disk).
[[nodiscard]] constexpr bool refusedByDisk(Result r) {
    return r == Result::DiskFull || r == Result::FileTooLarge || r == Result::WriteFault;
}

}  // namespace recorder::media
