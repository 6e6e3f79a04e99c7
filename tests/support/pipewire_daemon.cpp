/*
 * Starts and ends helper processes for tests and runs a private PipeWire daemon. ChildProcess and
 * PipeWireDaemon both launch through spawn(), which reads stdin from /dev/null and writes stdout
 * and stderr to a log file. Both end through reap(), which polls waitpid instead of blocking so
 * that every wait has a deadline. PipeWireDaemon needs the temporary folder from its constructor
 * before start() can succeed; start() polls the socket until it connects, and link() polls pw-link
 * listings through runCommand until both ports exist. A pid_ of -1 means no live child, and every
 * ending path sets it, so a later stop or kill does nothing.
 */
#include "support/pipewire_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Order matters here: stdout is opened on the log first and stderr then becomes a copy of it,
    // so both streams land in one file; O_APPEND keeps a restarted daemon's output after the
    // earlier run's.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]; a failed spawn leaves pid at -1, which every caller
    // reads as not started.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `timeout` for `pid`; true once it has been reaped.
bool reap(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        // ECHILD means no such child is left to wait for; it counts as reaped so the caller does
        // not sit out the whole timeout.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool socketAnswers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    // Only a successful connect counts; the socket is closed at once, so each poll costs one short
    // connection.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// The first "node:port" line of `pw-link -o` or `-i` output naming a port of a node
// whose name starts with `prefix`.
std::optional<std::string> firstPort(const std::string& listing, const std::string& prefix) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // rfind(prefix, 0) == 0 is a starts-with test; the colon check skips lines that name no
        // port.
        if (line.rfind(prefix, 0) == 0 && line.find(':') != std::string::npos) return line;
    }
    return std::nullopt;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile)
    : pid_(spawn(argv, logFile)) {}

ChildProcess::~ChildProcess() {
    kill();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    if (!reap(pid_, timeout, &status)) return std::nullopt;
    pid_ = -1;
    // A child killed by a signal has still been reaped, so pid_ is cleared, yet the caller gets
    // nullopt just as for a timeout.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaps after SIGKILL so no zombie is left; pid_ is cleared even if the five seconds run out.
    reap(pid_, std::chrono::seconds(5), &status);
    pid_ = -1;
}

std::optional<std::string> runCommand(const std::string& command, std::chrono::seconds timeout) {
    // The timeout utility ends the command when time runs out and exits nonzero, which becomes
    // nullopt below; stderr is discarded so only stdout is captured.
    const std::string line =
        "timeout " + std::to_string(timeout.count()) + " " + command + " 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    // Any nonzero exit counts as failure, even when output was read.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

PipeWireDaemon::PipeWireDaemon() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vz-pipewire-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure dir_ stays empty and start() refuses to run.
    if (mkdtemp(pattern.data())) dir_ = pattern;
}

PipeWireDaemon::~PipeWireDaemon() {
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool PipeWireDaemon::start(std::chrono::milliseconds timeout) {
    if (dir_.empty()) return false;
    // Ends the daemon from any earlier start() so two never share the folder.
    stop();
    // The daemon makes its socket in this folder and every client looks there.
    setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
    // Cleared so clients use the default socket name, pipewire-0, which the loop below polls for.
    unsetenv("PIPEWIRE_REMOTE");
    pid_ = spawn({"pipewire"}, dir_ + "/daemon.log");
    if (pid_ <= 0) return false;
    const std::string socketPath = dir_ + "/pipewire-0";
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        int status = 0;
        // A daemon that exits before its socket answers is reaped here, and start() fails at once
        // instead of waiting out the timeout.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (socketAnswers(socketPath)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Timed out with the daemon still running: it is ended so running() reports false.
    stop();
    return false;
}

void PipeWireDaemon::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    reap(pid_, std::chrono::seconds(5), &status);
    pid_ = -1;
}

void PipeWireDaemon::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PipeWireDaemon::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void PipeWireDaemon::stop() {
    if (pid_ <= 0) return;
    resume();  // a stopped daemon would not see SIGTERM
    ::kill(pid_, SIGTERM);
    int status = 0;
    // One second for a clean exit, then SIGKILL through kill().
    if (reap(pid_, std::chrono::seconds(1), &status)) {
        pid_ = -1;
        return;
    }
    kill();
}

bool PipeWireDaemon::link(const std::string& outputNode, const std::string& inputNodePrefix,
                          std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const auto outputs = runCommand("pw-link -o");
        const auto inputs = runCommand("pw-link -i");
        // The appended colon makes outputNode match only that exact node name, while the input
        // side matches any node whose name begins with the prefix.
        const auto out = outputs ? firstPort(*outputs, outputNode + ":") : std::nullopt;
        const auto in = inputs ? firstPort(*inputs, inputNodePrefix) : std::nullopt;
        // Each port is single-quoted for the shell; a round with either port missing, or with a
        // failed pw-link call, sleeps 20 ms and lists both sides again until the deadline.
        if (out && in && runCommand("pw-link '" + *out + "' '" + *in + "'")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace testsupport
