// The input-method composition of one window: the pre-edit string the input method shows before it
// becomes text, and the result it commits. Both back ends turn the input method's reports into the
// control's messages here, so that the order of the messages is the same everywhere.
#pragma once

#include "platform/Messages.h"
#include "platform/SysTypes.h"

#include <functional>

namespace velin {

class TImeComposition {
public:
    // Sends a message to the control; false when the window went away meanwhile (nothing more is sent).
    using TSender = std::function<bool(TMessage&)>;

    // One report: the new pre-edit (empty: no composition), the cursor inside it, and the committed
    // text (may be empty). Messages: WM_IME_STARTCOMPOSITION when a pre-edit appears;
    // WM_IME_COMPOSITION (GCS_COMPSTR | GCS_CURSORPOS when the pre-edit or its cursor changed,
    // GCS_RESULTSTR when text was committed, WParam then pointing to Result()) while composing, with
    // Preedit() and Result() already holding the new state; one WM_CHAR per UTF-16 unit of the
    // committed text unless the control answered 1 (it typed the result); WM_IME_ENDCOMPOSITION
    // when the pre-edit has gone. A commit outside a composition is just its characters.
    void Report(const UnicodeString& preedit, int32_t cursor, const UnicodeString& commit,
                const TSender& send);
    // Ends a composition without committing (the window lost the focus, the input method reset).
    void Cancel(const TSender& send);

    bool Composing() const noexcept { return fComposing; }
    const UnicodeString& Preedit() const noexcept { return fPreedit; }
    // The cursor inside the pre-edit, 0..Preedit().size().
    int32_t Cursor() const noexcept { return fCursor; }
    // The text committed by the last report (empty when it committed nothing).
    const UnicodeString& Result() const noexcept { return fResult; }

private:
    bool fComposing = false;
    UnicodeString fPreedit;
    int32_t fCursor = 0;
    UnicodeString fResult;
};

} // namespace velin
