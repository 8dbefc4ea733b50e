// Standard cursor names.
#include "platform/Cursors.h"

#include "platform/SysUtils.h"

namespace velin {

// Translates cursor numbers to identifier names and back through one table, which the lookups
// below scan in order, so an entry added here reaches them all.
const std::vector<TCursorName>& StandardCursorNames() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<TCursorName> names = {
        {crDefault, u"crDefault"},     {crNone, u"crNone"},           {crArrow, u"crArrow"},
        {crCross, u"crCross"},         {crIBeam, u"crIBeam"},         {crSizeNESW, u"crSizeNESW"},
        {crSizeNS, u"crSizeNS"},       {crSizeNWSE, u"crSizeNWSE"},   {crSizeWE, u"crSizeWE"},
        {crUpArrow, u"crUpArrow"},     {crHourGlass, u"crHourGlass"}, {crDrag, u"crDrag"},
        {crNoDrop, u"crNoDrop"},       {crHSplit, u"crHSplit"},       {crVSplit, u"crVSplit"},
        {crMultiDrag, u"crMultiDrag"}, {crSQLWait, u"crSQLWait"},     {crNo, u"crNo"},
        {crAppStart, u"crAppStart"},   {crHelp, u"crHelp"},           {crHandPoint, u"crHandPoint"},
        {crSizeAll, u"crSizeAll"},
    };
    return names;
}

UnicodeString CursorToString(TCursor cursor) {
    for (const TCursorName& n : StandardCursorNames())
        if (n.Value == cursor) return n.Name;
    // A number outside the table becomes its decimal text, which IdentToCursor does not turn back
    // into a number.
    return IntToStr(cursor);
}

std::optional<TCursor> IdentToCursor(UnicodeStringView name) {
    for (const TCursorName& n : StandardCursorNames())
        if (name == n.Name) return n.Value;
    // Empty means no entry has this name; crDefault is itself an entry, so it cannot signal
    // failure.
    return std::nullopt;
}

bool IsStandardCursor(TCursor cursor) noexcept {
    for (const TCursorName& n : StandardCursorNames())
        if (n.Value == cursor) return true;
    return false;
}

} // namespace velin
