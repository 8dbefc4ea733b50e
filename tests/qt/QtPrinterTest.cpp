// PDF written through the printer device, read back with pdftotext.
#include "qt/QtPrinter.h"
#include "QtApp.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velin;
using namespace velin::qt;

namespace {

// Returns an empty string when pdftotext cannot be started or takes over 20 seconds, so the
// callers' text checks fail. The "-" sends the text to standard output.
QString PdfText(const QString& file) {
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    if (!p.waitForFinished(20000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

void PrintTwoPages(TQtPrinterDevice& printer) {
    TPrinterCaps caps = printer.Caps();
    printer.SetTitle(u"Two pages");
    printer.BeginDoc();
    TDeviceContext& dc = printer.DC();
    TFontData font;
    font.Name = u"Sans Serif";
    // 12 points in device pixels: at 300 pixels per inch, 12 * 300 / 72 = 50, so Height is -50.
    font.Height = -MulDiv(12, caps.PpiY, 72);
    dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    // With TA_UPDATECP, TextOut draws at the current position and ignores its own 0,0. TA_BASELINE
    // puts the baseline there, hence the move down by the ascent to keep the first line on the
    // page.
    dc.SetTextAlign(TA_BASELINE | TA_UPDATECP);
    dc.MoveTo(0, dc.TextMetrics().Ascent);
    dc.TextOut(0, 0, u"First page of text");
    dc.MoveTo(0, caps.PpiY);
    dc.LineTo(caps.PrintWidth / 2, caps.PpiY);
    printer.NewPage();
    dc.MoveTo(caps.PpiX, caps.PpiY);
    dc.TextOut(0, 0, u"Second page: caf\u00E9");
    printer.EndDoc();
}

TEST(QtPrinter, PdfWriterTextReadsBack) {
    test::QtBackEnd();
    QTemporaryDir dir;
    QString file = dir.filePath("out.pdf");
    TQtPrinterDevice printer(file, 300);
    TPrinterCaps caps = printer.Caps();
    EXPECT_EQ(caps.PpiX, 300);
    EXPECT_GT(caps.PaperWidth, caps.PrintWidth);
    EXPECT_EQ(caps.PaperWidth, caps.PrintWidth + 2 * caps.OffsetX);
    // No document has been begun yet, so there is no page to follow.
    EXPECT_THROW(printer.NewPage(), EHostError);
    PrintTwoPages(printer);
    EXPECT_FALSE(printer.Printing());
    QString text = PdfText(file);
    EXPECT_TRUE(text.contains("First page of text")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Second page: caf\xC3\xA9"))) << text.toStdString();
    // pdftotext ends each page with a form feed.
    EXPECT_EQ(text.count('\f'), 2) << "two pages";
}

TEST(QtPrinter, PrinterInPdfModeTextReadsBack) {
    test::QtBackEnd();
    QTemporaryDir dir;
    QString file = dir.filePath("printer.pdf");
    QPrinter qprinter(QPrinter::HighResolution);
    qprinter.setOutputFormat(QPrinter::PdfFormat);
    qprinter.setOutputFileName(file);
    TQtPrinterDevice printer(qprinter);
    // The device takes its resolution from the printer it is given.
    EXPECT_EQ(printer.Caps().PpiY, qprinter.resolution());
    PrintTwoPages(printer);
    QString text = PdfText(file);
    EXPECT_TRUE(text.contains("First page of text")) << text.toStdString();
}

TEST(QtPrinter, UnwritableFileFailsToBegin) {
    test::QtBackEnd();
    TQtPrinterDevice printer(QStringLiteral("/nonexistent-folder/x.pdf"));
    // The bad path is reported by BeginDoc, not by the constructor, and the device is not left
    // printing.
    EXPECT_THROW(printer.BeginDoc(), EHostError);
    EXPECT_FALSE(printer.Printing());
}

} // namespace
