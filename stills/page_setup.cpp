#include "stills/page_setup.h"

#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <atomic>
#include <utility>

#include "devlink/frame_geometry.h"
#include "stills/page_setup_dialog.h"
#include "stills/ui_request.h"

namespace stills {

namespace {

// What the two dialogs decided: the printer to print on and the page's settings.
struct Choice {
    std::shared_ptr<QPrinter> printer;
    PageSettings settings;
    int copies = 1;
};

using Answer = std::function<void(std::shared_ptr<Choice>)>;

// The papers offered when the printer names none (no printer installed).
QList<QPageSize> standardPapers() {
    QList<QPageSize> papers;
    for (QPageSize::PageSizeId id :
         {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B4, QPageSize::B5,
          QPageSize::Letter, QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid})
        papers.append(QPageSize(id));
    return papers;
}

}  // namespace

struct PageSetup::State : std::enable_shared_from_this<PageSetup::State> {
    Dialogs dialogs;
    std::atomic<int> printPosition{5};
    std::atomic<int> printWidthMm{0};
    std::atomic<int> printHeightMm{0};

    // UI thread: shows the page set-up dialog and, after its OK, the printer dialog;
    // `answer` receives the choice, or null when either dialog was cancelled.
    void openPageSetup(QWidget* owner, const std::uint8_t* pixels, int sizeClass, Answer answer) {
        // Every print starts from the default printer and its default paper.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        const QPrinterInfo info(*printer);

        PageSetupDialog::Setup setup;
        const devlink::FrameGeometry size = devlink::geometryForSizeClass(sizeClass);
        setup.picture = PictureFromRows(pixels, size.width, size.height);
        setup.papers = info.isNull() ? QList<QPageSize>() : info.supportedPageSizes();
        if (setup.papers.isEmpty()) setup.papers = standardPapers();
        setup.paper = printer->pageLayout().pageSize();
        setup.orientation = printer->pageLayout().orientation();
        setup.printPosition = printPosition.load();

        auto* dialog = new PageSetupDialog(std::move(setup), owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [self = shared_from_this(), dialog, printer, owner, answer](int result) {
                             if (result != QDialog::Accepted) return answer(nullptr);
                             auto choice = std::make_shared<Choice>();
                             choice->settings = dialog->settings();
                             self->printPosition = choice->settings.printPosition;
                             self->printWidthMm = dialog->printWidthMm();
                             self->printHeightMm = dialog->printHeightMm();
                             // The printer takes the paper; the margins are the picture's business,
                             // so the printer draws on the whole paper.
                             printer->setFullPage(true);
                             printer->setPageLayout(QPageLayout(
                                 dialog->paper(), dialog->orientation(), QMarginsF(0, 0, 0, 0)));
                             choice->printer = printer;
                             self->choosePrinter(printer, owner, [choice, answer](bool print) {
                                 choice->copies = choice->printer->copyCount();
                                 answer(print ? choice : nullptr);
                             });
                         });
        if (dialogs.prepare) dialogs.prepare(dialog);
        dialog->show();
        if (dialogs.pageSetupShown) dialogs.pageSetupShown(*dialog);
    }

    // UI thread: the printer and the copies, answered through `done`.
    void choosePrinter(const std::shared_ptr<QPrinter>& printer, QWidget* owner,
                       std::function<void(bool)> done) {
        if (dialogs.choosePrinter) return dialogs.choosePrinter(*printer, owner, std::move(done));
        auto* dialog = new QPrintDialog(printer.get(), owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOptions(QAbstractPrintDialog::PrintToFile |
                           QAbstractPrintDialog::PrintShowPageSize);
        dialog->setWindowModality(Qt::ApplicationModal);
        // The connection keeps the printer alive for as long as the dialog works on it.
        QObject::connect(
            dialog, &QDialog::finished, dialog,
            [printer, done = std::move(done)](int result) { done(result == QDialog::Accepted); });
        if (dialogs.prepare) dialogs.prepare(dialog);
        dialog->show();
    }
};

PageSetup::PageSetup(MessageSink messages, std::function<bool()> giveUp, Dialogs dialogs)
    : messages_(std::move(messages)),
      giveUp_(std::move(giveUp)),
      state_(std::make_shared<State>()) {
    state_->dialogs = std::move(dialogs);
}

PageSetup::~PageSetup() = default;

int PageSetup::printPosition() const {
    return state_->printPosition.load();
}

int PageSetup::printWidthMm() const {
    return state_->printWidthMm.load();
}

int PageSetup::printHeightMm() const {
    return state_->printHeightMm.load();
}

PrintOutcome PageSetup::RunPageSetup(QWidget* owner, const std::uint8_t* pixels, int sizeClass) {
    std::lock_guard hold(oneAtATime_);
    sizeClass &= 0x0F;
    // The request runs in the owner's context: if the owner is gone first, the request
    // goes with it and never touches it.
    QObject* context = owner ? static_cast<QObject*>(owner) : QCoreApplication::instance();
    const std::optional<std::shared_ptr<Choice>> choice = askUiThread<std::shared_ptr<Choice>>(
        context,
        [state = state_, owner, pixels,
         sizeClass](std::shared_ptr<UiReply<std::shared_ptr<Choice>>> reply) {
            state->openPageSetup(owner, pixels, sizeClass, [reply](std::shared_ptr<Choice> c) {
                reply->answer(std::move(c));
            });
        },
        giveUp_);
    if (!choice || !*choice) return PrintOutcome::Cancelled;

    PrinterJob job(*(*choice)->printer);
    return PrintStill(job, pixels, sizeClass, (*choice)->settings, (*choice)->copies, messages_)
               ? PrintOutcome::Printed
               : PrintOutcome::Failed;
}

}  // namespace stills
