// Both programs as started from a terminal or a desktop menu: their arguments, and
// what a start that cannot go on shows (a message, or the message log), writes to the
// standard error and returns.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int exitCode = -1;  // -1: crashed or hung
    std::string out;
    std::string err;
    std::vector<std::string> messages;  // the message log's lines
};

std::vector<std::string> lines(const QByteArray& text) {
    std::vector<std::string> result;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty()) result.push_back(line.toStdString());
    return result;
}

// One run of `program` in a world of its own: settings, lock and message log in a
// temporary folder, no display unless `env` names one, no VZ30_* variable but those
// in `env`.
struct Sandbox {
    Sandbox() {
        environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys())
            if (name.startsWith(QLatin1String("VZ30_"))) environment.remove(name);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("XDG_RUNTIME_DIR", dir.path());
    }
    void withMessageLog() {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("VZ30_MESSAGE_LOG", dir.filePath("messages"));
    }
    void setUsbIdSetting(const QString& value) {
        QDir().mkpath(dir.filePath("config"));
        QSettings store(dir.filePath("config/NVX_VZ30.conf"), QSettings::IniFormat);
        store.setValue("UsbId", value);
    }
    Outcome run(const char* program, const QStringList& arguments = {}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(program), arguments);
        Outcome outcome;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        if (process.exitStatus() == QProcess::NormalExit) outcome.exitCode = process.exitCode();
        outcome.out = process.readAllStandardOutput().toStdString();
        outcome.err = process.readAllStandardError().toStdString();
        QFile log(dir.filePath("messages"));
        if (log.open(QIODevice::ReadOnly)) outcome.messages = lines(log.readAll());
        return outcome;
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
};

struct Program {
    const char* name;
    const char* binary;
};
const Program kPrograms[] = {{"deskview", VZ30_DESKVIEW_BINARY}, {"deskcap", VZ30_DESKCAP_BINARY}};

bool oneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// No display in any of these runs: none of them may need one.
TEST(ProgramArguments, HelpAndVersionPrintAndEverythingElseIsRefused) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string name = p.name;
        Sandbox box;

        const Outcome help = box.run(p.binary, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + name + " [--help | --version]\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("VZ30_USB_ID=vvvv:pppp"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("UsbId="), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        const Outcome version = box.run(p.binary, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, name + " " VZ30_VERSION "\n");
        EXPECT_EQ(version.err, "");

        const QStringList refused[] = {{"-x"},
                                       {"--verbose"},
                                       {"--help", "--version"},
                                       {"-platform", "offscreen"},
                                       {"picture.jpg"}};
        for (const QStringList& arguments : refused) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const Outcome o = box.run(p.binary, arguments);
            EXPECT_EQ(o.exitCode, 2);
            EXPECT_EQ(o.out, "");
            EXPECT_TRUE(oneLine(o.err)) << o.err;
            EXPECT_EQ(o.err.rfind(name + ": unknown argument '", 0), 0u) << o.err;
            EXPECT_NE(o.err.find("usage: " + name + " [--help | --version]"), std::string::npos);
        }
    }
}

constexpr const char* kNoCamera =
    "Error (AHL00001)\tFail to find USB device driver.\\nCheck the USB plug or the power of "
    "the USB set. ";

// No camera, from whatever cause: the camera-not-found message, one line on the
// standard error, and the program ends as it does after its other messages.
TEST(ProgramStart, NoCameraShowsItsMessageAndSaysWhyOnTheStandardError) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
        const char* setting;  // UsbId in the settings file; nullptr: none
        bool hintAtMissingId;
    };
    const Case cases[] = {
        {"usb driver, no id anywhere", {}, nullptr, true},
        {"usb driver, id from the environment", {{"VZ30_USB_ID", "0000:0000"}}, nullptr, false},
        {"usb driver, id from the setting", {}, "0000:0000", false},
        {"virtual camera without an instance",
         {{"VZ30_DRIVER", "virtual"}, {"VZ30_VIRTUAL_INSTANCES", ""}},
         nullptr,
         false},
    };
    for (const Program& p : kPrograms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            if (c.hintAtMissingId && std::string(VZ30_BUILT_IN_USB_ID) != "") {
                // This build has an id of its own; the case needs a build without.
                continue;
            }
            Sandbox box;
            box.withMessageLog();
            for (const auto& [name, value] : c.environment) box.environment.insert(name, value);
            if (c.setting) box.setUsbIdSetting(c.setting);
            const Outcome o = box.run(p.binary);
            EXPECT_EQ(o.exitCode, 0);
            EXPECT_EQ(o.messages, std::vector<std::string>{kNoCamera});
            EXPECT_TRUE(oneLine(o.err)) << o.err;
            EXPECT_EQ(o.err.rfind(std::string(p.name) +
                                      ": Error (AHL00001) Fail to find USB device driver. Check "
                                      "the USB plug or the power of the USB set.",
                                  0),
                      0u)
                << o.err;
            EXPECT_EQ(o.err.find("no camera USB id is set") != std::string::npos, c.hintAtMissingId)
                << o.err;
        }
    }
}

// A configuration that cannot work: the reason in a message (here the log) and on the
// standard error, and an exit code that is not 0.
TEST(ProgramStart, ConfigurationErrorsEndWithAMessageAndCodeOne) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
        const char* setting;
        const char* reason;  // in both the message and the line
    };
    const Case cases[] = {
        {"malformed id in the environment",
         {{"VZ30_USB_ID", "1234-5678"}},
         nullptr,
         "VZ30_USB_ID must be vvvv:pppp"},
        {"malformed id in the setting", {}, "12345678", "UsbId in "},
        {"unknown driver", {{"VZ30_DRIVER", "webcam"}}, nullptr, "VZ30_DRIVER must be"},
        {"misspelt variable", {{"VZ30_USB_IDS", "1234:5678"}}, nullptr, "VZ30_USB_IDS"},
        {"bad virtual camera value",
         {{"VZ30_DRIVER", "virtual"}, {"VZ30_VIRTUAL_SPEED", "fast"}},
         nullptr,
         "VZ30_VIRTUAL_SPEED"},
    };
    for (const Program& p : kPrograms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            Sandbox box;
            box.withMessageLog();
            for (const auto& [name, value] : c.environment) box.environment.insert(name, value);
            if (c.setting) box.setUsbIdSetting(c.setting);
            const Outcome o = box.run(p.binary);
            EXPECT_EQ(o.exitCode, 1);
            ASSERT_EQ(o.messages.size(), 1u);
            EXPECT_EQ(o.messages[0].rfind(std::string(p.name) + "\t", 0), 0u) << o.messages[0];
            EXPECT_NE(o.messages[0].find(c.reason), std::string::npos) << o.messages[0];
            EXPECT_TRUE(oneLine(o.err)) << o.err;
            EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        }
    }
}

// Without a display nothing can be shown: one line on the standard error and code 1
// rather than Qt's abort.
TEST(ProgramStart, WithoutADisplayOneLineAndCodeOne) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        Sandbox box;
        box.environment.insert("VZ30_DRIVER", "virtual");
        const Outcome unset = box.run(p.binary);
        EXPECT_EQ(unset.exitCode, 1);
        EXPECT_TRUE(oneLine(unset.err)) << unset.err;
        EXPECT_NE(unset.err.find("no display"), std::string::npos) << unset.err;

        box.environment.insert("DISPLAY", ":7391");  // no X server listens there
        const Outcome unreachable = box.run(p.binary);
        EXPECT_EQ(unreachable.exitCode, 1);
        EXPECT_TRUE(oneLine(unreachable.err)) << unreachable.err;
        EXPECT_NE(unreachable.err.find("cannot open the display :7391"), std::string::npos)
            << unreachable.err;
    }
}

}  // namespace
