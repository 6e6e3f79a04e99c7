// deskview: the live viewer of the document camera.

#include <QApplication>

#include "viewer/deskview.h"
#include "viewer/program_start.h"

int main(int argc, char* argv[]) {
    viewer::ProgramStart program("deskview", "The live viewer of the VZ-30 USB document camera.");
    if (const auto done = program.handleArguments(argc, argv)) return *done;
    const auto app = program.openDisplay(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // Which camera driver to use is set up by VZ30_* variables, not by the user.
    auto driver = program.driver();
    if (!driver) return viewer::kExitConfiguration;

    viewer::DeskviewSetup setup;
    setup.driver = driver.get();
    setup.messageBox = program.messageBox();
    viewer::Deskview viewer(std::move(setup));
    const bool started = viewer.start();
    const int result = viewer.finish();
    if (!started) program.failedStart();
    return result;
}
