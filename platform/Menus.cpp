// Menu items and popup menus.
#include "platform/Menus.h"

#include "platform/Exceptions.h"
#include "platform/HostServices.h"

#include <algorithm>

namespace velin {

// Builds trees of menu items that hold their children by raw pointer and free them, and pops a
// tree up through the back end. Insert and Remove change both sides of the parent link together,
// which lets an item's destructor unhook it from its parent. TPopupMenu wraps a root item of its
// own and tracks the component that opened it.
TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
    Clear();
    if (fParent != nullptr) fParent->Remove(this);
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError();
    return fItems[size_t(index)];
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (item == nullptr || item == this) return;
    if (index < 0 || index > Count()) throw EListError();
    // Walks up from this item: taking in an ancestor would close a loop.
    for (TMenuItem* p = this; p != nullptr; p = p->fParent)
        if (p == item) throw EListError(u"A menu item cannot contain itself");
    if (item->fParent != nullptr) {
        // Removing the item first shifts its later siblings down. Moving A to index 2 in A, B, C
        // therefore inserts at 1 and gives B, A, C.
        if (item->fParent == this && IndexOf(item) < index) --index;
        item->fParent->Remove(item);
    }
    fItems.insert(fItems.begin() + index, item);
    item->fParent = this;
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    if (it == fItems.end()) return;
    fItems.erase(it);
    item->fParent = nullptr;
}

void TMenuItem::Clear() {
    while (!fItems.empty()) delete fItems.back(); // each removes itself
}

int TMenuItem::IndexOf(const TMenuItem* item) const noexcept {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int(it - fItems.begin());
}

void TMenuItem::Click() {
    if (fEnabled && OnClick) OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), fItems(std::make_unique<TMenuItem>(nullptr)) {}

TPopupMenu::~TPopupMenu() {
    fItems.reset();
}

void TPopupMenu::SetPopupComponent(TComponent* value) {
    if (value == fPopupComponent) return;
    // The registration follows the pointer, so that Notification can null it when the component
    // goes.
    if (fPopupComponent != nullptr) fPopupComponent->RemoveFreeNotification(this);
    fPopupComponent = value;
    if (value != nullptr) value->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fPopupComponent) fPopupComponent = nullptr;
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
    if (OnPopup) OnPopup(this);
    HostBackEnd().Menus().Popup(*this, X, Y);
}

} // namespace velin
