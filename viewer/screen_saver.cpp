#include "viewer/screen_saver.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariant>

namespace viewer {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops export the service under one or both of these paths.
const QStringList kPaths = {QStringLiteral("/org/freedesktop/ScreenSaver"),
                            QStringLiteral("/ScreenSaver")};

}  // namespace

ScreenSaverSwitch::ScreenSaverSwitch(QDBusConnection bus) : bus_(std::move(bus)) {}

ScreenSaverSwitch::~ScreenSaverSwitch() {
    release();
}

void ScreenSaverSwitch::setActive(bool active) {
    if (active) {
        release();
    } else {
        inhibit();
    }
}

void ScreenSaverSwitch::inhibit() {
    if (inhibited_ || !bus_.isConnected()) return;
    for (const QString& path : kPaths) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, path, kInterface, QStringLiteral("Inhibit"));
        call << QStringLiteral("deskview") << QStringLiteral("Showing the live camera picture");
        const QDBusMessage reply = bus_.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // No such service at all: the other path will not do better.
            if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
                return;
            continue;
        }
        bool ok = false;
        const std::uint32_t cookie = reply.arguments().front().toUInt(&ok);
        if (!ok) continue;
        cookie_ = cookie;
        path_ = path;
        inhibited_ = true;
        return;
    }
}

void ScreenSaverSwitch::release() {
    if (!inhibited_) return;
    inhibited_ = false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, path_, kInterface, QStringLiteral("UnInhibit"));
    call << cookie_;
    // Nothing to do about a failure: the service drops the inhibition anyway when our
    // connection closes.
    bus_.call(call);
}

}  // namespace viewer
