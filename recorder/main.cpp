// deskcap: records the document camera's picture into AVI files.

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <string>

#include "drivers/driver_factory.h"
#include "recorder/capture_dialog.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("deskcap"));

    const std::string unknown = drivers::unknownVariables();
    if (!unknown.empty()) {
        std::fprintf(stderr, "deskcap: unknown variable(s): %s\n", unknown.c_str());
        return 1;
    }
    std::string error;
    auto driver = drivers::createDriverFromEnvironment(error);
    if (!driver) {
        std::fprintf(stderr, "deskcap: %s\n", error.c_str());
        return 1;
    }

    recorder::DeskcapSetup setup;
    setup.driver = driver.get();
    if (const QString log = qEnvironmentVariable("VZ30_MESSAGE_LOG"); !log.isEmpty()) {
        setup.messageBox = [log](const platform::Message& m, QWidget*) {
            QFile file(log);
            if (!file.open(QIODevice::Append | QIODevice::Text)) return;
            QByteArray text = QByteArray::fromStdString(m.text);
            text.replace("\n", "\\n");
            file.write(QByteArray::fromStdString(m.caption) + '\t' + text + '\n');
        };
    }
    recorder::CaptureDialog dialog(std::move(setup));
    return dialog.run();
}
