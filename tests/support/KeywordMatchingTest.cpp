// The keyword pass over single paragraphs: precedence, whole words, forbidden text, nesting, the
// highlighter hook, the pending batches and the moves of Start and Stop; the two ways of finding
// delimiters (sixteen units at once, or one at a time); tables that follow their editor's lists.
#include "support/KeywordMatching.h"
#include "editor/VelinEdit.h"
#include "platform/SysUtils.h"
#include "support/StartStopMatching.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace velin {
namespace {

using test::DumpHighlight;

// Forces the one-unit-at-a-time delimiter test for a scope.
struct ScalarDelimiters {
    // Accepts false too, so a loop over both modes can create one object per round without a
    // branch.
    explicit ScalarDelimiters(bool On) { vesTestingForceScalarDelimiters(On); }
    // Switches the forcing off and does not restore an earlier state, so an inner scope would also
    // end the effect of an outer one.
    ~ScalarDelimiters() { vesTestingForceScalarDelimiters(false); }
    // A copy would switch the forcing off when it ended, while the first object was still meant to
    // hold it on.
    ScalarDelimiters(const ScalarDelimiters&) = delete;
    ScalarDelimiters& operator=(const ScalarDelimiters&) = delete;
};

// Gives each test an editor of its own. A test loads text, adds keywords, runs Apply and reads the
// outcome with Laid, where keywords appear by their position in the list.
class KeywordPass : public ::testing::Test {
protected:
    // Has to stay ahead of the navigators: they take its address when they are built, and members
    // are destroyed in reverse order, so the editor outlives them.
    TVelinEdit edit{nullptr};
    TVelinNavigator start{&edit};
    TVelinNavigator stop{&edit};

    void Load(UnicodeStringView Text) { test::LoadText(edit, Text); }
    // Returns the keyword's index, which is the number that Laid prints. Matching is by case
    // unless other options are passed.
    int AddKeyword(const UnicodeString& Word, int32_t Context, TWordOptions Options = {woMatchCase}) {
        return edit.Keywords()->AddKeyWord(Word, Options, {}, Context, crDefault, clNone, clNone);
    }
    // The keyword pass over the whole of paragraph Par.
    void Apply(int32_t Par = 0) {
        start.setParNb(Par);
        stop.setParNb(Par);
        // The length is taken from the paragraph Stop stands on, so Stop must have moved to Par
        // first.
        stop.setParOffset(GetParLength(*stop.Par()));
        ApplyKeywordsListP(start, stop);
        EXPECT_EQ("", edit.IParList()->CheckInvariants());
    }
    // "offset:keyword" for every record opening a keyword level, in paragraph Par.
    std::string Laid(int32_t Par = 0) {
        std::string out;
        for (const DynInfoRec& r : GetDynArray(*edit.IParList()->ParPointers(Par))) {
            // Both top bits of the style must be set. Records with one or neither of them, such as
            // the plain text after a keyword, do not open a level and are left out.
            if ((r.DynStyle & 0xC0) != 0xC0) continue;
            if (!out.empty()) out += " ";
            // KeyIndex has one number per level; the entry at the record's own level is the one it
            // opens. "2:0/1" would be keyword 0 at offset 2 on level 1.
            out += std::to_string(r.DynOffset) + ":" + std::to_string(r.KeyIndex[r.Level]) + "/" +
                   std::to_string(r.Level);
        }
        return out;
    }
};

TEST_F(KeywordPass, EarlierKeywordInListWinsOverlap) {
    Load(u"format");
    AddKeyword(u"for", 1);
    AddKeyword(u"form", 2);
    Apply();
    // "for" wins although "form" is longer and starts at the same place: list order decides, not
    // length.
    EXPECT_EQ("0:0/0", Laid());
    EXPECT_EQ("P0 start: plain\n"
              "  @0 L0[kw0] ctx1 len3/3 \"for\"\n"
              "  @3 plain \"mat\"\n",
              DumpHighlight(*edit.IParList()));

    edit.ReApplyKeywords();
    edit.Keywords()->Exchange(0, 1);
    Apply();
    EXPECT_EQ("0:0/0", Laid()); // now keyword 0 is "form"
    // Laid prints the same text before and after the exchange, since the winner is number 0 both
    // times. The next record tells them apart: it starts at 4, after "form", where it was at 3
    // after "for".
    EXPECT_EQ(4, GetDynArray(*edit.IParList()->ParPointers(0))[1].DynOffset);
}

TEST_F(KeywordPass, WholeWordsNeedDelimitersOrParagraphEnds) {
    AddKeyword(u"int", 1, {woMatchCase, woWholeWordsOnly});
    AddKeyword(u"zero", 0); // context 0: never laid
    struct Case {
        const char16_t* Text;
        const char* Laid;
    };
    // "print" lacks a delimiter before the word and "intx" lacks one after it, while the
    // paragraph's ends count as delimiters. "(int)" stays plain because the editor's initial set
    // does not hold both parentheses.
    for (const Case& c :
         {Case{u"int", "0:0/0"}, Case{u"print", ""}, Case{u"intx", ""}, Case{u"x int;", "2:0/0"},
          Case{u"int int", "0:0/0 4:0/0"}, Case{u"(int)", ""}, Case{u"zero", ""}}) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        Load(c.Text);
        Apply();
        EXPECT_EQ(c.Laid, Laid());
    }
}

TEST_F(KeywordPass, CaseInsensitiveKeywordsMatchUpperCasedText) {
    AddKeyword(u"Begin", 1, {woWholeWordsOnly});
    AddKeyword(u"END", 2, {woMatchCase});
    // The words start at 0, 6, 12, 18 and 22. The "end" at 18 stays plain because its keyword
    // matches case.
    Load(u"begin BEGIN bEgIn end END");
    Apply();
    EXPECT_EQ("0:0/0 6:0/0 12:0/0 22:1/0", Laid());
}

// Random paragraphs of every length, with units beyond ASCII (some whose low byte is a delimiter),
// against the keywords searched one at a time in list order over the text, blanking what each
// accepts: the whole-paragraph calls and the pass over many paragraphs both lay exactly those, with
// and without a keyword holding a delimiter, and with two delimiter sets. Where a plain record
// leads the paragraph, the records laid after it are the same as without it.
TEST_F(KeywordPass, WholeTextMatchesKeywordByKeywordSearch) {
    struct Key {
        const char16_t* Word;
        TWordOptions Options;
    };
    // The order matters: keywords that overlap, such as "in" and "int" or "tab", "ab" and "a",
    // compete by position. "BIT" must be spelt in capitals, since the model compares it with
    // upper-cased text. "b.a" has to stay last, because leaving it out is done by shortening the
    // count by one.
    const Key allKeys[] = {{u"in", {woMatchCase, woWholeWordsOnly}},
                           {u"int", {woMatchCase, woWholeWordsOnly}},
                           {u"tab", {woMatchCase, woWholeWordsOnly}},
                           {u"ab", {woMatchCase, woWholeWordsOnly}},
                           {u"a", {woMatchCase, woWholeWordsOnly}},
                           {u"BIT", {woWholeWordsOnly}},
                           {u"b.a", {woMatchCase}}};
    // 0x0120 and 0xFF20 end in the byte of a space and 0x013B in that of a semicolon, so a test
    // that looked at the low byte alone would take them for delimiters.
    const WideChar alphabet[] = {u'a', u'b', u'i', u'n', u't',   u'B',   u'I',   u'T',  u' ',
                                 u';', u'.', u'(', 0xE9, 0x4E2D, 0x0120, 0x013B, 0xFF20};
    const TveCharSet plainDelimiters = edit.Delimiters();
    // Only a to z change, as in the list's ASCII mode, so 0xE9 stays as it is.
    auto upper = [](WideChar c) { return c >= u'a' && c <= u'z' ? WideChar(c - 32) : c; };
    // The three bits of config switch the delimiter keyword, the wider set and the one-unit test,
    // which gives all eight combinations.
    for (int config = 0; config < 8; ++config) {
        const bool withDelimiterKey = config & 1, wide = config & 2, scalar = config & 4;
        SCOPED_TRACE(config);
        const ScalarDelimiters delimiterTest(scalar);
        TveCharSet dels = plainDelimiters;
        if (wide) dels.Include(0xE9).Include(255); // every unit from 255 up delimits
        edit.SetDelimiters(dels);
        const size_t keyCount = withDelimiterKey ? std::size(allKeys) : std::size(allKeys) - 1;
        edit.Keywords()->Clear();
        for (size_t k = 0; k < keyCount; ++k) AddKeyword(allKeys[k].Word, 1, allKeys[k].Options);
        // Positions outside the text count as delimiters, which lets words touch the paragraph's
        // ends. The index is signed so that q - 1 can be -1.
        auto isDel = [&](const UnicodeString& T, int32_t I) {
            return I < 0 || I >= int32_t(T.size()) || edit.Delimiters().ContainsChar(T[size_t(I)]);
        };
        // The reference result, found the slow way. Hidden units cannot be matched again, but the
        // delimiter test reads the original text, so a blanked neighbour does not turn into a word
        // boundary.
        auto model = [&](const UnicodeString& T) {
            std::vector<bool> hidden(T.size(), false);
            std::vector<std::pair<int32_t, int>> laid;
            for (int k = 0; k < int(keyCount); ++k) {
                const UnicodeString word = allKeys[k].Word;
                const int32_t len = int32_t(word.size());
                const bool matchCase = allKeys[k].Options.Contains(woMatchCase);
                for (int32_t q = 0; q + len <= int32_t(T.size());) {
                    bool match = true;
                    for (int32_t j = 0; j < len && match; ++j)
                        match = !hidden[size_t(q + j)] &&
                                (matchCase ? T[size_t(q + j)] : upper(T[size_t(q + j)])) == word[size_t(j)];
                    if (!match) {
                        ++q;
                        continue;
                    }
                    if (!allKeys[k].Options.Contains(woWholeWordsOnly) ||
                        (isDel(T, q - 1) && isDel(T, q + len))) {
                        for (int32_t j = 0; j < len; ++j) hidden[size_t(q + j)] = true;
                        laid.push_back({q, k});
                    }
                    // The search goes on behind the occurrence whether it was accepted or refused;
                    // only accepted ones are hidden from later keywords.
                    q += len;
                }
            }
            // Occurrences were collected keyword by keyword, while Laid lists them by offset. No
            // offset occurs twice, because an accepted word hides its units.
            std::sort(laid.begin(), laid.end());
            std::string out;
            for (const auto& [offset, k] : laid) {
                if (!out.empty()) out += ' ';
                out += std::to_string(offset);
                out += ':';
                out += std::to_string(k);
                out += "/0";
            }
            return out;
        };
        // The seed leaves out the third bit of config, so both delimiter tests run over the same
        // random text.
        std::mt19937 rng(5 + (config & 3));
        UnicodeString all;
        std::vector<UnicodeString> pars;
        for (int i = 0; i < 120; ++i) {
            // Every tenth paragraph has a length from 0 to 128 in steps of 16, where a group of
            // sixteen ends exactly at the paragraph's end; the rest have 0 to 139 units.
            const int32_t length = i % 10 == 0 ? 16 * int32_t(rng() % 9) : int32_t(rng() % 140);
            UnicodeString par;
            for (int32_t j = 0; j < length; ++j) par += alphabet[rng() % std::size(alphabet)];
            pars.push_back(par);
            if (i > 0) all += u"\r\n";
            all += par;
        }
        Load(all);
        TParagraphsList& list = *edit.IParList();
        edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
        std::vector<TDynInfoArray> runs;
        for (int32_t i = 0; i < int32_t(pars.size()); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(model(pars[size_t(i)]), Laid(i));
            // Kept as a copy for the third run below, which lays the paragraphs again.
            runs.push_back(GetDynArray(*list.ParPointers(i)));
        }
        edit.ReApplyKeywords();
        for (int32_t i = 0; i < int32_t(pars.size()); ++i) {
            SCOPED_TRACE(i);
            Apply(i);
            EXPECT_EQ(model(pars[size_t(i)]), Laid(i));
        }
        edit.ReApplyKeywords();
        for (int32_t i = 0; i < int32_t(pars.size()); ++i) {
            SCOPED_TRACE(i);
            ParInfo& par = *list.ParPointers(i);
            // Must come first, because the lines below write through ParExtra.
            SetParExtras(par);
            DynInfoRec plain = DefaultDynInfo;
            plain.DynOffset = 0;
            par.ParExtra->DynCodes.assign(1, plain);
            Apply(i);
            const TDynInfoArray& after = GetDynArray(par);
            // The plain record placed in front stays, so there is one more than before. The loop
            // below reads after[r + 1] and relies on this.
            ASSERT_EQ(runs[size_t(i)].size() + 1, after.size());
            for (size_t r = 0; r < runs[size_t(i)].size(); ++r) {
                const DynInfoRec &x = runs[size_t(i)][r], &y = after[r + 1];
                EXPECT_TRUE(x.DynOffset == y.DynOffset && x.DynStyle == y.DynStyle && x.Level == y.Level &&
                            x.CollpsLevel == y.CollpsLevel && x.CollpsState == y.CollpsState &&
                            x.Backgnd == y.Backgnd && x.Foregnd == y.Foregnd && x.Context == y.Context &&
                            x.Cursor == y.Cursor && x.Klen == y.Klen &&
                            std::equal(std::begin(x.KeyIndex), std::end(x.KeyIndex), std::begin(y.KeyIndex)))
                    << "record " << r;
            }
        }
    }
}

// Random paragraphs of delimiters, letters and units above 127 and 255, of every length around
// the 16- and 64-unit groups, under several delimiter sets: both delimiter tests lay the same.
TEST_F(KeywordPass, BothDelimiterTestsLayTheSame) {
    // Without the vector form both rounds would run the same test and agree trivially.
    if (!vesVectorDelimitersAvailable()) GTEST_SKIP() << "only the one-unit test runs here";
    const char16_t* const words[] = {
        u"a", u"ab", u"b", u"ba", u"abc", u"c", u"\u00e9a", u"a\u4e2d", u"bbbbbbbbbbbbbbbbb", u"x"};
    for (const char16_t* word : words) AddKeyword(word, 1, {woMatchCase, woWholeWordsOnly});
    const WideChar alphabet[] = {u'a', u'b', u'c', u' ',  u' ',  u'.',   u'(',   u'\t', 0x7F,
                                 0x80, 0xE9, 0xFF, 0x100, 0x17F, 0x4E2D, 0xFFFF, u'x',  u'~'};
    const TveCharSet plain = edit.Delimiters();
    // The sparse set has only the space, so full stops, brackets and tabs become parts of words
    // there.
    TveCharSet wide = plain, sparse;
    wide.Include(0xE9).Include(255).Include(0x7F);
    sparse.Include(uint8_t(' '));
    std::mt19937 rng(11);
    std::vector<UnicodeString> pars;
    UnicodeString all;
    for (int i = 0; i < 400; ++i) {
        // The first 140 paragraphs take each length from 0 to 139, so the steps around 16, 32, 64
        // and 128 all occur; the others are random, up to 299.
        const int32_t length = i < 140 ? i : int32_t(rng() % 300);
        UnicodeString par;
        for (int32_t j = 0; j < length; ++j)
            par += rng() % 4 == 0 ? u'a' : alphabet[rng() % std::size(alphabet)];
        if (i > 0) all += u"\r\n";
        all += par;
    }
    Load(all);
    const int32_t last = edit.ParagraphCount() - 1;
    int set = 0;
    for (const TveCharSet& dels : {plain, wide, sparse}) {
        SCOPED_TRACE(set++);
        edit.SetDelimiters(dels);
        std::string dumps[2];
        size_t keywords = 0;
        for (bool scalar : {false, true}) {
            const ScalarDelimiters delimiterTest(scalar);
            edit.ReApplyKeywords();
            edit.DoDynParse(0, last, false);
            // The flag serves as the index: 0 is the dump made without forcing, 1 the one made
            // unit by unit.
            dumps[scalar] = DumpHighlight(*edit.IParList());
            for (int32_t i = 0; i <= last; ++i)
                keywords += GetDynArray(*edit.IParList()->ParPointers(i)).size();
        }
        EXPECT_TRUE(dumps[0] == dumps[1]); // (too long to print)
        EXPECT_LT(400u, keywords);         // enough laid for the case to show something
    }
}

// Two editors with lists of their own, highlighting in turn on one thread, each after changing its
// list or its delimiters: each lays its own keywords, numbered from its own list.
TEST_F(KeywordPass, EachEditorsTablesFollowItsListAndDelimiters) {
    TVelinEdit other(nullptr);
    Load(u"if do;od fi");
    test::LoadText(other, u"if do;od fi");
    AddKeyword(u"if", 1, {woMatchCase, woWholeWordsOnly});
    AddKeyword(u"od", 1, {woMatchCase, woWholeWordsOnly});
    other.Keywords()->AddKeyWord(u"fi", {woMatchCase, woWholeWordsOnly}, {}, 1, crDefault, clNone, clNone);
    other.Keywords()->AddKeyWord(u"do", {woMatchCase, woWholeWordsOnly}, {}, 1, crDefault, clNone, clNone);
    // Lays the editor's keywords afresh on each call, so a result cannot be left over from an
    // earlier one. It reads level 0 only, which is enough because the text has no ranges around
    // its keywords.
    auto laidIn = [](TVelinEdit& Edit) {
        Edit.ReApplyKeywords();
        Edit.DoDynParse(0, 0, false);
        std::string out;
        for (const DynInfoRec& r : GetDynArray(*Edit.IParList()->ParPointers(0)))
            if ((r.DynStyle & 0xC0) == 0xC0)
                out += std::to_string(r.DynOffset) + ":" + std::to_string(r.KeyIndex[0]) + " ";
        return out;
    };
    // The editors alternate, and the second round finds each after the other has run, so tables
    // left by one must not serve the other.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ("0:0 6:1 ", laidIn(edit));
        EXPECT_EQ("3:1 9:0 ", laidIn(other));
    }
    AddKeyword(u"fi", 1, {woMatchCase, woWholeWordsOnly});
    // "fi" is number 2 in this list and number 0 in the other, so a mix-up of lists would show in
    // the number.
    EXPECT_EQ("0:0 6:1 9:2 ", laidIn(edit));
    EXPECT_EQ("3:1 9:0 ", laidIn(other));
    TveCharSet dels = other.Delimiters();
    dels.Exclude(uint8_t(';'));
    other.SetDelimiters(dels); // "do;od" is one word now
    EXPECT_EQ("9:0 ", laidIn(other));
    EXPECT_EQ("0:0 6:1 9:2 ", laidIn(edit));
}

TEST_F(KeywordPass, MoreThanOneBatchOfOccurrencesIsLaid) {
    UnicodeString text;
    for (int i = 0; i < 40; ++i) text += u"ab ";
    Load(text);
    AddKeyword(u"ab", 7);
    Apply();
    // Each of the 40 keywords takes two records, one to open it and one for the space behind it.
    // The last "ab" covers 117 to 119.
    EXPECT_EQ(80u, GetDynArray(*edit.IParList()->ParPointers(0)).size());
    EXPECT_EQ(119, start.GetOffset()); // moved to the end of the last keyword laid
}

TEST_F(KeywordPass, ForbiddenTextIsNeverMatchedAcross) {
    Load(u"if /*if*/ if");
    AddKeyword(u"if", 1);
    // A range with a context over "/*if*/" (offsets 3..9) forbids keywords in it.
    DynInfoRec comment = DefaultDynInfo;
    // The range opens level 0 as a keyword would, but its negative number keeps it apart from list
    // indices, which start at 0.
    comment.DynStyle = 0xC0;
    comment.Level = 0;
    comment.KeyIndex[0] = int16_t(-32768);
    comment.Context = 9;
    TVelinNavigator a(&edit), b(&edit);
    a.SetPos(3);
    b.SetPos(9);
    SetDynStyleP(*edit.IParList(), a, b, comment, true, false);
    Apply();
    // The "if" at offset 5 lies within the range and is not laid; those at 0 and 10 are.
    EXPECT_EQ("0:0/0 3:-32768/0 10:0/0", Laid());
}

TEST_F(KeywordPass, KeywordsNestInsideRangesWithoutContextUpToLevel15) {
    Load(u"x if y");
    AddKeyword(u"if", 1);
    // Ranges of context 0 allow keywords; a keyword opens the level above.
    for (int level = 0; level < 16; ++level) {
        // The levels share one paragraph, so it is reset before the next range is placed.
        edit.ReApplyKeywords();
        DynInfoRec range = DefaultDynInfo;
        range.DynStyle = 0xC0;
        range.Level = int8_t(level);
        // Every level up to the range's own gets a different number, so the check below can tell
        // which level a value came from.
        for (int i = 0; i <= level; ++i) range.KeyIndex[i] = int16_t(-32768 + i);
        range.Context = 0;
        TVelinNavigator a(&edit), b(&edit);
        a.SetPos(0);
        b.SetPos(6);
        SetDynStyleP(*edit.IParList(), a, b, range, true, false);
        Apply();
        SCOPED_TRACE(level);
        const TDynInfoArray& run = GetDynArray(*edit.IParList()->ParPointers(0));
        if (level < 15) {
            // One record opens the range at 0, one the keyword at 2, and one resumes the range at
            // 4. The range runs to the paragraph's end at 6, so no further record follows.
            ASSERT_EQ(3u, run.size());
            EXPECT_EQ(level + 1, run[1].Level);
            EXPECT_EQ(0, run[1].KeyIndex[level + 1]);
            // The keyword's record keeps the number of the range around it one level below its
            // own.
            EXPECT_EQ(-32768 + level, run[1].KeyIndex[level]);
        } else {
            EXPECT_EQ(1u, run.size()); // no level 16
        }
    }
}

class CountingHighlighter : public TVelinHighlighter {
public:
    using TVelinHighlighter::TVelinHighlighter;
    // Lays nothing and only notes the call, so whatever Laid shows afterwards would have come from
    // the keyword list.
    void ApplyKeywordsList(TVelinNavigator*, TVelinNavigator*, int32_t KeywordBase) override {
        ++Calls;
        Base = KeywordBase;
    }
    int Calls = 0;
    int32_t Base = -1;
};

TEST_F(KeywordPass, HighlighterIsAskedFirstWhateverTheFlag) {
    CountingHighlighter h(nullptr);
    edit.SetHighlighter(&h);
    Load(u"if");
    AddKeyword(u"if", 1);
    AddKeyword(u"do", 1);
    // With the flag off the list's keywords are not laid, yet the highlighter must still be called
    // once.
    edit.SetApplyKeyWords(false);
    Apply();
    EXPECT_EQ(1, h.Calls);
    // The base equals the number of keywords in the list, here "if" and "do", so numbers from 2 up
    // do not collide with theirs.
    EXPECT_EQ(2, h.Base);
    EXPECT_EQ("", Laid());
    // The highlighter is local to this test and ends before the fixture's editor does, so it is
    // detached while both still exist.
    edit.SetHighlighter(nullptr);
}

} // namespace
} // namespace velin
