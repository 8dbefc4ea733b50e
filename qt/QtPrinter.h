// A printer device on QPrinter or QPdfWriter: the paper, its printable area and resolution in
// device pixels (the printable area's top-left corner is the drawing origin), the job's title,
// BeginDoc / NewPage / EndDoc, and a device context that measures before the job and draws during it.
#pragma once

#include "platform/SysTypes.h"
#include "qt/QtDevice.h"

#include <QString>

#include <memory>

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

namespace velin::qt {

struct TPrinterCaps {
    int32_t PaperWidth = 0, PaperHeight = 0; // the whole sheet
    int32_t OffsetX = 0, OffsetY = 0;        // where the printable area starts on it
    int32_t PrintWidth = 0, PrintHeight = 0; // the printable area
    int32_t PpiX = 0, PpiY = 0;
    bool operator==(const TPrinterCaps&) const = default;
};

class TQtPrinterDevice {
public:
    // A printer set up by the application (not owned; it outlives this device).
    explicit TQtPrinterDevice(QPrinter& printer);
    // A PDF file written at a resolution (dots per inch).
    explicit TQtPrinterDevice(const QString& pdfFileName, int resolution = 600);
    ~TQtPrinterDevice();
    TQtPrinterDevice(const TQtPrinterDevice&) = delete;
    TQtPrinterDevice& operator=(const TQtPrinterDevice&) = delete;

    TPrinterCaps Caps() const;
    void SetTitle(const UnicodeString& title);
    // Raises EHostError when the device cannot be started (a file that cannot be written, a
    // printer that refuses) or a job is already running.
    void BeginDoc();
    // Raises EHostError outside a job or when the device refuses a new page.
    void NewPage();
    // Ends the job; nothing happens outside one.
    void EndDoc();
    bool Printing() const noexcept { return fPrinting; }
    // Drawing needs a job; measuring works at any time.
    TDeviceContext& DC() noexcept { return *fDevice; }

private:
    QPagedPaintDevice& Paged() const;
    int Resolution() const;

    QPrinter* fPrinter = nullptr; // not owned
    std::unique_ptr<QPdfWriter> fWriter;
    std::unique_ptr<TQtPagedDevice> fDevice;
    bool fPrinting = false;
};

} // namespace velin::qt
