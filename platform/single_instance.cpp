#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string SingleInstanceLock::defaultDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
    return "/tmp";
}

SingleInstanceLock::SingleInstanceLock(const std::string& name, const std::string& directory) {
    const std::string path = directory + "/" + name + ".lock";
    // O_NOFOLLOW: in a shared temporary folder another user's symbolic link must not
    // make us create or lock a file of their choosing.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // flock locks belong to the open file: a second open, in this process or
    // another, is refused until this one is closed or the process ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstanceLock::~SingleInstanceLock() {
    release();
}

void SingleInstanceLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the file gives the lock up
    fd_ = -1;
}

}  // namespace platform
