#include "resources/skin.h"

#include <QFile>
#include <QString>

// A resource compiled into a static library registers itself only if something refers
// to it; doing it here, on first use, makes the skin work in any program that links it.
// Q_INIT_RESOURCE declares the registration function where it is used, so it must not be
// used inside a namespace.
static void registerSkin() {
    Q_INIT_RESOURCE(skin);
}

namespace {

void ensureRegistered() {
    static const bool registered = (registerSkin(), true);
    (void)registered;
}

QString pathOf(int id) {
    return QStringLiteral(":/skin/%1.png").arg(id);
}

}  // namespace

QImage skinBitmap(int id) {
    ensureRegistered();
    return QImage(pathOf(id));
}

bool hasSkinBitmap(int id) {
    ensureRegistered();
    return QFile::exists(pathOf(id));
}
