// TVelinNavigator: walking and editing the runs of dynamic attributes, and moving by words.
#include "support/Navigator.h"

#include "support/ParagraphsList.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <limits>

namespace velin {

namespace {

// Lines starting after Offset count the records before their start: keep them in step with a
// record inserted (Change 1) or removed (Change -1) at Offset.
void ShiftLineDynNbs(ParInfo& Par, int32_t Offset, int32_t Change) noexcept {
    // Without vepHasExtra the paragraph has no ParExtra to read, so there are no stored line
    // counts to adjust.
    if (!Par.ParState.Contains(vepHasExtra)) return;
    ParExtraInfo& extra = *Par.ParExtra;
    auto shift = [&](LineInfo& line) {
        // The test is strict because StartDynNb leaves out a record starting exactly at the line's
        // start. After an insert at offset 5, a line starting at 5 keeps its count, while one
        // starting at 8 goes from 2 to 3.
        if (line.Start > Offset) line.StartDynNb = uint32_t(int64_t(line.StartDynNb) + Change);
    };
    shift(extra.FirstLine);
    for (LineInfo& line : extra.Lines) shift(line);
}

} // namespace

TCustomVelinEditBase& TVelinNavigator::Edit() const {
    if (fVEdit == nullptr) throw ENotAVelinEdit();
    return *fVEdit;
}

pDynInfoRec TVelinNavigator::AttrInForce() {
    const int32_t index = GetDynNb();
    if (index == 0) return GetStartDynAttrib(*fPar);
    return &fPar->ParExtra->DynCodes[size_t(index - 1)];
}

const DynInfoRec* TVelinNavigator::pDynAttr() {
    return AttrInForce();
}

int32_t TVelinNavigator::Context() {
    const DynInfoRec& attr = *AttrInForce();
    return attr.DynStyle != 0 ? attr.Context : 0;
}

// Sets the position and the paragraph cache together, so no search is needed. Index must be inside
// the run. The record is pointed at but not counted, and fParLine is dropped because the target's
// display line is not worked out here.
void TVelinNavigator::PlaceAtDyn(int32_t ParNb, int32_t Index) {
    ParInfo* par = List().ParPointers(ParNb);
    fPar = par;
    fParNb = ParNb;
    fOffset = GetDynArray(*par)[size_t(Index)].DynOffset;
    fPos = par->StartOffset + fOffset;
    fDynNb = Index;
    fParLine = -1;
    PointLines();
}

void TVelinNavigator::AddDyn(const DynInfoRec& Rec) {
    EnsurePar();
    const int32_t index = GetDynNb();
    const TDynInfoArray& dyns = GetDynArray(*fPar);
    // All checks come before the first change, so a throw leaves the paragraph as it was. The
    // length test rejects the place between CR and LF, where fOffset is length + 1.
    const bool ordered = fOffset <= GetParLength(*fPar) && index <= int32_t(dyns.size()) &&
                         (index == 0 || dyns[size_t(index - 1)].DynOffset <= fOffset) &&
                         (index == int32_t(dyns.size()) || dyns[size_t(index)].DynOffset >= fOffset);
    if (!ordered) throw EVelinInternalError();
    // Copied before the run is touched, because Rec may refer to a record inside this same run,
    // which the insert can move.
    DynInfoRec copy = Rec;
    copy.DynOffset = fOffset;
    SetParExtras(*fPar);
    TDynInfoArray& run = fPar->ParExtra->DynCodes;
    run.insert(run.begin() + index, copy);
    ShiftLineDynNbs(*fPar, fOffset, 1);
    fDynNb = index + 1;
}

void TVelinNavigator::RemoveDyn() {
    EnsurePar();
    const int32_t index = GetDynNb();
    const TDynInfoArray& dyns = GetDynArray(*fPar);
    // Passing this test proves that the run holds a record, so ParExtra can be used below. After
    // the erase the unchanged index points at the record that followed.
    if (index >= int32_t(dyns.size()) || dyns[size_t(index)].DynOffset != fOffset)
        throw EVelinInternalError();
    TDynInfoArray& run = fPar->ParExtra->DynCodes;
    run.erase(run.begin() + index);
    ShiftLineDynNbs(*fPar, fOffset, -1);
    fParLine = -1;
}

bool TVelinNavigator::BackToDyn(int32_t Min) {
    EnsurePar();
    const int32_t index = GetDynNb();
    if (index > 0) {
        const DynInfoRec& rec = GetDynArray(*fPar)[size_t(index - 1)];
        // The run is ordered, so if the nearest record lies before Min, no earlier one can
        // qualify. The sum is 64-bit so that it cannot overflow.
        if (int64_t(fPar->StartOffset) + rec.DynOffset < Min) return false;
        PlaceAtDyn(fParNb, index - 1);
        return true;
    }
    if (Min >= fPar->StartOffset) return false;
    TParagraphsList& list = List();
    for (int32_t q = fParNb - 1; q >= 0; --q) {
        const ParInfo& par = *list.ParPointers(q);
        // Every record of this paragraph and the ones before lies before Min.
        if (int64_t(par.StartOffset) + GetParLength(par) < Min) return false;
        const TDynInfoArray& dyns = GetDynArray(par);
        if (dyns.empty()) continue;
        if (int64_t(par.StartOffset) + dyns.back().DynOffset < Min) return false;
        PlaceAtDyn(q, int32_t(dyns.size()) - 1);
        return true;
    }
    return false;
}

// A record at the index that starts at the current offset is found first. Repeated calls therefore
// stay on it until the caller counts it, for example with AdvanceDyn.
bool TVelinNavigator::ForwardToDyn(int32_t Max) {
    EnsurePar();
    const int32_t index = GetDynNb();
    const TDynInfoArray& dyns = GetDynArray(*fPar);
    if (index < int32_t(dyns.size())) {
        if (int64_t(fPar->StartOffset) + dyns[size_t(index)].DynOffset > Max) return false;
        PlaceAtDyn(fParNb, index);
        return true;
    }
    TParagraphsList& list = List();
    for (int32_t q = fParNb + 1; q < list.Count(); ++q) {
        const ParInfo& par = *list.ParPointers(q);
        if (par.StartOffset > Max) return false;
        const TDynInfoArray& run = GetDynArray(par);
        if (run.empty()) continue;
        if (int64_t(par.StartOffset) + run.front().DynOffset > Max) return false;
        PlaceAtDyn(q, 0);
        return true;
    }
    return false;
}

// With records at 3, 7, 7 and 9, offset 7 and index 1, the index becomes 3; AdvanceDyn would stop
// at 2.
void TVelinNavigator::RightOfDyn() {
    EnsurePar();
    int32_t index = GetDynNb();
    const TDynInfoArray& dyns = GetDynArray(*fPar);
    while (index < int32_t(dyns.size()) && dyns[size_t(index)].DynOffset == fOffset) ++index;
    fDynNb = index;
}

bool TVelinNavigator::AdvanceDyn() {
    EnsurePar();
    const int32_t index = GetDynNb();
    const TDynInfoArray& dyns = GetDynArray(*fPar);
    if (index >= int32_t(dyns.size()) || dyns[size_t(index)].DynOffset != fOffset) return false;
    fDynNb = index + 1;
    return true;
}

bool TVelinNavigator::NextDyn() {
    EnsurePar();
    // ForwardToDyn is needed only when this paragraph's run is used up; it leaves index 0 in a
    // later paragraph, which the next line raises to 1.
    if (GetDynNb() >= GetDynCount(*fPar) && !ForwardToDyn(std::numeric_limits<int32_t>::max())) return false;
    SetDynNb(fDynNb + 1);
    return true;
}

bool TVelinNavigator::PreviousDyn() {
    EnsurePar();
    if (GetDynNb() == 0) {
        if (!BackToDyn(0)) return false;
        // BackToDyn leaves its record uncounted. If the earlier paragraph has records at 2 and 6,
        // the index goes from 1 to 2 here, and SetDynNb(1) then puts the first record in force.
        RightOfDyn();
    }
    SetDynNb(fDynNb - 1);
    return true;
}

// ---- Words ---------------------------------------------------------------------------------------

bool TVelinNavigator::StepLeft() {
    if (fPos <= 0) return false;
    SetPos(fPos - 1);
    return true;
}

bool TVelinNavigator::StepRight() {
    if (fPos >= Edit().CharCount()) return false;
    SetPos(fPos + 1);
    return true;
}

void TVelinNavigator::ToNextWord(const TveCharSet& Dels) {
    EnsurePar();
    if (fOffset == GetParLength(*fPar)) {
        // A break takes two characters, CR and LF. The minimum keeps the position in the text when
        // the last paragraph has no break after it.
        SetPos(std::min(fPos + 2, Edit().CharCount()));
        return;
    }
    // In "ab, cd" with comma and space as delimiters, this loop goes from 0 to 2 and the next one
    // to 4.
    while (!Dels.ContainsChar(Text()) && StepRight()) {
    }
    while (Dels.ContainsChar(Text()) && StepRight()) {
    }
}

void TVelinNavigator::ToPreviousWord(const TveCharSet& Dels) {
    // Stepping first lets a call from the start of a word reach the word before: in "ab cd", 3
    // goes to 0.
    if (!StepLeft()) return;
    while (Dels.ContainsChar(Text()) && StepLeft()) {
    }
    if (Dels.ContainsChar(Text())) return; // the text starts with delimiters
    while (StepLeft()) {
        if (Dels.ContainsChar(Text())) {
            // The scan has just landed on the delimiter before the word, one character too far.
            StepRight();
            return;
        }
    }
}

void TVelinNavigator::ToEndOfWord(const TveCharSet& Dels) {
    EnsurePar();
    while (fOffset < GetParLength(*fPar) && !Dels.ContainsChar(Text())) SetPos(fPos + 1);
}

void TVelinNavigator::ToStartOfWord(const TveCharSet& Dels) {
    // The loop calls GetOffset instead of reading fOffset, since a step back can drop cached
    // values.
    EnsurePar();
    while (GetOffset() > 0 && Dels.ContainsChar(Text())) StepLeft();
    // From offset 0 the first step lands on the LF of the break before; if Dels holds LF, the step
    // right undoes it.
    while (StepLeft()) {
        if (Dels.ContainsChar(Text())) {
            StepRight();
            return;
        }
    }
}

} // namespace velin
