// From the input method's reports to the control's composition messages.
#include "platform/ImeComposition.h"

#include <algorithm>

namespace velin {

namespace {

// Turns each input-method report into an ordered run of control messages: start, composition,
// characters, end. Report and Cancel share the pre-edit, cursor and result, which they update
// before sending the composition message, so that the control can read the new state while
// handling it. A false answer from the sender ends the run at once.
bool Send(const TImeComposition::TSender& send, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    return send(m);
}

} // namespace

void TImeComposition::Report(const UnicodeString& preedit, int32_t cursor, const UnicodeString& commit,
                             const TSender& send) {
    cursor = std::clamp<int32_t>(cursor, 0, int32_t(preedit.size()));
    // WParam points into this member copy below, not into the caller's string.
    fResult = commit;
    if (!preedit.empty() && !fComposing) {
        fComposing = true;
        fPreedit.clear();
        fCursor = 0;
        if (!Send(send, WM_IME_STARTCOMPOSITION)) return;
    }
    bool taken = false; // the control typed the result itself
    if (fComposing) {
        intptr_t changed = 0;
        if (preedit != fPreedit || cursor != fCursor) changed |= GCS_COMPSTR | GCS_CURSORPOS;
        if (!commit.empty()) changed |= GCS_RESULTSTR;
        fPreedit = preedit;
        fCursor = cursor;
        if (changed != 0) {
            TMessage m;
            m.Msg = WM_IME_COMPOSITION;
            m.WParam = commit.empty() ? 0 : reinterpret_cast<uintptr_t>(fResult.c_str());
            m.LParam = changed;
            // After a false answer no member is touched again.
            if (!send(m)) return;
            taken = !commit.empty() && m.Result == 1;
        }
    }
    for (char16_t c : taken ? UnicodeString() : commit) {
        TMessage m = KeyMessage(WM_CHAR, c);
        if (!send(m)) return;
    }
    if (preedit.empty() && fComposing) {
        // Cleared before the end message, so its handler already sees Composing() as false.
        fComposing = false;
        fResult.clear();
        Send(send, WM_IME_ENDCOMPOSITION);
    }
}

void TImeComposition::Cancel(const TSender& send) {
    fResult.clear();
    if (!fComposing) return;
    fPreedit.clear();
    fCursor = 0;
    if (!Send(send, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS)) return;
    fComposing = false;
    Send(send, WM_IME_ENDCOMPOSITION);
}

} // namespace velin
