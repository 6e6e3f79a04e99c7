#pragma once

// Writing the held picture to disk: through the Save dialog (JPEG or BMP, chosen by
// the typed name) or, at USB 2.0, as a quick save named after the local date and time
// in the configured folder. The still threads call these on their own thread; the
// dialog itself runs on the UI thread (see save_dialog.h) while the still thread waits.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "pipeline/image_bitmap.h"

class QWidget;

namespace platform {
class WindowPort;
}

namespace stills {

// What the save operations need from the rest of the program. Everything here is
// called on the still thread.
struct SaveServices {
    platform::WindowPort* port = nullptr;  // failure messages; none shown when null
    // Asks the user for the file to write, with `owner` as the dialog's owner, and
    // returns the full path; empty when the user cancelled. Blocks until answered.
    std::function<QString(QWidget* owner)> askSaveName;
    // The quick-save folder as the settings hold it now, read at every quick save
    // (a folder changed in the option dialog applies to the next save); empty when
    // the setting is missing.
    std::function<QString()> quickSaveFolder;
    // The folder used when the setting is missing or empty.
    std::function<QString()> defaultQuickSaveFolder;
    // The local time; tests fix it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The picture size of a frame size class (1, 2 or 4; only the low four bits count,
// so ModeScreen is class 1). Anything else gives 0 x 0.
struct PictureSize {
    int width = 0;
    int height = 0;
};
[[nodiscard]] PictureSize pictureSizeForClass(int sizeClass);

// The file format a name chosen in the Save dialog asks for: decided by the last three
// characters of the file's name (after lower-casing), "bmp" or "jpg"; nothing for any
// other ending (so "scan.jpeg" and names shorter than three characters are refused).
[[nodiscard]] std::optional<pipeline::StillFormat> formatForFileTitle(const QString& fileTitle);

// The quick-save file for `time` in `folder`: YYYYMMDD_HHMMSS.jpg. When a file of that
// name is already there (a second quick save within the same second), "_2", "_3", ...
// is added before ".jpg", so that no earlier picture is overwritten.
[[nodiscard]] QString quickSavePath(const QString& folder, const QDateTime& time);

// Saves the held picture after its effect. Not quick: asks for the name (a cancelled
// dialog returns false without a message), then writes JPEG or BMP by the name's
// ending. Quick: writes a JPEG into the quick-save folder, creating the folder when
// needed. Failures are shown through the port; the caller keeps the bitmap. True when
// the file was written.
[[nodiscard]] bool SaveStillFromBitmap(const pipeline::ImageBitmap& bitmap, QWidget* owner,
                                       int sizeClass, bool quick, const SaveServices& services);

// The same for bottom-up 24-bit rows of a picture of the class's size, as the USB 1.1
// still keeps them. Rows shorter than the class's picture are refused as a failed DIB
// import.
[[nodiscard]] bool SaveStillFromPixels(std::span<const std::uint8_t> pixels, QWidget* owner,
                                       int sizeClass, bool quick, const SaveServices& services);

}  // namespace stills
