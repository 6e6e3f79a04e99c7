#pragma once

#include <cstdint>

// Results of the media layer, in the form the recorder reports them: negative is a
// failure, and the failing value is what a message shows (as eight hex digits).
namespace recorder::media {

using Result = std::int32_t;

inline constexpr Result kOk = 0;
// Generic failures.
inline constexpr Result kFail = static_cast<Result>(0x80004005);
inline constexpr Result kInvalidArgument = static_cast<Result>(0x80070057);
inline constexpr Result kOutOfMemory = static_cast<Result>(0x8007000E);
inline constexpr Result kWrongState = static_cast<Result>(0x8000FFFF);
// The target file: it cannot be created, the disk is full, the file is at the file
// system's size limit, or another write error.
inline constexpr Result kCannotCreate = static_cast<Result>(0x80070052);
inline constexpr Result kDiskFull = static_cast<Result>(0x80070070);
inline constexpr Result kFileTooLarge = static_cast<Result>(0x800700DF);
inline constexpr Result kWriteFault = static_cast<Result>(0x8007001D);
// The encoder refused the picture.
inline constexpr Result kEncodeFailed = static_cast<Result>(0x80040200);

[[nodiscard]] constexpr bool failed(Result r) {
    return r < 0;
}

}  // namespace recorder::media
