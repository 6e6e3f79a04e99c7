// deskcap: records the document camera's picture into AVI files.

#include <QApplication>

#include "drivers/driver_factory.h"
#include "platform/display_setup.h"
#include "platform/message_log.h"
#include "recorder/capture_dialog.h"

int main(int argc, char* argv[]) {
    platform::prepareDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("deskcap"));

    // Which camera driver to use is set up by VZ30_* variables, not by the user.
    auto driver = drivers::driverForProgram("deskcap");
    if (!driver) return 1;

    recorder::DeskcapSetup setup;
    setup.driver = driver.get();
    if (auto log = platform::messageLogFromEnvironment())
        setup.messageBox = [log](const platform::Message& m, QWidget*) { log(m); };
    recorder::CaptureDialog dialog(std::move(setup));
    return dialog.run();
}
