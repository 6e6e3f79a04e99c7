#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A child process with a bounded wait; killed (SIGKILL) if still running when it goes.
class ChildProcess {
public:
    // Starts `argv` (looked up in PATH) with the test's environment; output to `logFile`.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    // The exit status once it has ended within `timeout`; nullopt if it has not (it
    // keeps running) or died of a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill();

private:
    pid_t pid_ = -1;
};

// Runs a command line through the shell, bounded by `timeout`; its standard output,
// or nullopt when it failed or ran out of time.
std::optional<std::string> runCommand(const std::string& command,
                                      std::chrono::seconds timeout = std::chrono::seconds(10));

// A private PipeWire daemon: its own runtime folder in a temporary folder, no session
// manager. start() points this process (and so every child it starts) at it through
// PIPEWIRE_RUNTIME_DIR, so tests need no system PipeWire and never touch the user's.
class PipeWireDaemon {
public:
    PipeWireDaemon();
    ~PipeWireDaemon();  // stop(), then removes the folder
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    // Starts the daemon and waits (bounded) until its socket takes connections.
    [[nodiscard]] bool start(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Ends it as a crash would (SIGKILL): clients see their connection drop.
    void kill();
    // Stops and continues it (SIGSTOP, SIGCONT): a daemon that takes connections but
    // does not answer.
    void pause();
    void resume();
    // Ends it politely, and hard if it takes longer than a second.
    void stop();
    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] const std::string& runtimeDir() const { return dir_; }

    // Without a session manager nothing links a consumer to a source: this does what
    // one would, through pw-link. Waits (bounded) until a port of each node exists,
    // then links the first output port of `outputNode` to the first input port of
    // the node whose name starts with `inputNodePrefix`.
    [[nodiscard]] bool link(const std::string& outputNode, const std::string& inputNodePrefix,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
