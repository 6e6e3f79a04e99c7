#pragma once

// The skin bitmaps, compiled into the program (the vz_skin library): the button faces,
// window backgrounds, status and title strips, the splash and the program icon, by
// resource id.

#include <QImage>

// The bitmap with this id, or a null image when the skin has none. Safe from any thread.
QImage skinBitmap(int id);

bool hasSkinBitmap(int id);
