// Arbitrary bytes as keyword-list stream data and, split into lines, as keyword-list text. Besides
// success only the documented errors may escape, the list must stay consistent, and a list read
// from a stream must come back unchanged through its own stream format; a failed load leaves the
// list as it was.
#include "platform/Strings.h"
#include "support/KeywordList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace velin;

namespace {

void CheckConsistent(const TKeywordList& list) {
    if (list.Updating()) __builtin_trap();
    int32_t longest = 0;
    bool allMatchCase = true;
    for (const auto& e : list.KeyList()) {
        if (e->KeyLen != int32_t(e->KeywordOrg.size()) || e->KeywordTrans.size() != e->KeywordOrg.size())
            __builtin_trap();
        longest = std::max(longest, e->KeyLen);
        allMatchCase = allMatchCase && e->BasicPart.Options.Contains(woMatchCase);
    }
    if (longest != list.LongestKeyword()) __builtin_trap();
    if (allMatchCase != list.GlobalWordOptions().Contains(woMatchCase)) __builtin_trap();
}

void StreamRoundTrip(const TKeywordList& list) {
    TMemoryStream stream;
    {
        TWriter writer(stream, 256);
        list.WriteData(writer);
    }
    stream.SetPosition(0);
    TKeywordList again;
    TReader reader(stream, 256);
    again.ReadData(reader);
    if (again.Count() != list.Count()) __builtin_trap();
    for (int i = 0; i < list.Count(); ++i) {
        const TKeyInfoLen& a = *list.KeyList()[size_t(i)];
        const TKeyInfoLen& b = *again.KeyList()[size_t(i)];
        if (a.KeywordOrg != b.KeywordOrg || !(a.BasicPart == b.BasicPart) || a.Scope != b.Scope ||
            a.Priority != b.Priority || a.Extra != b.Extra)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TMemoryStream stream;
        stream.WriteBuffer(data, int64_t(size));
        stream.SetPosition(0);
        TKeywordList list;
        // A failed read leaves the list as it was.
        list.AddKeyWord(u"seed", {}, {}, 1, 0, 0, 0);
        bool complete = false;
        try {
            TReader reader(stream, 64);
            list.ReadData(reader);
            complete = true;
        } catch (const EReadError&) {
        } catch (const EListError&) {
        }
        CheckConsistent(list);
        if (!complete && (list.Count() != 1 || list.Keywords(0) != u"seed")) __builtin_trap();
        if (complete) StreamRoundTrip(list);
    }
    {
        // Each byte one code unit, so every byte value reaches the parser.
        UnicodeString text(data, data + size);
        TStringList lines;
        lines.SetText(text);
        TKeywordList list;
        list.SetUpperCaseType(size > 0 && data[0] & 1 ? veuAnsi : veuAscii);
        list.AddKeyWord(u"seed", {}, {}, 1, 0, 0, 0);
        bool loaded = false;
        try {
            list.LoadFromIniStrings(&lines);
            loaded = true;
        } catch (const EConvertError&) {
        } catch (const EListError&) {
        }
        CheckConsistent(list);
        if (!loaded && (list.Count() != 1 || list.Keywords(0) != u"seed")) __builtin_trap();
        TStringList saved;
        list.SaveToIniStrings(&saved);
        if (saved.Count() != list.Count()) __builtin_trap();
    }
    return 0;
}
