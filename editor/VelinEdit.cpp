// Construction and destruction of TVelinEdit, the values the support module reads from it, the
// highlighter link and the format thread.
#include "editor/VelinEdit.h"

namespace velin {

namespace {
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
      fAltFont(std::make_unique<TFont>()), fSpecUnderlinePen(std::make_unique<TPen>()) {
    fSpecUnderlinePen->SetColor(clRed);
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
        SetControlStyle(TControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks, csReplicatable,
                                      csNeedsBorderPaint});
        SetCursor(crIBeam);
        SetParentColor(false);
        SetParentFont(false);
        // The font handler sets the automatic line height from the font.
        Font().SetName(u"Arial");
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
    FreeNavigators();
    SetHighlighter(nullptr);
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
}

void TVelinEdit::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // A highlighter's destructor detaches its editors first, so this is only the fallback of the
    // free notification. The component is half destroyed here: only its address is compared.
    if (Operation == opRemove && AComponent != nullptr && AComponent == fHighlighterComponent) {
        fHighlighter = nullptr;
        fHighlighterComponent = nullptr;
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

// The formatting schedule fills this in; until then no paragraph is left pending for the
// background, so a chunk has nothing to lay out.
void TVelinEdit::UpdateBkg(TMessage&) {}

} // namespace velin
