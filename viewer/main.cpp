// deskview: the live viewer of the document camera.

#include <QApplication>

#include "drivers/driver_factory.h"
#include "platform/display_setup.h"
#include "platform/message_log.h"
#include "viewer/deskview.h"

int main(int argc, char* argv[]) {
    platform::prepareDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("deskview"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Which camera driver to use is set up by VZ30_* variables, not by the user.
    auto driver = drivers::driverForProgram("deskview");
    if (!driver) return 1;

    viewer::DeskviewSetup setup;
    setup.driver = driver.get();
    if (auto log = platform::messageLogFromEnvironment())
        setup.messageBox = [log](const platform::Message& m, QWidget*) { log(m); };
    viewer::Deskview viewer(std::move(setup));
    return viewer.run();
}
