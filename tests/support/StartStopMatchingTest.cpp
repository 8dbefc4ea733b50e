// The range parser on small texts: context runs, the nesting limit, empty stop keys, and a
// highlighter that claims starts without moving on.
#include "support/StartStopMatching.h"
#include "editor/VelinEdit.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

namespace velin {
namespace {

const char* const kKeys = R"([startstop]
/*|*/=1,0,3,0,536870911,536870911,0,0,0,
--|=1,0,4,0,536870911,536870911,0,0,0,
)";

class RangeParser : public ::testing::Test {
protected:
    TVelinEdit edit{nullptr};
    void SetUp() override { test::LoadKeys(edit, kKeys); }
    // Contexts of the records of paragraph Par, as "offset:context".
    std::string Contexts(int32_t Par) {
        std::string out;
        for (const DynInfoRec& r : GetDynArray(*edit.IParList()->ParPointers(Par))) {
            if (!out.empty()) out.append(" ");
            out.append(std::to_string(r.DynOffset)).append(":").append(std::to_string(DynToContext(r)));
        }
        return out;
    }
    void Reparse() {
        for (int32_t i = 0; i < edit.ParagraphCount(); ++i)
            edit.IParList()->ParPointers(i)->ParState.Exclude(vepSSDone).Exclude(vepKeywDone);
        edit.IParList()->fLastStartStopParsed = -1;
        edit.DoDynParse(0, edit.ParagraphCount() - 1, false);
        EXPECT_EQ("", edit.IParList()->CheckInvariants());
    }
};

TEST_F(RangeParser, ContextRunSurvivesReparseAndHidesKeys) {
    test::LoadAndHighlight(edit, "a /* b */ c /* d */ e");
    EXPECT_EQ("2:3 9:0 12:3 19:0", Contexts(0));
    // The application marks "c /* d" (offsets 10..16) as a context run of its own.
    DynInfoRec run = DefaultDynInfo;
    run.Level = -1;
    run.Context = 9;
    TVelinNavigator a(&edit), b(&edit);
    a.SetPos(10);
    b.SetPos(16);
    SetDynStyleP(*edit.IParList(), a, b, run, true, false);
    Reparse();
    // "/*" at 12 lies inside the run and opens nothing. After the run the attribute that was in
    // force where it ends (the comment) goes on, as laid with the run, up to the "*/" at 17.
    EXPECT_EQ("2:3 9:0 10:9 16:3 19:0", Contexts(0));
}

TEST_F(RangeParser, NoLevelAboveFifteenIsOpened) {
    test::LoadAndHighlight(edit, "x /* y */");
    // The paragraph starts inside fifteen nested levels, the top one a keyword level.
    DynInfoRec deep = DefaultDynInfo;
    deep.DynStyle = 0xC0;
    deep.Level = 15;
    for (int i = 0; i <= 15; ++i) deep.KeyIndex[i] = int16_t(i);
    SetStartDynAttrib(*edit.IParList()->ParPointers(0), &deep, true);
    Reparse();
    EXPECT_EQ("", Contexts(0));
    for (const DynInfoRec& r : GetDynArray(*edit.IParList()->ParPointers(0))) EXPECT_LE(r.Level, 15);
}

TEST_F(RangeParser, EmptyStopKeyNeverMatchesSoTheRangeRunsOn) {
    test::LoadAndHighlight(edit, "a -- b\nc\nd");
    EXPECT_EQ("2:4", Contexts(0));
    EXPECT_EQ(4, GetStartDynAttrib(*edit.IParList()->ParPointers(2))->Context);
}

// Claims a start at every call without laying anything or moving Stop.
class StuckHighlighter : public TVelinHighlighter {
public:
    using TVelinHighlighter::TVelinHighlighter;
    bool FindStart(TVelinNavigator*, TVelinNavigator*, int32_t) override {
        ++Calls;
        return true;
    }
    int Calls = 0;
};

TEST_F(RangeParser, AHighlighterThatNeverAdvancesCannotHangTheParse) {
    StuckHighlighter h(nullptr);
    edit.SetHighlighter(&h);
    test::LoadAndHighlight(edit, "abc\ndef");
    EXPECT_GT(h.Calls, 0);
    EXPECT_LT(h.Calls, 200);
    edit.SetHighlighter(nullptr);
}

// Eighteen keys with different first characters, then two chained keys: the parser's
// per-pass tables cover only the first keys and a few first characters, the rest is looked up.
TEST(RangeParserLongList, KeysAndChainsBeyondTheFirstOnesAreFound) {
    TVelinEdit edit(nullptr);
    TStartStopKeyList& keys = *edit.StartStopKeys();
    for (int i = 0; i < 18; ++i) {
        const UnicodeString start{char16_t(u'A' + i), u'{'};
        keys.AddStartStopKey(start, u"}", {woMatchCase}, {}, 10 + i, crDefault, clNone, clNone, true);
    }
    keys.AddStartStopKey(u"@", u"!", {woMatchCase}, {}, 40, crDefault, clNone, clNone, true);
    keys.AddStartStopKey(u"@", u"?", {woMatchCase}, {}, 41, crDefault, clNone, clNone, true);
    ASSERT_EQ(18, keys.GetPointer(19)->Previous);
    test::LoadAndHighlight(edit, "x R{ y } z B{}\n@ a ! b ? c\nplain text without keys");
    auto contexts = [&](int32_t Par) {
        std::string out;
        for (const DynInfoRec& r : GetDynArray(*edit.IParList()->ParPointers(Par))) {
            if (!out.empty()) out.append(" ");
            out.append(std::to_string(r.DynOffset)).append(":").append(std::to_string(DynToContext(r)));
        }
        return out;
    };
    EXPECT_EQ("2:27 8:0 11:11 14:0", contexts(0));
    EXPECT_EQ("0:40 5:41 9:0", contexts(1));
    EXPECT_EQ("", contexts(2));
    EXPECT_EQ("", edit.IParList()->CheckInvariants());
}

} // namespace
} // namespace velin
