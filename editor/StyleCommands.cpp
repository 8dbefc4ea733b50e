// TVelinEdit: the static style commands that wrap the selection in style codes, and laying and
// clearing dynamic attributes over a range.
#include "editor/VelinEdit.h"

#include "support/StartStopMatching.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

// Sets a flag for a scope and restores its previous value on every exit path.
class TFlagHold {
public:
    TFlagHold(bool& Flag, bool Value) : fFlag(Flag), fOld(Flag) { fFlag = Value; }
    ~TFlagHold() { fFlag = fOld; }
    TFlagHold(const TFlagHold&) = delete;
    TFlagHold& operator=(const TFlagHold&) = delete;

private:
    bool& fFlag;
    bool fOld;
};

// A position between CR and LF holds no attribute boundary: such a navigator goes back to the CR.
void OffBreakMiddle(TVelinNavigator& Nav) {
    const int32_t length = GetParLength(*Nav.Par());
    if (Nav.ParOffset() > length) Nav.SetParOffset(length);
}

} // namespace

void TVelinEdit::ExpandFoldsOver(int32_t From, int32_t To) {
    if (!fParagraphs->fSectionsFolded) return; // no record is marked folded
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(From);
    nav.RightOfDyn();
    nav.ExpandAllLevels();
    // Only records up to To are visited: an edit costs nothing for the text behind it.
    while (nav.ForwardToDyn(To)) {
        nav.AdvanceDyn();
        nav.ExpandAllLevels();
    }
}

void TVelinEdit::SetSelAttrib(WideChar Code) {
    if (!StaticFormat()) return;
    // Registered: stays at the left end, where the replacement starts.
    TVelinNavigator left(this);
    left.Assign(*fSelStart);
    const int32_t selLength = fSelLen;
    const UnicodeString text = Code + SelText() + Code;
    {
        TFlagHold noCheck(fNoCheckFormat, true);
        // Without a selection the pair would be stripped as stray at once.
        TFlagHold inStrip(fInStripCodes, selLength == 0 ? true : fInStripCodes);
        SetSelText(text);
    }
    const int32_t length = int32_t(text.size());
    if (selLength < 0) {
        SetSelStart(left.Pos() + length);
        SetSelLength(-length);
    } else if (selLength > 0) {
        SetSelStart(left.Pos());
        SetSelLength(length);
    } else {
        SetSelStart(left.Pos() + 1);
    }
}

void TVelinEdit::SetDynStyle(TVelinNavigator* Start, TVelinNavigator* Stop, TVelinFontStyles Style,
                             bool ContentDependant, int32_t Context, TCursor Cursor, TColor Backgnd,
                             TColor Foregnd, bool Collapsible) {
    const TCustomVelinEditBase* self = this;
    if (Start == nullptr || Stop == nullptr || Start->VEdit() != self || Stop->VEdit() != self)
        throw EListError();
    OffBreakMiddle(*Start);
    OffBreakMiddle(*Stop);
    DynInfoRec rec = DefaultDynInfo;
    rec.DynStyle = uint8_t((Style.Bits() & 0x3F) | (ContentDependant ? vesDynHasLevel : 0));
    rec.Level = int8_t(-1); // 255: no start-stop level
    rec.CollpsState = Collapsible ? dInfoCollpsStates{vedCollapsible} : dInfoCollpsStates{};
    rec.Backgnd = Backgnd;
    rec.Foregnd = Foregnd;
    rec.Context = Context;
    rec.Cursor = Cursor;
    rec.Klen = 0;
    const int32_t from = std::min(Start->Pos(), Stop->Pos());
    TVelinNavigator& later = Start->Pos() <= Stop->Pos() ? *Stop : *Start;
    TveUpdateLock locked(*this);
    ExpandFoldsOver(from, later.Pos());
    SetDynStyleP(*fParagraphs, *Start, *Stop, rec, true, true);
    InvalidateNavs(fNavigators, from, later.ParNumber());
    fParagraphs->fNoCompleteFormat = false;
}

void TVelinEdit::SetDynStyle(int32_t Start, int32_t Stop, TVelinFontStyles Style, bool ContentDependant,
                             int32_t Context, TCursor Cursor, TColor Backgnd, TColor Foregnd,
                             bool Collapsible) {
    ftmpnav1->SetPos(std::clamp(Start, 0, CharCount()));
    ftmpnav2->SetPos(std::clamp(Stop, 0, CharCount()));
    SetDynStyle(ftmpnav1, ftmpnav2, Style, ContentDependant, Context, Cursor, Backgnd, Foregnd, Collapsible);
}

void TVelinEdit::ClearStyle(int32_t Pos) {
    Pos = std::clamp(Pos, 0, CharCount());
    TVelinNavigator& first = *ftmpnav1;
    TVelinNavigator& last = *ftmpnav2;
    first.SetPos(Pos);
    OffBreakMiddle(first);
    first.RightOfDyn();
    if (!(first.DynAttr().DynStyle & vesDynActive)) return;
    TveUpdateLock locked(*this);
    first.ExpandAllLevels();
    first.Invalidate();
    first.RightOfDyn();
    last.Assign(first);
    // The run starts at the record in force (found before the index), or at the text's start.
    if (!first.BackToDyn(0)) first.SetPos(0);
    if (!last.ForwardToDyn(std::numeric_limits<int32_t>::max())) last.SetPos(CharCount());
    const int32_t from = first.Pos();
    SetDynStyleP(*fParagraphs, first, last, DefaultDynInfo, false, true);
    InvalidateNavs(fNavigators, from, last.ParNumber());
    fParagraphs->fNoCompleteFormat = false;
}

void TVelinEdit::ClearStyleRange(int32_t FromRange, int32_t ToRange) {
    if (FromRange > ToRange) std::swap(FromRange, ToRange);
    FromRange = std::clamp(FromRange, 0, CharCount());
    ToRange = std::clamp(ToRange, 0, CharCount());
    TVelinNavigator& first = *ftmpnav1;
    TVelinNavigator& last = *ftmpnav2;
    TveUpdateLock locked(*this);
    last.SetPos(FromRange);
    OffBreakMiddle(last);
    last.RightOfDyn();
    last.ExpandAllLevels();
    // Every step counts one more record, so the walk ends at the last one at the latest.
    while (last.Pos() < ToRange) {
        if (!last.NextDyn()) {
            last.SetPos(CharCount());
            break;
        }
        last.ExpandAllLevels();
    }
    first.SetPos(FromRange);
    OffBreakMiddle(first);
    const int32_t stop = last.Pos();
    if (stop <= first.Pos()) return;
    last.SetPos(stop);
    SetDynStyleP(*fParagraphs, first, last, DefaultDynInfo, false, true);
    InvalidateNavs(fNavigators, FromRange, last.ParNumber());
    fParagraphs->fNoCompleteFormat = false;
}

} // namespace velin
