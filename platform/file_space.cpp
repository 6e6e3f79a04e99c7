/*
 * Queries a file's destination folder through statfs, statvfs and getrlimit; a failed query leaves
 * its answer empty.
 */
#include "platform/file_space.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

namespace {

// A bare file name has an empty parent, so the current directory is queried instead.
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

bool onFatFileSystem(const std::string& path) {
    struct statfs info {};
    if (statfs(folderOf(path).c_str(), &info) != 0) return false;
    constexpr long kMsdosMagic = 0x4d44;
    return info.f_type == kMsdosMagic;
}

FileRoom fileRoom(const std::string& path) {
    FileRoom room;
    struct statvfs vfs {};
    // f_bavail counts the blocks available to unprivileged users, in units of f_frsize.
    if (statvfs(folderOf(path).c_str(), &vfs) == 0)
        room.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (onFatFileSystem(path)) room.maxFileSize = (std::uint64_t{1} << 32) - 1;
    struct rlimit limit {};
    // RLIM_INFINITY means no process limit; otherwise the smaller of it and the FAT cap wins.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto cur = static_cast<std::uint64_t>(limit.rlim_cur);
        if (!room.maxFileSize || cur < *room.maxFileSize) room.maxFileSize = cur;
    }
    return room;
}

bool syncFileData(int fd) {
    return fdatasync(fd) == 0;
}

}  // namespace platform
