// TVelinEdit input-method composition: the composition window kept at the caret, and the composed
// result typed once, as a single replacement.
#include "editor/VelinEdit.h"

#include <algorithm>

namespace velin {

void TVelinEdit::PlaceCompositionWindow(bool WithFont) {
    if (!HandleAllocated()) return;
    // A host without an input method answers false: nothing is positioned then.
    Handle().SetImeCompositionPos({fCaretX, fCaretY}, WithFont ? &Font().Data() : nullptr);
}

void TVelinEdit::WMImeStartComposition(TMessage& Message) {
    fInComposition = true;
    TCustomControl::Dispatch(Message);
    if (fDestroyPending) return;
    PlaceCompositionWindow(true);
}

void TVelinEdit::WMImeComposition(TMessage& Message) {
    TCustomControl::Dispatch(Message);
    if (fDestroyPending) return;
    if ((Message.LParam & GCS_RESULTSTR) == 0 || Message.WParam == 0) return;
    Message.Result = 1;
    RunKeepingBlock([&] { CommitComposition(reinterpret_cast<const WideChar*>(Message.WParam)); });
}

void TVelinEdit::WMImeEndComposition(TMessage& Message) {
    fInComposition = false;
    TCustomControl::Dispatch(Message);
}

void TVelinEdit::CommitComposition(const WideChar* Text) {
    TRunningScope running(*this);
    fBlockOperation = false;
    if (fLockedCount > 0 || fDisplayOnly || fReadOnly) return;
    // Only characters are typed: control codes in the result are not commands here.
    UnicodeString text;
    for (const WideChar* c = Text; *c != 0; ++c)
        if (*c > 31 && *c != 127) text.push_back(*c);
    if (text.empty()) return;
    KeepSelection();
    if (fOverWrite && fSelLen == 0 && !fBlockSelection) {
        // Overwriting replaces as many characters as are typed, within the paragraph.
        const int32_t at = fcp->Pos();
        const int32_t room = GetParLength(*fcp->Par()) - fcp->ParOffset();
        const int32_t count = std::min(int32_t(text.size()), std::max(room, 0));
        if (count > 0) {
            fSelStart->SetPos(at);
            fSelStop->SetPos(at + count);
            fcp = fSelStart;
            fSelLen = count;
        }
    }
    TypeText(text);
    if (fDestroyPending) return;
    ScrollInView();
    if (fInComposition) PlaceCompositionWindow(false);
    if (HandleAllocated()) Update();
}

} // namespace velin
