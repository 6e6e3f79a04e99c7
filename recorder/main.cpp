// deskcap: records the document camera's picture into AVI files.

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/termination_signals.h"
#include "recorder/capture_dialog.h"
#include "viewer/program_start.h"

namespace {

// VZ30_AUTO_CAPTURE: "rate:compression:path", e.g. "20:high:/tmp/take.avi".
std::optional<recorder::DeskcapSetup::AutoCapture> autoCapture(std::string_view v) {
    // For "20:high:/tmp/take.avi", first is 2 and second is 7, so rate is "20", mode is "high" and
    // path is "/tmp/take.avi". Any colons after the second stay in the path.
    const auto first = v.find(':');
    const auto second = first == v.npos ? v.npos : v.find(':', first + 1);
    if (second == v.npos) return std::nullopt;
    recorder::DeskcapSetup::AutoCapture a;
    const std::string_view rate = v.substr(0, first),
                           mode = v.substr(first + 1, second - first - 1);
    const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), a.frameRate);
    // The whole rate text must be a number, so "20fps" or an empty rate is rejected.
    if (error != std::errc() || end != rate.data() + rate.size()) return std::nullopt;
    if (mode == "high")
        a.compressionMode = recorder::kHighQuality;
    else if (mode == "low")
        a.compressionMode = recorder::kLowQuality;
    else if (mode == "none")
        a.compressionMode = recorder::kNoCompression;
    else
        return std::nullopt;
    a.path = std::string(v.substr(second + 1));
    // A trailing colon with nothing after it leaves an empty path, which is rejected.
    if (a.path.empty()) return std::nullopt;
    return a;
}

// The recorder's own VZ30_* variables; a malformed one is told through `program`.
bool configure(recorder::DeskcapSetup& setup, viewer::ProgramStart& program) {
    // Without the variable, autoCapture stays empty and the recorder waits for the user.
    if (const char* v = std::getenv("VZ30_AUTO_CAPTURE")) {
        setup.autoCapture = autoCapture(v);
        if (!setup.autoCapture) {
            program.configurationError("VZ30_AUTO_CAPTURE must be rate:high|low|none:path, not '" +
                                       std::string(v) + "'");
            return false;
        }
    }
    if (const char* v = std::getenv("VZ30_RECORD_SIZE_LIMIT")) {
        const std::string_view s(v);
        const auto [end, error] =
            std::from_chars(s.data(), s.data() + s.size(), setup.fileSizeLimit);
        // Zero is rejected even though 0 in DeskcapSetup means no limit, so the variable can only
        // set a real limit.
        if (error != std::errc() || end != s.data() + s.size() || setup.fileSizeLimit == 0) {
            program.configurationError("VZ30_RECORD_SIZE_LIMIT must be bytes > 0, not '" +
                                       std::string(v) + "'");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    viewer::ProgramStart program("deskcap",
                                 "Records the VZ-30 USB document camera's picture into AVI files.");
    // When this holds a value, the program ends with it before any display is opened.
    if (const auto done = program.handleArguments(argc, argv)) return *done;
    const auto app = program.openDisplay(argc, argv);

    // Which camera driver to use is set up by VZ30_* variables, not by the user.
    auto driver = program.driver();
    // No usable driver ends the program with the configuration exit code before any window exists.
    if (!driver) return viewer::kExitConfiguration;

    recorder::DeskcapSetup setup;
    setup.driver = driver.get();
    // A malformed variable has already been reported through program.configurationError.
    if (!configure(setup, program)) return viewer::kExitConfiguration;
    setup.messageBox = program.messageBox();
    // The dialog borrows driver. Because driver is declared earlier in main, it is destroyed after
    // the dialog.
    recorder::CaptureDialog dialog(std::move(setup));

    // Logout, Ctrl+C and SIGTERM end the program as Exit does: a recording's file is
    // finished first.
    std::unique_ptr<QSocketNotifier> terminationWatch;
    // A negative descriptor means no watch is set up; these signals then do not reach the dialog.
    if (const int fd = platform::watchTerminationSignals(); fd >= 0) {
        terminationWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(terminationWatch.get(), &QSocketNotifier::activated, &dialog,
                         [&dialog, fd] {
                             unsigned char number = 0;
                             // Reads until the pipe yields nothing more, so several signals that
                             // arrive together lead to a single reject().
                             while (::read(fd, &number, 1) == 1) {
                             }
                             dialog.reject();
                         });
    }
    const int result = dialog.run();
    // The start-up checks failed, so program.failedStart() is called while run()'s code is still
    // returned.
    if (!dialog.startedUp()) program.failedStart();
    return result;
}
