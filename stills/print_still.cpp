/*
 * Prints the held picture through a PrintJob. PrintStill starts the document, reads the job's
 * paper, places the picture with PlacePicture and MapToDevice, builds an imaging bitmap from the
 * raw rows, then draws it once per page. PrinterJob drives a QPrinter through a painter it owns:
 * begin() opens the first page, newPage() each later one, and ending the last page ends the
 * painter. A failing step passes an error message to the sink and aborts the job before returning
 * false.
 */
#include "stills/print_still.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <cmath>
#include <cstring>

#include "devlink/frame_geometry.h"
#include "pipeline/image_bitmap.h"
#include "pipeline/packed_dib.h"
#include "platform/messages.h"

namespace stills {

namespace {

void report(const MessageSink& sink, const char* text, const char* caption) {
    if (!sink) return;
    sink(messages::error(text, caption));
}

bool validSizeClass(int sizeClass) {
    return sizeClass == 1 || sizeClass == 2 || sizeClass == 4;
}

}  // namespace

PrinterJob::PrinterJob(QPrinter& printer) : printer_(printer) {}

PrinterJob::~PrinterJob() {
    // A painter still active when the job is destroyed is ended here, so the printer is not left
    // holding an open document.
    if (painter_ && painter_->isActive()) painter_->end();
}

bool PrinterJob::startDocument() {
    printer_.setDocName(QString::fromLatin1(kPrintDocumentName));
    // Full page puts the painter's origin at the paper's corner, which is where PlacePicture's
    // coordinates start.
    printer_.setFullPage(true);
    // One page per copy is printed here; a driver making copies as well would multiply
    // them.
    printer_.setCopyCount(1);
    painter_ = std::make_unique<QPainter>();
    return painter_->begin(&printer_);
}

QSize PrinterJob::paperSize() const {
    // The full rect in mm is multiplied by 100 and rounded, so an A4 portrait page of 210 x 297 mm
    // becomes 21000 x 29700.
    const QRectF mm = printer_.pageLayout().fullRect(QPageLayout::Millimeter);
    return {static_cast<int>(std::lround(mm.width() * 100)),
            static_cast<int>(std::lround(mm.height() * 100))};
}

QSize PrinterJob::paperPixels() const {
    return printer_.paperRect(QPrinter::DevicePixel).toRect().size();
}

bool PrinterJob::startPage(int index) {
    // Page 0 was opened by begin() in startDocument, so only later pages need newPage().
    return index == 0 || printer_.newPage();
}

QPainter& PrinterJob::painter() {
    return *painter_;
}

bool PrinterJob::endPage(bool last) {
    // Only the last page ends the painter, which finishes the document; earlier pages return true
    // and leave the next page to startPage.
    return !last || painter_->end();
}

void PrinterJob::abort() {
    printer_.abort();
    if (painter_ && painter_->isActive()) painter_->end();
}

bool PrintStill(PrintJob& job, const std::uint8_t* pixels, int sizeClass, PageSettings settings,
                int copies, const MessageSink& messages) {
    if (!job.startDocument()) {
        report(messages, messages::kStartDocument, messages::kAPT00001);
        return false;
    }
    const QSize paper = job.paperSize();
    // The job's paper replaces the dialog's, so the margins, size and position are applied to the
    // paper actually used.
    settings.paperWidth = paper.width();
    settings.paperHeight = paper.height();
    const QRect target = MapToDevice(PlacePicture(settings), paper, job.paperPixels());

    pipeline::ImageBitmap bitmap;
    const devlink::FrameGeometry size = devlink::geometryForSizeClass(sizeClass);
    // The size-class check sits beside CreateBitmap, so an unknown class is reported as a bitmap
    // failure.
    if (!validSizeClass(sizeClass) || !CreateBitmap(bitmap, size.width, size.height)) {
        report(messages, messages::kCreateBitmap, messages::kAPT00002);
        job.abort();
        return false;
    }
    pipeline::PackedDib dib(size.width, size.height);
    // Rows are copied only when they are given and the DIB is valid; null pixels then fail on the
    // next line as a conversion error.
    if (pixels && dib.valid()) std::memcpy(dib.pixels(), pixels, dib.pixelBytes());
    if (!pixels || !ImportDib(bitmap, dib)) {
        report(messages, messages::kConvertFromDib, messages::kAPT00003);
        job.abort();
        return false;
    }

    // Zero or negative copies still print one page; with 3 copies the pages are 0, 1 and 2, and
    // only page 2 counts as last.
    const int pages = copies < 1 ? 1 : copies;
    for (int page = 0; page < pages; ++page) {
        const bool last = page == pages - 1;
        if (!job.startPage(page)) {
            report(messages, messages::kStartPage, messages::kAPT00004);
            job.abort();
            return false;
        }
        if (!PrintBitmap(job.painter(), bitmap, target)) {
            report(messages, messages::kPrintBitmap, messages::kAPT00005);
            job.abort();
            return false;
        }
        if (!job.endPage(last)) {
            report(messages, messages::kEndPage, messages::kAPT00006);
            job.abort();
            return false;
        }
    }
    return true;
}

}  // namespace stills
