// TVelinEdit: copies of the text, of display lines and of paragraphs, indexed access by offset
// and paragraph, and writing one paragraph.
#include "editor/VelinEdit.h"

#include <algorithm>
#include <cstring>

namespace velin {

namespace {

// The size is taken from the view, so one extra unit is allocated for the closing 0. Empty text
// still gives a one-unit buffer holding just that 0, which leaves null free to mean "out of range"
// in GetTextPartBuf and LinesBuf.
TVelinEdit::TTextBuffer CopyToBuffer(UnicodeStringView Text) {
    TVelinEdit::TTextBuffer buffer(new WideChar[Text.size() + 1]);
    std::copy(Text.begin(), Text.end(), buffer.get());
    buffer[Text.size()] = 0;
    return buffer;
}

} // namespace

int32_t TVelinEdit::GetTextBuf(WideChar* Buffer, int32_t BufSize) {
    // Refusing sizes below 1 keeps BufSize - 1 from going negative and guarantees room for the
    // terminator. With 10 characters of text and a BufSize of 5, 4 are asked for.
    if (BufSize <= 0 || Buffer == nullptr) return 0;
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(0);
    return nav.GetTextBuf(Buffer, std::min(CharCount(), BufSize - 1));
}

int32_t TVelinEdit::GetSelTextBuf(WideChar* Buffer, int32_t BufSize) {
    if (BufSize <= 0 || Buffer == nullptr) return 0;
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(fSelStart->Pos());
    // Measured between the ordered ends, because fSelLen is negative when the selection lies left
    // of the caret.
    const int32_t selected = fSelStop->Pos() - fSelStart->Pos();
    return nav.GetTextBuf(Buffer, std::min(selected, BufSize - 1));
}

TVelinEdit::TTextBuffer TVelinEdit::GetTextPartBuf(int32_t Start, int32_t Stop) {
    Start = std::max(Start, 0);
    Stop = std::min(Stop, CharCount());
    // Tested after clamping: in a text of 10, 12..15 becomes 12..10 and gives null, while 10..15
    // becomes 10..10 and gives an empty string.
    if (Stop < Start) return nullptr;
    return CopyToBuffer(GetTextPart(Start, Stop));
}

WideChar TVelinEdit::Chars(int32_t Index) {
    if (Index < 0 || Index >= CharCount()) throw EListError();
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(Index);
    return nav.Text();
}

TVelinEdit::TTextBuffer TVelinEdit::LinesBuf(int32_t Index) {
    if (Index < 0 || Index >= fParagraphs->fTrueLineCount) return nullptr;
    return CopyToBuffer(LinesArray(Index));
}

TVelinEdit::TTextBuffer TVelinEdit::PargrphBuf(int32_t Index) const {
    return CopyToBuffer(vesParText(*fParagraphs->ParPointers(Index)));
}

int32_t TVelinEdit::PargrphNumber(int32_t Offset) {
    // Unlike Chars, this accepts Offset == CharCount(), the caret position behind the last
    // character.
    if (Offset < 0 || Offset > CharCount()) throw EListError();
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(Offset);
    return nav.ParNumber();
}

int32_t TVelinEdit::PargrphOffset(int32_t Index) const {
    return fParagraphs->ParPointers(Index)->StartOffset;
}

const WideChar* TVelinEdit::ParBuffers(int32_t Index) const {
    const ParInfo& par = *fParagraphs->ParPointers(Index);
    // An empty paragraph has no buffer of its own.
    return par.ParText != nullptr ? par.ParText : u"";
}

void TVelinEdit::setParsBuf(int32_t Index, const WideChar* Text) {
    if (Index < 0) throw EListError();
    TParagraphsList& list = *fParagraphs;
    const int32_t caretPar = fcp->ParNumber();
    // An offset inside the text about to be replaced would mean nothing afterwards, so the caret
    // first goes to the paragraph's start, which the replacement does not move.
    if (Index == caretPar) SetSelStart(list.ParPointers(Index)->StartOffset);
    const int32_t caret = fcp->Pos();
    const int32_t selLength = fSelLen;
    int32_t lengthChange = 0;
    {
        TveUpdateLock locked(*this);
        if (Index >= list.Count()) {
            // All the missing breaks in one insertion.
            UnicodeString breaks;
            // The bound is inclusive: with 3 paragraphs and Index 5, three breaks are added,
            // giving 6 paragraphs, the last being number 5.
            for (int32_t i = list.Count(); i <= Index; ++i) breaks += u"\r\n";
            SetSelStart(CharCount());
            SetSelText(breaks);
        }
        // Looked up only now, since a paragraph beyond the old end has no record until the breaks
        // are in.
        const ParInfo& par = *list.ParPointers(Index);
        const int32_t before = CharCount();
        SetSelStart(par.StartOffset);
        SetSelLength(GetParLength(par));
        SetSelTextBuf(Text);
        // The change is measured, not taken from the length of Text, because an OnBeforeChange
        // handler may substitute other text.
        lengthChange = CharCount() - before;
    }
    // Only a change before the caret's paragraph shifts it: a caret at 20 goes to 23 when an
    // earlier paragraph grows from 5 to 8 characters. SetSelStart also collapses the selection, so
    // the length has to be restored after it.
    SetSelStart(Index < caretPar ? caret + lengthChange : caret);
    if (Index != caretPar) SetSelLength(selLength);
}

TColor TVelinEdit::ParagraphsBackground(int32_t Index) const {
    return vesGetParBackgnd(*fParagraphs->ParPointers(Index));
}

TColor TVelinEdit::ParagraphsForeground(int32_t Index) const {
    return vesGetParForegnd(*fParagraphs->ParPointers(Index));
}

void TVelinEdit::SetParagraphsBackground(int32_t Index, TColor Value) {
    vesSetParBackgnd(*fParagraphs->ParPointers(Index), Value);
    InvalidateParagraph(Index);
}

void TVelinEdit::SetParagraphsForeground(int32_t Index, TColor Value) {
    vesSetParForegnd(*fParagraphs->ParPointers(Index), Value);
    InvalidateParagraph(Index);
}

void TVelinEdit::InvalidateParagraph(int32_t Index) {
    if (!HandleAllocated()) return;
    const ParInfo& par = *fParagraphs->ParPointers(Index);
    const int32_t lines = vesParVisibleLineCount(par);
    if (lines > 0) InvalidateLines(par.StartLine, par.StartLine + lines - 1, false);
}

bool TVelinEdit::ParagraphsWrapable(int32_t Index) const {
    return !fParagraphs->ParPointers(Index)->ParState.Contains(vepNoWrap);
}

void TVelinEdit::SetParagraphsWrapable(int32_t Index, bool Value) {
    ParInfo& par = *fParagraphs->ParPointers(Index);
    // The stored flag has the opposite sense of Value, hence the negation; an unchanged setting
    // causes no new layout.
    if (Value == !par.ParState.Contains(vepNoWrap)) return;
    if (Value)
        par.ParState.Exclude(vepNoWrap);
    else
        par.ParState.Include(vepNoWrap);
    // Without word wrap the flag is just stored. Otherwise the paragraph must lose vepFormatted
    // and enter the modified range before EndModifications runs; under an update lock that waits
    // for the last EndUpdate.
    if (!fWordWrap) return;
    par.ParState.Exclude(vepFormatted);
    fParagraphs->ExtendMods(Index, 0, Index);
    fParagraphs->fNoCompleteFormat = false;
    if (fLockedCount == 0) EndModifications();
}

} // namespace velin
