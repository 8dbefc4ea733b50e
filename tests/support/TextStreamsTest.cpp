// Loading the paragraph list from plain-text streams and saving it back: break kinds, byte-exact
// round trips, shared buffers, NUL handling, trailing blanks, style-code pairs, progress reports,
// empty paragraphs, and streams that fail part-way or claim more than they hold.
#include "support/TextStreams.h"
#include "platform/BulkMemory.h"
#include "platform/Clock.h"
#include "platform/StrBuf.h"
#include "platform/Streams.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace velin;

namespace {

// A memory stream holding UTF-16 text or given bytes, positioned at 0.
class TTextStream : public TMemoryStream {
public:
    // The text goes in as raw two-byte units, so a NUL inside the view is kept. Writing moves the
    // position to the end, so it is set back to 0 for the loader.
    explicit TTextStream(UnicodeStringView Text) {
        WriteBuffer(Text.data(), int64_t(Text.size() * 2));
        SetPosition(0);
    }
    // The bytes are taken as they are, so the same constructor serves 8-bit text and UTF-16 text
    // already turned into bytes, even with an odd byte count.
    explicit TTextStream(const std::string& Bytes) {
        WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        SetPosition(0);
    }
};

// The texts are copied out of the list, so the result can be compared after the list changes.
std::vector<UnicodeString> Texts(const TParagraphsList& List) {
    std::vector<UnicodeString> out;
    for (int32_t i = 0; i < List.Count(); ++i) out.emplace_back(vesParText(*List.ParPointers(i)));
    return out;
}

// The defaults load UTF-16, end the text at a NUL and keep trailing blanks.
struct TLoadOptions {
    bool Ascii = false;
    // 0 means that a NUL ends the text; another value takes the place of each NUL read.
    WideChar Null = 0;
    bool Trim = false;
};

// Loads Stream into a fresh list; returns the line break reported (vsbCRLF when none was found).
TvesLineBreak Load(TParagraphsList& List, TStream& Stream, TLoadOptions Options = {},
                   const TNotifyEvent& OnProgress = {}, uint32_t Interval = 0) {
    // The loader leaves this variable alone when the text has no break, so the value set here is
    // what the caller then gets.
    TvesLineBreak lb = vsbCRLF;
    // Emptying the list first lets one test load several streams into the same list.
    List.CleanUp();
    List.LoadFromStream(Stream, Options.Ascii, Options.Null, Options.Trim, lb, OnProgress, Interval);
    return lb;
}

std::string SaveBytes(TParagraphsList& List, bool Ascii, TvesLineBreak LineBreak, bool StripCodes = false,
                      bool Trim = false) {
    TMemoryStream out;
    List.SaveToStream(out, Ascii, StripCodes, Trim, LineBreak, {}, 0);
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

// Two bytes per character in the machine's own byte order, the same form that TTextStream writes.
std::string AsBytes(UnicodeStringView Text) {
    return std::string(reinterpret_cast<const char*>(Text.data()), Text.size() * 2);
}

// The loading rules written plainly, for comparison with the real loader.
struct TModelResult {
    std::vector<UnicodeString> Pars;
    TvesLineBreak LineBreak = vsbCRLF;
};
// For "a\r\nb" the CR finishes "a" and is remembered; the LF finds an empty paragraph and a
// remembered CR, so it only turns the break into vsbCRLF; the end of the text then finishes "b".
TModelResult ModelLoad(UnicodeStringView Text, TLoadOptions Options) {
    TModelResult r;
    UnicodeString current;
    // Holds the break character that ended the previous paragraph, or 0 once a pair is complete.
    // Ordinary characters need not reset it, because the pair test also demands that the current
    // paragraph is still empty.
    WideChar last = 0;
    auto finish = [&] {
        if (Options.Trim)
            while (!current.empty() && (current.back() == u' ' || current.back() == u'\t'))
                current.pop_back();
        r.Pars.push_back(current);
        current.clear();
    };
    for (WideChar c : Text) {
        // A NUL is replaced before the break test, so a replacement of 13 or 10 splits the
        // paragraph and can even form a pair with the next character.
        if (c == 0) {
            if (Options.Null == 0) break;
            c = Options.Null;
        }
        if (c == 13 || c == 10) {
            if (current.empty() && last == (c == 13 ? 10 : 13)) {
                r.LineBreak = c == 10 ? vsbCRLF : vsbLFCR;
                // Forgetting the first half keeps a third break character from being absorbed too:
                // "\r\n\n" must give an empty paragraph between the pair and the second LF.
                last = 0;
                continue;
            }
            // Each break overwrites the result, so the last one in the text decides.
            r.LineBreak = c == 10 ? vsbLF : vsbCR;
            last = c;
            finish();
            continue;
        }
        current.push_back(c);
    }
    // The last paragraph needs no break to end it, so n breaks give n + 1 paragraphs and an empty
    // text gives one empty paragraph.
    finish();
    return r;
}

// A stream over fixed bytes that raises EReadError once FailAt bytes have been delivered.
class TFailingStream : public TStream {
public:
    TFailingStream(std::string Bytes, int64_t FailAt) : fBytes(std::move(Bytes)), fFailAt(FailAt) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        // The failure comes on the read after the last good byte. With fFailAt 17 a large first
        // read delivers 17 bytes and the second throws; with 0 the first read throws.
        if (fPos >= fFailAt) throw EReadError(u"device failed");
        const int64_t n = std::min({Count, fFailAt - fPos, int64_t(fBytes.size()) - fPos});
        std::memcpy(Buffer, fBytes.data() + fPos, size_t(n));
        fPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // The end is taken from the full byte count, not from fFailAt, so seeking there gives no hint
    // of the coming failure.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        fPos = Origin == soBeginning ? Offset
               : Origin == soCurrent ? fPos + Offset
                                     : int64_t(fBytes.size()) + Offset;
        return fPos;
    }

private:
    std::string fBytes;
    int64_t fFailAt;
    int64_t fPos = 0;
};

// Replaces the tick source for one scope. The destructor puts an empty source back even when a
// failed ASSERT leaves the test early, so later tests do not call a function whose captured
// variables are gone.
class TTickScope {
public:
    explicit TTickScope(std::function<uint32_t()> Source) { SetTickSource(std::move(Source)); }
    ~TTickScope() { SetTickSource({}); }
};

} // namespace

TEST(TextStreams, EveryBreakKindRoundTripsByteExactly) {
    struct Case {
        UnicodeStringView Text;
        TvesLineBreak Break;
        // Counts the empty paragraph after a final break, so "a\r\nbc\r\n" has 3 and "\n\n\n" has
        // 4.
        size_t Pars;
    };
    const Case cases[] = {
        {u"a\r\nbc\r\n", vsbCRLF, 3}, {u"a\r\nbc", vsbCRLF, 2}, {u"a\nbc\n", vsbLF, 3},
        {u"a\nbc", vsbLF, 2},         {u"a\rbc\r", vsbCR, 3},   {u"a\rbc", vsbCR, 2},
        {u"a\n\rbc\n\r", vsbLFCR, 3}, {u"a\n\rbc", vsbLFCR, 2}, {u"\r\n\r\n", vsbCRLF, 3},
        {u"\n\n\n", vsbLF, 4},        {u"\r\r", vsbCR, 3},
    };
    for (const Case& c : cases) {
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(testing::Message() << AsBytes(c.Text).size() << " bytes, ascii " << ascii);
            // Both widths end up as plain bytes, which can then be compared directly with the
            // saved ones. Narrowing to char loses nothing here, as the cases hold only ASCII
            // characters.
            std::string bytes;
            if (ascii)
                for (WideChar ch : c.Text) bytes.push_back(char(ch));
            else
                bytes = AsBytes(c.Text);
            TTextStream in(bytes);
            TParagraphsList list;
            TvesLineBreak lb = Load(list, in, {.Ascii = ascii});
            EXPECT_EQ(c.Break, lb);
            EXPECT_EQ(c.Pars, size_t(list.Count()));
            EXPECT_EQ("", list.CheckInvariants());
            // Saving with the break that the load reported must give back the input, including
            // whether it ended in a break.
            EXPECT_EQ(bytes, SaveBytes(list, ascii, lb));
        }
    }
}

TEST(TextStreams, TheLastBreakDecidesAndPairsAreAbsorbedOnlyRightAfterTheirFirstHalf) {
    struct Case {
        UnicodeStringView Text;
        std::vector<UnicodeString> Pars;
        TvesLineBreak Break;
    };
    // In "a\r\rb" the second CR is not the other half of the first, so an empty paragraph appears.
    // In the last case the style code 2 makes the paragraph non-empty, so the LF after it is a
    // break of its own and not the end of a CR LF pair.
    const Case cases[] = {
        {u"a\r\nb\r\n", {u"a", u"b", u""}, vsbCRLF},   {u"a\n\rb", {u"a", u"b"}, vsbLFCR},
        {u"a\r\rb", {u"a", u"", u"b"}, vsbCR},         {u"a\r\nb\nc", {u"a", u"b", u"c"}, vsbLF},
        {u"a\r\n\r\nb", {u"a", u"", u"b"}, vsbCRLF},   {u"a\rx\nb", {u"a", u"x", u"b"}, vsbLF},
        {u"a\r\x02\nb", {u"a", u"\x02", u"b"}, vsbLF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AsBytes(c.Text).size());
        TTextStream in(c.Text);
        TParagraphsList list;
        EXPECT_EQ(c.Break, Load(list, in));
        EXPECT_EQ(c.Pars, Texts(list));
        EXPECT_EQ("", list.CheckInvariants());
    }
    TTextStream in(u"a\r\nb\r\n");
    TParagraphsList list;
    Load(list, in);
    // A break counts as two positions: 1 + 2 for "a", 1 + 2 for "b" and 0 for the empty last
    // paragraph make 6.
    EXPECT_EQ(6, list.fTextLen);

    TvesLineBreak lb = vsbLFCR; // a text without breaks leaves it alone
    TTextStream plain(u"no breaks");
    list.CleanUp();
    list.LoadFromStream(plain, false, 0, false, lb, {}, 0);
    EXPECT_EQ(vsbLFCR, lb);
}

TEST(TextStreams, LoadingMatchesThePlainRulesOnRandomTexts) {
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    // Breaks, blanks, a NUL and style codes exercise the loader's special cases; the last two
    // values do not fit in 8 bits.
    const WideChar alphabet[] = {u'a', u'b', u' ', u'\t', 13, 10, 0, 2, 21, 0x4E2D, 0xFFFF};
    for (int round = 0; round < 40; ++round) {
        // Some texts cross the 65500-character buffer boundary more than once.
        const size_t length = round % 8 == 0 ? 140000 + rng() % 20000 : rng() % 200;
        UnicodeString text(length, u'x');
        // Ranges from 1 to 40. At 1 every character is redrawn from the alphabet, which gives
        // dense runs of breaks; at 40 about one in 40 is, which leaves long paragraphs.
        const uint32_t breakChance = 1 + rng() % 40;
        for (WideChar& c : text) {
            if (rng() % breakChance != 0) continue;
            c = alphabet[rng() % std::size(alphabet)];
        }
        // A third of the rounds let a NUL end the text; the others replace it, half of them with a
        // CR, which may then pair with an LF that follows in the text.
        TLoadOptions options{.Ascii = false,
                             .Null = WideChar(rng() % 3 == 0 ? 0 : (rng() % 2 ? u'?' : 13)),
                             .Trim = rng() % 2 == 0};
        SCOPED_TRACE(testing::Message() << "round " << round << " length " << length);
        TTextStream in(text);
        TParagraphsList list(7); // small chunks: many chunk boundaries
        list.SetStaticFormat(round % 2 == 1);
        const TvesLineBreak lb = Load(list, in, options);
        const TModelResult model = ModelLoad(text, options);
        // A broken list ends the test here, before its paragraph pointers are followed for the
        // comparison.
        ASSERT_EQ("", list.CheckInvariants());
        EXPECT_EQ(model.Pars, Texts(list));
        EXPECT_EQ(model.LineBreak, lb);
    }
}

TEST(TextStreams, ALongParagraphStaysInOneBuffer) {
    // 70000 characters are more than the 65500 of one ordinary buffer, so the loader must get
    // further room without splitting the paragraph or leaving a second buffer record.
    const UnicodeString text(70000, u'q');
    TTextStream in(text);
    TParagraphsList list;
    Load(list, in);
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(70000, GetParLength(*list.ParPointers(0)));
    ASSERT_EQ(1u, list.fBufferList.size());
    // The paragraph points straight into the loaded buffer instead of owning a copy.
    EXPECT_EQ(list.fBufferList[0].Buf, list.ParPointers(0)->ParText);
    EXPECT_EQ("", list.CheckInvariants());
    EXPECT_EQ(AsBytes(text), SaveBytes(list, false, vsbCRLF));
}

TEST(TextStreams, AFullBufferKeepsItsFinishedParagraphsAndTheNextStartsRightAfterThem) {
    // Each short paragraph takes 10 characters with its break, so they fill 1000, 60000 and
    // exactly 65500 characters of the first buffer. The last value puts the start of the long
    // paragraph right on the boundary.
    for (int32_t shortPars : {100, 6000, 6550}) {
        SCOPED_TRACE(shortPars);
        // shortPars paragraphs of 8 characters, then one that runs past the end of the buffer.
        UnicodeString text;
        for (int32_t i = 0; i < shortPars; ++i) text += u"12345678\r\n";
        text += UnicodeString(70000, u'z');
        TTextStream in(text);
        TParagraphsList list;
        Load(list, in);
        ASSERT_EQ("", list.CheckInvariants());
        ASSERT_EQ(shortPars + 1, list.Count());
        ASSERT_EQ(2u, list.fBufferList.size());
        EXPECT_EQ(list.fBufferList[0].Buf, list.ParPointers(0)->ParText);
        // The second buffer begins at the first character that no finished paragraph uses: with
        // 100 short paragraphs that is 1000 characters after the start of the first.
        EXPECT_EQ(list.fBufferList[0].Buf + shortPars * 10, list.fBufferList[1].Buf);
        EXPECT_EQ(list.fBufferList[1].Buf, list.ParPointers(shortPars)->ParText);
        EXPECT_EQ(AsBytes(text), SaveBytes(list, false, vsbCRLF));
    }
}

TEST(TextStreams, ATextCutShortAtANulKeepsNoMemoryForTheRestOfTheStream) {
    std::string bytes = AsBytes(u"ab\r\ncd");
    // Two zero bytes make one UTF-16 NUL, which ends the text as no replacement is given.
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.resize(size_t(40) << 20, 'x'); // 20 million characters after the 0
    // Other blocks may already be mapped at this point, so only the growth from here on is
    // measured.
    const size_t mappedBefore = BulkBytesMapped();
    TTextStream in(bytes);
    TParagraphsList list;
    Load(list, in);
    EXPECT_EQ((std::vector<UnicodeString>{u"ab", u"cd"}), Texts(list));
    // Room for the whole stream would take about 40 MB; 4 MB leaves space for the buffers of the
    // short text but not for that.
    EXPECT_LE(BulkBytesMapped() - mappedBefore, size_t(4) << 20);
    EXPECT_EQ("", list.CheckInvariants());
}

TEST(TextStreams, ANulIsReplacedOrEndsTheTextWithTheStreamLeftOnIt) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii);
        // The explicit length of 6 keeps the NUL and what follows; without it the string would end
        // after "a".
        const UnicodeString text(u"a\0b\r\nc", 6);
        std::string bytes;
        if (ascii)
            for (WideChar ch : text) bytes.push_back(char(ch));
        else
            bytes = AsBytes(text);
        TParagraphsList list;
        TTextStream replaced(bytes);
        Load(list, replaced, {.Ascii = ascii, .Null = u' '});
        EXPECT_EQ((std::vector<UnicodeString>{u"a b", u"c"}), Texts(list));
        EXPECT_FALSE(list.fLoadStoppedAtNull);

        TTextStream cut(bytes);
        // The same list is loaded again, so this also shows that the stop flag follows the latest
        // load.
        Load(list, cut, {.Ascii = ascii});
        EXPECT_EQ(std::vector<UnicodeString>{u"a"}, Texts(list));
        EXPECT_TRUE(list.fLoadStoppedAtNull);
        // The position is that of the NUL itself, not the one after it: one character in, which is
        // 1 byte in 8-bit text and 2 in UTF-16.
        EXPECT_EQ(ascii ? 1 : 2, cut.Position());
        EXPECT_EQ("", list.CheckInvariants());
    }
    // A replacement that is itself a break splits the paragraph like the break would.
    TParagraphsList list;
    TTextStream in(UnicodeStringView(u"a\0b", 3));
    Load(list, in, {.Null = 13});
    EXPECT_EQ((std::vector<UnicodeString>{u"a", u"b"}), Texts(list));
}

TEST(TextStreams, TrailingBlanksAreDroppedOnRequest) {
    TParagraphsList list;
    // The second line holds only a blank. Trimming empties it but must not remove the paragraph.
    TTextStream in(u"a \t\r\n \r\nb  ");
    Load(list, in, {.Trim = true});
    EXPECT_EQ((std::vector<UnicodeString>{u"a", u"", u"b"}), Texts(list));
    EXPECT_EQ("", list.CheckInvariants());

    TTextStream keep(u"a \t\r\nb  ");
    Load(list, keep);
    // Here the blanks were loaded and are dropped only in the output. The next save, without
    // trimming, still finds them in the list.
    EXPECT_EQ(AsBytes(u"a\r\nb"), SaveBytes(list, false, vsbCRLF, false, true));
    EXPECT_EQ("a \t\nb  ", SaveBytes(list, true, vsbLF));
}

TEST(TextStreams, StaticStylesRunAcrossParagraphs) {
    TParagraphsList list;
    list.SetStaticFormat(true);
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    TTextStream in(u"\x02"
                   u"bold\r\nstill\x01\r\n\x02x");
    Load(list, in);
    // A start style is the one in force before the paragraph's own codes. The first therefore
    // starts plain although it opens with code 2, and the third starts bold and italic although
    // its own code 2 follows at once.
    EXPECT_EQ(TVelinFontStyles{}, GetStartAttrib(*list.ParPointers(0)));
    EXPECT_EQ(TVelinFontStyles{vfsBold}, GetStartAttrib(*list.ParPointers(1)));
    EXPECT_EQ((TVelinFontStyles{vfsBold, vfsItalic}), GetStartAttrib(*list.ParPointers(2)));
    EXPECT_EQ("", list.CheckInvariants());
}

TEST(TextStreams, SavingLeavesOutStrayStyleCodePairsOnlyWithStaticFormat) {
    struct Case {
        UnicodeStringView Stored, Saved;
    };
    // Only codes with no text between them can cancel. In "x\x02\x01\x02y" the two 2s cancel and
    // the 1 stays, while in "x\x02y\x02" the "y" between the codes keeps both.
    const Case cases[] = {
        {u"x\x02\x02y", u"xy"},       {u"x\x02\x01\x02y", u"x\x01y"}, {u"x\x02y\x02", u"x\x02y\x02"},
        {u"\x02\x01\x01\x02z", u"z"}, {u"\x15\x03\x15\x03", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AsBytes(c.Stored).size());
        EXPECT_EQ(UnicodeString(c.Saved), vesStripStrayCodes(c.Stored));
        TParagraphsList list;
        TTextStream in(c.Stored);
        Load(list, in);
        // Stripping is requested here as well, but without StaticFormat the codes are ordinary
        // characters and must be saved.
        EXPECT_EQ(AsBytes(c.Stored), SaveBytes(list, false, vsbCRLF, true)); // StaticFormat off
        list.SetStaticFormat(true);
        EXPECT_EQ(AsBytes(c.Saved), SaveBytes(list, false, vsbCRLF, true));
        // With StaticFormat on but no stripping requested, the pairs stay too, so both conditions
        // are needed.
        EXPECT_EQ(AsBytes(c.Stored), SaveBytes(list, false, vsbCRLF, false));
        EXPECT_EQ(c.Stored, vesParText(*list.ParPointers(0))); // the store is untouched
    }
}

TEST(TextStreams, ProgressIsReportedEveryIntervalAndAtTheEndOfASave) {
    uint32_t now = 1000;
    // The clock moves only when it is read, 7 ticks each time, which makes the number of reports
    // independent of the machine's speed. The lambda refers to now, which is declared first and so
    // outlives the scope.
    TTickScope clock([&now] { return now += 7; });
    UnicodeString text;
    for (int i = 0; i < 200; ++i) text += u"line\r\n";
    TParagraphsList list;
    std::vector<int32_t> positions;
    TNotifyEvent onLoad = [&](TObject* Sender) {
        EXPECT_EQ(&list, Sender);
        // The handler runs while the list is still being filled, so the count shows at which
        // paragraph the check was made.
        EXPECT_EQ(0, list.Count() % 16);
        positions.push_back(list.fLoadPosition);
    };
    TTextStream in(text);
    Load(list, in, {}, onLoad, 50);
    // Checked at every 16th paragraph (each check advances the clock by 7): due every 8 checks.
    EXPECT_FALSE(positions.empty());
    // The 201 paragraphs allow 12 checks, and a report at each of them would mean that the
    // interval is ignored.
    EXPECT_LT(positions.size(), 200u / 16);
    for (int32_t p : positions) EXPECT_GT(p, 0);

    std::vector<int32_t> saved;
    TMemoryStream out;
    list.SaveToStream(
        out, false, false, false, vsbCRLF, [&](TObject*) { saved.push_back(list.fSavePosition); }, 20);
    // At least one report must come during the save, besides the one at the end.
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(list.Count(), saved.back());
    EXPECT_LT(saved.front(), list.Count());
    // Reports in the middle lose nothing.
    EXPECT_EQ(AsBytes(text), std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size())));
}

TEST(TextStreams, AStreamThatFailsPartWayLeavesTheTextReadSoFar) {
    UnicodeString text;
    for (int i = 0; i < 12000; ++i) text += u"par " + UnicodeString(1, WideChar(u'a' + i % 26)) + u"\r\n";
    const std::string bytes = AsBytes(text);
    // 0 fails before any data, 1 and 17 cut a character in half, and 131000 is exactly 65500
    // characters, a full buffer, with 131001 one byte past it. All lie below the 168000 bytes of
    // the text, so the failure is reached each time.
    for (int64_t failAt : {int64_t(0), int64_t(1), int64_t(17), int64_t(65536), int64_t(131000),
                           int64_t(131001), int64_t(140000)}) {
        SCOPED_TRACE(failAt);
        TFailingStream in(bytes, failAt);
        TParagraphsList list;
        list.CleanUp();
        TvesLineBreak lb = vsbCR;
        EXPECT_THROW(list.LoadFromStream(in, false, 0, false, lb, {}, 0), EReadError);
        ASSERT_EQ("", list.CheckInvariants());
        // Whatever was read is there, the unfinished paragraph last.
        const TModelResult model = ModelLoad(UnicodeStringView(text).substr(0, size_t(failAt / 2)), {});
        // Half a character is dropped. With 17 bytes the model gets 8 characters, "par a", its
        // break and "p", so the list must hold "par a" and "p"; with 0 bytes it must hold one
        // empty paragraph.
        EXPECT_EQ(model.Pars, Texts(list));
        // The totals must be brought up to date on the failure path as well: one line per
        // paragraph, the modification range ending at the last one, and no modified mark.
        EXPECT_EQ(list.Count(), list.fTrueLineCount);
        EXPECT_EQ(list.Count() - 1, list.fModStopPar);
        EXPECT_FALSE(list.fModified);
    }
}

TEST(TextStreams, AProgressHandlerCanAbortTheLoad) {
    UnicodeString text;
    for (int i = 0; i < 100; ++i) text += u"x\r\n";
    TTextStream in(text);
    TParagraphsList list;
    list.CleanUp();
    TvesLineBreak lb = vsbCRLF;
    // A local type unrelated to the platform's exceptions shows that the loader passes on whatever
    // the handler throws.
    struct TAbort {};
    EXPECT_THROW(list.LoadFromStream(
                     in, false, 0, false, lb, [](TObject*) { throw TAbort(); }, 0),
                 TAbort);
    EXPECT_EQ("", list.CheckInvariants());
    // 100 breaks give 100 paragraphs plus the empty last one.
    EXPECT_EQ(101, list.Count()); // the handler's failure loses nothing that was read
}

TEST(TextStreams, AStreamBeyondThePositionLimitIsRefusedBeforeAnythingChanges) {
    class THugeStream : public TStream {
    public:
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t) override { return 0; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
        // 2^33 bytes are 2^32 UTF-16 characters, more than a 32-bit position can count. Read
        // delivers nothing, so the refusal can only come from this size.
        int64_t Size() override { return int64_t(1) << 33; }
    } huge;
    TParagraphsList list;
    list.CleanUp();
    TvesLineBreak lb = vsbCRLF;
    EXPECT_THROW(list.LoadFromStream(huge, false, 0, false, lb, {}, 0), ETextTooLong);
    EXPECT_EQ(0, list.Count());
    // No buffer may have been set up before the size was checked.
    EXPECT_TRUE(list.fBufferList.empty());
    EXPECT_EQ("", list.CheckInvariants());
}

namespace {

// A stream whose Size claims Claimed bytes while it holds only Bytes; a read past them gets
// nothing. Records the most memory mapped for large blocks seen while the loader reads.
class TLyingStream : public TStream {
public:
    TLyingStream(std::string Bytes, int64_t Claimed) : fBytes(std::move(Bytes)), fClaimed(Claimed) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        // Measured at each read because memory taken for the load may be given back before
        // LoadFromStream returns, where a check afterwards would miss it.
        PeakMapped = std::max(PeakMapped, BulkBytesMapped());
        // The lower bound of 0 covers a position beyond the real bytes, which seeking by the
        // claimed size can produce.
        const int64_t n = std::max<int64_t>(std::min(Count, int64_t(fBytes.size()) - fPos), 0);
        std::memcpy(Buffer, fBytes.data() + fPos, size_t(n));
        fPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        // The end is the claimed one, so a size found by seeking is the claimed size as well.
        fPos = Origin == soBeginning ? Offset : Origin == soCurrent ? fPos + Offset : fClaimed + Offset;
        return fPos;
    }
    size_t PeakMapped = 0;

private:
    std::string fBytes;
    int64_t fClaimed;
    int64_t fPos = 0;
};

} // namespace

TEST(TextStreams, AStreamClaimingMoreThanItHoldsGetsMemoryOnlyForWhatArrives) {
    struct Case {
        const char* name;
        bool ascii;
        size_t pars; // of "line N" and a break: from a few bytes to beyond the first text block
    };
    for (const Case& c : {Case{"UTF-16, small", false, 3}, Case{"8-bit, small", true, 1000},
                          Case{"8-bit, larger than a block", true, 1300000}}) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        UnicodeString text;
        for (size_t i = 0; i < c.pars; ++i) {
            // Every 100,000th paragraph is long, so that some paragraph straddles where a block ends.
            const std::string line =
                "line " + std::to_string(i) + std::string(i % 100000 == 7 ? 70000 : i % 9, 'x');
            text.append(line.begin(), line.end());
            text += u"\r\n";
        }
        text += u"end";
        // The text is ASCII only, so narrowing it for the 8-bit cases keeps every character.
        bytes = c.ascii ? std::string(text.begin(), text.end()) : AsBytes(text);
        const size_t mappedBefore = BulkBytesMapped();
        // Just under the position limit: the old loader asked for a block of every claimed character.
        TLyingStream in(bytes, c.ascii ? int64_t(INT32_MAX) - 1 : int64_t(INT32_MAX) * 2 - 2);
        TParagraphsList list;
        list.CleanUp();
        TvesLineBreak lb = vsbCR;
        // Everything the stream holds is read, yet the load still fails because the claimed size
        // was not reached. The checks below show that the text is kept all the same.
        EXPECT_THROW(list.LoadFromStream(in, c.ascii, 0, false, lb, {}, 0), EReadError); // it ran short
        ASSERT_EQ("", list.CheckInvariants());
        const TModelResult model = ModelLoad(text, {});
        ASSERT_EQ(model.Pars.size(), size_t(list.Count()));
        EXPECT_EQ(model.Pars, Texts(list));
        EXPECT_EQ(bytes, SaveBytes(list, c.ascii, vsbCRLF));
        // Only the largest case gets here. Its characters outnumber the 16 M that the first block
        // can hold, so a second block must exist.
        if (bytes.size() > (size_t(16) << 20)) {
            EXPECT_LE(2u, list.fTextBlocks.size());
        }
        // What is mapped while reading: one block of at most 16 M characters, then blocks that
        // grow with the text read.
        const size_t limit = std::max<size_t>(size_t(40) << 20, bytes.size() * (c.ascii ? 2 : 1) * 3);
        // The floor of 40 MB leaves room for a first block of 16 M two-byte characters, 32 MB. For
        // the largest case the limit is three times the text's size as UTF-16, far below what the
        // claimed size would take.
        EXPECT_LE(in.PeakMapped - mappedBefore, limit);
    }
}

TEST(TextStreams, EmptyParagraphsSaveInEveryMode) {
    // The first entry has no paragraphs at all and the second has a single empty one; both must
    // save as nothing. The last holds a stray code pair that becomes empty when stripped.
    const std::vector<std::vector<UnicodeString>> texts = {
        {}, {u""}, {u"", u"", u""}, {u"", u"a \t", u"", u"  "}, {u"\u0002\u0002", u""}};
    // Indexed by the TvesLineBreak value, so the order must follow that type.
    const UnicodeStringView breaks[] = {u"\r\n", u"\n\r", u"\r", u"\n"};
    for (const auto& pars : texts) {
        TParagraphsList list;
        if (pars.empty())
            list.CleanUp();
        else
            test::LoadParagraphs(list, pars);
        // The low four bits are the switches and the two above them the break. Mode 37 is 32 + 4 +
        // 1: 8-bit, trimmed, with break 2, a lone CR.
        for (int mode = 0; mode < 64; ++mode) {
            const bool ascii = mode & 1, strip = mode & 2, trim = mode & 4, styles = mode & 8;
            const auto lb = TvesLineBreak(mode >> 4);
            SCOPED_TRACE(::testing::Message() << pars.size() << " paragraphs, mode " << mode);
            // Setting the field directly leaves the loaded paragraphs as they are, so one list
            // serves all the modes.
            list.fStaticFormat = styles;
            UnicodeString expected;
            for (size_t i = 0; i < pars.size(); ++i) {
                // Codes are stripped before blanks are trimmed, since a cancelled pair at the end
                // would otherwise shield the blanks in front of it.
                UnicodeString par = strip && styles ? vesStripStrayCodes(pars[i]) : pars[i];
                while (trim && !par.empty() && (par.back() == u' ' || par.back() == u'\t')) par.pop_back();
                expected += par;
                // Breaks stand between paragraphs only, so none follows the last one.
                if (i + 1 < pars.size()) expected += breaks[lb];
            }
            EXPECT_EQ(ascii ? std::string(expected.begin(), expected.end()) : AsBytes(expected),
                      SaveBytes(list, ascii, lb, strip, trim));
        }
    }
}
