// Splitting and building the lines of the keyword list text format.
#include "support/KeyListLines.h"

#include "platform/SysUtils.h"

namespace velin {

// Takes apart and builds lines such as "key=1,2,". The key is split off first, and the offset just
// after its separator starts a TKeyLineFields, whose reads each move past one comma. A start-stop
// key text is divided again at its bar.
bool veSplitKeyLine(UnicodeStringView Line, UnicodeString& Key, size_t& FieldsStart) {
    // "==5," gives the key "=" and FieldsStart 2, while "=5," has no second "=" and returns false.
    const size_t from = !Line.empty() && Line[0] == u'=' ? 1 : 0;
    const size_t sep = Line.find(u'=', from);
    if (sep == UnicodeStringView::npos) return false;
    Key.assign(Line.substr(0, sep));
    FieldsStart = sep + 1;
    return true;
}

void veSplitStartStop(UnicodeStringView Keys, UnicodeString& StartKey, UnicodeString& StopKey) {
    const size_t bar = Keys.find(u'|');
    if (bar == UnicodeStringView::npos) {
        StartKey.assign(Keys);
        StopKey.clear();
    } else {
        StartKey.assign(Keys.substr(0, bar));
        StopKey.assign(Keys.substr(bar + 1));
    }
}

int32_t TKeyLineFields::NextInteger() {
    // Clamped to the line's length, because substr throws when its start lies beyond the end.
    size_t start = fPos < fLine.size() ? fPos : fLine.size();
    size_t comma = fLine.find(u',', start);
    size_t end = comma == UnicodeStringView::npos ? fLine.size() : comma;
    fPos = comma == UnicodeStringView::npos ? fLine.size() : comma + 1;
    return StrToInt(fLine.substr(start, end - start));
}

UnicodeString veKeyLine(UnicodeStringView Key, std::initializer_list<int64_t> Values) {
    UnicodeString line(Key);
    line += u'=';
    for (int64_t v : Values) {
        line += IntToStr(v);
        line += u',';
    }
    return line;
}

} // namespace velin
