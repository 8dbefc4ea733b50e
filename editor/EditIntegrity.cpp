// TVelinEdit::CheckIntegrity: the paragraph records against the running offsets and line counts.
#include "editor/VelinEdit.h"

namespace velin {

namespace {

// Recomputes the running line counts, offsets and block levels from the paragraphs and throws at
// the first one that differs from what is stored. The number in the message tells which comparison
// failed, and the text and its records are only read.
[[noreturn]] void IntegrityError(const char16_t* Number) {
    throw Exception(UnicodeString(u"Error ") + Number + u" in " + UnicodeString(vesVersion));
}

} // namespace

void TVelinEdit::CheckIntegrity() {
    // The scratch line view is the one thing the check changes; it is let go however it ends.
    struct TReleaseLines {
        TLinesList& Lines;
        ~TReleaseLines() { Lines.LLPar = nullptr; }
    } release{*fTmpLines};

    TParagraphsList& list = *fParagraphs;
    int64_t visibleLines = 0, offset = 0, trueLines = 0;
    int previousEndLevel = 0;
    for (int32_t i = 0, n = list.Count(); i < n; ++i) {
        ParInfo& par = *list.ParPointers(i);
        if (par.StartLine != visibleLines) IntegrityError(u"1");
        if (par.StartOffset != offset) IntegrityError(u"2");
        if (vesGetParBlockStartLevel(par) != previousEndLevel) IntegrityError(u"7");
        fTmpLines->LLPar = &par;
        const int32_t count = fTmpLines->Count();
        int32_t stop = 0;
        for (int32_t k = 0; k < count; ++k) {
            const LineInfo& line = *fTmpLines->GetLinesPointer(k);
            // Lines must tile the paragraph: the first starts at 0 and each next one where the
            // last stopped.
            if (line.Start != stop) IntegrityError(u"3");
            stop = line.Stop;
        }
        const int32_t length = GetParLength(par);
        if (length != stop) IntegrityError(u"4");
        visibleLines += vesParVisibleLineCount(par);
        trueLines += count;
        offset += int64_t(length) + 2;
        previousEndLevel = vesGetParBlockEndLevel(par);
    }
    // Each paragraph adds 2 for its break, the last included, which CharCount leaves out: lengths
    // 3 and 5 give 12 here against a count of 10.
    if (offset != int64_t(CharCount()) + 2) IntegrityError(u"5");
    if (visibleLines != list.fVisibleLineCount) IntegrityError(u"6");
    if (trueLines != list.fTrueLineCount) IntegrityError(u"6.01");
}

} // namespace velin
