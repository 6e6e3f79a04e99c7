#include "stills/still_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "pipeline/packed_dib.h"
#include "platform/messages.h"
#include "platform/window_port.h"

namespace stills {

namespace {

void show(const SaveServices& services, std::string_view text, std::string_view caption) {
    if (services.port) services.port->showMessage(messages::error(text, caption));
}

// Where and how a save writes, once the name is settled.
struct Target {
    QString path;
    pipeline::StillFormat format = pipeline::StillFormat::Jpeg;
    QString folder;  // quick save: where, and when its name was made
    QDateTime time;
};

// Quick save: the folder from the settings (the default one when the setting is
// empty), created with any missing parents, and a name from the local time.
Target quickTarget(const SaveServices& services) {
    QString folder = services.quickSaveFolder ? services.quickSaveFolder() : QString();
    if (folder.isEmpty() && services.defaultQuickSaveFolder)
        folder = services.defaultQuickSaveFolder();
    // An existing folder is fine; a folder that cannot be made shows up as a failed
    // save below.
    if (!folder.isEmpty()) (void)QDir().mkpath(folder);
    const QDateTime time = services.now ? services.now() : QDateTime::currentDateTime();
    return {quickSavePath(folder, time), pipeline::StillFormat::Jpeg, folder, time};
}

// The common tail of both operations: the name decides the format, the imaging
// code writes the file.
bool write(const pipeline::ImageBitmap& bitmap, bool quick, const QString& chosenPath,
           const SaveServices& services) {
    Target target;
    if (quick) {
        target = quickTarget(services);
    } else {
        const auto format = formatForFileTitle(QFileInfo(chosenPath).fileName());
        if (!format) {
            show(services, messages::kOnlyBmpOrJpeg, messages::kAIG00003);
            return false;
        }
        target = {chosenPath, *format, {}, {}};
    }
    if (quick) {
        // A quick save never replaces a file: the name is taken before the picture is
        // written (another one may have appeared since the name was chosen).
        QFile reserved(target.path);
        while (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (!QFileInfo::exists(target.path)) {
                show(services, messages::kSaveFailed, messages::kAIG00004);
                return false;
            }
            target.path = quickSavePath(target.folder, target.time);
            reserved.setFileName(target.path);
        }
        reserved.close();
    }
    if (!pipeline::SaveBitmap(target.path, bitmap, target.format, nullptr)) {
        if (quick) QFile::remove(target.path);  // only the empty name taken above
        show(services, messages::kSaveFailed, messages::kAIG00004);
        return false;
    }
    return true;
}

// Not quick: the name the user chose; empty when the dialog was cancelled.
QString askName(QWidget* owner, const SaveServices& services) {
    return services.askSaveName ? services.askSaveName(owner) : QString();
}

}  // namespace

PictureSize pictureSizeForClass(int sizeClass) {
    switch (sizeClass & 0x0F) {
        case 1:
            return {1024, 768};
        case 2:
            return {512, 384};
        case 4:
            return {256, 192};
        default:
            return {};
    }
}

std::optional<pipeline::StillFormat> formatForFileTitle(const QString& fileTitle) {
    if (fileTitle.size() < 3) return std::nullopt;
    const QString ending = fileTitle.right(3).toLower();
    if (ending == QLatin1String("bmp")) return pipeline::StillFormat::Bmp;
    if (ending == QLatin1String("jpg")) return pipeline::StillFormat::Jpeg;
    return std::nullopt;
}

QString quickSavePath(const QString& folder, const QDateTime& time) {
    const QString stem = time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".jpg"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1_%2.jpg").arg(stem).arg(n));
    return path;
}

bool SaveStillFromBitmap(const pipeline::ImageBitmap& bitmap, QWidget* owner, int /*sizeClass*/,
                         bool quick, const SaveServices& services) {
    // The bitmap carries its own size; the class only matters for raw rows.
    QString chosen;
    if (!quick) {
        chosen = askName(owner, services);
        if (chosen.isEmpty()) return false;  // cancelled: no message, the picture stays
    }
    return write(bitmap, quick, chosen, services);
}

bool SaveStillFromPixels(std::span<const std::uint8_t> pixels, QWidget* owner, int sizeClass,
                         bool quick, const SaveServices& services) {
    QString chosen;
    if (!quick) {
        chosen = askName(owner, services);
        if (chosen.isEmpty()) return false;
    }
    // The rows become an imaging record of the class's size. The record is local, so
    // it is freed on every path out of here.
    const PictureSize size = pictureSizeForClass(sizeClass);
    pipeline::ImageBitmap bitmap;
    if (!pipeline::CreateBitmap(bitmap, size.width, size.height)) {
        show(services, messages::kCreateBitmap, messages::kAIG00002Save);
        return false;
    }
    pipeline::PackedDib dib(size.width, size.height);
    const bool rowsComplete = dib.valid() && pixels.size() >= dib.pixelBytes();
    if (rowsComplete) std::memcpy(dib.pixels(), pixels.data(), dib.pixelBytes());
    if (!rowsComplete || !pipeline::ImportDib(bitmap, dib)) {
        show(services, messages::kConvertFromDib, messages::kAIG00001Save);
        return false;
    }
    return write(bitmap, quick, chosen, services);
}

}  // namespace stills
