/*
 * Turns SIGTERM, SIGINT and SIGHUP into one byte each on a pipe: the handler only writes the
 * signal's number to the write end kept in a file-scope variable, and the caller reads from the
 * other end.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

int writeEnd = -1;

extern "C" void onTerminationSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // Async-signal-safe; a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t n = write(writeEnd, &number, 1);
}

}  // namespace

int watchTerminationSignals() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // Stored before any handler is installed, so no handler ever writes to -1.
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
    return ends[0];
}

}  // namespace platform
