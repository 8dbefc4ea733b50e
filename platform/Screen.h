// The screen object: the application-wide cursor, pixels per inch, wheel setting, the active
// control and the cursors registered by number.
#pragma once

#include "platform/Cursors.h"
#include "platform/SysTypes.h"

#include <map>
#include <vector>

namespace velin {

class TWinControl;

class TScreen {
public:
    TScreen() = default;
    TScreen(const TScreen&) = delete;
    TScreen& operator=(const TScreen&) = delete;

    TCursor Cursor() const noexcept { return fCursor; }
    // Passes the cursor to the back end (when one is installed).
    void SetCursor(TCursor value);
    int32_t PixelsPerInch() const noexcept;
    // Lines per wheel notch; -1 means whole pages. 3 without a back end.
    int32_t WheelScrollLines() const noexcept;

    // The windowed control holding the focus; cleared when that control loses the focus or goes.
    TWinControl* ActiveControl() const noexcept { return fActiveControl; }
    void SetActiveControl(TWinControl* control) noexcept { fActiveControl = control; }

    // Registers a cursor under a positive number (a resource cursor such as "VERIGHTARROW");
    // registering a number again renames it. Non-positive numbers raise EListError.
    void RegisterCursor(TCursor number, const UnicodeString& resourceName);
    bool IsRegisteredCursor(TCursor number) const noexcept { return fCursors.count(number) != 0; }
    // The registered name, or the standard name, or the decimal number.
    UnicodeString CursorName(TCursor number) const;
    // Standard names, registered names, and decimal numbers; `fallback` when none matches.
    TCursor CursorFromName(UnicodeStringView name, TCursor fallback = crDefault) const;
    // Every known cursor name: the standard ones first, then the registered ones by number.
    std::vector<UnicodeString> CursorNames() const;

    void CancelHint();

private:
    TCursor fCursor = crDefault;
    TWinControl* fActiveControl = nullptr; // not owned
    std::map<TCursor, UnicodeString> fCursors;
};

// The process's screen object (GUI thread only).
TScreen& Screen();

} // namespace velin
