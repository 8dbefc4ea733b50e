// The printer device on QPrinter / QPdfWriter.
#include "qt/QtPrinter.h"

#include "platform/HostServices.h"
#include "qt/QtConvert.h"

#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>

namespace velin::qt {

// Runs a print job on either the caller's printer or a PDF writer created here, with a device
// context laid over whichever is in use. A flag marks the running job: BeginDoc sets it once the
// painter has started, NewPage requires it and EndDoc clears it. Paper measurements come from the
// page layout and the resolution, so they need no running job.
TQtPrinterDevice::TQtPrinterDevice(QPrinter& printer)
    : fPrinter(&printer), fDevice(std::make_unique<TQtPagedDevice>(printer)) {}

TQtPrinterDevice::TQtPrinterDevice(const QString& pdfFileName, int resolution)
    : fWriter(std::make_unique<QPdfWriter>(pdfFileName)) {
    fWriter->setResolution(resolution > 0 ? resolution : 600);
    fDevice = std::make_unique<TQtPagedDevice>(*fWriter);
}

TQtPrinterDevice::~TQtPrinterDevice() {
    EndDoc();
    fDevice.reset(); // before the writer it paints on
}

QPagedPaintDevice& TQtPrinterDevice::Paged() const {
    if (fPrinter != nullptr) return *fPrinter;
    return *fWriter;
}

int TQtPrinterDevice::Resolution() const {
    return fPrinter != nullptr ? fPrinter->resolution() : fWriter->resolution();
}

TPrinterCaps TQtPrinterDevice::Caps() const {
    QPageLayout layout = Paged().pageLayout();
    int res = Resolution();
    QRect full = layout.fullRectPixels(res), paint = layout.paintRectPixels(res);
    TPrinterCaps caps;
    caps.PaperWidth = full.width();
    caps.PaperHeight = full.height();
    // The offsets are the margins in device pixels: a left margin of half an inch at 600 dots per
    // inch gives OffsetX 300.
    caps.OffsetX = paint.left() - full.left();
    caps.OffsetY = paint.top() - full.top();
    caps.PrintWidth = paint.width();
    caps.PrintHeight = paint.height();
    caps.PpiX = res;
    caps.PpiY = res;
    return caps;
}

void TQtPrinterDevice::SetTitle(const UnicodeString& title) {
    if (fPrinter != nullptr)
        fPrinter->setDocName(ToQString(title));
    else
        fWriter->setTitle(ToQString(title));
}

void TQtPrinterDevice::BeginDoc() {
    if (fPrinting) throw EHostError(u"Printing in progress");
    if (!fDevice->Begin()) throw EHostError(u"The printer could not start the document");
    // State selected while measuring before the job does not carry over; a caller selects its font
    // and pen again after BeginDoc.
    fDevice->ResetState();
    fPrinting = true;
}

void TQtPrinterDevice::NewPage() {
    if (!fPrinting) throw EHostError(u"Printer is not currently printing");
    if (!Paged().newPage()) throw EHostError(u"The printer could not start a new page");
}

void TQtPrinterDevice::EndDoc() {
    if (!fPrinting) return;
    fDevice->End();
    fPrinting = false;
}

} // namespace velin::qt
