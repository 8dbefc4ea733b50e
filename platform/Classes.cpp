// TPersistent and TComponent.
#include "platform/Classes.h"

#include "platform/Properties.h"

#include <algorithm>

namespace velin {

// Copies state between persistent objects by double dispatch and keeps the tree of owned
// components consistent while components come, go and refer to each other. An owner's list and the
// child's fOwner change together in InsertComponent and RemoveComponent, which also send
// Notification down the owner's subtree. References outside ownership are recorded in
// fFreeNotifies on both sides, and the destructor uses up those entries before it frees the
// children and leaves its own owner.
void TPersistent::Assign(TPersistent* Source) {
    if (Source != nullptr) {
        Source->AssignTo(this);
        return;
    }
    throw EAssignError(u"nil", ClassName());
}

// The end of the chain: Assign hands the work to the source, and a source class that does not
// override this, or passes on a destination it does not know, ends in the exception.
void TPersistent::AssignTo(TPersistent* Dest) {
    throw EAssignError(ClassName(), Dest ? Dest->ClassName() : UnicodeString(u"nil"));
}

void TPersistent::DefineProperties(TFiler&) {}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Set before any notification goes out, so a receiver that looks at the state can tell
    // destruction from mere removal.
    fComponentState.Include(csDestroying);
    // Tell everyone who holds a reference to us; each drops it (and its entry for us).
    while (!fFreeNotifies.empty()) {
        TComponent* other = fFreeNotifies.back();
        // The entry is taken off before the other side is told, so the loop shrinks on each pass
        // even if the handler changes the list.
        fFreeNotifies.pop_back();
        other->RemoveNotifyEntry(this);
        other->Notification(this, opRemove);
    }
    // Free what we own, the last created first.
    while (!fComponents.empty()) {
        TComponent* child = fComponents.back();
        // Detaching first clears the child's fOwner, so its destructor does not call back into
        // this list.
        RemoveComponent(child);
        delete child;
    }
    if (fOwner != nullptr) fOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount()) throw EListError();
    return fComponents[size_t(Index)];
}

int TComponent::ComponentIndex() const noexcept {
    if (fOwner == nullptr) return -1;
    auto& list = fOwner->fComponents;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : int(it - list.begin());
}

TComponent* TComponent::FindComponent(const UnicodeString& AName) const noexcept {
    // Unnamed components have an empty fName, so an empty search would otherwise return the first
    // of them.
    if (AName.empty()) return nullptr;
    for (TComponent* c : fComponents)
        if (c->fName == AName) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent->fOwner == this) return;
    // A component has one owner at most; the old one lets go before the new one lists it.
    if (AComponent->fOwner != nullptr) AComponent->fOwner->RemoveComponent(AComponent);
    fComponents.push_back(AComponent);
    AComponent->fOwner = this;
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent->fOwner != this) return;
    // Sent while the component is still listed and owned, so the broadcast reaches it and its
    // siblings alike.
    Notification(AComponent, opRemove);
    auto it = std::find(fComponents.begin(), fComponents.end(), AComponent);
    if (it != fComponents.end()) fComponents.erase(it);
    AComponent->fOwner = nullptr;
}

void TComponent::SetName(const UnicodeString& NewName) {
    fName = NewName;
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
    fComponentState.Set(csDesigning, Value);
    if (SetChildren)
        for (TComponent* c : fComponents) c->SetDesigning(Value, true);
}

void TComponent::InsertFreeNotification(TComponent* AComponent) {
    // One entry per partner, so repeated requests lead to one notification and one removal clears
    // it.
    if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent) == fFreeNotifies.end())
        fFreeNotifies.push_back(AComponent);
}

void TComponent::RemoveNotifyEntry(TComponent* AComponent) noexcept {
    auto it = std::find(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent);
    if (it != fFreeNotifies.end()) fFreeNotifies.erase(it);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent == this) return;
    // Both sides keep the entry, so whichever goes first tells the other.
    InsertFreeNotification(AComponent);
    AComponent->InsertFreeNotification(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr) return;
    RemoveNotifyEntry(AComponent);
    AComponent->RemoveNotifyEntry(this);
}

void TComponent::Loaded() {
    fComponentState.Exclude(csLoading);
}

void TComponent::RegisterProperties(TPropertyRegistry& R) {
    R.Integer(u"Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

const TPropertyRegistry* TComponent::PublishedProperties() const {
    return &PublishedPropertiesOf<TComponent>();
}

// On opRemove the free-notification pair is dropped first, then the message goes down to the owned
// components. An override should call this, or its subtree is not told.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
    // Indexed, with the size read again on each pass, because a handler may change the list and
    // would invalidate iterators.
    for (size_t i = 0; i < fComponents.size(); ++i) fComponents[i]->Notification(AComponent, Operation);
}

} // namespace velin
