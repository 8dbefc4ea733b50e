// Arbitrary bytes as start-stop key stream data and, split into lines, as start-stop key text.
// Besides success only the documented errors may escape, every key must keep the shape the range
// parser relies on, and a list read from a stream must come back unchanged through it.
#include "platform/Strings.h"
#include "support/StartStopKeyList.h"
#include "support/SupportErrors.h"

#include <cstddef>
#include <cstdint>

using namespace velin;

namespace {

// Each input is used twice, once as a binary stream and once as lines of text, and each half loads
// it into a list that already holds one seed key. The exceptions named in the catch clauses end
// the load quietly; another exception type escapes and ends the run. Whatever the outcome,
// CheckConsistent then walks the list, and a broken rule traps so that the fuzzer keeps the input.
// Lists that loaded completely from the stream also go through StreamRoundTrip.
void CheckConsistent(const TStartStopKeyList& list) {
    for (int32_t i = 0, n = list.Count(); i < n; ++i) {
        const StartStopInfo& r = *list.GetPointer(i);
        // A start key has at least one character, while a stop key may be empty; both stored
        // lengths must equal the string sizes.
        if (r.StartLen < 1 || size_t(r.StartLen) != r.StartKeyStr.size()) __builtin_trap();
        if (r.StopLen < 0 || size_t(r.StopLen) != r.StopKeyStr.size()) __builtin_trap();
        // The raw pointers are read at index length, so a 0 must stand right after the last
        // character, for an empty stop key at index 0.
        if (r.StartKey == nullptr || r.StopKey == nullptr || r.StartKey[r.StartLen] != 0 ||
            r.StopKey[r.StopLen] != 0)
            __builtin_trap();
        if (r.StartCheckLen < r.StartLen || r.StartCheckLen > list.LongestStartKey()) __builtin_trap();
        // Previous is -1 or the index of an earlier entry, so following it from entry to entry
        // strictly descends and ends. Entry 0 can only hold -1.
        if (r.Previous < -1 || r.Previous >= i) __builtin_trap();
        if (r.StopLen > list.LongestStopKey()) __builtin_trap();
    }
}

void StreamRoundTrip(const TStartStopKeyList& list) {
    TMemoryStream stream;
    {
        // The block ends the writer before the stream is rewound, so its buffer is flushed by the
        // time the reader starts.
        TWriter writer(stream, 256);
        list.WriteData(writer);
    }
    stream.SetPosition(0);
    TStartStopKeyList again;
    TReader reader(stream, 256);
    again.ReadData(reader);
    if (again.Count() != list.Count()) __builtin_trap();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const StartStopInfo& a = *list.GetPointer(i);
        const StartStopInfo& b = *again.GetPointer(i);
        if (a.StartKeyStr != b.StartKeyStr || a.StopKeyStr != b.StopKeyStr ||
            !(a.Attributes == b.Attributes) || a.ssOptions != b.ssOptions || a.Scope != b.Scope ||
            a.Priority != b.Priority || a.Extra != b.Extra || a.Previous != b.Previous ||
            a.StartCheckLen != b.StartCheckLen)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TMemoryStream stream;
        stream.WriteBuffer(data, int64_t(size));
        stream.SetPosition(0);
        TStartStopKeyList list;
        // A failed read leaves the list as it was.
        list.AddStartStopKey(u"seed", u"", {}, {}, 1, 0, 0, 0, false);
        // Stays false when one of the caught exceptions cut the read short, which selects between
        // the seed check and the round trip below.
        bool complete = false;
        try {
            TReader reader(stream, 64);
            list.ReadData(reader);
            complete = true;
        } catch (const EReadError&) {
        } catch (const EListError&) {
        } catch (const ETextTooLong&) {
        }
        CheckConsistent(list);
        if (!complete && (list.Count() != 1 || list.GetPointer(0)->StartKeyStr != u"seed")) __builtin_trap();
        if (complete) StreamRoundTrip(list);
        // Tab, space, comma, full stop and semicolon. The result is not compared, so this call can
        // fail only by crashing or throwing.
        list.DeriveCheckFlags(TveCharSet{9, 32, 44, 46, 59});
    }
    {
        // Each byte becomes one UTF-16 unit of the same value, with no decoding: 0xE9 gives
        // U+00E9.
        UnicodeString text(data, data + size);
        TStringList lines;
        lines.SetText(text);
        TStartStopKeyList list;
        // The low bit of the first byte picks the mode, and empty input gives veuAscii. The byte
        // stays part of the text: one starting with '[' (0x5B) uses veuAnsi.
        list.SetUpperCaseType(size > 0 && data[0] & 1 ? veuAnsi : veuAscii);
        list.AddStartStopKey(u"seed", u"", {}, {}, 1, 0, 0, 0, false);
        bool loaded = false;
        try {
            list.LoadFromIniStrings(&lines);
            loaded = true;
        } catch (const EConvertError&) {
        } catch (const EListError&) {
        } catch (const ETextTooLong&) {
        }
        CheckConsistent(list);
        if (!loaded && (list.Count() != 1 || list.GetPointer(0)->StartKeyStr != u"seed")) __builtin_trap();
        TStringList saved;
        list.SaveToIniStrings(&saved);
        // Saving writes one line per entry, also after a refused load, when the seed alone is
        // saved.
        if (saved.Count() != list.Count()) __builtin_trap();
    }
    return 0;
}
