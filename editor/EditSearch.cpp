// TVelinEdit text search: FindTxt over the paragraphs, forward or backward, matching case or on
// the cached upper-case copy of each paragraph, optionally whole words only.
#include "editor/VelinEdit.h"

#include "support/UpperCaseMode.h"

#include <algorithm>
#include <array>

namespace velin {

namespace {

// Horspool's skip table over the low byte of each unit: units sharing a low byte share the
// smallest shift any of them has, which never skips a match.
struct TveSkipTable {
    std::array<int32_t, 256> Shift;
    explicit TveSkipTable(UnicodeStringView Pattern) {
        const int32_t m = int32_t(Pattern.size());
        Shift.fill(m);
        for (int32_t i = 0; i + 1 < m; ++i) {
            int32_t& s = Shift[uint8_t(Pattern[size_t(i)])];
            s = std::min(s, m - 1 - i);
        }
    }
};

} // namespace

int32_t TVelinEdit::FindInPar(UnicodeStringView Hay, UnicodeStringView Pattern, const int32_t* Shift,
                              int32_t From, int32_t To, bool Backward, bool WholeWordsOnly) const {
    const int32_t n = int32_t(Hay.size()), m = int32_t(Pattern.size());
    From = std::max(From, 0);
    To = std::min(To, n - m + 1);
    if (m == 0 || From >= To) return -1;
    auto whole = [&](int32_t At) {
        if (!WholeWordsOnly) return true;
        if (At > 0 && !fDelimiters.ContainsChar(Hay[size_t(At - 1)])) return false;
        return At + m >= n || fDelimiters.ContainsChar(Hay[size_t(At + m)]);
    };
    const WideChar* h = Hay.data();
    const WideChar* p = Pattern.data();
    if (!Backward) {
        const WideChar last = p[m - 1];
        for (int32_t at = From; at < To;) {
            const WideChar c = h[at + m - 1];
            if (c == last && std::equal(p, p + m - 1, h + at) && whole(at)) return at;
            at += Shift[uint8_t(c)];
        }
        return -1;
    }
    for (int32_t at = To - 1; at >= From; --at)
        if (h[at] == p[0] && std::equal(p, p + m, h + at) && whole(at)) return at;
    return -1;
}

bool TVelinEdit::FindTxt(const UnicodeString& Text, bool GoForward, bool MatchCase, bool WholeWordsOnly,
                         bool Global) {
    // An empty pattern would match everywhere and select nothing.
    if (Text.empty()) return false;
    const UnicodeString pattern = MatchCase ? Text : veUpperCaseCopy(fUpperCaseType, Text);
    const int32_t m = int32_t(pattern.size());
    const TveSkipTable table(pattern);
    const TParagraphsList& list = *fParagraphs;
    const int32_t count = list.Count();
    int32_t parNb, point;
    if (Global) {
        parNb = GoForward ? 0 : count - 1;
        point = GoForward ? 0 : GetParLength(*list.ParPointers(parNb));
    } else {
        parNb = fcp->ParNumber();
        point = std::min(fcp->ParOffset(), int32_t(GetParLength(*list.ParPointers(parNb))));
    }
    for (int32_t nb = parNb; GoForward ? nb < count : nb >= 0; nb += GoForward ? 1 : -1) {
        const ParInfo& par = *list.ParPointers(nb);
        const int32_t n = GetParLength(par);
        // Too short to hold the pattern: not even upper-cased.
        if (n < m) continue;
        const UnicodeStringView text = MatchCase ? vesParText(par).substr(0, size_t(n))
                                                 : UnicodeStringView(GetUpText(&par, nb, 0, n), size_t(n));
        const int32_t from = GoForward && nb == parNb ? point : 0;
        const int32_t to = !GoForward && nb == parNb ? point : n;
        const int32_t at = FindInPar(text, pattern, table.Shift.data(), from, to, !GoForward, WholeWordsOnly);
        if (at < 0) continue;
        const int32_t start = par.StartOffset + at;
        InvalidateSelection();
        if (GoForward) {
            SetSelStart(start + m);
            SetSelLength(-m);
        } else {
            SetSelStart(start);
            SetSelLength(m);
        }
        return true;
    }
    return false;
}

} // namespace velin
