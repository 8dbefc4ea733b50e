// Re-parsing after edits: random replacements re-parsed from the edited paragraphs on until the
// states agree give the attributes of a full parse of the same text, and how far a re-parse
// travels down the text.
#include "editor/VelinEdit.h"
#include "platform/SmallBlocks.h"
#include "platform/SysUtils.h"
#include "support/StartStopMatching.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <random>

namespace velin {
namespace {

// The random test's tokens contain every keyword, start and stop listed here. An entry added
// without a matching token would hardly be exercised there.
const char* const kKeys = R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
TODO=3,4,7,0,65535,536870911,0,0,
in=1,0,8,0,536870911,536870911,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
//|=1,2,3,0,536870911,8421504,1,0,0,
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
#|=1,0,0,0,536870911,16711680,1,0,0,
{|}=1,0,0,0,536870911,255,0,0,0,
)";

// Breaks go between paragraphs and none after the last, so "a", "" and "b" become "a", two breaks
// and "b", and splitting the result again gives three paragraphs.
UnicodeString WholeText(const TParagraphsList& List) {
    UnicodeString text;
    for (int32_t i = 0; i < List.Count(); ++i) {
        if (i > 0) text += u"\r\n";
        text += vesParText(*List.ParPointers(i));
    }
    return text;
}

// What the edit pipeline does around a replacement, as far as highlighting goes: the paragraphs
// the new text covers lose their parse flags and the parse watermark falls back before them.
void Replace(TVelinEdit& Edit, int32_t From, int32_t To, const UnicodeString& Text) {
    TVelinNavigator nav1(&Edit), nav2(&Edit);
    nav1.SetPos(From);
    nav2.SetPos(To);
    int32_t lengthChange = 0, linesChange = 0;
    bool removed = false;
    TParagraphsList& list = *Edit.IParList();
    list.InsertBuf(Text.c_str(), nav1, nav2, false, false, lengthChange, linesChange, removed);
    // Read after the insertion, because the replacement can add or remove paragraphs and the
    // numbers from before it would no longer fit.
    const int32_t first = nav1.GetParNb();
    const int32_t last = nav2.GetParNb();
    for (int32_t p = first; p <= last; ++p)
        list.ParPointers(p)->ParState.Exclude(vepSSDone).Exclude(vepKeywDone).Exclude(vepFormatted);
    list.ExtendMods(first, 0, last);
    // The editor's own navigators may still hold places worked out from the old text, so they have
    // to find them anew.
    for (TVelinNavigator* nav : Edit.INavigators()) nav->Invalidate();
}

// The parameter goes to the constructors of both editors, so the two dumps compared come from the
// same setting.
class IncrementalHighlight : public ::testing::TestWithParam<int16_t> {};

TEST_P(IncrementalHighlight, ReparseAfterRandomEditsEqualsFullParse) {
    // The blank and the paragraph break are listed twice among the 18 entries, so each is drawn
    // about twice as often as the others. The single "*" and "/" can form or split a comment mark
    // together with text already there.
    static const char16_t* const tokens[] = {u"/*", u"*/", u"//",   u"\"",   u"#",  u"{",
                                             u"}",  u"if", u"int",  u"TODO", u"in", u" ",
                                             u" ",  u"x",  u"\r\n", u"\r\n", u"*",  u"/"};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, and 0 when n is not positive. Plain remainders of mt19937 give the
        // same numbers with every standard library, so a traced seed and step can be replayed.
        auto below = [&rng](int32_t n) { return n <= 0 ? 0 : int32_t(rng() % uint32_t(n)); };
        auto randomText = [&](int n) {
            UnicodeString s;
            while (n-- > 0) s += tokens[below(int32_t(std::size(tokens)))];
            return s;
        };
        // This editor lives through all 300 steps and is only ever parsed incrementally, while the
        // other one is loaded afresh at each step.
        TVelinEdit edit(nullptr, GetParam());
        TVelinEdit full(nullptr, GetParam());
        test::LoadKeys(edit, kKeys);
        test::LoadKeys(full, kKeys);
        test::LoadAndHighlight(edit, Utf16ToUtf8(randomText(60)));
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int32_t length = edit.CharCount();
            const int32_t a = below(length + 1);
            // The range covers at most 5 positions and is cut at the text end: with length 10 and
            // a = 8, a draw of 5 gives b = 10, not 13. Empty ranges and empty insertions occur
            // too.
            const int32_t b = std::min(length, a + below(6));
            const UnicodeString inserted = randomText(below(4));
            SCOPED_TRACE("replacing " + std::to_string(a) + ".." + std::to_string(b) + " by \"" +
                         Utf16ToUtf8(inserted) + "\"");
            Replace(edit, a, b, inserted);
            // The whole text is offered, but paragraphs whose flags still stand are parsed again
            // only if a changed state reaches them.
            edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
            ASSERT_EQ("", edit.IParList()->CheckInvariants());

            test::LoadParagraphs(*full.IParList(), test::SplitParagraphs(WholeText(*edit.IParList())));
            test::HighlightAll(full);
            // An ASSERT, since a wrong attribute would be carried into the following steps and
            // hide the edit that caused it.
            ASSERT_EQ(test::DumpHighlight(*full.IParList()), test::DumpHighlight(*edit.IParList()));
        }
    }
}

TEST(HighlightMemory, AnEditorGivesBackEveryRecordItMade) {
    auto session = [] {
        TVelinEdit edit(nullptr);
        test::LoadKeys(edit, kKeys);
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "int x" + std::to_string(i) + "; /* if " + std::to_string(i) + " */ // in\n";
        test::LoadAndHighlight(edit, text);
        // Leaves a comment open in the middle of the text, so the parse after it has to replace
        // records in the paragraphs that follow.
        Replace(edit, 40, 900, u"/* if int");
        edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
        edit.ReApplyKeywords();
        edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
        // Counted while the editor still exists; its destructor runs after the return value is
        // taken.
        return SmallBlocksInUse();
    };
    // The first session also sizes the passes' reused buffers, which stay.
    session();
    const size_t before = SmallBlocksInUse();
    // Shows that the counter sees the editor's records. Without it, a counter that never moved
    // would satisfy the next check.
    EXPECT_GT(session(), before + 300);
    EXPECT_EQ(before, SmallBlocksInUse());
}

// Two values with 4 seeds of 300 steps each make 2400 comparisons.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, IncrementalHighlight, ::testing::Values(int16_t(3), int16_t(1820)));

class ReparseReach : public ::testing::Test {
protected:
    TVelinEdit edit{nullptr};
    void SetUp() override {
        test::LoadKeys(edit, kKeys);
        std::string text;
        for (int i = 0; i < 20; ++i)
            text += "int x" + std::to_string(i) + "; // note " + std::to_string(i) + "\n";
        // Twenty numbered lines and "end" make 21 paragraphs, 0 to 20.
        test::LoadAndHighlight(edit, text + "end");
    }
    // Paragraphs the start-stop pass parses to bring the text up to date.
    uint64_t Reparse() {
        // The counter keeps running across calls, so only the difference belongs to this parse.
        const uint64_t before = vesStartStopParagraphsParsed();
        edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
        EXPECT_EQ("", edit.IParList()->CheckInvariants());
        return vesStartStopParagraphsParsed() - before;
    }
    // Uses the paragraph's present start, so call it again after each Replace instead of keeping a
    // position.
    int32_t PosIn(int32_t Par, int32_t Offset) {
        return edit.IParList()->ParPointers(Par)->StartOffset + Offset;
    }
    std::string Flags() {
        std::string out;
        for (int32_t i = 0; i < edit.ParagraphCount(); ++i)
            out += edit.IParList()->ParPointers(i)->ParState.Contains(vepSSDone) ? 's' : '-';
        return out;
    }
};

TEST_F(ReparseReach, EditTouchingNoRangeReparsesItsParagraphOnly) {
    Replace(edit, PosIn(5, 4), PosIn(5, 5), u"y"); // "int y5; ..."
    // The paragraph ends in the same state as before the edit, so the parse stops there, yet the
    // watermark returns to the last paragraph, 20.
    EXPECT_EQ(1u, Reparse());
    EXPECT_EQ(20, edit.IParList()->fLastStartStopParsed);
}

TEST_F(ReparseReach, OpeningACommentTravelsOneParagraphPerStepAndClosingItRestores) {
    const std::string fullDump = test::DumpHighlight(*edit.IParList());
    Replace(edit, PosIn(3, 0), PosIn(3, 0), u"/*");
    // One paragraph at a time: the state handed over differs, so the next one waits for its turn.
    TVelinNavigator start(&edit), stop(&edit);
    start.setParNb(3);
    stop.setParNb(3);
    stop.setParOffset(GetParLength(*stop.Par()));
    DynInfoRec final = DefaultDynInfo;
    ApplyStartStopKeyListP(start, stop, final);
    // Paragraph 3 is done again and has cleared only the flag of paragraph 4. Those from 5 on keep
    // theirs until the changed state gets to them.
    EXPECT_EQ("ssss-ssssssssssssssss", Flags());
    EXPECT_GE(edit.IParList()->fUpdateStopPar, 4);
    EXPECT_EQ(17u, Reparse()); // paragraphs 4..20 (3 was parsed above)
    // The last paragraph now starts inside the comment opened in paragraph 3.
    EXPECT_EQ(3, GetStartDynAttrib(*edit.IParList()->ParPointers(20))->Context);

    Replace(edit, PosIn(10, 0), PosIn(10, 0), u"*/");
    EXPECT_EQ(11u, Reparse()); // 10..20: each hands a changed state to the next
    // Both marks are removed before a single parse, which thus has two separate edited places to
    // bring up to date, and the result must equal the dump taken at the start.
    Replace(edit, PosIn(10, 0), PosIn(10, 2), u"");
    Replace(edit, PosIn(3, 0), PosIn(3, 2), u"");
    Reparse();
    EXPECT_EQ(fullDump, test::DumpHighlight(*edit.IParList()));
}

} // namespace
} // namespace velin
