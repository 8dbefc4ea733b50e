// Construction and destruction of TVelinEdit (deferred while its message routine runs), the values
// the support module reads from it, the highlighter and collapse-handler links and the format thread.
#include "editor/VelinEdit.h"

#include "editor/StringAdapters.h"
#include "platform/Menus.h"
#include "platform/Screen.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>
#include <vector>

namespace velin {

namespace {

// Editors deleted inside their own message routine, waiting for it to return. An editor's messages
// are handled on one thread, the one that defers and later finishes its destruction, so each thread
// keeps its own list and editors on different threads share nothing here.
thread_local std::vector<TVelinEdit*> tDeferredDestroy;

// The screen's cursor table is process-wide, and editors may be made on several threads.
void RegisterEditorCursors() {
    static std::mutex guard;
    const std::lock_guard<std::mutex> lock(guard);
    if (!Screen().IsRegisteredCursor(crVERightArrow))
        Screen().RegisterCursor(crVERightArrow, UnicodeString(vesRightArrowCursorName));
}

const TveCharSet& InitialDelimiters() {
    static const TveCharSet set = [] {
        TveCharSet s{9, 10, 13, 32};
        for (char c : std::string_view("$%&,./:;<=>")) s.Include(uint8_t(c));
        return s;
    }();
    return set;
}
} // namespace

TVelinEdit::TVelinEdit(TComponent* AOwner, int16_t ParsPerChunk)
    : TCustomControl(AOwner), fParagraphs(std::make_unique<TParagraphsList>(ParsPerChunk)),
      fTmpLines(std::make_unique<TLinesList>()), fDelimiters(InitialDelimiters()),
      fKeywords(std::make_unique<TKeywordList>()), fStartStopKeys(std::make_unique<TStartStopKeyList>()),
      fNotifyList(std::make_unique<TveNotifyList>()), fMsgList(std::make_unique<TveNotifyList>()),
      fAltFont(std::make_unique<TFont>()), fSpecUnderlinePen(std::make_unique<TPen>()),
      fBackground(std::make_unique<TPicture>()), fEndOfTextPen(std::make_unique<TPen>()),
      fRightLinePen(std::make_unique<TPen>()) {
    fBackground->OnChange = [this](TObject*) { BackgroundChanged(); };
    fSpecUnderlinePen->SetColor(clRed);
    fEndOfTextPen->SetColor(clRed);
    fRightLinePen->SetColor(clGray);
    for (TPen* pen : {fSpecUnderlinePen.get(), fEndOfTextPen.get(), fRightLinePen.get()})
        pen->OnChange = [this](TObject*) {
            if (HandleAllocated()) Invalidate();
        };
    // Text in the alternative font measures with it, wrapped or not.
    fAltFont->OnChange = [this](TObject*) {
        Reformat();
        RefreshDisplay();
    };
    try {
        fDisplayTop = new TVelinNavigator(this);
        fSelStart = new TVelinNavigator(this);
        fSelStop = new TVelinNavigator(this);
        fcp = fSelStart;
        fIndependantCpNav = new TVelinNavigator(this);
        ftmpnav1 = new TVelinNavigator(this);
        ftmpnav2 = new TVelinNavigator(this);
        fformnav1 = new TVelinNavigator(this);
        fformnav2 = new TVelinNavigator(this);
        fMouseNav = new TVelinNavigator(this);
        const ParInfo empty{};
        fParagraphs->Add(&empty);
        fParagraphs->fTrueLineCount = 1;
        fParagraphs->fVisibleLineCount = 1;
        // Nothing modified yet.
        fParagraphs->fModStartLine = 1;
        fParagraphs->fModStartPar = 1;
        fParagraphs->fModStopPar = -1;
        SetControlStyle(
            TControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks, csReplicatable, csNeedsBorderPaint});
        RegisterEditorCursors();
        SetCursor(crIBeam);
        SetParentColor(false);
        SetParentFont(false);
        // The font handler sets the automatic line height from the font.
        Font().SetName(vesInitialFontName);
        FontChangedHandler();
        SetColor(clWindow);
        SetBounds(Left(), Top(), 100, 60);
        SetTabStop(true);
    } catch (...) {
        FreeNavigators();
        throw;
    }
}

TVelinEdit::~TVelinEdit() {
    // Deleting goes through operator delete below, which never destroys a running editor.
    assert(fWndProcLevel == 0 && "an editor destroyed inside its own message routine");
    if (TvesCollapseHandler* handler = fCollpsComp) {
        fCollpsComp = nullptr;
        handler->RemoveFreeNotification(this);
        if (IveCollapseHandler* link = std::exchange(fCollpsHandler, nullptr)) {
            try {
                link->LinkMemo(this, false);
            } catch (...) {
                // The editor goes whatever the handler thinks of it.
            }
        }
    }
    try {
        StopFormatThread(false);
    } catch (...) {
        // Letting the thread go without waiting raises nothing; a destructor must not either way.
    }
    DestroyHandle();
    CleanUp();
    // Navigators still registered must not reach into the freed paragraphs.
    for (TVelinNavigator* nav : fNavigators) nav->Invalidate();
    fParagraphs.reset();
    fNotifyList.reset();
    fMsgList.reset();
    fSelLen = 0;
    fKeywords.reset();
    fStartStopKeys.reset();
    fBackground.reset();
    FreeNavigators();
    fLines.reset();
    fParagraphsStrings.reset();
    fTmpLines.reset();
    fLineBitmap.reset();
    fAltFont.reset();
    fSpecUnderlinePen.reset();
    fEndOfTextPen.reset();
    fRightLinePen.reset();
    if (TVelinHighlighter* old = std::exchange(fHighlighter, nullptr)) old->RemoveMemo(this);
    fHighlighterComponent = nullptr;
}

void TVelinEdit::operator delete(TVelinEdit* Edit, std::destroying_delete_t) noexcept {
    if (Edit->fWndProcLevel > 0) {
        if (!Edit->fDestroyPending) {
            Edit->fDestroyPending = true;
            tDeferredDestroy.push_back(Edit);
            // The owner is done with it (an owner being destroyed has already let it go).
            if (TComponent* owner = Edit->Owner()) owner->RemoveComponent(Edit);
        }
        return;
    }
    void* block = dynamic_cast<void*>(Edit);
    Edit->~TVelinEdit();
    ::operator delete(block);
}

void TVelinEdit::FinishDeferredDestroy() noexcept {
    auto& list = tDeferredDestroy;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    void* block = dynamic_cast<void*>(this);
    this->~TVelinEdit();
    ::operator delete(block);
}

int TVelinEdit::DeferredDestroyCount() noexcept {
    return int(tDeferredDestroy.size());
}

void TVelinEdit::CleanUp() noexcept {
    InvalidateUpText();
    for (TVelinNavigator* nav : {fSelStart, fSelStop, ftmpnav1, ftmpnav2})
        if (nav != nullptr) nav->Invalidate();
    if (fParagraphs) {
        try {
            fParagraphs->CleanUp();
        } catch (...) {
            // Keeping one chunk can only fail on a list that never had one; nothing is held then.
        }
    }
}

void TVelinEdit::FreeNavigators() noexcept {
    // One at a time, in creation order: an OnFree handler may free another registered navigator,
    // which then leaves the list by itself.
    while (!fNavigators.empty()) {
        TVelinNavigator* nav = fNavigators.front();
        fNavigators.erase(fNavigators.begin());
        nav->fVEdit = nullptr;
        nav->Invalidate();
        delete nav;
    }
    fDisplayTop = fSelStart = fSelStop = fcp = fIndependantCpNav = nullptr;
    ftmpnav1 = ftmpnav2 = fformnav1 = fformnav2 = fMouseNav = nullptr;
}

int32_t TVelinEdit::CharCount() const noexcept {
    return fParagraphs->fTextLen;
}

bool TVelinEdit::StaticFormat() const noexcept {
    return fParagraphs->fStaticFormat;
}

int32_t TVelinEdit::ParagraphCount() const noexcept {
    return fParagraphs->Count();
}

int32_t TVelinEdit::LineCount() const noexcept {
    return fParagraphs->fTrueLineCount;
}

void TVelinEdit::SetDelimiters(const TveCharSet& Value) {
    fDelimiters = Value;
    fDelimiters.Include(10).Include(13);
    // The start-stop keys' delimiter checks are derived from this set.
    fStartStopKeys->SetDelChecked(false);
    if (ComponentState().Contains(csDesigning)) ReApplyKeywords();
}

AnsiString TVelinEdit::Separators() const {
    AnsiString result;
    for (int c = 0; c < 256; ++c)
        if (fDelimiters.Contains(uint8_t(c))) result.push_back(char(c));
    return result;
}

void TVelinEdit::SetSeparators(const AnsiString& Value) {
    SetDelimiters(TveCharSet::FromChars(Value));
}

void TVelinEdit::SetHighlighter(TVelinHighlighter* Value) {
    if (Value == fHighlighter) return;
    if (Value != nullptr) Value->InsertMemo(this); // the only step that can fail: nothing changed yet
    if (TVelinHighlighter* old = fHighlighter) {
        fHighlighter = nullptr;
        fHighlighterComponent = nullptr;
        old->RemoveMemo(this);
        // A highlighter that left (or is being freed) must not be called back through our lists.
        fNotifyList->Unregister(old);
        fMsgList->Unregister(old);
    }
    fHighlighter = Value;
    fHighlighterComponent = Value;
    if (ComponentState().Contains(csDesigning) && !ComponentState().Contains(csLoading)) ReApplyKeywords();
}

void TVelinEdit::SetCollapseHandler(TvesCollapseHandler* Value) {
    if (Value == fCollpsComp) return;
    if (fCollpsComp != nullptr) {
        IveCollapseHandler* old = Supports<IveCollapseHandler>(fCollpsComp);
        if (old != nullptr && old == fCollpsHandler) {
            fCollpsHandler = nullptr;
            old->LinkMemo(this, false);
        }
        fCollpsComp->RemoveFreeNotification(this);
    }
    fCollpsComp = Value;
    if (Value == nullptr) return;
    if (IveCollapseHandler* link = Supports<IveCollapseHandler>(Value)) {
        if (IveCollapseHandler* still = std::exchange(fCollpsHandler, nullptr)) still->LinkMemo(this, false);
        fCollpsHandler = link;
        link->LinkMemo(this, true);
    }
    Value->FreeNotification(this);
}

void TVelinEdit::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent != nullptr && AComponent == fCollpsComp) {
        fCollpsHandler = nullptr;
        fCollpsComp = nullptr;
    }
    // A highlighter's destructor detaches its editors first, so this is only the fallback of the
    // free notification. The component is half destroyed here: only its address is compared.
    if (Operation == opRemove && AComponent != nullptr && AComponent == fHighlighterComponent) {
        fHighlighter = nullptr;
        fHighlighterComponent = nullptr;
    }
    if (Operation == opRemove && AComponent != nullptr && AComponent == fInternalPopup) {
        fInternalPopup = nullptr;
        for (TMenuItem*& item : fInternalPopupItems) item = nullptr;
    }
}

void TVelinEdit::StartFormatThread() {
    if (fFormatThread != nullptr || ComponentState().Contains(csDesigning)) return;
    fFormatThread = TThread::Create<TveFormatThread>(this);
}

void TVelinEdit::StopFormatThread(bool Final) {
    TveFormatThread* thread = fFormatThread;
    fFormatThread = nullptr;
    if (thread != nullptr) thread->PutToEnd(Final);
}

void TVelinEdit::Finalize() {
    StopFormatThread(true);
}

} // namespace velin
