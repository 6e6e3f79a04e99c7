/*
 * Keeps a one-file note naming the recording in progress. write stores the name and syncs it to
 * the disk, clear deletes it, and read returns the name left behind, if any. With an empty path,
 * write reports success, clear does nothing and read finds nothing.
 */
#include "recorder/recording_note.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_space.h"

namespace recorder {

// An empty variable counts as unset; with neither set, the path is empty and no note is kept.
std::string RecordingNote::defaultPath() {
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "state";
    else
        return {};
    return (base / "deskcap" / "unfinished-recording").string();
}

bool RecordingNote::write(const std::string& recording) const {
    if (path_.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    // Truncated so that a shorter name leaves no tail of an older one; mode 0600 limits it to the
    // owner.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, recording.data(), recording.size()) ==
              static_cast<ssize_t>(recording.size());
    // The note must be on the disk before the file it speaks of holds anything.
    ok = platform::syncFileData(fd) && ok;
    // A failed close also fails the write.
    return ::close(fd) == 0 && ok;
}

void RecordingNote::clear() const {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<std::string> RecordingNote::read() const {
    if (path_.empty()) return std::nullopt;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (recording.empty()) return std::nullopt;
    return recording;
}

}  // namespace recorder
