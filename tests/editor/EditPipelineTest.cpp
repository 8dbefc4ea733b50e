// The editing pipeline on a live headless editor: random replacements in every update mode against
// a plain string model, ending with the attributes of a fresh highlight and the line records of
// immediate layout; the handlers around an edit; locks released when a handler raises; the
// selection properties.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "platform/SysUtils.h"
#include "support/AttributeRuns.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>

using namespace velin;

namespace {

struct HeadlessInstalled {
    HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
    ~HeadlessInstalled() { headless::InstallHeadlessBackEnd().Reset(); }
};

const char* const kKeys = R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
TODO=3,4,7,0,65535,536870911,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
//|=1,2,3,0,536870911,8421504,1,0,0,
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
#|=1,0,0,0,536870911,16711680,1,0,0,
)";

const char* ModeName(TveUpdateMode Mode) {
    return Mode == umImmediate ? "immediate" : Mode == umOnNeed ? "on need" : "background";
}

// Every break (CR LF, LF CR, CR, LF) as CR LF, the way the text store counts it.
UnicodeString Normalized(UnicodeStringView Text) {
    UnicodeString out;
    for (size_t i = 0; i < Text.size(); ++i) {
        const WideChar c = Text[i];
        if (c == 13 || c == 10) {
            if (i + 1 < Text.size() && (Text[i + 1] == 13 || Text[i + 1] == 10) && Text[i + 1] != c) ++i;
            out += u"\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Start line and every line record of every paragraph.
std::string DumpLines(const TParagraphsList& List) {
    std::ostringstream out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& par = *List.ParPointers(i);
        out << "P" << i << " @" << par.StartLine << (par.ParState.Contains(vepFormatted) ? " f" : " -")
            << ":";
        for (int32_t k = 0; k < GetLineCount(par); ++k) {
            const LineInfo line = vesLineAt(par, k);
            out << " [" << line.Start << "," << line.Stop << " w" << line.LineWidth << " d" << line.StartDynNb
                << "]";
        }
        out << "\n";
    }
    out << "lines " << List.fTrueLineCount << "/" << List.fVisibleLineCount;
    return out.str();
}

// Empty when equal; otherwise the first line where two dumps differ, from each.
std::string FirstDifference(const std::string& A, const std::string& B) {
    std::istringstream a(A), b(B);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool moreA = bool(std::getline(a, la)), moreB = bool(std::getline(b, lb));
        if (!moreA && !moreB) return {};
        if (moreA != moreB || la != lb)
            return "line " + std::to_string(line) + ":\n  " + (moreA ? la : "(end)") + "\n  " +
                   (moreB ? lb : "(end)");
    }
}

std::string InitialText() {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        switch (i % 5) {
        case 0:
            text += "int x" + std::to_string(i) + " = 1; // note if\n";
            break;
        case 1:
            text += "/* a comment over\n";
            break;
        case 2:
            text += "   two paragraphs */ if (x) return \"str\";\n";
            break;
        case 3:
            text += "#define TODO long words wrap around the width of the window here\n";
            break;
        default:
            text += "plain text with int and if inside\n";
            break;
        }
    }
    return text + "end";
}

// A live editor in Mode, with the keys above, 300 x 120 pixels (about 55 characters a line).
void SetUpEditor(TVelinEdit& Edit, TveUpdateMode Mode) {
    test::LoadKeys(Edit, kKeys);
    Edit.SetUpdateMode(Mode);
    Edit.SetBounds(0, 0, 300, 120);
    Edit.HandleNeeded();
}

void FinishFormatting(TVelinEdit& Edit, headless::THeadlessDispatcher& Dispatcher) {
    if (Edit.UpdateMode() == umBackground)
        ASSERT_TRUE(
            Dispatcher.PumpUntil([&] { return Edit.FormatCompleted() >= Edit.ParagraphCount(); }, 10000, 5));
    else
        Edit.FormatNow(0, Edit.ParagraphCount() - 1, false, false);
    EXPECT_GE(Edit.FormatCompleted(), Edit.ParagraphCount());
}

} // namespace

// The same random replacements (breaks of every kind, keys that open and close ranges, style-code
// characters) in each update mode; the background chunks run between some of the steps.
// Some runs of steps happen under one update lock.
class EditPipelineThread : public testing::TestWithParam<uint32_t> {};

TEST_P(EditPipelineThread, RandomEditsInEveryModeMatchAModelAFreshHighlightAndImmediateLayout) {
    HeadlessInstalled installed;
    headless::THeadlessDispatcher dispatcher;
    TGuiDispatcherScope scope(dispatcher);
    const UnicodeStringView pieces[] = {
        u"x",  u"int ", u"if",   u"/*",     u"*/",
        u"\"", u"//",   u"#",    u"\r\n",   u"\n",
        u"\r", u"\x01", u"\x02", u" TODO ", u"averyveryverylongwordwithoutanyblankatall ",
        u""};
    std::string lines[3];
    UnicodeString finalText;
    for (const TveUpdateMode mode : {umImmediate, umOnNeed, umBackground}) {
        SCOPED_TRACE(ModeName(mode));
        TVelinEdit edit(nullptr);
        SetUpEditor(edit, mode);
        edit.SetText(Normalized(Utf8ToUtf16(InitialText())));
        UnicodeString model = edit.Text();
        int changes = 0;
        edit.OnChange = [&](TObject*) { ++changes; };
        std::mt19937 rng(GetParam()), pumps(7);
        int lockedSteps = 0;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const int32_t size = edit.CharCount();
            int32_t a = int32_t(rng() % uint32_t(size + 1));
            int32_t b = rng() % 3 == 0 ? a : std::min(size, a + int32_t(rng() % 12));
            if (rng() % 2) std::swap(a, b);
            UnicodeString inserted;
            for (int k = int(rng() % 4); k > 0; --k) inserted += pieces[rng() % std::size(pieces)];
            if (rng() % 10 == 0)
                edit.SetTopOrigin(int32_t(rng() % uint32_t(edit.LineCount())) * edit.LineHeightRT());
            edit.SetSelStart(a);
            edit.SetSelLength(b - a);
            // The model: ends between CR and LF go back to the CR.
            int32_t lo = std::min(a, b), hi = std::max(a, b);
            auto offBreak = [&](int32_t p) {
                return p > 0 && p < int32_t(model.size()) && model[size_t(p - 1)] == u'\r' &&
                               model[size_t(p)] == u'\n'
                           ? p - 1
                           : p;
            };
            lo = offBreak(lo);
            hi = offBreak(hi);
            const UnicodeString normal = Normalized(inserted);
            const int before = changes;
            if (lockedSteps == 0 && rng() % 10 == 0) {
                lockedSteps = 1 + int(rng() % 4);
                edit.BeginUpdate();
            }
            edit.SetSelText(inserted);
            const bool locked = lockedSteps > 0;
            if (locked && --lockedSteps == 0) edit.EndUpdate();
            if (hi > lo || !normal.empty()) {
                model.replace(size_t(lo), size_t(hi - lo), normal);
                if (!locked) {
                    EXPECT_EQ(before + 1, changes);
                }
                EXPECT_EQ(lo + int32_t(normal.size()), edit.SelStart());
            } else if (!locked) {
                EXPECT_EQ(before, changes);
            }
            ASSERT_EQ(model, edit.Text());
            EXPECT_EQ(0, edit.SelLength());
            ASSERT_NO_THROW(edit.CheckIntegrity());
            ASSERT_EQ(lockedSteps > 0 ? 1 : 0, edit.LockedCount());
            if (mode == umBackground && pumps() % 4 == 0) dispatcher.Pump();
            if (mode == umImmediate && lockedSteps == 0) {
                ASSERT_GE(edit.FormatCompleted(), edit.ParagraphCount());
            }
        }
        FinishFormatting(edit, dispatcher);
        ASSERT_NO_THROW(edit.CheckIntegrity());

        TVelinEdit fresh(nullptr);
        test::LoadKeys(fresh, kKeys);
        test::LoadAndHighlight(fresh, Utf16ToUtf8(model));
        EXPECT_EQ("", FirstDifference(test::DumpHighlight(*fresh.IParList()),
                                      test::DumpHighlight(*edit.IParList())));
        lines[int(mode)] = DumpLines(*edit.IParList());
        if (mode == umImmediate) finalText = model;
        EXPECT_EQ(finalText, model);
        edit.Finalize();
    }
    // Laid out afresh, all at once.
    TVelinEdit fresh(nullptr);
    SetUpEditor(fresh, umImmediate);
    fresh.SetText(finalText);
    EXPECT_EQ("", FirstDifference(DumpLines(*fresh.IParList()), lines[0]));
    EXPECT_EQ("", FirstDifference(lines[0], lines[1]));
    EXPECT_EQ("", FirstDifference(lines[0], lines[2]));
}

struct EditPipeline : testing::Test {
    HeadlessInstalled installed;
    TVelinEdit edit{nullptr};
};

TEST_F(EditPipeline, BeforeChangeHandlersSeeEveryEditAndMayReplaceTheText) {
    struct TListener : IvesNotify {
        int Before = 0, Changed = 0;
        void Notify(TComponent*, TveEvents Events) override {
            if (Events.Contains(veeBeforeChange)) ++Before;
            if (Events.Contains(veeChange)) ++Changed;
        }
    } listener;
    edit.NotifyList().Add(&listener);
    int handlers = 0, changes = 0;
    edit.OnBeforeChange = [&](TObject* Sender, const WideChar*& Text) {
        EXPECT_EQ(&edit, Sender);
        ++handlers;
        if (Text != nullptr && UnicodeStringView(Text) == u"swap") Text = u"other";
    };
    edit.OnChange = [&](TObject*) { ++changes; };
    std::vector<std::pair<int32_t, int32_t>> parsed;
    edit.OnParse = [&](TObject*, int32_t Start, int32_t Stop) {
        EXPECT_GE(edit.LockedCount(), 1); // under a temporary lock
        parsed.emplace_back(Start, Stop);
    };
    edit.SetSelText(u"swap");
    ASSERT_EQ(1u, parsed.size());
    EXPECT_EQ(std::make_pair(0, 5), parsed[0]); // the inserted text
    EXPECT_EQ(u"other", edit.Text());
    EXPECT_EQ(1, handlers);
    EXPECT_EQ(1, listener.Before);
    EXPECT_EQ(1, listener.Changed);
    EXPECT_EQ(1, changes);
    // Nothing selected and nothing to insert: the handlers hear of it, nothing changes.
    edit.SetSelText(u"");
    edit.SetSelTextBuf(nullptr);
    EXPECT_EQ(3, handlers);
    EXPECT_EQ(3, listener.Before);
    EXPECT_EQ(1, changes);
    // Under an update lock, Change comes once at the last EndUpdate.
    edit.BeginUpdate();
    edit.SetSelText(u"a");
    edit.SetSelText(u"\r\nb");
    EXPECT_EQ(1, changes);
    edit.EndUpdate();
    EXPECT_EQ(2, changes);
    EXPECT_EQ(u"othera\r\nb", edit.Text());
    edit.NotifyList().Unregister(&listener);
}

// A handler that raises leaves the editor unlocked and consistent, and the next edit completes.
TEST_F(EditPipeline, AHandlerThatRaisesLeavesNoUpdateLockBehind) {
    edit.SetUpdateMode(umImmediate); // no format thread here
    edit.SetBounds(0, 0, 300, 120);
    edit.HandleNeeded();
    edit.SetText(u"one\r\ntwo");
    int changes = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    edit.OnParse = [&](TObject*, int32_t, int32_t) { throw std::runtime_error("parse handler"); };
    edit.SetSelStart(3);
    EXPECT_THROW(edit.SetSelText(u"x"), std::runtime_error);
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
    edit.OnParse = nullptr;
    edit.SetSelStart(0);
    edit.SetSelText(u"y");
    EXPECT_EQ(u"yonex\r\ntwo", edit.Text());
    EXPECT_GE(changes, 1);
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}

TEST_F(EditPipeline, SelectionPropertiesOfLinesColumnsAndParagraphs) {
    edit.SetWordWrap(false);
    edit.SetUpdateMode(umImmediate); // no format thread here
    edit.SetBounds(0, 0, 300, 120);
    edit.HandleNeeded();
    edit.SetText(u"first\r\nsecond line\r\nx");
    // SelLength := -5 with the caret at 3 selects 0..3, the caret staying at 3.
    edit.SetSelStart(3);
    edit.SetSelLength(-5);
    EXPECT_EQ(3, edit.SelStart());
    EXPECT_EQ(-3, edit.SelLength());
    EXPECT_EQ(u"fir", edit.SelText());
    edit.SetSelPar(1);
    EXPECT_EQ(7, edit.SelStart());
    EXPECT_EQ(1, edit.SelPar());
    EXPECT_EQ(1, edit.SelLine());
    edit.SetSelPar(99);
    EXPECT_EQ(2, edit.SelPar());
    edit.SetSelLine(1);
    edit.SetSelCol(4);
    EXPECT_EQ(11, edit.SelStart());
    EXPECT_EQ(4, edit.SelCol());
    // Beyond the line: clamped, and with veoKeepColumnPos the rest is pending virtual columns.
    edit.SetSelCol(30);
    EXPECT_EQ(18, edit.SelStart());
    EXPECT_EQ(11, edit.SelCol());
    edit.SetOptions(edit.Options().Set(veoKeepColumnPos, true));
    edit.SetSelCol(30);
    EXPECT_EQ(18, edit.SelStart());
    EXPECT_EQ(19, edit.ExtraCols());
    EXPECT_EQ(30, edit.SelCol());
    edit.SetSelStart(0);
    EXPECT_EQ(0, edit.ExtraCols());
    // Breaks of every kind come back as CR LF.
    edit.SetText(u"a\rb\nc\r\nd\n\re");
    EXPECT_EQ(5, edit.ParagraphCount());
    EXPECT_EQ(u"a\r\nb\r\nc\r\nd\r\ne", edit.Text());
    EXPECT_EQ(0, edit.SelStart());
    EXPECT_EQ(0, edit.TopOrigin());
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditPipelineThread, testing::Values(2024u, 7u, 99u));

// Attributes laid by the application (no level: they do not follow the text's content): text that
// replaces a stretch with one of their starts carries none of them, and the text after it keeps
// its own; text typed inside one continues it.
TEST_F(EditPipeline, ReplacedTextCarriesNoFixedAttributeAndTheTextAfterKeepsItsOwn) {
    edit.SetText(u"abcdefgh");
    TParagraphsList& list = *edit.IParList();
    test::AddAttribute(list, 0, 1, 0);
    test::AddAttribute(list, 0, 3, 1);
    for (TVelinNavigator* nav : edit.INavigators()) nav->Invalidate();
    auto records = [&] {
        std::string out;
        for (const DynInfoRec& d : vesDyns(*list.ParPointers(0)))
            out += "@" + std::to_string(d.DynOffset) + (d.DynStyle & vesDynActive ? " on" : " off") + " c" +
                   std::to_string(d.CollpsLevel) + " ";
        return out;
    };
    edit.SetSelStart(2);
    edit.SetSelLength(2); // "cd": the second attribute starts at 3
    edit.SetSelText(u"XY");
    EXPECT_EQ(u"abXYefgh", edit.Text());
    EXPECT_EQ("@1 on c0 @2 off c0 @4 on c1 ", records());
    edit.SetSelStart(5);
    edit.SetSelText(u"Z");
    EXPECT_EQ(u"abXYeZfgh", edit.Text());
    EXPECT_EQ("@1 on c0 @2 off c0 @4 on c1 ", records());
    EXPECT_NO_THROW(edit.CheckIntegrity());
}
