// deskview: the live viewer of the document camera.

#include <QApplication>
#include <QFile>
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
    // Scripted runs (and the tests) read the messages from a file instead of
    // dismissing boxes: one line each, caption, a tab, the text with "\n" escaped.
    if (const QString log = qEnvironmentVariable("VZ30_MESSAGE_LOG"); !log.isEmpty()) {
        setup.messageBox = [log](const platform::Message& m, QWidget*) {
            QFile file(log);
            if (!file.open(QIODevice::Append | QIODevice::Text)) return;
            QByteArray text = QByteArray::fromStdString(m.text);
            text.replace("\n", "\\n");
            file.write(QByteArray::fromStdString(m.caption) + '\t' + text + '\n');
        };
    }
    viewer::Deskview viewer(std::move(setup));
    return viewer.run();
}
