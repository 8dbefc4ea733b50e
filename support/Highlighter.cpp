// The highlighter base: its editor list, the free notification with its editors, the empty hooks.
#include "support/Highlighter.h"

#include "support/EditBase.h"
#include "support/Navigator.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <cassert>

namespace velin {

TVelinHighlighter::TVelinHighlighter(TComponent* AOwner) : TComponent(AOwner) {}

TVelinHighlighter::~TVelinHighlighter() {
    // Each editor's setter takes it out of the list; the check after the call keeps the loop finite
    // even for an editor that did not.
    while (!fMemoList.empty()) {
        TComponent* memo = fMemoList.front();
        auto* editor = dynamic_cast<TCustomVelinEditBase*>(memo);
        if (editor != nullptr && editor->Highlighter() == this) editor->SetHighlighter(nullptr);
        if (!fMemoList.empty() && fMemoList.front() == memo) {
            assert(false && "an editor kept its highlighter after being detached");
            RemoveMemo(memo);
        }
    }
}

void TVelinHighlighter::ApplyKeywordsList(TVelinNavigator*, TVelinNavigator*, int32_t) {}

bool TVelinHighlighter::FindStart(TVelinNavigator*, TVelinNavigator*, int32_t) {
    return false;
}

bool TVelinHighlighter::FindStop(TVelinNavigator*, TVelinNavigator*, int32_t) {
    return false;
}

void TVelinHighlighter::Notify(TComponent*, TveEvents) {}

bool TVelinHighlighter::FixRange(TVelinNavigator*, TVelinNavigator*, int32_t, int32_t) {
    return false;
}

void TVelinHighlighter::InsertMemo(TComponent* Editor) {
    if (dynamic_cast<TCustomVelinEditBase*>(Editor) == nullptr) throw ENotAVelinEdit();
    if (std::find(fMemoList.begin(), fMemoList.end(), Editor) != fMemoList.end()) return;
    fMemoList.push_back(Editor);
    FreeNotification(Editor);
}

void TVelinHighlighter::RemoveMemo(TComponent* Editor) noexcept {
    auto it = std::find(fMemoList.begin(), fMemoList.end(), Editor);
    if (it == fMemoList.end()) return;
    fMemoList.erase(it);
    RemoveFreeNotification(Editor);
}

bool TVelinHighlighter::ValidRange(TVelinNavigator* Start, TVelinNavigator* Stop) {
    if (Start == nullptr || Stop == nullptr) return false;
    if (Start->VEdit() == nullptr || Start->VEdit() != Stop->VEdit()) return false;
    return Start->Pos() <= Stop->Pos() && Start->ParNumber() == Stop->ParNumber();
}

void TVelinHighlighter::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // An editor going away: only its address is compared, the editor is already half destroyed.
    if (Operation == opRemove) {
        auto it = std::find(fMemoList.begin(), fMemoList.end(), AComponent);
        if (it != fMemoList.end()) fMemoList.erase(it);
    }
}

} // namespace velin
