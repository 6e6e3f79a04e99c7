#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>

namespace viewer {

// Keeps the desktop's screen saver from starting while the live picture runs, through
// the session's org.freedesktop.ScreenSaver service (Inhibit / UnInhibit). Without a
// session bus, or without the service, it does nothing.
//
// setActive(false) takes one inhibition and setActive(true) gives it back; repeating
// either is harmless. A taken inhibition is given back on destruction (the service would
// also drop it when the connection closes). UI thread only: the calls block briefly.
class ScreenSaverSwitch {
public:
    explicit ScreenSaverSwitch(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenSaverSwitch();
    ScreenSaverSwitch(const ScreenSaverSwitch&) = delete;
    ScreenSaverSwitch& operator=(const ScreenSaverSwitch&) = delete;

    void setActive(bool active);
    // True while this switch holds an inhibition.
    [[nodiscard]] bool inhibiting() const { return inhibited_; }

private:
    void inhibit();
    void release();

    QDBusConnection bus_;
    bool inhibited_ = false;
    std::uint32_t cookie_ = 0;
    QString path_;  // the object path that granted the cookie
};

}  // namespace viewer
