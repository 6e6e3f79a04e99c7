#include "stills/save_dialog.h"

#include <QFileDialog>

#include "stills/ui_request.h"

namespace stills {

namespace {

const QString kJpegFilter = QStringLiteral("JPEG File(*.jpg)");
const QString kBitmapFilter = QStringLiteral("BITMAP File(*.bmp)");

}  // namespace

QFileDialog* OpenSaveDialog(QWidget* owner, std::function<void(const QString&)> done,
                            const std::function<void(QWidget*)>& prepare) {
    auto* dialog = new QFileDialog(owner);
    dialog->setObjectName(QStringLiteral("stillSaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog everywhere: the same behaviour on every desktop, and one that
    // answers through its signal instead of a nested event loop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({kJpegFilter, kBitmapFilter});
    dialog->selectNameFilter(kJpegFilter);
    dialog->setDefaultSuffix(QStringLiteral("jpg"));
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter == kBitmapFilter ? QStringLiteral("bmp")
                                                         : QStringLiteral("jpg"));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int r) {
        const QStringList files = dialog->selectedFiles();
        done(r == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    if (prepare) prepare(dialog);
    dialog->show();
    return dialog;
}

QString AskSaveName(QWidget* owner, const std::function<bool()>& giveUp,
                    const std::function<void(QWidget*)>& prepare) {
    // The request runs in the owner's context: if the owner is destroyed first, the
    // request is dropped with it and never touches it.
    QObject* context = owner ? static_cast<QObject*>(owner) : QCoreApplication::instance();
    const auto answer = askUiThread<QString>(
        context,
        [owner, prepare](std::shared_ptr<UiReply<QString>> reply) {
            OpenSaveDialog(
                owner, [reply](const QString& path) { reply->answer(path); }, prepare);
        },
        giveUp);
    return answer.value_or(QString());
}

}  // namespace stills
