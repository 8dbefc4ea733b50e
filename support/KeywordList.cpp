// TKeywordList: entries, derived values, text and form-stream formats.
#include "support/KeywordList.h"

#include "platform/Properties.h"
#include "support/KeyListLines.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace velin {

namespace {

// Keeps keywords as owned entries and derives from them the text to match, the lengths, the
// combined options and a change stamp. Single edits alter fKeyList and then call Changed, which
// recalculates at once or leaves that to the end of the update. Loads and assignments that replace
// the whole list first build a separate vector and hand it to ReplaceEntries, so a failure while
// reading does not touch the current entries. The text and stream formats both go through the same
// entry fields.
constexpr int32_t kCurrentLayoutMark = 128;

// KeywordTrans stays empty and KeyLen 0 here, so a recalculation has to follow once the entry is
// in the list.
std::unique_ptr<TKeyInfoLen> NewEntry(const UnicodeString& KeyWord, const TKeywordInfo& Info) {
    auto entry = std::make_unique<TKeyInfoLen>();
    entry->BasicPart = Info;
    entry->KeywordOrg = KeyWord;
    return entry;
}

bool IsIntegerValue(TValueType Type) noexcept {
    return Type == vaInt8 || Type == vaInt16 || Type == vaInt32;
}

} // namespace

TKeywordList::TKeywordList() = default;

TKeywordList::~TKeywordList() = default;

pKeyInfoLen TKeywordList::Entry(int Index) const {
    if (Index < 0 || Index >= GetCount()) throw EListError();
    return fKeyList[size_t(Index)].get();
}

UnicodeString TKeywordList::Get(int Index) const {
    return Entry(Index)->KeywordOrg;
}

void TKeywordList::Put(int Index, const UnicodeString& S) {
    Entry(Index)->KeywordOrg = S;
    Changed();
}

void TKeywordList::CheckInsertIndex(int Index) const {
    // An Index equal to the count is allowed and appends. A list already holding veMaxListKeys
    // entries refuses every index.
    if (Index < 0 || Index > GetCount() || GetCount() >= veMaxListKeys) throw EListError();
}

void TKeywordList::InsertEntry(int Index, std::unique_ptr<TKeyInfoLen> Item) {
    // Checked before the iterator is formed, since begin() + Index outside the list is undefined
    // behaviour.
    CheckInsertIndex(Index);
    fKeyList.insert(fKeyList.begin() + Index, std::move(Item));
}

void TKeywordList::Insert(int Index, const UnicodeString& S) {
    InsertEntry(Index, NewEntry(S, TKeywordInfo{}));
    Changed();
}

void TKeywordList::Delete(int Index) {
    // Called only for its range check, which must come before the erase.
    Entry(Index);
    fKeyList.erase(fKeyList.begin() + Index);
    Changed();
}

void TKeywordList::Clear() {
    fKeyList.clear();
    Changed();
}

void TKeywordList::Exchange(int Index1, int Index2) {
    // Both indexes are checked before anything moves. The swap exchanges the owning pointers, so
    // each entry keeps its address.
    Entry(Index1);
    Entry(Index2);
    std::swap(fKeyList[size_t(Index1)], fKeyList[size_t(Index2)]);
    Changed();
}

void TKeywordList::SetTextStr(const UnicodeString& Value) {
    ReplaceByLines(SplitTextLines(Value));
}

void TKeywordList::ReplaceByLines(const std::vector<UnicodeString>& Lines) {
    if (Lines.size() > size_t(veMaxListKeys)) throw EListError();
    TKeyInfoLenList entries;
    entries.reserve(Lines.size());
    for (const UnicodeString& line : Lines) entries.push_back(NewEntry(line, TKeywordInfo{}));
    // The current entries are dropped only here, after the count check and every allocation for
    // the new ones.
    ReplaceEntries(std::move(entries));
}

void TKeywordList::Assign(TPersistent* Source) {
    auto* source = dynamic_cast<TKeywordList*>(Source);
    if (source == nullptr) {
        auto* strings = dynamic_cast<TStrings*>(Source);
        if (strings == nullptr || strings == this) {
            TStrings::Assign(Source);
            return;
        }
        std::vector<UnicodeString> lines;
        lines.reserve(size_t(strings->Count()));
        for (int i = 0, n = strings->Count(); i < n; ++i) lines.push_back(strings->Strings(i));
        ReplaceByLines(lines);
        return;
    }
    if (source == this) return;
    // Copied before anything is cleared, so that running out of memory leaves the list as it was.
    TKeyInfoLenList copy;
    copy.reserve(source->fKeyList.size());
    // Copies every field, derived ones included, but ReplaceEntries leads to a recalculation with
    // this list's own upper-case mode, which Assign does not take from the source.
    for (const auto& entry : source->fKeyList) copy.push_back(std::make_unique<TKeyInfoLen>(*entry));
    ReplaceEntries(std::move(copy));
}

void TKeywordList::ReplaceEntries(TKeyInfoLenList Entries) {
    // Inside this bracket the Changed call in Clear does not recalculate for the empty list. The
    // derived values are computed after the new entries are in place, or later still if an outer
    // update is open.
    TStringsUpdate update(*this);
    Clear();
    fKeyList = std::move(Entries);
}

int TKeywordList::AddKeyWord(const UnicodeString& KeyWord, TWordOptions Options, TVelinFontStyles Style,
                             int32_t ContextNumber, TCursor Cursor, TColor Backgnd, TColor Foregnd) {
    // The count before the insertion is the index the new entry will get.
    const int index = GetCount();
    InsertEntry(index,
                NewEntry(KeyWord, TKeywordInfo{Options, Style, ContextNumber, Cursor, Backgnd, Foregnd}));
    Changed();
    return index;
}

void TKeywordList::SetKeyInfos(int Index, const TKeywordInfo& Value) {
    pKeyInfoLen entry = Entry(Index);
    entry->BasicPart = Value;
    entry->Scope = 0;
    entry->Priority = 0;
    entry->Extra = 0;
    Changed();
}

void TKeywordList::SetUpperCaseType(TveUpperCase Value) {
    // Setting the same mode again leaves the stamp alone, so tables a matcher built from this list
    // stay valid.
    if (Value == fUpperCaseType) return;
    fUpperCaseType = Value;
    Changed();
}

void TKeywordList::SetUpdateState(bool Updating) {
    fUpdating = Updating;
    // Runs even if nothing was changed during the update, so the stamp moves then too.
    if (!Updating) Recalculate();
}

void TKeywordList::Changed() {
    if (!fUpdating) Recalculate();
}

void TKeywordList::Recalculate() {
    const TWordOptions positional{woFirstParWord, woFirstNonBlank};
    // woMatchCase starts set and is removed by the first keyword lacking it, while the positional
    // options start absent and are added by any keyword having them. Keywords with {woMatchCase,
    // woFirstParWord} and {woWholeWordsOnly} give {woFirstParWord}. An empty list keeps
    // woMatchCase.
    TWordOptions global{woMatchCase};
    int32_t longest = 0;
    for (const auto& entry : fKeyList) {
        const size_t length = entry->KeywordOrg.size();
        // Limited to the int32_t maximum before the cast, so that a huge length cannot turn
        // negative.
        entry->KeyLen = int32_t(std::min<size_t>(length, size_t(std::numeric_limits<int32_t>::max())));
        longest = std::max(longest, entry->KeyLen);
        global += entry->BasicPart.Options * positional;
        if (entry->BasicPart.Options.Contains(woMatchCase)) {
            entry->KeywordTrans = entry->KeywordOrg;
        } else {
            global.Exclude(woMatchCase);
            entry->KeywordTrans = veUpperCaseCopy(fUpperCaseType, entry->KeywordOrg);
        }
    }
    fGWOptions = global;
    fLongestKeyword = longest;
    // One counter serves all lists, so no two recalculations give the same stamp, even in
    // different lists. Being atomic keeps this true when lists are recalculated on different
    // threads.
    static std::atomic<uint64_t> stamps{0};
    fChangeStamp = ++stamps;
}

// ---- Text format ----

void TKeywordList::SaveToIniStrings(TStrings* IniStrings) const {
    if (IniStrings == nullptr) return;
    // The lines are built before IniStrings is cleared, because IniStrings may be this very list
    // and clearing it would destroy the entries being read.
    std::vector<UnicodeString> lines;
    lines.reserve(fKeyList.size());
    for (const auto& e : fKeyList) {
        const TKeywordInfo& a = e->BasicPart;
        // Extra has no field in this format, so it is not kept by a save to text.
        lines.push_back(veKeyLine(e->KeywordOrg, {a.Options.Bits(), a.Style.Bits(), a.ContextNumber, a.Cursor,
                                                  a.Backgnd, a.Foregnd, e->Scope, e->Priority}));
    }
    TStringsUpdate update(*IniStrings);
    IniStrings->Clear();
    for (const UnicodeString& line : lines) IniStrings->Add(line);
}

void TKeywordList::LoadFromIniStrings(TStrings* IniStrings) {
    // Read whole before anything changes: IniStrings may be this list, and a bad line must leave
    // the list as it was.
    TKeyInfoLenList loaded;
    const int n = IniStrings != nullptr ? IniStrings->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const UnicodeString line = IniStrings->Strings(i);
        UnicodeString keyword;
        size_t fieldsStart = 0;
        // Skipped lines take no index, so the keywords after them move up.
        if (!veSplitKeyLine(line, keyword, fieldsStart)) continue;
        TKeyLineFields fields(line, fieldsStart);
        TKeywordInfo info;
        // The cast keeps the low eight bits, so a field of 259 reaches FromBits as 3. The reads
        // must stay separate statements in this order, as each one advances the reader.
        info.Options = TWordOptions::FromBits(uint8_t(fields.NextInteger()));
        info.Style = TVelinFontStyles::FromBits(uint8_t(fields.NextInteger()));
        info.ContextNumber = fields.NextInteger();
        info.Cursor = TCursor(fields.NextInteger());
        info.Backgnd = fields.NextInteger();
        info.Foregnd = fields.NextInteger();
        // Counts accepted keywords, not lines, so skipped lines do not use up the limit. The
        // 32769th keyword raises.
        if (loaded.size() >= size_t(veMaxListKeys)) throw EListError();
        loaded.push_back(NewEntry(keyword, info));
    }
    ReplaceEntries(std::move(loaded));
}

// ---- Form-stream format ----

void TKeywordList::DefineProperties(TFiler& Filer) {
    // The lambdas call virtual methods, so a subclass that overrides ReadData or WriteData has its
    // own format streamed under the same name.
    Filer.DefineProperty(
        u"Strings", [this](TReader& Reader) { ReadData(Reader); },
        [this](TWriter& Writer) { WriteData(Writer); }, GetCount() > 0);
}

void TKeywordList::WriteData(TWriter& Writer) const {
    Writer.WriteListBegin();
    for (const auto& e : fKeyList) {
        const TKeywordInfo& a = e->BasicPart;
        Writer.WriteString(e->KeywordOrg);
        // The mark is bit 7, above the five options, so both fit in one integer: option bits of 3
        // are written as 131.
        Writer.WriteInteger(a.Options.Bits() | kCurrentLayoutMark);
        Writer.WriteInteger(a.Style.Bits());
        Writer.WriteInteger(a.ContextNumber);
        Writer.WriteInteger(a.Cursor);
        Writer.WriteInteger(a.Backgnd);
        Writer.WriteInteger(a.Foregnd);
        Writer.WriteInteger(e->Scope);
        Writer.WriteInteger(e->Priority);
        Writer.WriteInteger(e->Extra);
    }
    Writer.WriteListEnd();
}

void TKeywordList::ReadData(TReader& Reader) {
    // Read whole before anything changes, so that malformed data leaves the list as it was.
    Reader.ReadListBegin();
    TKeyInfoLenList loaded;
    while (!Reader.EndOfList()) {
        auto entry = std::make_unique<TKeyInfoLen>();
        TKeywordInfo& a = entry->BasicPart;
        entry->KeywordOrg = Reader.ReadString();
        const int32_t options = Reader.ReadInteger();
        // Masks off the layout mark, so 131 gives option bits of 3 again.
        a.Options = TWordOptions::FromBits(uint8_t(options & 0x7F));
        a.Style = TVelinFontStyles::FromBits(uint8_t(Reader.ReadInteger()));
        a.ContextNumber = Reader.ReadInteger();
        a.Cursor = TCursor(Reader.ReadInteger());
        a.Backgnd = Reader.ReadInteger();
        a.Foregnd = Reader.ReadInteger();
        // The layout is decided for each entry by its own mark, so one list may mix old and new
        // entries.
        if (options & kCurrentLayoutMark) {
            entry->Scope = Reader.ReadInteger();
            entry->Priority = Reader.ReadInteger();
            entry->Extra = Reader.ReadInteger();
        } else if (IsIntegerValue(Reader.NextValue())) {
            // Without the mark, the type of the next value tells the layouts apart. After six
            // integers comes either the next entry's string or the end of the list, so an integer
            // here means the eight-integer form.
            entry->Scope = Reader.ReadInteger();
            entry->Priority = Reader.ReadInteger();
        }
        // An empty keyword keeps its place, so that the numbers of the keywords after it stay as
        // written; it has KeyLen 0, and matchers skip it.
        if (loaded.size() >= size_t(veMaxListKeys)) throw EListError();
        loaded.push_back(std::move(entry));
    }
    // The end marker is read before the list is replaced, so an error raised here still leaves the
    // old entries in place.
    Reader.ReadListEnd();
    ReplaceEntries(std::move(loaded));
}

// ---- Published properties ----

void TKeywordList::RegisterProperties(TPropertyRegistry& R) {
    // The default given here equals the initial value of fResetKeywords, and the two must be
    // changed together.
    R.Boolean(u"ResetKeywords", &TKeywordList::ResetKeywords, &TKeywordList::SetResetKeywords).Default(false);
}

const TPropertyRegistry* TKeywordList::PublishedProperties() const {
    return &PublishedPropertiesOf<TKeywordList>();
}

} // namespace velin
