// Registered navigators across replacements in wrapped text: after every edit each navigator's
// cached paragraph, offset, line and attribute index agree with a navigator placed afresh at its
// position, and reading its line is safe.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "support/ParagraphLayout.h"
#include "support/VESupport.h"
#include "tests/support/InsertBufSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace velin;

namespace {

struct HeadlessInstalled {
    HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
    ~HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
};

// Empty when Nav's caches agree with a navigator placed afresh at its position; else what differs.
// Fills Nav's caches on the way, as a reader of its line and attribute would.
std::string Disagreement(TVelinEdit& Edit, TVelinNavigator& Nav) {
    if (std::string check = Nav.CheckCaches(); !check.empty()) return check;
    TVelinNavigator fresh(nullptr);
    fresh.SetVEdit(&Edit);
    fresh.SetPos(Nav.Pos());
    if (Nav.ParNumber() != fresh.ParNumber() || Nav.ParOffset() != fresh.ParOffset())
        return "at paragraph " + std::to_string(Nav.ParNumber()) + " offset " +
               std::to_string(Nav.ParOffset()) + ", afresh " + std::to_string(fresh.ParNumber()) +
               " offset " + std::to_string(fresh.ParOffset());
    const int32_t line = Nav.ParLine(), freshLine = fresh.ParLine();
    // An offset at a wrap point may stand at the end of an earlier line (lines emptied by an edit
    // may lie between).
    const bool atWrap =
        line >= 0 && line < freshLine && vesLineAt(*fresh.Par(), line).Stop == Nav.ParOffset();
    if (line != freshLine && !atWrap)
        return "line " + std::to_string(line) + ", afresh " + std::to_string(freshLine);
    const LineInfo info = vesLineAt(*fresh.Par(), line);
    const UnicodeStringView text = vesParText(*fresh.Par());
    const UnicodeString expected(text.substr(size_t(info.Start), size_t(info.Stop - info.Start)));
    if (Nav.Line() != expected) return "line text differs on line " + std::to_string(line);
    if (Nav.Col() != Nav.ParOffset() - info.Start) return "column " + std::to_string(Nav.Col());
    if (Nav.DynNb() < fresh.DynNb() || GetDynCount(*fresh.Par()) < Nav.DynNb())
        return "attribute index " + std::to_string(Nav.DynNb()) + ", afresh " + std::to_string(fresh.DynNb());
    return {};
}

// An editor wrapping at 20 characters of the headless font (advance 5).
class WrappedEditFixture : public testing::Test {
protected:
    static constexpr int32_t kTextWidth = 100;

    HeadlessInstalled installed;
    TVelinEdit edit{nullptr};
    TParagraphsList& list = *edit.IParList();

    void SetUp() override {
        edit.SetApplyKeyWords(false);
        edit.SetWidth(kTextWidth + edit.LeftMargin() + edit.RightMargin());
    }

    // Lays every paragraph out whole, keeping the list's totals and start lines in step as a
    // formatting pass does, and drops the navigators' line and attribute caches as the editor does
    // once lines are laid again.
    void LayOut() {
        int32_t spaceRun = 0, spaceKern = 0;
        for (int32_t i = 0; i < list.Count(); ++i) {
            ParInfo& p = *list.ParPointers(i);
            const int32_t visibleBefore = vesParVisibleLineCount(p);
            int32_t first = 0, last = 0, change = 0, count = 0;
            ReformatParP(edit, &edit.MeasuringCanvas(), true, edit.DisplayClientWidth(), nullptr, i, first,
                         last, true, spaceRun, spaceKern, change, count);
            const int32_t visibleChange = vesParVisibleLineCount(p) - visibleBefore;
            list.fTrueLineCount += change;
            list.fVisibleLineCount += visibleChange;
            if (visibleChange != 0) list.UpdateLines(i + 1, visibleChange);
        }
        InvalidateNavs(edit.INavigators(), 0, list.Count());
        ASSERT_EQ("", list.CheckInvariants());
    }

    void CheckNavigators() {
        ASSERT_EQ("", list.CheckInvariants());
        for (TVelinNavigator* nav : edit.INavigators()) {
            SCOPED_TRACE(testing::Message() << "navigator at " << nav->Pos());
            ASSERT_EQ("", Disagreement(edit, *nav));
        }
    }
};

// Each paragraph wraps to three lines or more: "aaaa bbbb cccc dddd " and so on.
const UnicodeString kWrapped = u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm";

} // namespace

TEST_F(WrappedEditFixture, ANavigatorOnALaterLineOfTheFirstParagraphSurvivesASplitOrAJoin) {
    struct Case {
        const char* Name;
        int32_t NavLine;       // the navigator's line in paragraph 0, cached
        int32_t Start, Length; // the replaced range, after the navigator
        const char16_t* Replacement;
    };
    const int32_t end0 = int32_t(kWrapped.size());
    const Case cases[] = {
        {"Enter at the end of the paragraph", 2, end0, 0, u"\r\n"},
        {"Enter inside the last line", 2, end0 - 3, 0, u"\r\n"},
        {"Enter on the navigator's line", 1, 32, 0, u"\r\n"},
        {"two breaks typed", 1, end0 - 1, 0, u"x\r\ny\r\nz"},
        {"the break to the next paragraph deleted", 2, end0, 2, u""},
        {"a break replaced by another", 2, end0 - 2, 4, u"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        edit.SetText(kWrapped + u"\r\n" + kWrapped);
        LayOut();
        ASSERT_GE(GetLineCount(*list.ParPointers(0)), 3);
        TVelinNavigator nav(&edit);
        nav.SetTrueLineNumber(c.NavLine);
        ASSERT_EQ(c.NavLine, nav.ParLine());
        nav.SetParOffset(nav.ParOffset() + 1);
        nav.DynNb();
        const int32_t pos = nav.Pos();
        ASSERT_LT(pos, c.Start);
        edit.SetSelStart(c.Start);
        edit.SetSelLength(c.Length);
        edit.SetSelText(c.Replacement);
        EXPECT_EQ(pos, nav.Pos());
        CheckNavigators();
    }
}

// With trailing blanks discarded or kept: trimming also moves the start of the range.
class WrappedEditProperty : public WrappedEditFixture, public testing::WithParamInterface<bool> {};

TEST_P(WrappedEditProperty, RandomEditsKeepEveryNavigatorsCachesTrue) {
    std::mt19937 rng(GetParam() ? 7 : 11);
    const UnicodeStringView pieces[] = {
        u"word ", u"alpha beta ", u"x", u"\r\n", u"\n", u"  ", u"averyveryverylongwordwithoutanyblank", u""};
    UnicodeString initial;
    for (int i = 0; i < 6; ++i) initial += (i ? u"\r\n" : u"") + kWrapped.substr(0, size_t(10 * i + 15));
    edit.SetText(initial);
    TVelinEditOptions options = edit.Options();
    edit.SetOptions(options.Set(veoDiscardTrailingSpaces, GetParam()));
    std::vector<std::unique_ptr<TVelinNavigator>> navs;
    for (int i = 0; i < 8; ++i) {
        navs.push_back(std::make_unique<TVelinNavigator>(&edit));
        navs.back()->SetAdjustRight(i % 2 == 1);
    }
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // Mostly laid out, so that the navigators stand on later lines of wrapped paragraphs; an
        // attribute now and then, laid before the layout that counts it in the lines' first indexes.
        if (rng() % 4 != 0) {
            if (rng() % 2 == 0) {
                const int32_t par = int32_t(rng() % uint32_t(list.Count()));
                const int32_t length = GetParLength(*list.ParPointers(par));
                test::LayAttribute(list, par, int32_t(rng() % uint32_t(length + 1)), int32_t(rng() % 100));
            }
            LayOut();
        }
        const int32_t size = edit.CharCount();
        for (auto& nav : navs) {
            switch (rng() % 4) {
            case 0: // at a line start, the line cached
                nav->SetTrueLineNumber(int32_t(rng() % uint32_t(list.fTrueLineCount)));
                break;
            case 1: // at a wrap point or inside a line, with the caches known
                nav->ParLine();
                nav->DynNb();
                nav->SetParOffset(int32_t(rng() % uint32_t(GetParLength(*nav->Par()) + 1)));
                break;
            case 2:
                nav->SetPos(int32_t(rng() % uint32_t(size + 1)));
                nav->ParLine();
                nav->DynNb();
                break;
            default: // left as the last edit left it
                break;
            }
        }
        UnicodeString inserted;
        for (int k = int(rng() % 4); k > 0; --k) inserted += pieces[rng() % std::size(pieces)];
        const int32_t a = int32_t(rng() % uint32_t(size + 1));
        const int32_t b = rng() % 2 ? a : int32_t(rng() % uint32_t(size + 1));
        edit.SetSelStart(a);
        edit.SetSelLength(b - a);
        edit.SetSelText(inserted);
        ASSERT_NO_FATAL_FAILURE(CheckNavigators());
        if (list.Count() > 14) { // keep the text small enough to wrap everywhere
            edit.SetSelStart(0);
            edit.SetSelLength(GetParLength(*list.ParPointers(0)) + 2);
            edit.SetSelText(u"");
            ASSERT_NO_FATAL_FAILURE(CheckNavigators());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TrailingBlanks, WrappedEditProperty, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "Discarded" : "Kept";
                         });
