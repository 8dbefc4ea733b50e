// The line format shared by the keyword and start-stop key lists: "<key>=<n>,<n>,...,".
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>
#include <initializer_list>

namespace velin {

// Splits Line at its separator, the first "=" (the first after the line's first character when
// the line begins with "=", so that a key may begin with one). False when there is none.
bool veSplitKeyLine(UnicodeStringView Line, UnicodeString& Key, size_t& FieldsStart);

// Splits the key text of a start-stop line at its first "|": the start key before it, the stop
// key after it; without one the whole text is the start key and the stop key is empty.
void veSplitStartStop(UnicodeStringView Keys, UnicodeString& StartKey, UnicodeString& StopKey);

// Reads the comma-terminated integer fields after the separator, one at a time.
class TKeyLineFields {
public:
    TKeyLineFields(UnicodeStringView Line, size_t Start) noexcept : fLine(Line), fPos(Start) {}

    // The text up to the next comma (or the end of the line) through StrToInt: EConvertError for
    // a non-number, and for a field missing at the end of a short line (an empty field).
    int32_t NextInteger();
    // True when nothing follows the fields read so far.
    bool AtEnd() const noexcept { return fPos >= fLine.size(); }

private:
    UnicodeStringView fLine;
    size_t fPos;
};

// Key + "=" + every value as a signed decimal followed by a comma.
UnicodeString veKeyLine(UnicodeStringView Key, std::initializer_list<int64_t> Values);

} // namespace velin
