// The keyword pass over a long text shared among threads: the attributes are those laid on one
// thread, no navigator keeps a cache of records the pass replaced, and an edit just before the
// pass leaves the paragraphs' offsets true. Editors with lists of their own, highlighting and
// laying out on threads of their own at once, each get what they get alone.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "support/KeywordMatching.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace velin {
namespace {

const char* const kKeys = R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
while=3,1,5,0,536870911,128,0,0,
TODO=3,4,7,0,65535,536870911,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
//|=1,2,3,0,536870911,8421504,1,0,0,
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
)";

// Enough paragraphs for four threads, with comments spanning paragraphs and keywords everywhere.
std::vector<UnicodeString> LongText() {
    static const char16_t* const tokens[] = {u"if", u"int", u"while", u"TODO", u"x", u"ifx", u"  ",  u"/*",
                                             u"*/", u"//",  u"\"",    u"(",    u")", u";",   u"in t"};
    std::mt19937 rng(3);
    std::vector<UnicodeString> pars(70000);
    for (UnicodeString& par : pars)
        for (uint32_t n = rng() % 7; n > 0; --n)
            par += UnicodeString(tokens[rng() % std::size(tokens)]) + u" ";
    return pars;
}

struct THighlighted {
    std::string Dump;
    int StaleNavigators = 0;
};

THighlighted Highlight(const std::vector<UnicodeString>& Pars, int Threads) {
    TVelinEdit edit(nullptr);
    edit.SetKeywordThreads(Threads);
    test::LoadKeys(edit, kKeys);
    test::LoadParagraphs(*edit.IParList(), Pars);
    edit.ReApplyKeywords();
    const int32_t last = edit.ParagraphCount() - 1;
    edit.DoDynParse(0, last, true); // the ranges only
    // Navigators all over the text, with their caches filled from the records before the keywords.
    std::vector<std::unique_ptr<TVelinNavigator>> navs;
    for (int32_t p = 0; p <= last; p += 97) {
        navs.push_back(std::make_unique<TVelinNavigator>(&edit));
        navs.back()->setParNb(p);
        navs.back()->setParOffset(GetParLength(*navs.back()->Par()));
        navs.back()->DynNb();
    }
    edit.DoDynParse(0, last, false);
    EXPECT_EQ("", edit.IParList()->CheckInvariants());
    THighlighted result{test::DumpHighlight(*edit.IParList())};
    for (const auto& nav : navs) result.StaleNavigators += nav->CheckCaches() != "" ? 1 : 0;
    return result;
}

TEST(KeywordThreads, SharedAmongThreadsEqualsOneThread) {
    const std::vector<UnicodeString> pars = LongText();
    const THighlighted one = Highlight(pars, 1);
    EXPECT_EQ(0, one.StaleNavigators);
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        const THighlighted shared = Highlight(pars, threads);
        EXPECT_TRUE(shared.Dump == one.Dump); // (too long to print)
        EXPECT_EQ(0, shared.StaleNavigators);
    }
}

// LongText with no keyword in its first paragraphs, so that the threads' first parts take no
// memory, and so no lock that would order their reads of the paragraph list after one another.
std::vector<UnicodeString> LongTextQuietStart() {
    std::vector<UnicodeString> pars = LongText();
    for (size_t i = 0; i < 2 * 4096; ++i) pars[i] = i % 3 == 0 ? u"" : u"x ifx (in t) ";
    return pars;
}

// Ranges parsed, then typed into near the start, then the keywords laid over all of it at once
// (the editor's parse-ahead would parse the ranges first, which reads every paragraph in turn).
// The typing leaves its offset shift deferred on every later chunk of paragraphs (1,820 each),
// which the threads' parts of 4,096 paragraphs straddle.
THighlighted HighlightAfterEdit(const std::vector<UnicodeString>& Pars, int Threads) {
    TVelinEdit edit(nullptr);
    edit.SetKeywordThreads(Threads);
    test::LoadKeys(edit, kKeys);
    test::LoadParagraphs(*edit.IParList(), Pars);
    edit.ReApplyKeywords();
    const int32_t last = edit.ParagraphCount() - 1;
    edit.DoDynParse(0, last, true);
    edit.SetSelStart(3);
    edit.SetSelLength(0);
    edit.SetSelText(u"int x ");
    vesApplyEditorKeywordsToPars(edit, 0, last, Threads);
    EXPECT_EQ("", edit.IParList()->CheckInvariants());
    return {test::DumpHighlight(*edit.IParList())};
}

TEST(KeywordThreads, PassSharedAmongThreadsRightAfterAnEdit) {
    const std::vector<UnicodeString> pars = LongTextQuietStart();
    const THighlighted one = HighlightAfterEdit(pars, 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(HighlightAfterEdit(pars, threads).Dump == one.Dump); // (too long to print)
        }
    }
}

// Other keywords, numbered otherwise, some of them matched where they begin rather than as words.
const char* const kOtherKeys = R"([keywords]
x=3,2,9,0,536870911,255,0,0,
while=3,1,8,0,536870911,128,0,0,
in=1,4,7,0,536870911,64,0,0,
ifx=3,1,6,0,536870911,32,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
)";

// Lays out every paragraph of Edit as a formatting pass does; the keyword pass runs from the
// layout for paragraphs that lack their keywords.
void LayOutAll(TVelinEdit& Edit) {
    TParagraphsList& list = *Edit.IParList();
    int32_t spaceRun = 0, spaceKern = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        ParInfo& par = *list.ParPointers(i);
        const int32_t visibleBefore = vesParVisibleLineCount(par);
        int32_t first = 0, lastLine = 0, change = 0, count = 0;
        ReformatParP(Edit, &Edit.MeasuringCanvas(), i == 0, Edit.DisplayClientWidth(), &par, i, first,
                     lastLine, true, spaceRun, spaceKern, change, count);
        list.fTrueLineCount += change;
        if (const int32_t visible = vesParVisibleLineCount(par) - visibleBefore; visible != 0) {
            list.fVisibleLineCount += visible;
            list.UpdateLines(i + 1, visible);
        }
    }
}

std::string DumpLines(const TParagraphsList& List) {
    std::ostringstream out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& par = *List.ParPointers(i);
        for (int32_t l = 0; l < GetLineCount(par); ++l) {
            const LineInfo line = vesLineAt(par, l);
            out << line.Start << '-' << line.Stop << ' ' << line.LineWidth << ' ';
        }
        out << '\n';
    }
    return out.str();
}

// Rounds of highlighting Pars, by layout and by the parse-ahead, in an editor of its own made on
// the calling thread; the dumps of every round, one after another. WithHighlighter gives the
// editor a highlighter of the base class (which lays nothing), so that the passes go through
// navigators.
std::string HighlightAndLayOut(const std::vector<UnicodeString>& Pars, const char* Keys, int Rounds,
                               bool WithHighlighter) {
    TVelinHighlighter highlighter(nullptr);
    TVelinEdit edit(nullptr);
    if (WithHighlighter) edit.SetHighlighter(&highlighter);
    edit.SetKeywordThreads(1);
    edit.SetWidth(160 + edit.LeftMargin() + edit.RightMargin());
    test::LoadKeys(edit, Keys);
    test::LoadParagraphs(*edit.IParList(), Pars);
    const int32_t last = edit.ParagraphCount() - 1;
    std::string dumps;
    for (int round = 0; round < Rounds; ++round) {
        edit.ReApplyKeywords();
        edit.DoDynParse(0, last, true);
        LayOutAll(edit);
        dumps += test::DumpHighlight(*edit.IParList()) + DumpLines(*edit.IParList());
        edit.ReApplyKeywords();
        edit.DoDynParse(0, last, false);
        dumps += test::DumpHighlight(*edit.IParList());
        dumps += edit.IParList()->CheckInvariants();
    }
    return dumps;
}

TEST(KeywordThreads, EditorsOnTwoThreadsHighlightAndLayOutAsAlone) {
    headless::InstallHeadlessBackEnd();
    std::vector<UnicodeString> pars = LongText();
    pars.resize(400);
    const int rounds = 20;
    for (bool withHighlighter : {false, true}) {
        SCOPED_TRACE(withHighlighter ? "with highlighters" : "without highlighters");
        const std::string alone[2] = {HighlightAndLayOut(pars, kKeys, rounds, withHighlighter),
                                      HighlightAndLayOut(pars, kOtherKeys, rounds, withHighlighter)};
        ASSERT_NE(alone[0], alone[1]);
        std::string together[2];
        {
            std::thread other(
                [&] { together[1] = HighlightAndLayOut(pars, kOtherKeys, rounds, withHighlighter); });
            together[0] = HighlightAndLayOut(pars, kKeys, rounds, withHighlighter);
            other.join();
        }
        EXPECT_TRUE(together[0] == alone[0]); // (too long to print)
        EXPECT_TRUE(together[1] == alone[1]);
    }
}

} // namespace
} // namespace velin
