#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How much more a file at `path` may grow: the free space of its file system (for an
// unprivileged user) and the largest size one file may reach there, the smaller of
// the file system's own limit (4 GiB - 1 on FAT) and the process's file-size limit.
struct FileRoom {
    std::optional<std::uint64_t> freeBytes;    // nullopt when the query failed
    std::optional<std::uint64_t> maxFileSize;  // nullopt when there is no limit
};
[[nodiscard]] FileRoom fileRoom(const std::string& path);

// Whether the folder of `path` lies on a FAT file system.
[[nodiscard]] bool onFatFileSystem(const std::string& path);

// Pushes what the system holds of the open file `fd` to the disk. False on failure.
[[nodiscard]] bool syncFileData(int fd);

}  // namespace platform
