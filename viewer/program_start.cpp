/*
 * Does the start-up work both programs share, in this order: arguments before any Qt object, then
 * the display, then the camera driver. Opening the display hooks Qt's message handler while
 * QApplication is built. A fatal complaint then becomes one line on the standard error and an
 * immediate exit; other messages are held and replayed afterwards. The driver is built from the
 * VZ30_* variables with the UsbId setting as a fallback. Every message goes to the message log,
 * once driver() has found one, or else to a modal box. Each message is also kept, so failedStart
 * can repeat the first one on the standard error.
 */
#include "viewer/program_start.h"

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "drivers/driver_factory.h"
#include "platform/display_setup.h"
#include "platform/message_log.h"
#include "platform/messages.h"
#include "viewer/qt_window_port.h"

namespace viewer {

namespace {

constexpr const char* kUsbIdKey = "UsbId";

// Organisation only and no application name, so every program opening it reads and writes the same
// per-user store.
QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NVX_VZ30"));
}

// An empty value counts as unset.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// One line: line breaks become blanks, trailing blanks go.
std::string oneLine(std::string text) {
    // Tabs become blanks too.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// What Qt says while the application is being made. Qt gives up on a display it
// cannot open with a fatal message (several lines, then abort); the programs say it
// in one line and exit instead. Everything else is passed on once the application
// stands.
struct DisplayWatch {
    const char* program = "";
    QtMessageHandler previous = nullptr;
    std::vector<std::tuple<QtMsgType, std::string, std::string>> held;  // type, category, text
    std::string reason;  // the platform plugin's own complaint, when it made one
};
// Qt's message handler is a plain function with no context pointer, so it reaches the run's state
// through this global. It points at a stack object and must be set only while that handler is
// installed.
DisplayWatch* watch = nullptr;  // set while QApplication's constructor runs

void watchDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string category = context.category ? context.category : "";
    // Non-fatal messages are held for replay; the first one from a qt.qpa category is kept as the
    // reason a later fatal message will give.
    if (type != QtFatalMsg) {
        if (category.starts_with("qt.qpa") && watch->reason.empty())
            watch->reason = oneLine(text.toStdString());
        watch->held.emplace_back(type, category, text.toStdString());
        return;
    }
    // The line names the display only when DISPLAY is set, as in "cannot open the display :0:
    // reason"; the plugin's own complaint is preferred over the fatal text.
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot open the display%s%s: %s\n", watch->program,
                 display ? " " : "", display ? display : "",
                 (watch->reason.empty() ? oneLine(text.toStdString()) : watch->reason).c_str());
    std::fflush(stderr);
    // Exits from inside the handler, so Qt's abort after a fatal message never comes; _Exit runs
    // no atexit handlers or destructors.
    std::_Exit(kExitConfiguration);
}

}  // namespace

ProgramStart::ProgramStart(std::string name, std::string summary)
    : name_(std::move(name)), summary_(std::move(summary)) {}

std::string ProgramStart::settingsFile() {
    return openStore().fileName().toStdString();
}

std::string ProgramStart::helpText() const {
    const std::string_view builtIn = drivers::builtInUsbId();
    std::string text = "Usage: " + name_ + " [--help | --version]\n" + summary_ + "\n\n";
    text +=
        "Environment:\n"
        "  VZ30_DRIVER=usb|virtual   the camera driver: usb (the default) for a real\n"
        "                            camera, virtual for the virtual document camera\n"
        "  VZ30_USB_ID=vvvv:pppp     the camera's USB id as lsusb shows it; before the\n"
        "                            UsbId setting and the id built in (" +
        (builtIn.empty() ? std::string("none") : std::string(builtIn)) +
        ")\n"
        "  VZ30_MESSAGE_LOG=FILE     append messages to FILE instead of showing boxes\n"
        "  VZ30_VIRTUAL_*            the virtual camera's set-up, see " +
        name_ +
        "(1)\n\n"
        "Settings: " +
        settingsFile() +
        " (UsbId=vvvv:pppp in [General])\n"
        "Exit status: 0, also after a message such as no camera found; 1 on a\n"
        "malformed setting or variable or without a display; 2 on a wrong argument.\n";
    return text;
}

std::optional<int> ProgramStart::handleArguments(int argc, char** argv) const {
    if (argc <= 1) return std::nullopt;
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help") {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("%s %s\n", name_.c_str(), VZ30_VERSION);
        return 0;
    }
    // With two or more arguments the extra one is reported: for "--help foo" the message names
    // 'foo'. Here argc is at least 3, so argv[2] exists.
    const std::string_view wrong = first == "--help" || first == "--version" ? argv[2] : first;
    std::fprintf(stderr, "%s: unknown argument '%.*s'; usage: %s [--help | --version]\n",
                 name_.c_str(), static_cast<int>(wrong.size()), wrong.data(), name_.c_str());
    return kExitUsage;
}

std::unique_ptr<QApplication> ProgramStart::openDisplay(int& argc, char** argv) {
    // A set QT_QPA_PLATFORM leaves the display choice to Qt, so no check is made here.
    if (!isSet("QT_QPA_PLATFORM")) {
        if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
            std::fprintf(stderr,
                         "%s: no display (DISPLAY is not set); start it in a desktop session\n",
                         name_.c_str());
            std::exit(kExitConfiguration);
        }
    }
    platform::prepareDisplay();
    DisplayWatch held;
    held.program = name_.c_str();
    // The handler dereferences watch unchecked, so watch is set before installing it and cleared
    // only after the previous handler is back.
    watch = &held;
    held.previous = qInstallMessageHandler(&watchDisplay);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(held.previous);
    watch = nullptr;
    // Held messages go through the restored handler with their category, so any category filtering
    // still applies to them.
    for (const auto& [type, category, text] : held.held) {
        const QMessageLogContext context(nullptr, 0, nullptr, category.c_str());
        qt_message_output(type, context, QString::fromStdString(text));
    }
    QApplication::setApplicationName(QString::fromStdString(name_));
    return app;
}

std::unique_ptr<devlink::CameraDriver> ProgramStart::driver() {
    // The log is chosen first, so a configuration error found below already goes to it instead of
    // a box.
    log_ = platform::messageLogFromEnvironment();
    drivers::UsbIdFallback fallback;
    // A missing setting reads as an empty string.
    fallback.setting = openStore().value(QLatin1String(kUsbIdKey)).toString().toStdString();
    fallback.settingName = std::string(kUsbIdKey) + " in " + settingsFile();

    std::string error;
    auto driver = drivers::createDriverFromEnvironment(error, fallback);
    if (!driver) {
        configurationError(error);
        return nullptr;
    }
    const char* chosen = std::getenv("VZ30_DRIVER");
    // Only the usb driver, which an unset VZ30_DRIVER also selects, needs an id. The hint flag is
    // set when choosing succeeded yet yielded no id.
    if (!chosen || std::string_view(chosen) == "usb") {
        std::optional<drivers::UsbId> id;
        noCameraId_ = drivers::chooseUsbId(fallback, id, error) && !id;
    }
    return driver;
}

void ProgramStart::configurationError(const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), error.c_str());
    show(messages::configurationError(error, name_), nullptr);
}

std::function<void(const platform::Message&, QWidget*)> ProgramStart::messageBox() {
    return [this](const platform::Message& m, QWidget* owner) { show(m, owner); };
}

void ProgramStart::show(const platform::Message& message, QWidget* owner) {
    // Kept even when it only went to the log, so failedStart can repeat it.
    shown_.push_back(message);
    if (log_)
        log_(message);
    else
        execMessageBox(message, owner);
}

void ProgramStart::failedStart() const {
    // Writes nothing when no message was shown.
    if (shown_.empty()) return;
    const platform::Message& first = shown_.front();
    // Only the first message is used, caption and text on one line after the program name.
    std::string line = name_ + ": " + first.caption + " " + oneLine(first.text);
    if (noCameraId_)
        line += " (no camera USB id is set: give VZ30_USB_ID=vvvv:pppp or UsbId in " +
                settingsFile() + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace viewer
