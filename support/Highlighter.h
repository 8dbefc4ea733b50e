// TVelinHighlighter, the base of every pluggable highlighter, and its calling contract.
#pragma once

#include "platform/Classes.h"
#include "support/NotifyEvents.h"

#include <cstdint>
#include <vector>

namespace velin {

class TVelinNavigator;

// The editors one highlighter serves: each entry is a component that is a TCustomVelinEditBase.
using TMemoList = std::vector<TComponent*>;

// A non-visual component that lays keywords and start-stop ranges of its own next to those of the
// editors it is attached to. One highlighter may serve many editors; it owns none of them.
//
// Attaching. An editor's SetHighlighter maintains MemoList: it removes the editor from its old
// highlighter's list (and empties the old highlighter's entries in the editor's NotifyList and
// MsgList), then adds it to the new one's, which lists each editor once. The highlighter and its
// editors are told of each other's destruction: a destroyed highlighter sets the Highlighter of
// every editor in MemoList to null; a destroyed editor leaves MemoList.
//
// Calling contract. Every hook is called on the GUI thread by the editor's own passes, never
// re-entered for the same editor, and never overlapping another highlighter's call, because the
// matchers share module-level scratch navigators. In every hook:
//  - Start and Stop are not null, belong to the calling editor, lie in one paragraph, and Start is
//    not after Stop (ValidRange holds);
//  - the highlighter writes dynamic attributes by the keyword-record rules, numbering its own
//    keywords from KeywordBase and its own start-stop keys from SSBase (the start-stop level of its
//    key i holds SSBase + i - 32768); a highlighter with a sub-highlighter passes it both bases
//    raised by the sizes of its own lists;
//  - nothing but the attributes of that paragraph and the two navigators may change: no text, no
//    paragraph records, no other navigator.
// The hooks, in the order of their slots:
//  ApplyKeywordsList(Start, Stop, KeywordBase): first call of the keyword pass for every stretch the
//    editor re-matches, whatever the editor's own keyword flag; KeywordBase is the size of the
//    editor's keyword list. Lays the highlighter's keywords in the stretch; it may look beyond it
//    and move Start back to re-examine a token. Its records block the editor's own keywords unless
//    the editor's list resets keywords.
//  FindStart(Start, Stop, SSBase) -> bool: called when the editor's own start-stop keys found no
//    start at Start (also when they are off or empty), and only while the level in effect at Start
//    is below 15; SSBase is the size of the editor's start-stop list. Finds the first start key of
//    its own at or after Start (one straddling Start included) that begins at or before Stop, lays
//    the opening record at the key, moves Stop just after the key and returns true; otherwise
//    leaves Stop alone and returns false.
//  FindStop(Start, Stop, SSBase) -> bool: called when the range in effect at Start was not opened by
//    one of the editor's keys. For a range of its own (or of its sub-highlighter) it finds the stop
//    up to Stop, lays the closing record, moves Stop after the stop key and returns true; for any
//    other range it returns false and changes nothing.
//  Notify(Sender, Events): the IvesNotify operation. Reaches the highlighter only for editors in
//    whose NotifyList or MsgList it has put itself.
//  FixRange(Start, Stop, KeywordBase, SSBase) -> bool: called by the edit pipeline with the stretch
//    about to be re-parsed, before the start-stop pass. May move Start back and Stop forward so
//    that keys depending on wider context are examined again; returns whether it changed them.
// The base class does nothing at any hook and returns false from each, so an editor with a base
// highlighter highlights exactly as one without.
class TVelinHighlighter : public TComponent, public IvesNotify {
public:
    explicit TVelinHighlighter(TComponent* AOwner);
    // Detaches every editor in MemoList (their Highlighter becomes null) before anything else goes.
    ~TVelinHighlighter() override;

    const TMemoList& MemoList() const noexcept { return fMemoList; }

    virtual void ApplyKeywordsList(TVelinNavigator* Start, TVelinNavigator* Stop, int32_t KeywordBase);
    virtual bool FindStart(TVelinNavigator* Start, TVelinNavigator* Stop, int32_t SSBase);
    virtual bool FindStop(TVelinNavigator* Start, TVelinNavigator* Stop, int32_t SSBase);
    void Notify(TComponent* Sender, TveEvents Events) override;
    virtual bool FixRange(TVelinNavigator* Start, TVelinNavigator* Stop, int32_t KeywordBase, int32_t SSBase);

    // For the editors' Highlighter setters only. InsertMemo lists Editor once and asks to be told
    // when it goes; ENotAVelinEdit when Editor is not an editor. RemoveMemo undoes both.
    void InsertMemo(TComponent* Editor);
    void RemoveMemo(TComponent* Editor) noexcept;

    // The precondition of every hook, for callers' assertions: both navigators set, bound to the
    // same editor, in one paragraph, Start not after Stop. May fill the navigators' caches.
    static bool ValidRange(TVelinNavigator* Start, TVelinNavigator* Stop);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TMemoList fMemoList; // no duplicates; every entry has free notification with this highlighter
};

} // namespace velin
