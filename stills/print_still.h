#pragma once

// Printing the held picture: one page per copy, the picture placed as the page set-up
// says, through the imaging stand-in's print operation.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window_port.h"
#include "stills/print_layout.h"

class QPainter;
class QPrinter;

namespace stills {

// The document name every print carries (spooler queue, PDF title).
inline constexpr const char* kPrintDocumentName = "VZ-7 Printing Images";

using MessageSink = std::function<void(const platform::Message&)>;

// The printer's side of a print, in the order PrintStill uses it. PrinterJob is the real
// one; tests put in a job that fails at a chosen step.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    // Starts the document (and its first page) under kPrintDocumentName.
    [[nodiscard]] virtual bool startDocument() = 0;
    // The whole paper, in hundredths of mm and in the pixels the painter draws in; the
    // painter's origin is the paper's top-left corner.
    [[nodiscard]] virtual QSize paperSize() const = 0;
    [[nodiscard]] virtual QSize paperPixels() const = 0;
    // Page `index` (from 0); the first page starts with the document.
    [[nodiscard]] virtual bool startPage(int index) = 0;
    [[nodiscard]] virtual QPainter& painter() = 0;
    // Ends a page; the last page also ends the document.
    [[nodiscard]] virtual bool endPage(bool last) = 0;
    // Gives up a started document after a failure, so no half-done job is left behind.
    virtual void abort() = 0;
};

// A print on a QPrinter the printer dialog set up. The printer draws the whole paper
// (full page), so the margins are the page set-up's own.
class PrinterJob final : public PrintJob {
public:
    explicit PrinterJob(QPrinter& printer);
    ~PrinterJob() override;

    [[nodiscard]] bool startDocument() override;
    [[nodiscard]] QSize paperSize() const override;
    [[nodiscard]] QSize paperPixels() const override;
    [[nodiscard]] bool startPage(int index) override;
    [[nodiscard]] QPainter& painter() override;
    [[nodiscard]] bool endPage(bool last) override;
    void abort() override;

private:
    QPrinter& printer_;
    std::unique_ptr<QPainter> painter_;
};

// Prints `copies` pages (at least one) of the picture in `pixels`: bottom-up 24-bit rows
// of the size class `sizeClass` (1, 2 or 4). The picture goes where PlacePicture puts it
// with `settings` on the job's paper, whatever paper the settings were made on, so a
// paper changed in the printer dialog still gets the margins, size and position the user
// chose. Failures go to `messages` (no owner window, error icon) and return false; the
// document is then abandoned. Runs on the calling thread; `pixels` must stay valid.
[[nodiscard]] bool PrintStill(PrintJob& job, const std::uint8_t* pixels, int sizeClass,
                              PageSettings settings, int copies, const MessageSink& messages);

}  // namespace stills
