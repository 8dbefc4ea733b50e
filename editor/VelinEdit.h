// TVelinEdit, the editor control: for now the component that owns the text (one paragraph list)
// and the navigators bound to it.
#pragma once

#include "platform/Classes.h"
#include "support/VESupport.h"

#include <memory>

namespace velin {

// The editor. It always holds at least one paragraph: a new editor has one empty, compact paragraph
// and line counts of 1. Every navigator created on it registers in INavigators(); when the editor
// is destroyed, the navigators still registered are detached and destroyed (firing OnFree).
class TVelinEdit : public TComponent, public TCustomVelinEditBase {
public:
    explicit TVelinEdit(TComponent* AOwner);
    ~TVelinEdit() override;

    // ---- What the support module reads ----
    TParagraphsList* IParList() const noexcept override { return fParagraphs.get(); }
    TNavigatorList& INavigators() noexcept override { return fNavigators; }
    int32_t CharCount() const noexcept override;
    const TveCharSet& Delimiters() const noexcept override { return fDelimiters; }
    bool StaticFormat() const noexcept override;
    bool WordWrap() const noexcept override { return fWordWrap; }
    TAlignment Alignment() const noexcept override { return fAlignment; }

    // Line feed and carriage return are always added.
    void SetDelimiters(const TveCharSet& Value);
    // Every delimiter in code order, one byte each.
    AnsiString Separators() const;
    void SetSeparators(const AnsiString& Value);
    // Only the stored values change until the editor lays out text.
    void SetWordWrap(bool Value) noexcept { fWordWrap = Value; }
    void SetAlignment(TAlignment Value) noexcept { fAlignment = Value; }

    int32_t ParagraphCount() const noexcept;
    // Display lines, hidden ones included.
    int32_t LineCount() const noexcept;
    // The word at the caret.
    UnicodeString CurrentWord() { return fcp->Word(); }

    TVelinNavigator* DisplayStartNav() const noexcept { return fDisplayTop; }
    TVelinNavigator* SelStartNav() const noexcept { return fSelStart; }
    TVelinNavigator* SelStopNav() const noexcept { return fSelStop; }
    TVelinNavigator* CurrentPosNav() const noexcept { return fcp; }
    TVelinNavigator* MouseNav() const noexcept { return fMouseNav; }

    // ---- Highlighter and listeners ----
    TVelinHighlighter* Highlighter() const noexcept override { return fHighlighter; }
    // Also empties the old highlighter's entries in NotifyList and MsgList.
    void SetHighlighter(TVelinHighlighter* Value) override;
    // Change events (every TveEvent but the two message ones).
    TveNotifyList& NotifyList() noexcept { return *fNotifyList; }
    // Every window message: veeMessage before the editor handles it, veeAfterMessage after.
    TveNotifyList& MsgList() noexcept { return *fMsgList; }
    // Tells every listener of List (nothing for a null list), the editor being the sender.
    void DoNotify(TveNotifyList* List, TveEvents Events) {
        if (List != nullptr) List->Notify(this, Events);
    }

    // ---- Background formatting ----
    // The running format thread, or null. Signal its FormatEvent when paragraphs wait for layout.
    TveFormatThread* FormatThread() const noexcept { return fFormatThread; }
    // Stops the format thread for good, waiting for it (application shutdown).
    void Finalize();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Window creation (background mode, not designing) and the update-mode setter start the thread;
    // window destruction, leaving background mode and destruction stop it without waiting.
    void StartFormatThread();
    void StopFormatThread(bool Final);
    // The VEUpdateBkg handler: lays out one chunk of the pending paragraphs.
    virtual void UpdateBkg(TMessage& Message);

private:
    // Drops what the text holds: the paragraphs and the caches of the editor's own navigators.
    void CleanUp() noexcept;
    void FreeNavigators() noexcept;

    std::unique_ptr<TParagraphsList> fParagraphs;
    TNavigatorList fNavigators;             // not owned, but the editor frees those still here when it goes
    TVelinNavigator* fDisplayTop = nullptr; // first displayed line
    TVelinNavigator* fSelStart = nullptr;   // left end of the selection
    TVelinNavigator* fSelStop = nullptr;    // right end of the selection
    TVelinNavigator* fcp = nullptr;         // the caret: fSelStart, fSelStop or fIndependantCpNav
    TVelinNavigator* fIndependantCpNav = nullptr;
    TVelinNavigator* ftmpnav1 = nullptr; // scratch positions
    TVelinNavigator* ftmpnav2 = nullptr;
    TVelinNavigator* fformnav1 = nullptr; // range to re-highlight after an edit
    TVelinNavigator* fformnav2 = nullptr;
    TVelinNavigator* fMouseNav = nullptr;  // text position under the mouse
    std::unique_ptr<TLinesList> fTmpLines; // scratch line view of the integrity check
    TveCharSet fDelimiters;
    bool fWordWrap = true;
    TAlignment fAlignment = taLeftJustify;
    std::unique_ptr<TveNotifyList> fNotifyList;
    std::unique_ptr<TveNotifyList> fMsgList;
    TVelinHighlighter* fHighlighter = nullptr; // not owned; in its MemoList while set
    // The same object as a component, for the free-notification comparison once it is half destroyed.
    TComponent* fHighlighterComponent = nullptr;
    TveFormatThread* fFormatThread = nullptr; // owned until let go with PutToEnd
};

} // namespace velin
