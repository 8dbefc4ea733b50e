// FindTxt: a table of searches (direction, case, whole words, from the caret or the whole text),
// and random edits interleaved with searches checked against a plain search of a string model, so
// that the upper-case paragraph cache never answers from text that has changed.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace velin;

namespace {

// Checks where FindTxt leaves the selection: a hit is selected with the caret at its far end in
// the search direction, and a miss leaves the selection as it was. SelStart reports that caret, so
// a forward hit reads as its end with a negative SelLength and a backward hit as its start with a
// positive one. Since a search that is not global starts at SelStart, repeated calls walk through
// the text. The tests place the caret, search, and compare with listed positions or with a string
// model.
struct EditSearch : testing::Test {
    TVelinEdit edit{nullptr};
    void SetUp() override {
        edit.SetUpdateMode(umOnNeed);
        edit.SetWordWrap(false);
    }
};

// Changes a to z and leaves other units alone, which covers the letters these tests compare
// without case. It works on its own copy, so the caller's string keeps its case.
UnicodeString AsciiUpper(UnicodeString S) {
    for (char16_t& c : S)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return S;
}

} // namespace

TEST_F(EditSearch, FindsBySelectingTheMatch) {
    // Positions the table relies on: Cat 0, cat 4, concat 8 with its cat at 11, a break at 14,
    // catalog 16, CAT 24, a break at 27, end 29, cat 33, end of text 36.
    const char16_t* text = u"Cat cat concat\r\ncatalog CAT\r\nend cat";
    const struct {
        const char* name;
        // Has no effect on a global search: from caret 20, a global forward search still finds the
        // match at 0.
        int32_t caret;
        const char16_t* pattern;
        bool forward, matchCase, whole, global;
        bool found;
        // The match at 4 reads as 7 and -3 when found forward and as 4 and 3 when found backward.
        int32_t selStart, selLength; // after
    } cases[] = {
        {"forward from the caret ignoring case", 1, u"cat", true, false, false, false, true, 7, -3},
        {"forward matching case skips Cat", 0, u"cat", true, true, false, false, true, 7, -3},
        {"forward from the text start (global)", 20, u"cat", true, false, false, true, true, 3, -3},
        {"forward into later paragraphs", 15, u"cat", true, false, false, false, true, 19, -3},
        {"whole words skip concat and catalog", 8, u"cat", true, false, true, false, true, 27, -3},
        {"whole words matching case", 8, u"CAT", true, true, true, false, true, 27, -3},
        {"a word only inside longer words", 0, u"ncat", true, false, true, true, false, 0, 0},
        {"backward from the caret", 14, u"cat", false, false, false, false, true, 11, 3},
        {"backward finds a match starting just before the caret", 12, u"cat", false, false, false, false,
         true, 11, 3},
        {"backward does not find one starting at the caret", 11, u"cat", false, false, false, false, true, 4,
         3},
        {"backward over paragraphs", 17, u"cat", false, false, false, false, true, 16, 3},
        {"backward from the text end (global)", 0, u"cat", false, false, false, true, true, 33, 3},
        {"backward whole words", 28, u"cat", false, false, true, false, true, 24, 3},
        {"backward whole words skip concat", 14, u"cat", false, false, true, false, true, 4, 3},
        {"backward matching case", 17, u"Cat", false, true, false, false, true, 0, 3},
        {"not found leaves the selection", 5, u"dog", true, false, false, true, false, 5, 0},
        {"empty pattern", 5, u"", true, false, false, false, false, 5, 0},
        {"longer than every paragraph", 0, u"Cat cat concat catalog", true, false, false, true, false, 0, 0},
        {"at the very end", 31, u"cat", true, false, false, false, true, 36, -3},
    };
    edit.SetText(text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the selection left by the previous case, so a miss has to report the caret
        // with length 0.
        edit.SetSelStart(c.caret);
        EXPECT_EQ(c.found, edit.FindTxt(c.pattern, c.forward, c.matchCase, c.whole, c.global));
        EXPECT_EQ(c.selStart, edit.SelStart());
        EXPECT_EQ(c.selLength, edit.SelLength());
        if (c.found) {
            // The selected text keeps the case of the document, so a search for cat may select
            // CAT.
            EXPECT_EQ(AsciiUpper(c.pattern), AsciiUpper(edit.SelText()));
        }
    }
}

TEST_F(EditSearch, RepeatedSearchesWalkThroughTheOccurrences) {
    edit.SetText(u"ab ab\r\nab");
    edit.SetSelStart(0);
    std::vector<int32_t> forward;
    while (edit.FindTxt(u"AB", true, false, false, false)) forward.push_back(edit.SelStart());
    // These are the ends of the matches at 0, 3 and 7. The miss that stops the first loop leaves
    // the caret at 9, which is where the backward loop starts.
    EXPECT_EQ((std::vector<int32_t>{2, 5, 9}), forward);
    std::vector<int32_t> backward;
    while (edit.FindTxt(u"ab", false, true, false, false)) backward.push_back(edit.SelStart());
    // The loop stops after 0 because a backward match has to begin before the caret.
    EXPECT_EQ((std::vector<int32_t>{7, 3, 0}), backward);
}

TEST_F(EditSearch, DelimitersDecideWholeWords) {
    // The two b stand at 2 and 6. At first the dot delimits and the underscore does not, so the b
    // at 6 is the first whole word and ends at 7. With the underscore included, the b at 2 matches
    // and ends at 3.
    edit.SetText(u"a_b a.b");
    EXPECT_TRUE(edit.FindTxt(u"b", true, true, true, true));
    EXPECT_EQ(7, edit.SelStart());
    TveCharSet dels = edit.Delimiters();
    dels.Include(uint8_t('_'));
    edit.SetDelimiters(dels);
    EXPECT_TRUE(edit.FindTxt(u"b", true, true, true, true));
    EXPECT_EQ(3, edit.SelStart());
    // Units from 255 up all test as 255.
    edit.SetText(u"x\u0101b");
    EXPECT_FALSE(edit.FindTxt(u"b", true, true, true, true));
    dels.Include(255);
    edit.SetDelimiters(dels);
    EXPECT_TRUE(edit.FindTxt(u"b", true, true, true, true));
    EXPECT_EQ(3, edit.SelStart());
}

TEST_F(EditSearch, UpperCaseCacheFollowsRandomEdits) {
    std::mt19937 rng(1234);
    const char16_t alphabet[] = u"abAB x\r\n";
    // No pattern contains a break, so a hit in the flat model string lies within one paragraph.
    const UnicodeString patterns[] = {u"ab", u"a", u"bb", u"ba b", u"AB", u"xa"};
    UnicodeString model;
    edit.SetText(model);
    int found = 0;
    bool locked = false;
    for (int step = 0; step < 3000; ++step) {
        // Stretches of edits under an update lock, where no highlighting pass drops the copy.
        if (rng() % 8 == 0) {
            if (locked)
                edit.EndUpdate();
            else
                edit.BeginUpdate();
            locked = !locked;
        }
        // An edit: replace a random range by random text.
        const int32_t length = int32_t(model.size());
        // Half the edits where the last search ended: in the paragraph whose copy is cached.
        int32_t from =
            rng() % 2 == 0 ? std::min(edit.SelStart(), length) : int32_t(rng() % uint32_t(length + 1));
        int32_t to = std::min(length, from + int32_t(rng() % 4));
        // Never split a CR LF pair.
        auto fix = [&](int32_t& p) {
            if (p > 0 && p < int32_t(model.size()) && model[size_t(p)] == u'\n' &&
                model[size_t(p - 1)] == u'\r')
                --p;
        };
        // Both ends are moved by the same rule, so from stays at or before to.
        fix(from);
        fix(to);
        UnicodeString insert;
        for (uint32_t n = rng() % 5; n > 0; --n) {
            // The index stops at 6, the CR, which goes in as a CR LF pair. The model therefore
            // holds no lone CR or LF and can be compared with Text() directly.
            const char16_t c = alphabet[rng() % 7];
            insert += c == u'\r' ? UnicodeString(u"\r\n") : UnicodeString(1, c);
        }
        edit.SetSelStart(from);
        edit.SetSelLength(to - from);
        edit.SetSelText(insert);
        model.replace(size_t(from), size_t(to - from), insert);
        ASSERT_EQ(model, edit.Text());

        // Searches from the caret ignoring case, against the upper-cased model.
        for (int s = 0; s < 2; ++s) {
            const UnicodeString& pattern = patterns[rng() % std::size(patterns)];
            const bool forward = rng() % 2 == 0;
            const int32_t caret = int32_t(rng() % uint32_t(model.size() + 1));
            edit.SetSelStart(caret);
            const int32_t at = edit.SelStart(); // a caret between CR and LF stays where the editor puts it
            const UnicodeString up = AsciiUpper(model), pat = AsciiUpper(pattern);
            size_t expected;
            // A forward match may begin at the caret, a backward one must begin before it. At
            // caret 0 the backward search needs its own answer: at - 1 would turn into the largest
            // size_t and rfind would search the whole string.
            if (forward)
                expected = up.find(pat, size_t(at));
            else
                expected = at == 0 ? UnicodeString::npos : up.rfind(pat, size_t(at - 1));
            SCOPED_TRACE(testing::Message()
                         << "step " << step << " caret " << at << (forward ? " forward" : " back"));
            const bool result = edit.FindTxt(pattern, forward, false, false, false);
            ASSERT_EQ(expected != UnicodeString::npos, result);
            if (!result) continue;
            ++found;
            // A forward hit has its caret at the end, so the negative length leads back to the
            // start: 7 + -3 = 4.
            const int32_t start = forward ? edit.SelStart() + edit.SelLength() : edit.SelStart();
            ASSERT_EQ(int32_t(expected), start);
        }
    }
    if (locked) edit.EndUpdate();
    // Out of 6000 searches, enough must hit for the comparison of positions to mean something.
    EXPECT_GT(found, 1000);
}

TEST_F(EditSearch, AnEditedParagraphIsNeverSearchedFromItsOldCopy) {
    const struct {
        const char* name;
        const char16_t* text;
        // The range to replace, in positions of the old text. Removing 2 to 4 from "ab", CR LF,
        // "cd" leaves "abcd", where BC starts at 1 although neither old paragraph contained it.
        int32_t from, to;
        const char16_t* insert;
        const char16_t* pattern;
        int32_t caret;
        int32_t at; // start of the match; -1 none
    } cases[] = {
        {"same length", u"abc", 1, 2, u"x", u"X", 0, 1},
        {"shorter", u"abcd", 1, 3, u"", u"D", 0, 1},
        {"longer", u"abc", 3, 3, u"zz", u"CZ", 0, 2},
        {"a break before shifts the cached paragraph", u"one\r\ntwo", 0, 0, u"\r\n", u"TWO", 0, 7},
        {"joined paragraphs", u"ab\r\ncd", 2, 4, u"", u"BC", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetText(c.text);
        // Fill the cache with every paragraph's upper-case copy, the last one kept.
        edit.SetSelStart(0);
        // The pattern occurs in none of the texts, so the first call fails after looking through
        // the whole text and the loop ends at once.
        while (edit.FindTxt(u"\u00FF", true, false, false, false)) {
        }
        edit.SetSelStart(edit.CharCount());
        edit.FindTxt(u"Q", false, false, false, true);
        // Under an update lock (a replace-all, say) no highlighting pass runs between the edit
        // and the search to drop the copy.
        edit.BeginUpdate();
        edit.SetSelStart(c.from);
        edit.SetSelLength(c.to - c.from);
        edit.SetSelText(c.insert);
        edit.SetSelStart(c.caret);
        const bool found = edit.FindTxt(c.pattern, true, false, false, false);
        EXPECT_EQ(c.at >= 0, found);
        if (found) {
            EXPECT_EQ(c.at, edit.SelStart() + edit.SelLength());
        }
        edit.EndUpdate();
    }
}
