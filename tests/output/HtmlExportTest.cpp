// The HTML export: document lines, escaped text, the tag stack, link anchors and what is refused
// as one, encodings and the clipboard document.
#include "tests/output/ExportSupport.h"

#include "platform/Clipboard.h"
#include "platform/Exceptions.h"

namespace velin {
namespace {

// Loads marked-up text into the fixture's editor, exports it as HTML and compares the result
// character for character. Load comes first, because SetRecords then overwrites the attributes of
// paragraphs that must already exist, and Select narrows the export to a range. Body cuts the
// paragraph lines out of the document, so tests of inline tags do not depend on the head or body
// tag; tests of those read HtmlBytes or Text. Options set on the exporter act on the next export,
// so one loaded text can be exported again under other settings.
class HtmlExport : public test::ExportFixture {
protected:
    // The paragraph lines of the HTML text: between the DIV line and the closing line.
    std::string Body() {
        const std::string all = Utf16ToUtf8(html.Text());
        const size_t div = all.find("<DIV ALIGN=LEFT>\r\n");
        const size_t end = all.rfind("</DIV>");
        // Returns the whole output behind a marker instead of failing here, so the caller's
        // comparison fails and prints what was written.
        if (div == std::string::npos || end == std::string::npos) return "(no DIV) " + all;
        // 18 is the length of the DIV line, 16 characters and its CR LF. The blank line before the
        // closing tag stays in, which is why expected bodies end in a doubled line break.
        return all.substr(div + 18, end - div - 18);
    }
};

// Starts with two spaces and leaves the tag name out, so the same attributes can follow both
// BASEFONT and FONT.
const char* const fontTag = "  FACE=\"Arial\" STYLE=\"color: #000000; font-size: 10pt\">";

TEST_F(HtmlExport, TheWholeTextIsADocument) {
    Load("first\nsecond");
    EXPECT_EQ(
        std::string("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
                    "<TITLE>VelinToHtml view</TITLE>\r\n</HEAD>\r\n<BODY BGCOLOR=#FFFFFF TEXT=#000000>\r\n"
                    "<BASEFONT ") +
            fontTag +
            "\r\n<DIV ALIGN=LEFT>\r\nfirst<BR>\r\nsecond<BR>\r\n\r\n</DIV>\r\n</BODY>\r\n</HTML>\r\n",
        HtmlBytes());
}

TEST_F(HtmlExport, ASelectionIsAFragmentWithItsBodyLine) {
    Load("first\nsecond");
    // A paragraph break counts as two positions: "first" takes 0 to 4, the break 5 and 6, and
    // "second" starts at 7. The range 2 to 10 therefore holds "rst", the break and "sec".
    Select(2, 10);
    EXPECT_EQ(u"<BODY BGCOLOR=#FFFFFF TEXT=#000000>\r\n<BASEFONT " + Utf8ToUtf16(fontTag) +
                  u"\r\n<DIV ALIGN=LEFT>\r\nrst<BR>\r\nsec<BR>\r\n\r\n</DIV>\r\n",
              html.Selection());
    html.SetBodyTag(false);
    html.SetBaseFont(false);
    // With the base font off, the editor's font reaches the output through one FONT element around
    // all paragraphs, closed before the DIV ends.
    html.SetForceFont(true);
    EXPECT_EQ(u"<DIV ALIGN=LEFT>\r\n<FONT" + Utf8ToUtf16(fontTag) +
                  u"\r\nrst<BR>\r\nsec<BR>\r\n</FONT>\r\n\r\n</DIV>\r\n",
              html.Selection());
}

TEST_F(HtmlExport, SpacesTabsAndMarkupCharactersInText) {
    edit.SetTabStops(4);
    Load("a  b\nc   d\n<x> & \"q\"\n\tt\n ");
    // In a run of spaces all but the last become &nbsp;, so the run keeps its width and can still
    // wrap: three spaces give two &nbsp; and one plain space. A single space stays plain, even
    // alone in a paragraph, and quotes in ordinary text are left as they are.
    EXPECT_EQ("a&nbsp; b<BR>\r\nc&nbsp;&nbsp; d<BR>\r\n&lt;x&gt; &amp; \"q\"<BR>\r\n"
              "&nbsp;&nbsp;&nbsp;&nbsp;t<BR>\r\n <BR>\r\n\r\n",
              Body());
    // With a tab width of zero the tab expands to nothing, so only the "t" of that paragraph is
    // left.
    edit.SetTabStops(0);
    EXPECT_EQ("a&nbsp; b<BR>\r\nc&nbsp;&nbsp; d<BR>\r\n&lt;x&gt; &amp; \"q\"<BR>\r\nt<BR>\r\n <BR>\r\n\r\n",
              Body());
}

TEST_F(HtmlExport, StaticBoldAroundAnItalicKeywordIsItalicOnlyInside) {
    // The second number of the key entry picks the style, and 2 comes out as italic here. The
    // keyword's style replaces the static bold instead of adding to it, so the bold tag closes
    // before the keyword and opens again after it.
    Load("{b}bold if bold{b} end", "[keywords]\nif=3,2,1,0,536870911,536870911,0,0,\n");
    EXPECT_EQ("<B>bold </B><I>if</I><B> bold</B> end<BR>\r\n\r\n", Body());
    // The same text without keyword styles: the bold run is no longer interrupted and needs just
    // one pair of tags.
    html.SetDynFormat(false);
    EXPECT_EQ("<B>bold if bold</B> end<BR>\r\n\r\n", Body());
}

TEST_F(HtmlExport, ABackgroundRunOpensOneColourTagAndClosesItOnce) {
    // Colours keep red in the lowest byte: 65535 is 00FFFF in hex, so red and green are 255 and
    // HTML, which puts red first, gets #FFFF00. The entry's other colour field, 536870911, adds no
    // colour to the output.
    Load("x mark y", "[keywords]\nmark=3,0,2,0,65535,536870911,0,0,\n");
    EXPECT_EQ("x <FONT STYLE=\"background-color: #FFFF00\">mark</FONT> y<BR>\r\n\r\n", Body());
}

TEST_F(HtmlExport, TagsCloseInTheReverseOrderOfOpening) {
    Load("aa bb cc");
    // Green text, then bold green text, then plain: the bold tag opened last closes first.
    SetRecords(0, {{0, 0x80, 1, clGreen}, {3, 0x80 | 1, 1, clGreen}, {5, 0, 0}});
    // The second record keeps the green, so only the bold tag is added at offset 3 and the colour
    // tag stays open across both words. At offset 5 both end, and closing the colour first would
    // cross the tags.
    EXPECT_EQ("<FONT STYLE=\"color: #008000\">aa <B>bb</B></FONT> cc<BR>\r\n\r\n", Body());
}

TEST_F(HtmlExport, StaticHighlightAndAlternateFont) {
    // The highlight writes both of its colours. The alternate font differs in name and size but
    // not in colour, so its tag carries no colour.
    Load("{h}hi{h} {a}alt{a} {u}u{u}");
    EXPECT_EQ("<FONT STYLE=\"color: #FF0000; background-color: #FFFFFF\">hi</FONT> "
              "<FONT FACE=\"Courier New\" STYLE=\"font-size: 12pt\">alt</FONT> <U>u</U><BR>\r\n\r\n",
              Body());
}

TEST_F(HtmlExport, TabsExpandToAtMostAHundredSpaces) {
    // A width far above the cap, so the expected count comes from the limit and not from the tab
    // stops.
    edit.SetTabStops(1000);
    Load("\tx");
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "&nbsp;";
    EXPECT_EQ(expected + "x<BR>\r\n\r\n", Body());
}

TEST_F(HtmlExport, AnAttributeWithTheHighlightStyleTakesTheHighlightColours) {
    Load("a hl b");
    // The record names no colours of its own; style bit 0x10 alone brings in the highlight pair,
    // the same one the static marker gives.
    SetRecords(0, {{2, 0x80 | 0x10, 0}, {4, 0, 0}});
    EXPECT_EQ("a <FONT STYLE=\"color: #FF0000; background-color: #FFFFFF\">hl</FONT> b<BR>\r\n\r\n", Body());
}

TEST_F(HtmlExport, ARangeStartingInsideARunOpensItsTagsFirst) {
    Load("ab{b} bold text{b} cd", "[keywords]\nbold=3,2,1,0,536870911,32768,0,0,\n");
    // Each style code takes one position: "ab" is 0 and 1, the code 2, the space 3, "bold" 4 to 7,
    // and the next space 8. The range 6 to 10 thus starts two characters into the keyword. The tag
    // still open at the end closes after the line's BR.
    Select(6, 10); // "ld t": inside the keyword and inside the static bold
    const std::string sel = Utf16ToUtf8(html.Selection());
    EXPECT_NE(
        std::string::npos,
        sel.find(
            "<DIV ALIGN=LEFT>\r\n<I><FONT STYLE=\"color: #008000\">ld</FONT></I><B> t<BR>\r\n</B>\r\n</DIV>"))
        << sel;
    // The same range in RTF: the style at the range start replaces the plain style in the
    // paragraph's opening, before the line break. Colour 4 is the keyword's green, the first entry
    // after the four fixed ones.
    const std::string clip = rtf.FormatForClipboard();
    EXPECT_NE(std::string::npos,
              clip.find("\\slmult1\\plain\\f0\\fs20\\i\\cf4 \r\nld\\plain\\f0\\fs20\\b\\cf0  t\r\n"))
        << clip;
}

TEST_F(HtmlExport, TheTextAfterALinkTakesTheStyleThatFollowsIt) {
    Load("www.a.bxy z");
    SetRecords(0, {{0, 0x80 | 4, 1025, clBlue}, {7, 0x80 | 1, 1}, {9, 0, 0}});
    EXPECT_EQ("<A href=\"http://www.a.b\">www.a.b</A><B>xy</B> z<BR>\r\n\r\n", Body());
}

TEST_F(HtmlExport, StreamWriteErrorsPropagate) {
    struct TFullStream : TStream {
        // Accepts no bytes at all, which the exporters must turn into an exception instead of
        // silently losing the text.
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t) override { return 0; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    } full;
    Load("text");
    EXPECT_THROW(html.SaveToStream(full, true, false), EWriteError);
    EXPECT_THROW(rtf.SaveToStream(full, true, false), EWriteError);
    EXPECT_EQ(u"text", edit.Text());
}

TEST_F(HtmlExport, LinksOfSafeSchemesBecomeAnchors) {
    Load("see www.example.com\nmail me@example.org now\nhttp://a.b/?x=1&y=\"2\"\nhttps://s.t/p");
    SetRecords(0, {{4, 0x80 | 4, 1025, clBlue}, {19, 0, 0}});
    SetRecords(1, {{5, 0x80 | 4, 1027, clGreen}, {19, 0, 0}});
    SetRecords(2, {{0, 0x80 | 4, 1024, clBlue}});
    SetRecords(3, {{0, 0x80 | 4, 1038, clBlue}});
    // The same characters are written in two ways: a quote becomes %22 in the address but &quot;
    // in the visible text, while the ampersand is &amp; in both. The link's own colour and
    // underline are left to the anchor.
    EXPECT_EQ("see <A href=\"http://www.example.com\">www.example.com</A><BR>\r\n"
              "mail <A href=\"mailto:me@example.org\">me@example.org</A> now<BR>\r\n"
              "<A href=\"http://a.b/?x=1&amp;y=%222%22\">http://a.b/?x=1&amp;y=&quot;2&quot;</A><BR>\r\n"
              "<A href=\"https://s.t/p\">https://s.t/p</A><BR>\r\n\r\n",
              Body());
    // Without anchors the link is ordinary text again, so the underline and colour of its record
    // have to be written.
    html.SetUrlsAsATags(false);
    EXPECT_EQ(std::string::npos, Body().find("<A "));
    EXPECT_NE(std::string::npos,
              Body().find("see <U><FONT STYLE=\"color: #0000FF\">www.example.com</FONT></U><BR>"))
        << Body();
}

TEST_F(HtmlExport, ALinkTakesItsWholeTextEvenWhenTheRangeEndsInside) {
    Load("go www.example.com x");
    SetRecords(0, {{3, 0x80 | 4, 1025, clBlue}, {18, 0, 0}});
    Select(0, 8);
    const UnicodeString sel = html.Selection();
    EXPECT_NE(UnicodeString::npos, sel.find(u"go <A href=\"http://www.example.com\">www.example.com</A><BR>"))
        << Utf16ToUtf8(sel);
}

TEST_F(HtmlExport, TextThatIsNoSafeLinkStaysEscapedText) {
    struct Case {
        std::string Text;
        int32_t Context;
        std::string Written;
    };
    const Case cases[] = {
        {"telnet://host", 1034, "telnet://host"},   // a scheme that runs programs
        {"gopher.example", 1033, "gopher.example"}, // not on the safe list
        {"x\"><script>alert(1)</script>", 1024,
         "x\"&gt;&lt;script&gt;alert(1)&lt;/script&gt;"}, // no http:// at its start
        {"http://a b", 1024, "http://a b"},               // white space inside
        {"file://c/x.exe", 1039, "file://c/x.exe"},       // outside the anchored contexts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Load(c.Text);
        // The record has neither style nor colour and covers the whole paragraph, so the context
        // and the text alone decide whether an anchor appears.
        SetRecords(0, {{0, 0x80, c.Context}});
        const std::string body = Body();
        EXPECT_EQ(std::string::npos, body.find("<A ")) << body;
        EXPECT_EQ(std::string::npos, body.find("<script")) << body;
        EXPECT_NE(std::string::npos, body.find(c.Written)) << body;
    }
}

TEST_F(HtmlExport, MarkupInsideALinkIsEncoded) {
    Load("http://x/\"><script>alert(1)</script>");
    SetRecords(0, {{0, 0x80, 1024}});
    // In the address the quote and angle brackets become %22, %3C and %3E, so the attribute cannot
    // end early; the visible text uses entities for the same characters.
    EXPECT_EQ("<A href=\"http://x/%22%3E%3Cscript%3Ealert(1)%3C/script%3E\">"
              "http://x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</A><BR>\r\n\r\n",
              Body());
}

TEST_F(HtmlExport, TitleDocTypeAndFontNamesAreEscaped) {
    html.SetTitle(u"a</TITLE><script>x</script>");
    html.SetDocType(u"\"><script>");
    edit.Font().SetName(u"F\"<i>");
    edit.AltFont().SetName(u"G\"&");
    // The alternate font's name is written only where text uses that font, so one character is put
    // in it.
    Load("{a}z{a}");
    const std::string out = HtmlBytes();
    EXPECT_EQ(std::string::npos, out.find("<script")) << out;
    EXPECT_NE(std::string::npos, out.find("<!DOCTYPE HTML PUBLIC \"&quot;&gt;&lt;script&gt;\">")) << out;
    EXPECT_NE(std::string::npos, out.find("<TITLE>a&lt;/TITLE&gt;&lt;script&gt;x&lt;/script&gt;</TITLE>"))
        << out;
    EXPECT_NE(std::string::npos, out.find("FACE=\"F&quot;&lt;i&gt;\"")) << out;
    EXPECT_NE(std::string::npos, out.find("<FONT FACE=\"G&quot;&amp;\" STYLE=\"font-size: 12pt\">z</FONT>"))
        << out;
}

TEST_F(HtmlExport, StreamEncodingsAndPreambles) {
    Load("\xC3\xA9");
    TMemoryStream utf8, utf16;
    html.SaveToStream(utf8, true, true);
    html.SaveToStream(utf16, false, true);
    const std::vector<uint8_t>& a = utf8.Bytes();
    const std::vector<uint8_t>& b = utf16.Bytes();
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ((std::vector<uint8_t>{0xEF, 0xBB, 0xBF}), std::vector<uint8_t>(a.begin(), a.begin() + 3));
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFE}), std::vector<uint8_t>(b.begin(), b.begin() + 2));
    // Skips the three preamble bytes before decoding; the two after the other stream's start are
    // skipped the same way below.
    const std::string text8(a.begin() + 3, a.end());
    UnicodeString text16;
    // Joins byte pairs with the low byte first, as the FF FE preamble announces.
    for (size_t i = 2; i + 1 < b.size(); i += 2) text16 += char16_t(b[i] | (b[i + 1] << 8));
    EXPECT_EQ(Utf8ToUtf16(text8), text16);
    EXPECT_EQ(html.Text(), text16);
    EXPECT_NE(std::string::npos, text8.find("\xC3\xA9<BR>"));
}

TEST_F(HtmlExport, LongMixedLinesEncodeExactly) {
    // Puts runs of 10, 16, 40 and 8 ASCII characters around sequences of two, four and three
    // bytes, so a byte lost or doubled where a run ends shows up. The four-byte character is two
    // units in UTF-16.
    Load("abcdefghij\xC3\xA9klmnopqrstuvwxyz\xF0\x9F\x98\x80" + std::string(40, 'x') + "\xE4\xB8\xAD" +
         "12345678");
    TMemoryStream utf8, utf16;
    html.SaveToStream(utf8, true, false);
    html.SaveToStream(utf16, false, false);
    EXPECT_EQ(Utf16ToUtf8(html.Text()), std::string(utf8.Bytes().begin(), utf8.Bytes().end()));
    UnicodeString text16;
    for (size_t i = 0; i + 1 < utf16.Bytes().size(); i += 2)
        text16 += char16_t(utf16.Bytes()[i] | (utf16.Bytes()[i + 1] << 8));
    EXPECT_EQ(html.Text(), text16);
}

TEST_F(HtmlExport, TheClipboardDocumentHasItsOffsets) {
    Load("one <two>\nthree");
    Select(0, 9);
    // The offsets count bytes of UTF-8, so the fragment is converted before its length is used.
    const std::string fragment = Utf16ToUtf8(html.Selection());
    const std::string doc = html.FormatForClipboard();
    auto value = [&](const std::string& Name) {
        const size_t at = doc.find(Name + ":");
        // Reads exactly eight digits, the zero-padded width of each offset in a document of this
        // size.
        return at == std::string::npos ? -1 : std::stol(doc.substr(at + Name.size() + 1, 8));
    };
    EXPECT_EQ(0u, doc.find("Version:1.0\r\nStartHTML:00000097\r\nEndHTML:"));
    EXPECT_EQ(97, value("StartHTML"));
    EXPECT_EQ(269, value("StartFragment"));
    EXPECT_EQ(269 + long(fragment.size()), value("EndFragment"));
    // 32 is the end marker's 18 characters plus 14 for the closing body and html tags.
    EXPECT_EQ(32, value("EndHTML") - value("EndFragment"));
    EXPECT_EQ(long(doc.size()), value("EndHTML"));
    // The difference is zero only if the document type starts exactly at 97; a failed search does
    // not give zero.
    EXPECT_EQ(0u, doc.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", 97) - 97);
    EXPECT_EQ(fragment, doc.substr(269, fragment.size()));
    EXPECT_EQ("<!--EndFragment--></body></html>", doc.substr(doc.size() - 32));

    html.CopyToClipboard();
    const uint32_t format = RegisterClipboardFormat(u"HTML Format");
    EXPECT_EQ(format, html.ClipboardFormat());
    const auto block = Clipboard().Data(format);
    ASSERT_TRUE(block.has_value());
    // The clipboard block has one terminating zero byte that the document's own offsets do not
    // count.
    EXPECT_EQ(doc + std::string(1, '\0'), std::string(block->begin(), block->end()));
}

TEST_F(HtmlExport, LongFragmentsKeepTheHeaderConsistent) {
    // The end offsets pass 99,999,999 and need a ninth digit, which lengthens the header and moves
    // the fragment's start as well. The start offset must allow for that.
    const std::string doc = vesHtmlClipboardDocument(std::string(100'000'000, 'x'));
    const size_t fragmentAt = doc.find("StartFragment:");
    ASSERT_NE(std::string::npos, fragmentAt);
    // Reads up to the line end instead of eight characters, since the width may have grown; 14 is
    // the length of the field name with its colon.
    const long start = std::stol(doc.substr(fragmentAt + 14, doc.find('\r', fragmentAt) - fragmentAt - 14));
    EXPECT_EQ("x", doc.substr(size_t(start), 1));
    EXPECT_EQ("<!--StartFragment-->", doc.substr(size_t(start) - 20, 20));
}

TEST_F(HtmlExport, Defaults) {
    // Form streams leave out the flags that equal these defaults, so changing one here changes how
    // forms already saved read back.
    TVelinToHTML fresh(nullptr);
    EXPECT_TRUE(fresh.DynFormat());
    EXPECT_TRUE(fresh.BodyTag());
    EXPECT_TRUE(fresh.HeadTag());
    EXPECT_TRUE(fresh.UrlsAsATags());
    EXPECT_TRUE(fresh.BaseFont());
    EXPECT_FALSE(fresh.ForceFont());
    EXPECT_EQ(u"VelinToHtml view", fresh.Title());
    EXPECT_EQ(u"-//W3C//DTD HTML 3.2 Final//EN", fresh.DocType());
    EXPECT_EQ(u"", fresh.Text());
}

} // namespace
} // namespace velin
