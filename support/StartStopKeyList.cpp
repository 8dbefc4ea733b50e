// TStartStopKeyList: adding keys with their derived values, check flags, text and form-stream formats.
#include "support/StartStopKeyList.h"

#include "support/KeyListLines.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace velin {

namespace {

// Holds keys as records built in place in a chunked array, each with the text as entered and a
// heap copy in matching form. Adding a key first asks a compressed trie of the earlier matching
// keys for the values the new record derives from them, then stores the record, then enters the
// key in the trie. The trie's labels point into the records' buffers, so both are cleared and
// swapped together, and a validity flag has it rebuilt on demand. The loaders and Assign fill a
// temporary list through the same adding path and take its contents over in a step that cannot
// throw.
constexpr int32_t kCurrentLayoutMark = 128;
constexpr size_t kMaxKeyLength = 32767; // lengths are 16-bit signed

static_assert(sizeof(StartStopInfo) <= 32767, "records must fit the chunked array's 16-bit sizes");

// The matching form of Key: a zero-terminated copy, upper-cased unless the key matches case.
std::unique_ptr<WideChar[]> MatchingCopy(const UnicodeString& Key, bool Upper, TveUpperCase Mode) {
    // One unit more than the key for the terminator. An empty stop key thus still gets a buffer,
    // holding just the zero, and the pointer in the record is not null.
    auto copy = std::make_unique<WideChar[]>(Key.size() + 1);
    std::copy(Key.begin(), Key.end(), copy.get());
    copy[Key.size()] = 0;
    if (Upper) veUpperCaseBuffer(Mode, copy.get(), Key.size());
    return copy;
}

// All three integer tags count, so telling the entry layouts apart does not depend on the width in
// which a value was stored.
bool IsIntegerValue(TValueType Type) noexcept {
    return Type == vaInt8 || Type == vaInt16 || Type == vaInt32;
}

// A negative length is clamped to 0, since converted to size_t it would become a huge one.
UnicodeStringView View(const WideChar* S, int16_t Length) noexcept {
    return UnicodeStringView(S, size_t(std::max<int16_t>(Length, 0)));
}

} // namespace

// ---- Start key index ----

TStartKeyIndex::TStartKeyIndex() : fNodes(1, TNode{nullptr, 0, 0}) {}

// The root node stays, because the lookups and Add start from node 0 without checking that it
// exists.
void TStartKeyIndex::Clear() noexcept {
    fNodes.resize(1); // shrinking: no allocation
    fNodes[0].Longest = 0;
    fEdges.clear();
    fFirsts.clear();
}

void TStartKeyIndex::Swap(TStartKeyIndex& Other) noexcept {
    fNodes.swap(Other.fNodes);
    fEdges.swap(Other.fEdges);
    fFirsts.swap(Other.fFirsts);
}

int32_t TStartKeyIndex::Locate(UnicodeStringView Start, bool& Exact) const noexcept {
    int32_t node = 0;
    size_t pos = 0;
    while (pos < Start.size()) {
        // Labels below one node differ in their first unit, so at most one edge can fit and the
        // walk never has to back up.
        const auto edge = fEdges.find(EdgeKey(node, Start[pos]));
        if (edge == fEdges.end()) return -1;
        node = edge->second;
        const TNode& child = fNodes[size_t(node)];
        const size_t n = std::min(size_t(child.LabelLen), Start.size() - pos);
        if (!std::equal(child.Label, child.Label + n, Start.data() + pos)) return -1;
        pos += n;
        if (n < size_t(child.LabelLen)) {
            Exact = false;
            return node;
        }
    }
    Exact = true;
    return node;
}

int16_t TStartKeyIndex::First(UnicodeStringView Start, TWordOptions Options) const noexcept {
    bool exact = false;
    const int32_t node = Locate(Start, exact);
    if (node < 0 || !exact) return -1;
    // The options are part of the lookup, so the same text added with other options does not count
    // as an earlier key.
    const auto first = fFirsts.find(FirstKey(node, Options));
    return first == fFirsts.end() ? int16_t(-1) : first->second;
}

int16_t TStartKeyIndex::LongestWithPrefix(UnicodeStringView Start) const noexcept {
    bool exact = false;
    const int32_t node = Locate(Start, exact);
    return node < 0 ? int16_t(0) : fNodes[size_t(node)].Longest;
}

// Walks down as far as the key agrees with the labels, raising Longest on the way, then adds a
// leaf for the rest or splits the edge where they part. Callers add keys in ascending index order,
// which makes the entry kept in fFirsts the lowest index.
void TStartKeyIndex::Add(UnicodeStringView Start, TWordOptions Options, int16_t Index) {
    const int16_t length = int16_t(Start.size());
    // An addition makes at most two nodes (a split and a leaf); room for them first, so that the
    // references below stay valid.
    if (fNodes.capacity() < fNodes.size() + 2) fNodes.reserve(std::max(fNodes.size() * 2, fNodes.size() + 2));
    int32_t node = 0;
    size_t pos = 0;
    fNodes[0].Longest = std::max(fNodes[0].Longest, length);
    while (pos < Start.size()) {
        const auto edge = fEdges.find(EdgeKey(node, Start[pos]));
        if (edge == fEdges.end()) {
            const int32_t leaf = int32_t(fNodes.size());
            fEdges.emplace(EdgeKey(node, Start[pos]), leaf);
            // The leaf takes the whole remainder as its label, pointing into the caller's buffer
            // instead of copying it.
            fNodes.push_back(TNode{Start.data() + pos, int32_t(Start.size() - pos), length});
            node = leaf;
            break;
        }
        int32_t child = edge->second;
        TNode& c = fNodes[size_t(child)];
        const size_t limit = std::min(size_t(c.LabelLen), Start.size() - pos);
        size_t same = 0;
        while (same < limit && c.Label[same] == Start[pos + same]) ++same;
        if (same < size_t(c.LabelLen)) {
            // The new key leaves the edge part-way: a node where it does takes the first units.
            const int32_t mid = int32_t(fNodes.size());
            fEdges.emplace(EdgeKey(mid, c.Label[same]), child);
            // The middle node starts with the child's Longest because the keys below the child now
            // lie below it as well. The new key's length is worked in further down.
            fNodes.push_back(TNode{c.Label, int32_t(same), c.Longest});
            edge->second = mid;
            c.Label += same;
            c.LabelLen -= int32_t(same);
            child = mid;
        }
        node = child;
        pos += same;
        fNodes[size_t(node)].Longest = std::max(fNodes[size_t(node)].Longest, length);
    }
    fFirsts.emplace(FirstKey(node, Options), Index); // an earlier key there stays the first
}

// ---- The list ----

TStartStopKeyList::TStartStopKeyList()
    : fRecords(std::make_unique<TDynArray2>(int16_t(sizeof(StartStopInfo)), int16_t(sizeof(StartStopInfo)),
                                            RecordsPerChunk)) {}

TStartStopKeyList::~TStartStopKeyList() {
    DestroyRecords();
}

pStartStopInfo TStartStopKeyList::GetPointer(int32_t Index) const {
    return static_cast<pStartStopInfo>(fRecords->GetPointer(Index));
}

// The records were built with placement new, so their buffers and strings are released by hand
// before the count drops to 0. The emptied index matches the empty list and therefore counts as
// valid.
void TStartStopKeyList::DestroyRecords() noexcept {
    fIndex.Clear(); // its labels point into the buffers freed here
    fIndexValid = true;
    for (int32_t i = 0, n = fRecords->Count(); i < n; ++i) {
        pStartStopInfo rec = GetPointer(i);
        delete[] rec->StartKey;
        delete[] rec->StopKey;
        rec->~StartStopInfo();
    }
    fRecords->SetCount(0);
}

// The flag is set only after the last key went in. If an Add runs out of memory, it stays false
// and the next call starts over from an empty index.
void TStartStopKeyList::EnsureIndex() {
    if (fIndexValid) return;
    fIndex.Clear();
    for (int32_t i = 0, n = Count(); i < n; ++i) {
        const StartStopInfo& rec = *GetPointer(i);
        fIndex.Add(View(rec.StartKey, rec.StartLen), rec.Attributes.Options, int16_t(i));
    }
    fIndexValid = true;
}

void TStartStopKeyList::Clear() {
    DestroyRecords();
    fRecords->SetCapacity(2);
    // Adding keys can only take woMatchCase away, so the set has to start with it for "all keys
    // match case" to be readable from it.
    fGWOpt = TWordOptions{woMatchCase};
    fDelChecked = false;
}

int32_t TStartStopKeyList::AddStartStopKey(const UnicodeString& StartKey, const UnicodeString& StopKey,
                                           TWordOptions Options, TVelinFontStyles Style,
                                           int32_t ContextNumber, TCursor Cursor, TColor Backgnd,
                                           TColor Foregnd, bool EndAtPar) {
    // An empty start key would open a range at every position.
    if (StartKey.empty()) throw EListError(u"Empty start key");
    if (StartKey.size() > kMaxKeyLength || StopKey.size() > kMaxKeyLength) throw ETextTooLong();
    const int32_t index = Count();
    if (index >= veMaxListKeys) throw EListError();

    const bool upper = !Options.Contains(woMatchCase);
    StartStopInfo rec;
    rec.Attributes = TKeywordInfo{Options, Style, ContextNumber, Cursor, Backgnd, Foregnd};
    rec.StartLen = int16_t(StartKey.size());
    rec.StopLen = int16_t(StopKey.size());
    rec.StartCheckLen = rec.StartLen;
    if (EndAtPar) rec.ssOptions.Include(ssoParStop);
    rec.StartKeyStr = StartKey;
    rec.StopKeyStr = StopKey;
    // The buffers stay with the smart pointers until the record is in place, so an exception in
    // the steps between frees them.
    std::unique_ptr<WideChar[]> start = MatchingCopy(StartKey, upper, fUpperCaseType);
    std::unique_ptr<WideChar[]> stop = MatchingCopy(StopKey, upper, fUpperCaseType);

    const UnicodeStringView startView(start.get(), StartKey.size());
    EnsureIndex();
    // Looked up before this key is entered, so the key can find only earlier ones and not itself.
    rec.Previous = fIndex.First(startView, Options);
    rec.StartCheckLen = std::max(rec.StartCheckLen, fIndex.LongestWithPrefix(startView));

    fRecords->SetCount(index + 1); // the last step that can fail; nothing has changed before it
    pStartStopInfo slot = new (GetPointer(index)) StartStopInfo(std::move(rec));
    // Releasing hands over ownership but keeps the address, so startView remains readable for the
    // index below.
    slot->StartKey = start.release();
    slot->StopKey = stop.release();
    try {
        fIndex.Add(startView, Options, int16_t(index));
    } catch (const std::bad_alloc&) {
        fIndexValid = false; // the key is in; the index is built again when next needed
    }

    fLongestStartKey = std::max(fLongestStartKey, slot->StartLen);
    fLongestStopKey = std::max(fLongestStopKey, slot->StopLen);
    if (EndAtPar && fLongestStopKey < 2) fLongestStopKey = 2;
    // The product is the intersection: of this key's options only these two are gathered, and once
    // set they stay until Clear.
    fGWOpt += Options * TWordOptions{woFirstParWord, woFirstNonBlank};
    if (upper) fGWOpt.Exclude(woMatchCase);
    fDelChecked = false;
    return index;
}

void TStartStopKeyList::SetUpperCaseType(TveUpperCase Value) {
    // Leaving early keeps the index and the check flags valid when nothing changes.
    if (Value == fUpperCaseType) return;
    fUpperCaseType = Value;
    for (int32_t i = 0, n = Count(); i < n; ++i) {
        pStartStopInfo rec = GetPointer(i);
        // The matching form of these keys is the text as entered, whatever the mode.
        if (rec->Attributes.Options.Contains(woMatchCase)) continue;
        // Upper-casing keeps the length, so the buffers are rewritten in place.
        std::copy(rec->StartKeyStr.begin(), rec->StartKeyStr.end(), rec->StartKey);
        std::copy(rec->StopKeyStr.begin(), rec->StopKeyStr.end(), rec->StopKey);
        veUpperCaseBuffer(fUpperCaseType, rec->StartKey, rec->StartKeyStr.size());
        veUpperCaseBuffer(fUpperCaseType, rec->StopKey, rec->StopKeyStr.size());
    }
    // The first and last units of the matching keys may have changed, and the index refers to
    // their old forms.
    fDelChecked = false;
    fIndexValid = false;
}

void TStartStopKeyList::DeriveCheckFlags(const TveCharSet& Delimiters) noexcept {
    for (int32_t i = 0, n = Count(); i < n; ++i) {
        pStartStopInfo rec = GetPointer(i);
        const bool whole = rec->Attributes.Options.Contains(woWholeWordsOnly);
        const bool hasStart = rec->StartLen > 0;
        const bool hasStop = rec->StopLen > 0;
        // A side needs checking only where the key's own outer unit is not a delimiter. If "<" is
        // a delimiter and letters are not, a whole-word "<b" gets no left check but a right one.
        rec->StartLeftCheck = whole && hasStart && !Delimiters.ContainsChar(rec->StartKey[0]);
        rec->StartRightCheck =
            whole && hasStart && !Delimiters.ContainsChar(rec->StartKey[rec->StartLen - 1]);
        rec->StopLeftCheck = whole && hasStop && !Delimiters.ContainsChar(rec->StopKey[0]);
        rec->StopRightCheck = whole && hasStop && !Delimiters.ContainsChar(rec->StopKey[rec->StopLen - 1]);
    }
    fDelChecked = true;
}

// ---- Text format ----

void TStartStopKeyList::SaveToIniStrings(TStrings* IniStrings) const {
    if (IniStrings == nullptr) return;
    TStringsUpdate update(*IniStrings);
    IniStrings->Clear();
    for (int32_t i = 0, n = Count(); i < n; ++i) {
        const StartStopInfo& r = *GetPointer(i);
        const TKeywordInfo& a = r.Attributes;
        // The keys are written as entered, not in matching form, so a list with another upper-case
        // mode can derive its own copies. Extra has no field in this format.
        IniStrings->Add(veKeyLine(r.StartKeyStr + u"|" + r.StopKeyStr,
                                  {a.Options.Bits(), a.Style.Bits(), a.ContextNumber, a.Cursor, a.Backgnd,
                                   a.Foregnd, r.ssOptions.Bits(), r.Scope, r.Priority}));
    }
}

void TStartStopKeyList::LoadFromIniStrings(TStrings* IniStrings) {
    // Loaded into a fresh list, so that a bad line leaves this one as it was.
    TStartStopKeyList loaded;
    // Set directly, as the list has no keys to convert yet. It must come before the first key is
    // added, since the matching copies are made with it.
    loaded.fUpperCaseType = fUpperCaseType;
    // A new list has no global options; Clear gives it {woMatchCase}, which the added keys then
    // reduce and which is taken over at the end.
    loaded.Clear();
    const int n = IniStrings != nullptr ? IniStrings->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const UnicodeString line = IniStrings->Strings(i);
        UnicodeString keys, startKey, stopKey;
        size_t fieldsStart = 0;
        if (!veSplitKeyLine(line, keys, fieldsStart)) continue;
        TKeyLineFields fields(line, fieldsStart);
        // The fields are read before the key text is looked at, so a bad number raises an error
        // even on a line whose start key is empty.
        const int32_t options = fields.NextInteger();
        const int32_t style = fields.NextInteger();
        const int32_t context = fields.NextInteger();
        const int32_t cursor = fields.NextInteger();
        const int32_t backgnd = fields.NextInteger();
        const int32_t foregnd = fields.NextInteger();
        const int32_t ssOptions = fields.NextInteger();
        veSplitStartStop(keys, startKey, stopKey);
        if (startKey.empty()) continue;
        loaded.AddStartStopKey(startKey, stopKey, TWordOptions::FromBits(uint8_t(options)),
                               TVelinFontStyles::FromBits(uint8_t(style)), context, TCursor(cursor), backgnd,
                               foregnd, (ssOptions & 1) != 0);
    }
    TakeKeysFrom(loaded);
}

// The index moves with the records because its labels point into their buffers, whose addresses a
// swap does not change. The upper-case mode is not exchanged, hence the need for equal modes. The
// longest lengths only grow, as they do across Clear.
void TStartStopKeyList::TakeKeysFrom(TStartStopKeyList& Loaded) noexcept {
    std::swap(fRecords, Loaded.fRecords);
    fIndex.Swap(Loaded.fIndex);
    std::swap(fIndexValid, Loaded.fIndexValid);
    fGWOpt = Loaded.fGWOpt;
    fLongestStartKey = std::max(fLongestStartKey, Loaded.fLongestStartKey);
    fLongestStopKey = std::max(fLongestStopKey, Loaded.fLongestStopKey);
    fDelChecked = false;
}

// ---- Form-stream format ----

void TStartStopKeyList::DefineProperties(TFiler& Filer) {
    Filer.DefineProperty(
        u"Keys", [this](TReader& Reader) { ReadData(Reader); },
        [this](TWriter& Writer) { WriteData(Writer); }, Count() > 0);
}

void TStartStopKeyList::WriteData(TWriter& Writer) const {
    Writer.WriteListBegin();
    for (int32_t i = 0, n = Count(); i < n; ++i) {
        const StartStopInfo& r = *GetPointer(i);
        const TKeywordInfo& a = r.Attributes;
        Writer.WriteString(r.StartKeyStr);
        Writer.WriteString(r.StopKeyStr);
        // The mark lies above the seven option bits that ReadData keeps, so it tells the layouts
        // apart without disturbing an option.
        Writer.WriteInteger(a.Options.Bits() | kCurrentLayoutMark);
        Writer.WriteInteger(a.Style.Bits());
        Writer.WriteInteger(a.ContextNumber);
        Writer.WriteInteger(a.Cursor);
        Writer.WriteInteger(a.Backgnd);
        Writer.WriteInteger(a.Foregnd);
        Writer.WriteBoolean(r.ssOptions.Contains(ssoParStop));
        Writer.WriteInteger(r.Scope);
        Writer.WriteInteger(r.Priority);
        // The option bits below Extra * 16, in 32-bit wrap-around arithmetic.
        Writer.WriteInteger(int32_t(uint32_t(r.ssOptions.Bits()) + uint32_t(r.Extra) * 16u));
    }
    Writer.WriteListEnd();
}

void TStartStopKeyList::ReadData(TReader& Reader) {
    Reader.ReadListBegin();
    // Read into a fresh list, so that malformed data leaves this one as it was.
    TStartStopKeyList loaded;
    loaded.fUpperCaseType = fUpperCaseType;
    loaded.Clear();
    while (!Reader.EndOfList()) {
        const UnicodeString startKey = Reader.ReadString();
        const UnicodeString stopKey = Reader.ReadString();
        const int32_t options = Reader.ReadInteger();
        const int32_t style = Reader.ReadInteger();
        const int32_t context = Reader.ReadInteger();
        const int32_t cursor = Reader.ReadInteger();
        const int32_t backgnd = Reader.ReadInteger();
        const int32_t foregnd = Reader.ReadInteger();
        const bool current = (options & kCurrentLayoutMark) != 0;
        bool scoped = false;
        int32_t scope = 0, priority = 0, packed = 0;
        // After the six integers, an older entry of eight has two more before its Boolean. The
        // current layout has the Boolean here, so this branch leaves its Scope and Priority to be
        // read below.
        if (IsIntegerValue(Reader.NextValue())) {
            scope = Reader.ReadInteger();
            priority = Reader.ReadInteger();
            scoped = true;
        }
        const bool parStop = Reader.ReadBoolean();
        if (current) {
            scope = Reader.ReadInteger();
            priority = Reader.ReadInteger();
            packed = Reader.ReadInteger();
            scoped = true;
        }
        // Skipped only after the whole entry was read, so the reader stands at the start of the
        // next one.
        if (startKey.empty()) continue;
        // The mask removes the layout mark, which must not get into the key's options.
        const int32_t index = loaded.AddStartStopKey(
            startKey, stopKey, TWordOptions::FromBits(uint8_t(options & 0x7F)),
            TVelinFontStyles::FromBits(uint8_t(style)), context, TCursor(cursor), backgnd, foregnd, parStop);
        pStartStopInfo rec = loaded.GetPointer(index);
        if (scoped) {
            rec->Scope = scope;
            rec->Priority = priority;
        }
        if (current) {
            // The low four bits are the options: 37 & 15 and -11 & 15 both give 5. Shifting by 4
            // then gives 2 and -1, where dividing -11 by 16 would give 0.
            rec->ssOptions = TssOptions::FromBits(uint8_t(packed & 15));
            // Arithmetic shift, not division: a negative Extra comes back as written.
            rec->Extra = packed >> 4;
        }
        // Repeated because the packed value has just replaced the options that AddStartStopKey
        // set.
        if (parStop) rec->ssOptions.Include(ssoParStop);
    }
    Reader.ReadListEnd();
    // Comes after the end of the list was read, so an error there still leaves the old keys in
    // place.
    TakeKeysFrom(loaded);
}

void TStartStopKeyList::Assign(TPersistent* Source) {
    auto* source = dynamic_cast<TStartStopKeyList*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    if (source == this) return;
    // Copied into a fresh list, so that running out of memory leaves this one as it was.
    TStartStopKeyList copies;
    copies.fUpperCaseType = source->fUpperCaseType;
    copies.Clear();
    for (int32_t i = 0, n = source->Count(); i < n; ++i) {
        const StartStopInfo& r = *source->GetPointer(i);
        const TKeywordInfo& a = r.Attributes;
        // Adding the keys anew in order gives the copies buffers and an index of their own;
        // nothing points into the source's records.
        pStartStopInfo copy = copies.GetPointer(
            copies.AddStartStopKey(r.StartKeyStr, r.StopKeyStr, a.Options, a.Style, a.ContextNumber, a.Cursor,
                                   a.Backgnd, a.Foregnd, r.ssOptions.Contains(ssoParStop)));
        // AddStartStopKey sets at most ssoParStop, so the full set and the three fields it takes
        // no argument for are copied afterwards.
        copy->ssOptions = r.ssOptions;
        copy->Scope = r.Scope;
        copy->Priority = r.Priority;
        copy->Extra = r.Extra;
    }
    // Set just before the takeover, which expects both lists to have the same mode.
    fUpperCaseType = source->fUpperCaseType;
    TakeKeysFrom(copies);
    // The source's maxima may exceed the lengths of its present keys, since Clear keeps them, so
    // they are merged in separately.
    fLongestStartKey = std::max(fLongestStartKey, source->fLongestStartKey);
    fLongestStopKey = std::max(fLongestStopKey, source->fLongestStopKey);
}

} // namespace velin
