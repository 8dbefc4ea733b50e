// The listener list of an editor and its re-entrant walk.
#include "support/NotifyEvents.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cassert>

namespace velin {

TveNotifyList::~TveNotifyList() {
    assert(fWalkDepth == 0 && "a notification list destroyed while it is being walked");
}

IvesNotify* TveNotifyList::Items(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError();
    return fItems[size_t(Index)];
}

void TveNotifyList::SetItems(int Index, IvesNotify* Value) {
    if (Index < 0 || Index >= Count()) throw EListError();
    fItems[size_t(Index)] = Value;
    if (Value == nullptr) fPackPending = true;
}

int TveNotifyList::Add(IvesNotify* Listener) {
    if (Listener == nullptr) return -1;
    fItems.push_back(Listener);
    return Count() - 1;
}

int TveNotifyList::IndexOf(const IvesNotify* Listener) const noexcept {
    if (Listener == nullptr) return -1;
    auto it = std::find(fItems.begin(), fItems.end(), Listener);
    return it == fItems.end() ? -1 : int(it - fItems.begin());
}

bool TveNotifyList::Unregister(const IvesNotify* Listener) noexcept {
    if (Listener == nullptr) return false;
    bool found = false;
    for (IvesNotify*& entry : fItems)
        if (entry == Listener) {
            entry = nullptr;
            found = true;
        }
    if (found) fPackPending = true;
    return found;
}

void TveNotifyList::Pack() noexcept {
    if (Walking())
        fPackPending = true;
    else
        PackNow();
}

void TveNotifyList::PackNow() noexcept {
    fItems.erase(std::remove(fItems.begin(), fItems.end(), nullptr), fItems.end());
    fPackPending = false;
}

void TveNotifyList::Notify(TComponent* Sender, TveEvents Events) {
    struct WalkScope {
        TveNotifyList& list;
        explicit WalkScope(TveNotifyList& l) : list(l) { ++list.fWalkDepth; }
        ~WalkScope() {
            if (--list.fWalkDepth == 0 && list.fPackPending) list.PackNow();
        }
    } scope(*this);
    // Indices stay put during the walk (nothing is erased before the outermost walk ends), and the
    // count is read again at each step, so entries added meanwhile are reached as well.
    for (size_t i = 0; i < fItems.size(); ++i) {
        IvesNotify* listener = fItems[i];
        if (listener == nullptr) {
            fPackPending = true;
            continue;
        }
        listener->Notify(Sender, Events);
    }
}

} // namespace velin
