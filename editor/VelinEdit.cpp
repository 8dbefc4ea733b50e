// Construction and destruction of TVelinEdit and the values the support module reads from it.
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

TVelinEdit::TVelinEdit(TComponent* AOwner)
    : TCustomControl(AOwner), fParagraphs(std::make_unique<TParagraphsList>()),
      fTmpLines(std::make_unique<TLinesList>()), fDelimiters(InitialDelimiters()),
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
    DestroyHandle();
    CleanUp();
    // Navigators still registered must not reach into the freed paragraphs.
    for (TVelinNavigator* nav : fNavigators) nav->Invalidate();
    fParagraphs.reset();
    FreeNavigators();
}

void TVelinEdit::CleanUp() noexcept {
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

} // namespace velin
