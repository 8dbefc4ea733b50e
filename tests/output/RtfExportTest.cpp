// The RTF export: header, colour table, paragraph lines, escapes, style strings, code page bytes,
// clipboard, preamble and the component plumbing shared with the HTML export.
#include "tests/output/ExportSupport.h"

#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "support/SupportErrors.h"

#include <filesystem>

namespace velin {
namespace {

using test::RtfHeader;

// Exports the fixture's editor as RTF and compares whole byte strings, built from RtfHeader, the
// paragraph format, the opening style and the text. Load fills the editor, SetRecords and Select
// then refine what is exported, and RtfBytes runs the exporter through a stream. Later tests cover
// what surrounds the text: the clipboard, files, progress calls and the link between exporter and
// editor, including which of the two is destroyed first. The clock and the clipboard are shared by
// the process, so a test that replaces the tick source must put it back.
class RtfExport : public test::ExportFixture {};

// Font sizes are in half points, so the editor's 10 points give fs20 and the alternate font's 12
// give fs24. The trailing space ends the last control word and is not text.
const char* const plainStyle = "\\plain\\f0\\fs20\\cf0 ";

TEST_F(RtfExport, EmptyEditorWritesTheHeaderOneEmptyParagraphAndTheEnd) {
    EXPECT_EQ(u"", rtf.Text().substr(0, 0));
    // Even without text there is one paragraph, written as an empty line between the opening style
    // and the closing \par.
    EXPECT_EQ(RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle + "\r\n\r\n\\par }\r\n", RtfBytes());
}

TEST_F(RtfExport, BracesAndBackslashesAreEscaped) {
    Load("a{x}\\c");
    EXPECT_EQ(RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle + "\r\na\\{x\\}\\\\c\r\n\\par }\r\n",
              RtfBytes());
}

TEST_F(RtfExport, LeadingAndAlignmentMakeTheParagraphFormat) {
    Load("x");
    struct Case {
        float Leading;
        TAlignment Align;
        bool Justified;
        std::string Format;
    };
    // A negative leading is a multiple of single spacing, 240 units: 1.5 times 240 is 360, marked
    // with \slmult1. A positive one is a fixed distance without that mark, at 1440 units to 1, so
    // 0.25 also gives 360. Zero writes no spacing, and justified text overrides the alignment.
    const Case cases[] = {
        {-1.0f, taLeftJustify, false, "\\pard\\ql\\sl240\\slmult1"},
        {0.25f, taLeftJustify, false, "\\pard\\ql\\sl360"},
        {-1.5f, taLeftJustify, false, "\\pard\\ql\\sl360\\slmult1"},
        {0.0f, taRightJustify, false, "\\pard\\qr"},
        {-2.0f, taCenter, false, "\\pard\\qc\\sl480\\slmult1"},
        {0.0f, taCenter, true, "\\pard\\qj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        rtf.SetRTFLeading(c.Leading);
        edit.SetAlignment(c.Align);
        edit.SetJustified(c.Justified);
        EXPECT_EQ(RtfHeader() + c.Format + plainStyle + "\r\nx\r\n\\par }\r\n", RtfBytes());
    }
}

TEST_F(RtfExport, FormFeedAtAParagraphStartBecomesAPageBreak) {
    Load("{ff}a\n{ff}b\nc{ff}d\n{ff}e");
    // The paragraph holding the range's end keeps its form feed.
    EXPECT_EQ(RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle +
                  "\r\n\\page a\r\n\\page b\r\n\\par c\fd\r\n\\par \fe\r\n\\par }\r\n",
              RtfBytes());
}

TEST_F(RtfExport, CharactersAbove127TakeAByteOnlyWhenItReadsBackAsThemselves) {
    Load("\xC3\xA9"           // U+00E9, byte E9
         "\xC5\x92"           // U+0152, byte 8C in Windows-1252
         "\xC4\x80"           // U+0100, not in the code page
         "\xC2\x81"           // U+0081, a byte the code page leaves undefined
         "\xE2\x82\xAC"       // U+20AC, the euro sign: always the escape
         "\xE4\xB8\xAD"       // U+4E2D
         "\xEF\xBF\xBD"       // U+FFFD: above 32767, written as a negative number
         "\xF0\x9F\x98\x80"); // U+1F600: two escaped units
    EXPECT_EQ(RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle +
                  "\r\n\xE9\x8C\\uc1\\u256  \\uc1\\u129  \\uc1\\u8364  \\uc1\\u20013  \\uc1\\u-3  "
                  "\\uc1\\u-10179  \\uc1\\u-8704  \r\n\\par }\r\n",
              RtfBytes());
    // Zero means that no byte may be used. Windows-1252 does have a byte for the euro sign, but
    // the writer escapes it anyway.
    EXPECT_EQ(0, vesRtfAnsiByte(u'\u20AC'));
    EXPECT_EQ(0x80 + 0x0C, vesRtfAnsiByte(u'\u0152'));
    // The string list keeps the characters themselves.
    EXPECT_NE(UnicodeString::npos, rtf.Text().find(u"\u00E9\u0152\u0100"));
}

TEST_F(RtfExport, StaticBoldAroundAnItalicKeywordIsItalicOnlyInside) {
    Load("{b}bold if bold{b} end", "[keywords]\nif=3,2,1,0,536870911,536870911,0,0,\n");
    // Each style string starts with \plain and names the complete style, so nothing has to be
    // closed: the keyword's string drops the bold, and the next one states it again.
    EXPECT_EQ(
        RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle +
            "\r\n\\plain\\f0\\fs20\\b\\cf0 bold \\plain\\f0\\fs20\\i\\cf0 if\\plain\\f0\\fs20\\b\\cf0  bold"
            "\\plain\\f0\\fs20\\cf0  end\r\n\\par }\r\n",
        RtfBytes());
    SCOPED_TRACE("without highlighting only the static styles are written");
    // Both keyword boundaries disappear with the keyword style, leaving one style string where the
    // bold starts and one where it ends.
    rtf.SetDynFormat(false);
    EXPECT_EQ(RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle +
                  "\r\n\\plain\\f0\\fs20\\b\\cf0 bold if bold\\plain\\f0\\fs20\\cf0  end\r\n\\par }\r\n",
              RtfBytes());
}

TEST_F(RtfExport, AttributeColoursJoinTheTableAndStyleStringsNameThem) {
    Load("ab cd ef\nhi {h}hl{h} {a}alt{a}");
    // Green text on yellow, then blue text, then the editor's own red (already in the table).
    SetRecords(0,
               {{0, 0x80 | 1, 1, clGreen, clYellow}, {2, 0x80, 1, clBlue}, {6, 0x80, 0, clRed}, {8, 0, 0}});
    // New colours are numbered from 4 in the order they are met, a record's background before its
    // text colour: yellow 4, green 5, blue 6. Red is already entry 1 and is not added again. The
    // static highlight uses the fixed entries 1 and 3.
    EXPECT_EQ(
        RtfHeader("\\red255\\green255\\blue0;\\red0\\green128\\blue0;\\red0\\green0\\blue255;") +
            "\\pard\\ql\\sl240\\slmult1" + plainStyle +
            "\r\n\\plain\\f0\\fs20\\b\\cf5\\highlight4 "
            "ab\\plain\\f0\\fs20\\cf6  cd \\plain\\f0\\fs20\\cf1 ef\\plain\\f0\\fs20\\cf0 \r\n"
            "\\par hi \\plain\\f0\\fs20\\cf1\\highlight3 hl\\plain\\f0\\fs20\\cf0  \\plain\\f1\\fs24\\cf0 alt"
            "\\plain\\f0\\fs20\\cf0 \r\n\\par }\r\n",
        RtfBytes());
}

TEST_F(RtfExport, FontNamesCannotBreakTheFontTable) {
    // A semicolon would end the font entry early and is dropped; braces and the backslash are
    // escaped, so "A;{\b}" is written as "A\{\\b\}".
    edit.Font().SetName(u"A;{\\b}");
    Load("x");
    EXPECT_EQ(0u,
              RtfBytes().find(
                  "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\deftab720{\\fonttbl{\\f0\\fnil A\\{\\\\b\\};}"));
}

TEST_F(RtfExport, SelectionAndClipboardUseTheSelectedRange) {
    Load("one two\nthree \xC3\xA9 four");
    // The break counts as two positions: "two" is 4 to 6, the break 7 and 8, "three " 9 to 14 and
    // the accented letter 15.
    Select(4, 16); // "two", the break, "three " and U+00E9
    // As text the accented letter stays a character; it becomes the byte E9 only in the clipboard
    // block checked below.
    EXPECT_EQ(u"two\r\n\\par three \u00E9\r\n\\par }\r\n",
              rtf.Selection().substr(rtf.Selection().find(u"two")));
    rtf.CopyToClipboard();
    const uint32_t format = RegisterClipboardFormat(u"Rich Text Format");
    EXPECT_EQ(format, rtf.ClipboardFormat());
    const auto block = Clipboard().Data(format);
    ASSERT_TRUE(block.has_value());
    const std::string bytes(block->begin(), block->end());
    const std::string expected = RtfHeader() + "\\pard\\ql\\sl240\\slmult1" + plainStyle +
                                 "\r\ntwo\r\n\\par three \xE9\r\n\\par }\r\n";
    // The block ends with one zero byte after the RTF.
    EXPECT_EQ(expected + std::string(1, '\0'), bytes);
}

TEST_F(RtfExport, NothingSelectedLeavesTheClipboardAlone) {
    Load("abc");
    // Puts known text there first, so an emptied clipboard would be noticed as well as an
    // overwritten one.
    Clipboard().SetText(u"kept");
    rtf.CopyToClipboard();
    EXPECT_EQ(u"kept", Clipboard().Text());
    EXPECT_EQ(u"", rtf.Selection());
}

TEST_F(RtfExport, ThePreambleIsNeverWrittenBeforeRtf) {
    Load("x");
    TMemoryStream stream;
    // The preamble is asked for, yet the first byte must be the opening brace, because RTF readers
    // recognise a file by its start.
    rtf.SaveToStream(stream, true, true);
    ASSERT_FALSE(stream.Bytes().empty());
    EXPECT_EQ('{', stream.Bytes()[0]);
}

TEST_F(RtfExport, KeywordsOfParagraphsNeverHighlightedAreExported) {
    // The second number is 1 here, which comes out as bold.
    test::LoadKeys(edit, "[keywords]\nif=3,1,1,0,536870911,536870911,0,0,\n");
    // Loaded without any highlighting pass, as paragraphs never shown are.
    test::LoadText(edit, u"a if b\r\nif");
    // The paragraphs have no attributes yet, so the export itself has to highlight them; otherwise
    // both keywords would come out plain.
    const std::string out = RtfBytes();
    EXPECT_NE(std::string::npos, out.find("a \\plain\\f0\\fs20\\b\\cf0 if\\plain\\f0\\fs20\\cf0  b")) << out;
    EXPECT_NE(std::string::npos, out.find("\\par \\plain\\f0\\fs20\\b\\cf0 if\r\n")) << out;
}

TEST_F(RtfExport, ProgressIsReportedAfterParagraphsAndOnceAtTheEnd) {
    Load("a\nb\nc\nd");
    uint32_t now = 1000;
    // Replaces the clock for the whole process with one that moves only when the test says so.
    SetTickSource([&] { return now; });
    edit.SetProgressInterval(10);
    int calls = 0;
    rtf.OnProgress = [&](TObject* Sender) {
        EXPECT_EQ(&rtf, Sender);
        ++calls;
    };
    RtfBytes();
    EXPECT_EQ(1, calls) << "only the final call while no time passes";
    calls = 0;
    // Each reading moves the clock by 11, past the interval of 10, so every paragraph is due for a
    // report.
    SetTickSource([&] { return now += 11; }); // every paragraph takes longer than the interval
    RtfBytes();
    // The source refers to a local variable, so it must be removed before the test returns.
    SetTickSource({});
    EXPECT_EQ(5, calls) << "four paragraphs and the end";
}

TEST_F(RtfExport, WithoutAnEditorNothingIsWritten) {
    TVelinToRTF lone(nullptr);
    EXPECT_EQ(u"", lone.Text());
    EXPECT_EQ(u"", lone.Selection());
    TMemoryStream stream;
    lone.SaveToStream(stream, true, true);
    EXPECT_EQ(0, stream.Size());
    const std::string path = (std::filesystem::temp_directory_path() / "velin_export_none.rtf").string();
    // Removes what an earlier run may have left, so that a file found afterwards can only come
    // from this call.
    std::filesystem::remove(path);
    lone.SaveToFile(Utf8ToUtf16(path), false, false);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Has no result to compare; it must simply return without raising.
    lone.CopyToClipboard();
}

TEST_F(RtfExport, FilesAreWrittenAndUncreatableOnesRaise) {
    Load("file text");
    const std::string path = (std::filesystem::temp_directory_path() / "velin_export_test.rtf").string();
    rtf.SaveToFile(Utf8ToUtf16(path), false, true);
    // The file was saved with the preamble requested and the stream without it, so equal bytes
    // also show that files get none.
    EXPECT_EQ(RtfBytes(), test::ReadFile(path));
    std::filesystem::remove(path);
    EXPECT_THROW(rtf.SaveToFile(u"/nonexistent-dir/x.rtf", false, false), EFCreateError);
}

TEST_F(RtfExport, TheEditorGoingAwayDropsTheReference) {
    auto other = std::make_unique<TVelinEdit>(nullptr);
    TVelinToRTF exporter(nullptr);
    exporter.SetVelinEdit(other.get());
    EXPECT_EQ(other.get(), exporter.VelinEdit());
    // The exporter does not own the editor, but it must learn of its destruction: a kept pointer
    // would be used by the Text call below.
    other.reset();
    EXPECT_EQ(nullptr, exporter.VelinEdit());
    EXPECT_EQ(u"", exporter.Text());
}

TEST_F(RtfExport, AnExporterOwnedByItsEditorGoesWithIt) {
    auto owner = std::make_unique<TVelinEdit>(nullptr);
    // The editor is both the owner and the linked editor, so the exporter is destroyed while its
    // editor is itself being destroyed, and no delete may follow here.
    auto* exporter = new TVelinToHTML(owner.get());
    exporter->SetVelinEdit(owner.get());
    owner->SetText(u"owned");
    EXPECT_NE(UnicodeString::npos, exporter->Text().find(u"owned<BR>"));
    owner.reset(); // frees the exporter too; ASan reports any use after free
}

TEST_F(RtfExport, DefaultsAndTheAbstractBase) {
    TVelinToRTF fresh(nullptr);
    EXPECT_TRUE(fresh.DynFormat());
    EXPECT_EQ(-1.0f, fresh.RTFLeading());
    TVelinToFormattedText base(nullptr);
    // With an editor linked, the call gets as far as the writing that a descendant has to supply,
    // and that raises.
    base.SetVelinEdit(&edit);
    EXPECT_EQ(CF_UNICODETEXT, base.ClipboardFormat());
    EXPECT_THROW(base.Text(), EAbstractError);
}

TEST_F(RtfExport, NavigatorsOfAnotherEditorAreRefused) {
    Load("abc");
    TVelinEdit other(nullptr);
    TVelinNavigator a(&other), b(&other);
    TStringList lines;
    // The exporter is linked to the fixture's editor while both navigators belong to another. The
    // call has to refuse them before it adds a line, which the empty list confirms.
    EXPECT_THROW(rtf.getFormattedText(&a, &b, nullptr, &lines), EVelinInternalError);
    EXPECT_EQ(0, lines.Count());
}

} // namespace
} // namespace velin
