// vz-skin: renders the viewer's skin bitmaps.
//
//   vz-skin <folder>          every bitmap as <id>.png plus skin.qrc (the build runs this)
//   vz-skin --sheet <file>    a contact sheet of every bitmap, captioned with ids
//   vz-skin --mock <file>     the windows in their normal arrangement
//   vz-skin --icons <folder>  the program icon for the desktop's icon theme (installed)

#include <QFontInfo>
#include <QGuiApplication>
#include <QString>

#include <cstdio>

#include "tools/skin/skin_renderer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vz-skin <folder> | --sheet <file.png> | --mock <file.png> | "
                 "--icons <folder>\n");
    return 2;
}

bool saveImage(const QImage& image, const QString& path) {
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "vz-skin: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A build step has no display; the offscreen platform still has fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) return usage();

    QFont probe;
    probe.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    const QString family = QFontInfo(probe).family();
    if (!family.contains(QLatin1String("Liberation Sans")) &&
        !family.contains(QLatin1String("Arial"))) {
        std::fprintf(stderr, "vz-skin: warning: Liberation Sans is missing, drawing with %s\n",
                     qPrintable(family));
    }

    if (args.size() == 2) {
        if (args[0] == QLatin1String("--sheet")) {
            return saveImage(skin::renderContactSheet(), args[1]) ? 0 : 1;
        }
        if (args[0] == QLatin1String("--mock")) {
            return saveImage(skin::renderWindowMock(), args[1]) ? 0 : 1;
        }
        if (args[0] == QLatin1String("--icons")) {
            QString error;
            if (skin::writeThemeIcons(args[1], QStringLiteral("deskview"), error)) return 0;
            std::fprintf(stderr, "vz-skin: %s\n", qPrintable(error));
            return 1;
        }
        return usage();
    }
    if (args[0].startsWith(QLatin1String("--"))) return usage();

    QString error;
    if (!skin::writeSkin(args[0], error)) {
        std::fprintf(stderr, "vz-skin: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
