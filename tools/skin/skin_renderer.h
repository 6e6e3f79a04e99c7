#pragma once

// Paints the skin of skin_table.h with QPainter. Needs a QGuiApplication (fonts); the
// offscreen platform is enough.

#include <QImage>
#include <QString>

#include "skin/skin_table.h"

namespace skin {

// One bitmap at its table size, opaque RGB; the icon with alpha.
QImage renderBitmap(const Bitmap& bitmap);

// Writes <id>.png (8-bit RGB, no alpha; the icon 8-bit RGBA) for every bitmap and
// skin.qrc listing them under the prefix /skin into `folder`, creating it. On failure
// returns false and says why.
bool writeSkin(const QString& folder, QString& error);

// The program icon (bitmap 239) for the desktop's icon theme: <folder>/hicolor/<n>x<n>/
// apps/<name>.png at each size a launcher or menu asks for. False with the reason when
// a file cannot be written.
bool writeThemeIcons(const QString& folder, const QString& name, QString& error);

// Every bitmap at 1:1, grouped by window, each captioned with its id and look.
QImage renderContactSheet();

// The windows in their normal arrangement with each control's resting face at its
// place and a sample picture in the view, to judge the skin as a whole.
QImage renderWindowMock();

}  // namespace skin
