#pragma once

#include <string>

namespace platform {

// The lock that lets only one of the camera programs (viewer or recorder) drive the
// camera at a time. Held from construction while acquired() is true; the kernel
// releases it when the process ends, however it ends, so a crash never leaves the
// camera locked. A program that is still shutting down keeps holding it.
class SingleInstanceLock {
public:
    // `name` names the lock file in `directory` (default: the user's runtime folder,
    // $XDG_RUNTIME_DIR, or the temporary folder when there is none).
    explicit SingleInstanceLock(const std::string& name,
                                const std::string& directory = defaultDirectory());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another holder has the lock (or the lock file cannot be opened).
    [[nodiscard]] bool acquired() const { return fd_ >= 0; }
    // Gives the lock up early (the destructor does it otherwise).
    void release();

    static std::string defaultDirectory();

private:
    int fd_ = -1;
};

}  // namespace platform
