#pragma once

namespace platform {

// Logout (SIGHUP), Ctrl+C (SIGINT) and SIGTERM end the program like its own Exit
// instead of killing it in the middle of a file. Installs handlers that write the
// signal's number into a pipe, and returns the pipe's read end for the UI thread to
// watch (-1 when the pipe cannot be made). Also makes a write past the process's
// file-size limit fail with an error instead of ending the process. Call once.
[[nodiscard]] int watchTerminationSignals();

}  // namespace platform
