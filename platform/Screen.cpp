// The screen object.
#include "platform/Screen.h"

#include "platform/Exceptions.h"
#include "platform/HostServices.h"
#include "platform/SysUtils.h"

namespace velin {

// Keeps the application-wide cursor and the names of cursors registered by number, and passes
// cursor changes, wheel queries and hint cancelling to the host back end when one is installed.
// Without one, SetCursor only stores its value and CancelHint does nothing. The object is built on
// the first call.
TScreen& Screen() {
    static TScreen screen;
    return screen;
}

void TScreen::SetCursor(TCursor value) {
    fCursor = value;
    if (THostBackEnd* b = InstalledHostBackEnd()) b->Screen().SetGlobalCursor(value);
}

int32_t TScreen::PixelsPerInch() const noexcept {
    return ScreenPixelsPerInch();
}

int32_t TScreen::WheelScrollLines() const noexcept {
    if (THostBackEnd* b = InstalledHostBackEnd()) return b->Screen().WheelScrollLines();
    return 3;
}

void TScreen::RegisterCursor(TCursor number, const UnicodeString& resourceName) {
    if (number <= 0) throw EListError();
    fCursors[number] = resourceName;
}

UnicodeString TScreen::CursorName(TCursor number) const {
    auto it = fCursors.find(number);
    if (it != fCursors.end()) return it->second;
    return CursorToString(number);
}

// The order settles clashes: a standard name wins over a registered one, and of two numbers
// registered under one name the lower is returned, since the map is walked in ascending order.
TCursor TScreen::CursorFromName(UnicodeStringView name, TCursor fallback) const {
    if (auto standard = IdentToCursor(name)) return *standard;
    for (const auto& [number, n] : fCursors)
        if (n == name) return number;
    int32_t value = 0;
    // The range is tested before the cast, so "40000" gives the fallback instead of a narrowed
    // number.
    if (TryStrToInt(name, value) && value >= INT16_MIN && value <= INT16_MAX) return TCursor(value);
    return fallback;
}

std::vector<UnicodeString> TScreen::CursorNames() const {
    std::vector<UnicodeString> names;
    for (const TCursorName& n : StandardCursorNames()) names.emplace_back(n.Name);
    for (const auto& entry : fCursors) names.push_back(entry.second);
    return names;
}

void TScreen::CancelHint() {
    if (THostBackEnd* b = InstalledHostBackEnd()) b->Screen().CancelHint();
}

} // namespace velin
