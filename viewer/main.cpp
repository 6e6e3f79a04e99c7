// deskview: the live viewer of the document camera.

#include <QApplication>
#include <cstdio>
#include <string>

#include "drivers/driver_factory.h"
#include "viewer/deskview.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("deskview"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Which camera driver to use is set up by VZ30_* variables, not by the user.
    const std::string unknown = drivers::unknownVariables();
    if (!unknown.empty()) {
        std::fprintf(stderr, "deskview: unknown variable(s): %s\n", unknown.c_str());
        return 1;
    }
    std::string error;
    auto driver = drivers::createDriverFromEnvironment(error);
    if (!driver) {
        std::fprintf(stderr, "deskview: %s\n", error.c_str());
        return 1;
    }

    viewer::DeskviewSetup setup;
    setup.driver = driver.get();
    viewer::Deskview viewer(std::move(setup));
    return viewer.run();
}
