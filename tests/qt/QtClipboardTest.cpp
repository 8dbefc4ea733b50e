// The clipboard through QClipboard: what the library puts there reads in another QMimeData client
// under the public MIME types, and what another client puts there reads through TClipboard.
#include "QtApp.h"

#include "platform/Clipboard.h"

#include <QClipboard>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace velin;
using namespace velin::qt;

namespace {

// Checks the clipboard from both sides: formats written through TClipboard are read as QMimeData,
// and QMimeData set on QClipboard is read through TClipboard. The library's RTF and HTML data end
// in a zero byte that the MIME data lacks, so the expected library values are built with one. The
// tests share one clipboard, so each starts by emptying it.
std::vector<uint8_t> Z(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

class QtClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtBackEnd();
        Clipboard().Clear();
    }
    const QMimeData* Mime() { return QGuiApplication::clipboard()->mimeData(); }
    uint32_t rtf = RegisterClipboardFormat(u"Rich Text Format");
    uint32_t html = RegisterClipboardFormat(u"HTML Format");
    uint32_t block = RegisterClipboardFormat(u"Borland IDE Block Type");
};

TEST_F(QtClipboard, LibraryFormatsReachOtherClients) {
    // The offsets in the header are byte positions in the whole block: the padding puts doc at 71,
    // and its 35 bytes end at 106.
    std::string doc = "<html><body>x &amp; y</body></html>";
    std::string header = "Version:0.9\r\nStartHTML:0000000071\r\nEndHTML:0000000106\r\n";
    // The header is 58 bytes; pad it so that the offsets hold.
    std::string cfhtml = header + std::string(71 - header.size(), ' ') + doc;
    TClipboard& c = Clipboard();
    // Open and Close bracket the four formats so that they are offered together; set outside a
    // bracket, each would replace the one before.
    c.Open();
    c.SetText(u"caf\u00E9\r\nline");
    c.SetData(rtf, Z("{\\rtf1 x}"));
    c.SetData(html, Z(cfhtml));
    c.SetData(block, {2});
    c.Close();
    const QMimeData* m = Mime();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text(), QString::fromUtf8("caf\xC3\xA9\r\nline"));
    EXPECT_EQ(m->data("text/rtf"), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(m->data("application/rtf"), QByteArray("{\\rtf1 x}"));
    // Only the bytes between StartHTML and EndHTML go out; the header and its padding stay behind.
    EXPECT_EQ(m->data("text/html").toStdString(), doc);
    EXPECT_EQ(m->data(TQtClipboard::ColumnBlockMime), QByteArray("\x02", 1));
    // And the library reads back exactly what it wrote.
    EXPECT_EQ(c.Text(), u"caf\u00E9\r\nline");
    EXPECT_EQ(c.Data(rtf), Z("{\\rtf1 x}"));
    EXPECT_EQ(c.Data(html), Z(cfhtml));
    EXPECT_TRUE(c.HasFormat(block));
}

TEST_F(QtClipboard, SetOutsideABracketReplacesEverything) {
    Clipboard().SetData(block, {});
    EXPECT_TRUE(Clipboard().HasFormat(block));
    EXPECT_EQ(Clipboard().Data(block), std::vector<uint8_t>{}); // an empty marker still counts
    Clipboard().SetText(u"plain");
    EXPECT_FALSE(Clipboard().HasFormat(block));
    EXPECT_TRUE(Clipboard().HasText());
}

TEST_F(QtClipboard, OtherClientsFormatsReadThroughTheLibrary) {
    struct Case {
        const char* mime;
        QByteArray bytes;
    };
    // QClipboard takes ownership in setMimeData, so the object is not deleted here.
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8("from outside \xE2\x82\xAC"));
    data->setData("application/rtf", "{\\rtf1 y}");
    data->setData("text/html", "<b>z</b>");
    data->setData(TQtClipboard::ColumnBlockMime, QByteArray("\x02", 1));
    QGuiApplication::clipboard()->setMimeData(data);
    TClipboard& c = Clipboard();
    EXPECT_TRUE(c.HasText());
    EXPECT_EQ(c.Text(), u"from outside \u20AC");
    EXPECT_TRUE(c.HasFormat(rtf));
    EXPECT_EQ(c.Data(rtf), Z("{\\rtf1 y}"));
    EXPECT_EQ(c.Data(html), Z("<b>z</b>"));
    EXPECT_EQ(c.Data(block), std::vector<uint8_t>{2});
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(c.HasText());
    EXPECT_FALSE(c.HasFormat(block));
    // Absent data reads as nullopt, unlike a format present with no bytes, which reads as an empty
    // vector.
    EXPECT_EQ(c.Data(rtf), std::nullopt);
}

} // namespace
