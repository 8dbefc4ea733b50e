// TVelinEdit: the folding commands, for static blocks of paragraphs and for the sections that
// collapsible dynamic attributes open.
#include "editor/VelinEdit.h"

#include <algorithm>

namespace velin {

// Folds and unfolds paragraphs by passing each request to the paragraph list under an update lock
// held for the whole change. The commands that work at the caret try the static block its
// paragraph lies in and turn to the navigator's own section only when the block level is 0.
// Folding or unfolding everything shares one walk, which takes the static blocks first and the
// attribute sections second.
void TVelinEdit::MakeCollapsibleBlock(int32_t StartPar, int32_t StopPar) {
    TveUpdateLock locked(*this);
    fParagraphs->MakeCollapsibleBlock(StartPar, StopPar);
}

void TVelinEdit::MakeSelCollapsible() {
    MakeCollapsibleBlock(fSelStart->ParNumber(), fSelStop->ParNumber());
}

void TVelinEdit::RemoveCollapsibleBlock(int32_t ParNumber) {
    TveUpdateLock locked(*this);
    fParagraphs->RemoveCollapsibleBlock(ParNumber);
}

void TVelinEdit::RemoveSelCollapsible() {
    RemoveCollapsibleBlock(fcp->ParNumber());
}

bool TVelinEdit::CollapseBlock(int32_t ParNumber, int32_t Level) {
    TveUpdateLock locked(*this);
    return fParagraphs->CollapseExpandPar(ParNumber, Level, Level, true);
}

bool TVelinEdit::ExpandBlock(int32_t ParNumber, int32_t Level) {
    TveUpdateLock locked(*this);
    return fParagraphs->CollapseExpandPar(ParNumber, Level, Level, false);
}

// The innermost static block wins: in a paragraph at level 2 only level 2 is folded, and level 1
// stays as it is.
bool TVelinEdit::CollapseSel() {
    const int32_t par = fcp->ParNumber();
    const int level = vesBlockLevel(fParagraphs->ParPointers(par)->BlockState);
    if (level > 0) return CollapseBlock(par, level);
    TveUpdateLock locked(*this);
    return fcp->Collapse(true);
}

bool TVelinEdit::ExpandSel() {
    const int32_t par = fcp->ParNumber();
    const int level = vesBlockLevel(fParagraphs->ParPointers(par)->BlockState);
    if (level > 0) return ExpandBlock(par, level);
    TveUpdateLock locked(*this);
    return fcp->Expand(true);
}

namespace {

// The walks of CollapseAll and ExpandAll: static blocks paragraph by paragraph, then attribute
// sections boundary by boundary, each folded or unfolded where its level rises (only to 1 unless
// Inners).
void FoldAll(TVelinEdit& Edit, TVelinNavigator& Nav, bool Collapse, bool Inners, bool StaticBlocks,
             bool DynamicBlocks) {
    TParagraphsList& list = *Edit.IParList();
    int running = 0;
    if (StaticBlocks) {
        for (int32_t p = 0; p < list.Count(); ++p) {
            int level = vesBlockLevel(list.ParPointers(p)->BlockState);
            if (!Inners) level = std::min(level, 1);
            // Each level is handled once, at the paragraph that opens it: with 1 running and a
            // paragraph at level 3, levels 2 and 3 are folded here.
            for (int k = running + 1; k <= level; ++k) list.CollapseExpandPar(p, k, k, Collapse);
            running = vesGetParBlockEndLevel(*list.ParPointers(p));
        }
    }
    if (!DynamicBlocks) return;
    if (Collapse) Edit.DoDynParse(0, list.Count() - 1, false);
    // The parse above moves this same navigator, so the walk has to be put at the start after it.
    Nav.SetPos(0);
    while (Nav.NextDyn()) {
        const int level = DynToCollapseLevel(Nav.DynAttr());
        if (level > running && (Inners || level == 1)) {
            if (Collapse)
                Nav.Collapse(false);
            else
                Nav.Expand(false);
        }
        running = level;
    }
}

} // namespace

void TVelinEdit::CollapseAll(bool CollapseInners, bool StaticBlocks, bool DynamicBlocks) {
    TveUpdateLock locked(*this);
    FoldAll(*this, *ftmpnav1, true, CollapseInners, StaticBlocks, DynamicBlocks);
}

void TVelinEdit::ExpandAll(bool ExpandInners, bool StaticBlocks, bool DynamicBlocks) {
    TveUpdateLock locked(*this);
    FoldAll(*this, *ftmpnav1, false, ExpandInners, StaticBlocks, DynamicBlocks);
}

// Element 0 answers for level 1, element 1 for level 2 and so on; a paragraph outside static
// blocks gives an empty vector.
std::vector<bool> TVelinEdit::GetBlocksStates(int32_t ParNumber) const {
    const ParInfo& par = *fParagraphs->ParPointers(ParNumber);
    std::vector<bool> states;
    for (int level = 1; level <= vesBlockLevel(par.BlockState); ++level)
        states.push_back(vesGetParCollapsed(par, level));
    return states;
}

} // namespace velin
