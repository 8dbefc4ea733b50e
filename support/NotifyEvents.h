// The events an editor broadcasts, the listener interface IvesNotify and the listener list that may
// change while it is being walked.
#pragma once

#include "platform/Set.h"
#include "platform/SysTypes.h"

#include <cstdint>
#include <vector>

namespace velin {

class TComponent;

// What happened in the editor; value n is bit n of TveEvents.
enum TveEvent : uint8_t {
    veeChange,       // the text changed
    veeSelMove,      // the caret or the selection moved
    veeStyleChange,  // the style at the caret changed
    veeContext,      // left button released over text with a context (number in LastContext)
    veeRightContext, // the same for another button
    veeMessage,      // a window message is about to be handled (message listeners only)
    veeAfterMessage, // a window message has been handled (message listeners only)
    veeVScroll,      // the view scrolled vertically
    veeHScroll,      // the view scrolled horizontally
    veeFontChanged,  // the font changed
    veeBeforeChange, // an edit is about to be applied
    veeNewContent    // new content was loaded
};
// Twelve bits, passed around in 16.
using TveEvents = TSet<TveEvent, veeNewContent, uint16_t>;

// A component that follows an editor. Holding the interface does not keep the object alive: a
// listener empties its own entries before it goes (TveNotifyList::Unregister).
class IvesNotify {
public:
    // Sender is the editor.
    virtual void Notify(TComponent* Sender, TveEvents Events) = 0;

protected:
    ~IvesNotify() = default;
};

// An editor's list of listeners, owned by the editor and used on the GUI thread only.
//
// Listeners may register and unregister at any time, also from inside a notification, and a
// notification may start another walk of the same list (a listener that moves the caret on
// veeChange causes veeSelMove). So entries never move while a walk is running: unregistering
// replaces an entry by an empty one, and the list is packed only when the outermost walk ends.
// A walk reads the count at every step: a listener added during a walk is told in that walk too.
class TveNotifyList {
public:
    TveNotifyList() = default;
    TveNotifyList(const TveNotifyList&) = delete;
    TveNotifyList& operator=(const TveNotifyList&) = delete;
    // In debug builds, a list destroyed while it is being walked fails here.
    ~TveNotifyList();

    // Entries, empty ones included.
    int Count() const noexcept { return int(fItems.size()); }
    // EListError outside 0 .. Count - 1. An empty entry reads as null.
    IvesNotify* Items(int Index) const;
    // Null empties the entry; EListError outside 0 .. Count - 1.
    void SetItems(int Index, IvesNotify* Value);
    // Appends Listener and returns its index; null is ignored (-1).
    int Add(IvesNotify* Listener);
    // The first entry holding Listener, or -1.
    int IndexOf(const IvesNotify* Listener) const noexcept;
    // Empties every entry holding Listener; returns whether there was one.
    bool Unregister(const IvesNotify* Listener) noexcept;
    // Drops the empty entries now, or at the end of the outermost walk when one is running.
    void Pack() noexcept;
    bool Walking() const noexcept { return fWalkDepth > 0; }

    // Calls Notify(Sender, Events) on every non-empty entry in list order. An exception from a
    // listener ends the walk and passes on; the list is still packed when this was the outermost walk.
    void Notify(TComponent* Sender, TveEvents Events);

private:
    void PackNow() noexcept;

    // Null entries are unregistered listeners waiting for the next pack.
    std::vector<IvesNotify*> fItems;
    int fWalkDepth = 0;
    bool fPackPending = false; // an entry was emptied or met empty during the running walks
};

} // namespace velin
