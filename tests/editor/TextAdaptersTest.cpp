// The editor's text through streams and string adapters: encodings and byte-order marks, the
// form-stream property "Strings", the paragraph and line views, and loading failures.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"
#include "platform/Properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace velin;

namespace {

// Checks the editor's text on its way through streams, form streams and the two string adapters,
// Lines and Paragraphs. Small helpers turn literals into bytes and back, so that what is saved can
// be compared with what was loaded byte for byte. The stream tests look at the encoding found, the
// line break, the modified flag and the state after a failed load. The adapter tests run chains of
// edits on one editor, where each step builds on the text the one before left, so their steps
// can't be reordered.
class TBytesStream : public TMemoryStream {
public:
    explicit TBytesStream(const std::string& Bytes) {
        WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        // Writing leaves the position behind the last byte; a load from there would find nothing
        // to read.
        SetPosition(0);
    }
};

std::string BytesOf(const TMemoryStream& S) {
    return std::string(S.Bytes().begin(), S.Bytes().end());
}

// Adds no byte-order mark; the callers put one in front where they need it. The euro sign, 20AC,
// becomes AC 20, or 20 AC with BigEndian. A surrogate pair is written as two units in text order.
std::string Utf16Bytes(UnicodeStringView Text, bool BigEndian = false) {
    std::string out;
    for (WideChar c : Text) {
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        out += BigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Works on a copy and only adds, so options switched on before stay on.
TVelinEditOptions With(TVelinEditOptions Options, std::initializer_list<TVelinEditOption> Added) {
    for (TVelinEditOption o : Added) Options.Include(o);
    return Options;
}

// Reads through Count and Strings, so it shows the items as the adapter counts them; a break at
// the end of the text does not appear as an extra empty item.
std::vector<UnicodeString> Items(const TStrings& S) {
    std::vector<UnicodeString> out;
    for (int i = 0; i < S.Count(); ++i) out.push_back(S.Strings(i));
    return out;
}

struct TEditFixture : testing::Test {
    TVelinEdit edit{nullptr};
    // The checks return an empty string when all is well and otherwise the text that the failure
    // prints. An ASSERT that fails here leaves only this helper, and the calling test goes on.
    void Check() {
        ASSERT_EQ("", edit.IParList()->CheckInvariants());
        for (TVelinNavigator* nav : edit.INavigators()) ASSERT_EQ("", nav->CheckCaches());
    }
};

} // namespace

using EditorStreams = TEditFixture;

TEST_F(EditorStreams, EncodingsAreDetectedAndWrittenBackByteForByte) {
    struct Case {
        const char* Name;
        std::string Bytes;
        const TEncoding* Given;
        const TEncoding* Found;
        UnicodeString Text;
    };
    const UnicodeString text = u"caf\u00e9 \u20ac\r\n\U0001D11E line\r\nlast";
    const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac\r\n\xf0\x9d\x84\x9e line\r\nlast";
    // A null Given asks for detection: a mark decides first, then valid UTF-8 is reported as
    // Default, and the rest is read as Windows-1252. A given encoding is kept, except Default,
    // which still falls back to Windows-1252 for bytes that are not UTF-8. Byte 80 shows the
    // difference: the euro sign in Windows-1252, but U+0080 with the given ASCII.
    const Case cases[] = {
        {"UTF-8 mark", "\xef\xbb\xbf" + utf8, nullptr, TEncoding::UTF8(), text},
        {"UTF-16 LE mark", "\xff\xfe" + Utf16Bytes(text), nullptr, TEncoding::Unicode(), text},
        {"UTF-16 BE mark", "\xfe\xff" + Utf16Bytes(text, true), nullptr, TEncoding::BigEndianUnicode(), text},
        {"valid UTF-8 without a mark", utf8, nullptr, TEncoding::Default(), text},
        {"not UTF-8: Windows-1252", "caf\xe9 \x80\r\n\x81\x9d\xff\nend\xc3", nullptr,
         TEncoding::Windows1252(), u"caf\u00e9 \u20ac\r\n\u0081\u009d\u00ff\r\nend\u00c3"},
        {"given 8-bit", "a\xe9\r\n\x80", TEncoding::ASCII(), TEncoding::ASCII(), u"a\u00e9\r\n\u0080"},
        {"given UTF-16 LE, mark present", "\xff\xfe" + Utf16Bytes(text), TEncoding::Unicode(),
         TEncoding::Unicode(), text},
        {"given UTF-8 without its mark", utf8, TEncoding::UTF8(), TEncoding::UTF8(), text},
        {"given default on bytes that are not UTF-8", "\xe9t\xe9", TEncoding::Default(),
         TEncoding::Windows1252(), u"\u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        edit.SetOptions(With(edit.Options(), {veoAutoLineBreak}));
        // The same editor serves all rows, so the encoding found for the row before is taken away
        // first.
        edit.SetEncoding(nullptr);
        TBytesStream in(c.Bytes);
        edit.Lines()->LoadFromStream(in, c.Given);
        EXPECT_EQ(c.Found, edit.Encoding());
        EXPECT_EQ(c.Found, edit.Lines()->Encoding());
        EXPECT_EQ(c.Text, edit.Text());
        Check();
        // The long Windows-1252 row has both "\r\n" and a single "\n". The editor holds them as
        // the same break, so its bytes can't come back as they were.
        if (c.Bytes.find('\n') == std::string::npos || c.Found == TEncoding::Windows1252()) continue;
        // Saved in the encoding found; the mark is written only when the source had it.
        TMemoryStream out;
        // Marks are off only for the row that names UTF-8. The rows found as Default or ASCII run
        // with marks on and must still be saved without one.
        edit.Lines()->SetWriteBOM(c.Given != TEncoding::UTF8());
        edit.Lines()->SaveToStream(out);
        EXPECT_EQ(c.Bytes, BytesOf(out));
    }
    // The Windows-1252 text goes back byte for byte when its breaks are all of one kind.
    const std::string legacy = "na\xefve \x80 \x8d\x90\r\n\xa0\xff\r\n";
    TBytesStream in(legacy);
    edit.Lines()->LoadFromStream(in);
    EXPECT_EQ(TEncoding::Windows1252(), edit.Encoding());
    TMemoryStream out;
    edit.Lines()->SaveToStream(out);
    EXPECT_EQ(legacy, BytesOf(out));
}

TEST_F(EditorStreams, LongUtf8TextsSurviveTheConversionInPieces) {
    // Multi-byte characters at every alignment against the 64 KB pieces of the conversion.
    std::mt19937 rng(3);
    // Characters of one, two, three and four bytes, and a break of two. The fixed seed gives the
    // same text on each run, and 300000 bytes take more than four pieces.
    const char* pieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "\r\n", " "};
    std::string bytes;
    while (bytes.size() < 300000) bytes += pieces[rng() % 6];
    TBytesStream in(bytes);
    edit.Lines()->LoadFromStream(in);
    // A character cut in two at the edge of a piece and judged by its halves would look invalid,
    // and the whole text would fall back to Windows-1252.
    EXPECT_EQ(TEncoding::Default(), edit.Encoding());
    Check();
    TMemoryStream out;
    edit.Lines()->SaveToStream(out);
    EXPECT_EQ(bytes, BytesOf(out));
}

TEST_F(EditorStreams, ABadByteLateInALongTextReadsAllOfItAsWindows1252) {
    // The byte that is not UTF-8 comes after several 64 KB pieces, once after ASCII only and once
    // after valid multi-byte characters; either way the whole text is Windows-1252 and goes back
    // byte for byte.
    for (const char* earlier : {"plain", "caf\xc3\xa9 \xe2\x82\xac"}) {
        SCOPED_TRACE(earlier);
        std::string bytes;
        for (int line = 0; bytes.size() < 300000; ++line)
            bytes += std::string(line % 90, char('a' + line % 26)) + earlier + "\r\n";
        // EF opens a three-byte character in UTF-8, and the "v" after it can't continue one, so
        // this byte ends the text's validity.
        bytes += "na\xefve\r\nend";
        TBytesStream in(bytes);
        edit.Lines()->LoadFromStream(in);
        EXPECT_EQ(TEncoding::Windows1252(), edit.Encoding());
        // The expected text is decoded in one go. Pieces already taken as UTF-8 have to be read
        // again: the two bytes of the "é" in the earlier lines must now appear as two characters.
        EXPECT_EQ(
            TEncoding::Windows1252()->GetString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            edit.Text());
        Check();
        TMemoryStream out;
        edit.Lines()->SaveToStream(out);
        EXPECT_EQ(bytes, BytesOf(out));
    }
}

TEST_F(EditorStreams, AUtf16FileWithoutAMarkIsReportedAsCutShort) {
    // Read as UTF-8 (its bytes are valid), the first 0 byte ends the text.
    TBytesStream in(Utf16Bytes(u"hello"));
    // The bytes are 68 00 65 00 and so on, so only "h" stands before the first zero.
    edit.Lines()->LoadFromStream(in);
    EXPECT_EQ(u"h", edit.Text());
    EXPECT_TRUE(edit.LoadTruncated());
    TBytesStream whole("hello");
    // A second, complete load must take the flag back, since it describes the last load only.
    edit.Lines()->LoadFromStream(whole);
    EXPECT_FALSE(edit.LoadTruncated());
}

TEST_F(EditorStreams, LoadingSetsModifiedPutsNavigatorsAtTheStartAndHonoursTheOptions) {
    TVelinNavigator mine(&edit);
    edit.SetText(u"some text");
    mine.SetPos(5);
    edit.SetModified(false);
    edit.SetNullReplacement(u'_');
    edit.SetOptions(With(edit.Options(), {veoDiscardTrailingSpaces, veoAutoLineBreak}));
    // The input is a, blank, LF, zero, b, LF, with its length given because of the zero. The blank
    // before the break is dropped, the zero becomes '_', and each LF is held as "\r\n". LineBreak
    // remembers the LF.
    TBytesStream in(Utf16Bytes(UnicodeString(u"a \n\0b\n", 6)));
    edit.LoadFromStream(in, false);
    EXPECT_EQ(u"a\r\n_b\r\n", edit.Text());
    EXPECT_EQ(vbLF, edit.LineBreak());
    EXPECT_TRUE(edit.Modified());
    EXPECT_EQ(0, mine.Pos());
    EXPECT_EQ(0, edit.SelStart());
    EXPECT_EQ(0, edit.LockedCount());
    Check();

    TMemoryStream out;
    // With true the text goes out in 8-bit form, and the remembered LF replaces the "\r\n" held
    // inside.
    edit.SaveToStream(out, true);
    EXPECT_EQ("a\n_b\n", BytesOf(out));
    edit.Clear();
    EXPECT_EQ(u"", edit.Text());
    // An empty text still has one paragraph, an empty one.
    EXPECT_EQ(1, edit.ParagraphCount());
}

TEST_F(EditorStreams, SwitchingTrailingBlankRemovalOnReloadsTheTextAndKeepsModified) {
    edit.SetText(u"a  \r\nb\t");
    edit.SetModified(false);
    edit.SetOptions(With(edit.Options(), {veoDiscardTrailingSpaces}));
    EXPECT_EQ(u"a\r\nb", edit.Text());
    // The text is reloaded, yet the flag stays false, unlike after a load from a stream, which
    // sets it.
    EXPECT_FALSE(edit.Modified());
}

TEST_F(EditorStreams, AStreamThatFailsLeavesTheEditorConsistentAndUnlocked) {
    class TBrokenStream : public TStream {
    public:
        int64_t Read(void* Buffer, int64_t Count) override {
            // The first six bytes are the units a, CR and b. The next read raises, so the load
            // fails after some text has already arrived.
            if (fPos >= 6) throw EReadError(u"gone");
            const int64_t n = std::min<int64_t>(Count, 6 - fPos);
            std::memcpy(Buffer, "a\0\r\0b\0" + fPos, size_t(n));
            fPos += n;
            return n;
        }
        int64_t Write(const void*, int64_t) override { return 0; }
        int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
            if (Origin == soBeginning) fPos = Offset;
            // Claims an end at 1000, so a caller that asks for the size expects far more than the
            // six bytes it will get.
            if (Origin == soEnd) fPos = 1000 + Offset;
            return fPos;
        }

    private:
        int64_t fPos = 0;
    } broken;
    edit.SetText(u"old");
    EXPECT_THROW(edit.LoadFromStream(broken, false), EReadError);
    // The old text is gone and the part that was read stays, with the single CR made into a full
    // break.
    EXPECT_EQ(u"a\r\nb", edit.Text());
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ(0, edit.SelStart());
    Check();
}

TEST_F(EditorStreams, AssignCopiesFromEditorsAndStringLists) {
    TVelinEdit source(nullptr);
    source.SetText(u"x\r\n\x02y\u00e9");
    edit.Lines()->Assign(source.Lines());
    EXPECT_EQ(source.Text(), edit.Text());

    TStringList list;
    list.Add(u"one");
    list.Add(u"tw\u00f6");
    edit.Paragraphs()->Assign(&list);
    // The list's text ends with a break, but the adapter doesn't count the empty paragraph behind
    // it, so both sides have two items.
    EXPECT_EQ(u"one\r\ntw\u00f6\r\n", edit.Text());
    EXPECT_EQ(Items(list), Items(*edit.Paragraphs()));

    TStringList back;
    back.Assign(edit.Paragraphs());
    EXPECT_EQ(Items(list), Items(back));
}

namespace {

// A component that publishes the editor's line adapter as "Lines", so that WriteComponent and
// ReadComponent reach the text through a property of an owner.
class TEditHolder : public TComponent {
public:
    explicit TEditHolder(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    TVelinEdit edit{nullptr};
    TVelinLinesStrings* Lines() { return edit.Lines(); }

    static void RegisterProperties(TPropertyRegistry& R) {
        // The inherited properties are registered first; without this call the registry would hold
        // "Lines" alone.
        TComponent::RegisterProperties(R);
        R.Class(u"Lines", &TEditHolder::Lines);
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TEditHolder>();
    }
};

} // namespace

TEST(EditorFormStream, TheStringsPropertyHoldsTheParagraphsAsStored) {
    TEditHolder source;
    source.edit.IParList()->SetStaticFormat(true);
    source.edit.SetStripStrayCtrlCodes(false);
    // The code before "bold" has no closing partner, and the bytes expected below still contain
    // it.
    TBytesStream text(Utf16Bytes(u"\r\n\r\n\x02"
                                 u"bold\r\nlast"));
    source.edit.LoadFromStream(text, false);
    TMemoryStream stream;
    WriteComponent(stream, &source);
    const std::string raw = BytesOf(stream);
    // The property name comes with its length, 13. Then 1 opens the list, each string has a 6 and
    // its length in front, and 0 closes the list. The two empty paragraphs are 06 00 each, and
    // "bold" with its code has length 5. The 33 is the size of the whole pattern, needed because
    // of the zeros in it.
    EXPECT_NE(raw.find(std::string("\x0dLines.Strings\x01\x06\x00\x06\x00\x06\x05\x02"
                                   "bold\x06\x04last\x00",
                                   33)),
              std::string::npos);

    TEditHolder target;
    target.edit.SetText(u"to be replaced");
    stream.SetPosition(0);
    ReadComponent(stream, &target);
    // The target was not set up like the source, so the paragraphs, with the open code, must
    // arrive as they were stored.
    EXPECT_EQ(source.edit.Text(), target.edit.Text());
    EXPECT_EQ(4, target.edit.ParagraphCount());

    TEditHolder empty;
    TMemoryStream none;
    WriteComponent(none, &empty);
    // An editor without text leaves the property out altogether.
    EXPECT_EQ(std::string::npos, BytesOf(none).find("Strings"));
}

using ParagraphAdapter = TEditFixture;

// An empty editor counts as no items, although it has one paragraph. Added to it, or to a text
// that ends with a break, an item fills the empty last paragraph and gets a break of its own.
// After "no break" a break is put in between instead, and the text still ends without one.
TEST_F(ParagraphAdapter, CountsItemsAsAStringListWould) {
    TVelinParaStrings& pars = *edit.Paragraphs();
    EXPECT_EQ(0, pars.Count());
    EXPECT_EQ(0, pars.Add(u"first"));
    EXPECT_EQ(u"first\r\n", edit.Text());
    EXPECT_EQ(1, pars.Count());
    EXPECT_EQ(1, pars.Add(u"second"));
    EXPECT_EQ(u"first\r\nsecond\r\n", edit.Text()); // still ends with a break
    edit.SetText(u"no break");
    EXPECT_EQ(1, pars.Add(u"more"));
    EXPECT_EQ(u"no break\r\nmore", edit.Text());
    Check();
}

TEST_F(ParagraphAdapter, ReadsWritesInsertsAndDeletesParagraphs) {
    TVelinParaStrings& pars = *edit.Paragraphs();
    edit.SetText(u"a\r\nb\r\nc");
    pars.SetStrings(1, u"B1\r\nB2");
    EXPECT_EQ(u"a\r\nB1\r\nB2\r\nc", edit.Text());
    pars.Insert(0, u"top");
    EXPECT_EQ(u"top\r\na\r\nB1\r\nB2\r\nc", edit.Text());
    // An index equal to the count appends, and no break is added at the end.
    pars.Insert(5, u"end");
    EXPECT_EQ(u"top\r\na\r\nB1\r\nB2\r\nc\r\nend", edit.Text());
    // Deleting the last paragraph takes its text but leaves the break before it, so the text now
    // ends with "c\r\n".
    pars.Delete(5);
    EXPECT_EQ(u"top\r\na\r\nB1\r\nB2\r\nc\r\n", edit.Text());
    pars.Delete(1);
    EXPECT_EQ(u"top\r\nB1\r\nB2\r\nc\r\n", edit.Text());
    // There are four items here, 0 to 3. Writing index 6 creates 4 and 5 as empty paragraphs,
    // whereas reading beyond the end, as with index 7 below, raises.
    pars.SetStrings(6, u"far");
    EXPECT_EQ(u"top\r\nB1\r\nB2\r\nc\r\n\r\n\r\nfar", edit.Text());
    EXPECT_EQ((std::vector<UnicodeString>{u"top", u"B1", u"B2", u"c", u"", u"", u"far"}), Items(pars));
    EXPECT_THROW(pars.Strings(7), EListError);
    Check();

    TStringList owner;
    EXPECT_EQ(nullptr, pars.Objects(2));
    // The pointer is kept with the paragraph and leaves its text as it is.
    pars.SetObjects(2, &owner);
    EXPECT_EQ(&owner, pars.Objects(2));
    EXPECT_EQ(u"B2", pars.Strings(2));
}

using LineAdapter = TEditFixture;

TEST_F(LineAdapter, ReadsWritesInsertsAndDeletesDisplayLines) {
    TVelinLinesStrings& lines = *edit.Lines();
    EXPECT_EQ(0, lines.Count());
    edit.SetText(u"one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(3, lines.Count());
    EXPECT_EQ(u"two", lines.Strings(1));
    lines.SetStrings(1, u"TWO");
    // Unlike the paragraph adapter, this one ignores a write far beyond the end and adds no lines;
    // Insert and Delete do the same below.
    lines.SetStrings(9, u"ignored");
    EXPECT_EQ(u"one\r\nTWO\r\nthree\r\n", edit.Text());
    lines.Insert(1, u"inserted");
    lines.Insert(99, u"ignored");
    EXPECT_EQ(u"one\r\ninserted\r\nTWO\r\nthree\r\n", edit.Text());
    lines.Delete(0);
    lines.Delete(7);
    EXPECT_EQ(u"inserted\r\nTWO\r\nthree\r\n", edit.Text());
    EXPECT_EQ(3, lines.Add(u"four"));
    EXPECT_EQ(u"inserted\r\nTWO\r\nthree\r\nfour\r\n", edit.Text());
    // Add also moves the caret to the end of the text.
    EXPECT_EQ(edit.CharCount(), edit.SelStart());
    lines.Insert(lines.Count() + 1, u"after");
    EXPECT_EQ(u"inserted\r\nTWO\r\nthree\r\nfour\r\n\r\nafter", edit.Text());
    Check();
    lines.SetText(u"replaced\r\n");
    EXPECT_EQ(u"replaced\r\n", lines.Text());
    lines.Clear();
    EXPECT_EQ(0, lines.Count());
}
