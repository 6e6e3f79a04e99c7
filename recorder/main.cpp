// deskcap: records the document camera's picture into AVI files.

#include <QApplication>

#include "recorder/capture_dialog.h"
#include "viewer/program_start.h"

int main(int argc, char* argv[]) {
    viewer::ProgramStart program("deskcap",
                                 "Records the VZ-30 USB document camera's picture into AVI files.");
    if (const auto done = program.handleArguments(argc, argv)) return *done;
    const auto app = program.openDisplay(argc, argv);

    // Which camera driver to use is set up by VZ30_* variables, not by the user.
    auto driver = program.driver();
    if (!driver) return viewer::kExitConfiguration;

    recorder::DeskcapSetup setup;
    setup.driver = driver.get();
    setup.messageBox = program.messageBox();
    recorder::CaptureDialog dialog(std::move(setup));
    // What run() does, with the start's outcome kept for the report below.
    const bool started = dialog.start();
    dialog.exec();
    dialog.shutdown();
    if (!started) program.failedStart();
    return 0;
}
