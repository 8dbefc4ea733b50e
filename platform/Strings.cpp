// TStrings base behaviour and TStringList.
#include "platform/Strings.h"

#include "platform/Filer.h"

#include "platform/CharCase.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace velin {

// Scans once, with start marking where the current line begins. In "a\r\n\r\nb" the breaks at 1
// and 3 each take two units, giving "a", "" and "b".
std::vector<UnicodeString> SplitTextLines(UnicodeStringView Text) {
    std::vector<UnicodeString> lines;
    size_t start = 0, i = 0, n = Text.size();
    while (i < n) {
        WideChar c = Text[i];
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines.emplace_back(Text.substr(start, i - start));
        // Only CR followed by LF counts as one break. The i + 1 < n test keeps a CR at the very
        // end from looking past the text.
        i += (c == u'\r' && i + 1 < n && Text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < n) lines.emplace_back(Text.substr(start));
    return lines;
}

// ---- TStrings ----

int TStrings::Add(const UnicodeString& S) {
    int index = GetCount();
    Insert(index, S);
    return index;
}

// Relies on the index Add returns, which need not be the last one. This version calls Add, so an
// Add override that calls AddObject, as in TStringList, must override AddObject as well, or the
// two would call each other endlessly.
int TStrings::AddObject(const UnicodeString& S, TObject* AObject) {
    int index = Add(S);
    PutObject(index, AObject);
    return index;
}

void TStrings::InsertObject(int Index, const UnicodeString& S, TObject* AObject) {
    Insert(Index, S);
    PutObject(Index, AObject);
}

void TStrings::Put(int Index, const UnicodeString& S) {
    // The object is fetched before Delete, which would lose it, and handed back through
    // InsertObject. The update makes the delete and insert count as one change.
    TObject* object = GetObject(Index);
    TStringsUpdate update(*this);
    Delete(Index);
    InsertObject(Index, S, object);
}

TObject* TStrings::GetObject(int) const {
    return nullptr;
}

void TStrings::PutObject(int, TObject*) {}

void TStrings::Exchange(int Index1, int Index2) {
    TStringsUpdate update(*this);
    // Both texts and objects are read before anything is written. Put keeps the object of the line
    // it replaces, so each Put is followed by a PutObject that brings the other line's object
    // across.
    UnicodeString s1 = Get(Index1), s2 = Get(Index2);
    TObject* o1 = GetObject(Index1);
    TObject* o2 = GetObject(Index2);
    Put(Index1, s2);
    PutObject(Index1, o2);
    Put(Index2, s1);
    PutObject(Index2, o1);
}

int TStrings::IndexOf(const UnicodeString& S) const {
    for (int i = 0, n = GetCount(); i < n; ++i)
        if (CompareStrings(Get(i), S) == 0) return i;
    return -1;
}

// Compares pointers, not contents. Passing null finds the first line without an object.
int TStrings::IndexOfObject(const TObject* AObject) const {
    for (int i = 0, n = GetCount(); i < n; ++i)
        if (GetObject(i) == AObject) return i;
    return -1;
}

void TStrings::AddStrings(const TStrings& Strings) {
    TStringsUpdate update(*this);
    // Count first: adding a list to itself doubles it once.
    for (int i = 0, n = Strings.GetCount(); i < n; ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

void TStrings::BeginUpdate() {
    // Runs before the count is raised, so if SetUpdateState raises, the count is still 0 and no
    // update is left open.
    if (fUpdateCount == 0) SetUpdateState(true);
    ++fUpdateCount;
}

void TStrings::EndUpdate() {
    if (fUpdateCount == 0) return;
    if (--fUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

UnicodeString TStrings::GetTextStr() const {
    UnicodeString text;
    for (int i = 0, n = GetCount(); i < n; ++i) {
        text += Get(i);
        text += fLineBreak;
    }
    return text;
}

// The text is split before Clear, so a failure while splitting leaves the list as it was. Lines go
// through Add, so a sorted TStringList orders them and applies its Duplicates rule.
void TStrings::SetTextStr(const UnicodeString& Value) {
    std::vector<UnicodeString> lines = SplitTextLines(Value);
    TStringsUpdate update(*this);
    Clear();
    for (const UnicodeString& line : lines) Add(line);
}

UnicodeString TStrings::Names(int Index) const {
    UnicodeString line = Get(Index);
    size_t sep = line.find(fNameValueSeparator);
    return sep == UnicodeString::npos ? UnicodeString() : line.substr(0, sep);
}

UnicodeString TStrings::ValueFromIndex(int Index) const {
    UnicodeString line = Get(Index);
    size_t sep = line.find(fNameValueSeparator);
    // Only the first separator splits the line: "a=b=c" has the name "a" and the value "b=c".
    return sep == UnicodeString::npos ? UnicodeString() : line.substr(sep + 1);
}

int TStrings::IndexOfName(const UnicodeString& Name) const {
    for (int i = 0, n = GetCount(); i < n; ++i) {
        UnicodeString line = Get(i);
        size_t sep = line.find(fNameValueSeparator);
        // Lines without a separator are skipped, even when their whole text equals Name.
        if (sep != UnicodeString::npos && CompareStrings(line.substr(0, sep), Name) == 0) return i;
    }
    return -1;
}

UnicodeString TStrings::Values(const UnicodeString& Name) const {
    int index = IndexOfName(Name);
    return index < 0 ? UnicodeString() : ValueFromIndex(index);
}

void TStrings::SetValues(const UnicodeString& Name, const UnicodeString& Value) {
    int index = IndexOfName(Name);
    // An empty value is never stored, and deleting a name that is not there does nothing.
    if (Value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    UnicodeString line = Name + fNameValueSeparator + Value;
    if (index < 0)
        Add(line);
    else
        Put(index, line);
}

void TStrings::Assign(TPersistent* Source) {
    auto* source = dynamic_cast<TStrings*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    // Without this test, Clear would empty the source as well, and nothing would be left to copy.
    if (source == this) return;
    TStringsUpdate update(*this);
    Clear();
    // Copies lines and objects only; the line break, separator and encoding settings of this list
    // stay as they are.
    AddStrings(*source);
}

void TStrings::LoadFromStream(TStream& Stream, const TEncoding* Encoding) {
    const TBytes bytes = Stream.ReadRest();
    int mark = TEncoding::DetectEncoding(bytes.data(), bytes.size(), Encoding);
    // DetectEncoding has settled Encoding by now, so it can be used even if the caller passed
    // null. mark is the number of leading bytes to leave out of the text.
    UnicodeString text = Encoding->GetString(bytes.data() + mark, bytes.size() - size_t(mark));
    SetTextStr(text);
    // Remembered only after reading, decoding and replacing the lines have succeeded; a later
    // SaveToStream without an encoding uses it.
    fEncoding = Encoding;
}

void TStrings::SaveToStream(TStream& Stream, const TEncoding* Encoding) {
    if (Encoding == nullptr) Encoding = fEncoding != nullptr ? fEncoding : fDefaultEncoding;
    TBytes bytes = fWriteBOM ? Encoding->GetPreamble() : TBytes();
    TBytes body = Encoding->GetBytes(GetTextStr());
    // Mark and text are joined first, so the stream gets one WriteBuffer call, and an encoding
    // failure happens before any byte is written.
    bytes.insert(bytes.end(), body.begin(), body.end());
    Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TStrings::LoadFromFile(const UnicodeString& FileName, const TEncoding* Encoding) {
    TFileStream file(FileName, fmOpenRead);
    LoadFromStream(file, Encoding);
}

void TStrings::SaveToFile(const UnicodeString& FileName, const TEncoding* Encoding) {
    TMemoryStream buffer;
    SaveToStream(buffer, Encoding);
    TFileStream file(FileName, fmCreate);
    file.WriteBuffer(buffer.Memory(), buffer.Size());
}

int TStrings::CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const {
    return AnsiCompareText(S1, S2);
}

// ---- TStringList ----

void TStringList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= GetCount()) throw EListError();
}

void TStringList::CheckUnsorted() const {
    if (fSorted) throw EListError(u"Operation not allowed on sorted list");
}

UnicodeString TStringList::Get(int Index) const {
    CheckIndex(Index);
    return fItems[size_t(Index)].fString;
}

void TStringList::Put(int Index, const UnicodeString& S) {
    // Replacing text in place could break the order that Find depends on. PutObject has no such
    // check, because order depends on the text alone.
    CheckUnsorted();
    CheckIndex(Index);
    Changing();
    fItems[size_t(Index)].fString = S;
    Changed();
}

TObject* TStringList::GetObject(int Index) const {
    CheckIndex(Index);
    return fItems[size_t(Index)].fObject;
}

void TStringList::PutObject(int Index, TObject* AObject) {
    CheckIndex(Index);
    Changing();
    fItems[size_t(Index)].fObject = AObject;
    Changed();
}

int TStringList::Add(const UnicodeString& S) {
    return AddObject(S, nullptr);
}

int TStringList::AddObject(const UnicodeString& S, TObject* AObject) {
    int index = GetCount();
    // Find sets index even when it returns false, so index becomes the place that keeps the order.
    // Unsorted lists skip Find, append at the end and never look at fDuplicates.
    if (fSorted && Find(S, index)) {
        // Returns the index of the line already there; AObject is not stored, and no change event
        // fires.
        if (fDuplicates == dupIgnore) return index;
        if (fDuplicates == dupError) throw EListError(u"String list does not allow duplicates");
    }
    InsertItem(index, S, AObject);
    return index;
}

void TStringList::Insert(int Index, const UnicodeString& S) {
    InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const UnicodeString& S, TObject* AObject) {
    CheckUnsorted();
    // Index may equal the count, which appends; CheckIndex would refuse that.
    if (Index < 0 || Index > GetCount()) throw EListError();
    InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int Index, const UnicodeString& S, TObject* AObject) {
    // Fires before the list is touched, so an OnChanging handler still sees the old lines, and an
    // exception from it cancels the insertion.
    Changing();
    fItems.insert(fItems.begin() + Index, TItem{S, AObject});
    Changed();
}

void TStringList::Delete(int Index) {
    CheckIndex(Index);
    Changing();
    fItems.erase(fItems.begin() + Index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list fires no events.
    if (fItems.empty()) return;
    Changing();
    fItems.clear();
    Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
    CheckUnsorted();
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    // Swaps text and object together, so one pair of events is enough where the base version goes
    // through Put and PutObject twice.
    std::swap(fItems[size_t(Index1)], fItems[size_t(Index2)]);
    Changed();
}

int TStringList::IndexOf(const UnicodeString& S) const {
    // A linear search works in any order; the binary search is used only while fSorted guarantees
    // the order.
    if (!fSorted) return TStrings::IndexOf(S);
    int index = 0;
    return Find(S, index) ? index : -1;
}

bool TStringList::Find(const UnicodeString& S, int& Index) const {
    auto it =
        std::lower_bound(fItems.begin(), fItems.end(), S, [this](const TItem& item, const UnicodeString& s) {
            return CompareStrings(item.fString, s) < 0;
        });
    // lower_bound stops at the first line not less than S. With "a" and "c" held, "b" gives Index
    // 1 and false, while "c" gives Index 1 and true. For "d", Index is 2, the end, which must not
    // be dereferenced.
    Index = int(it - fItems.begin());
    return it != fItems.end() && CompareStrings(it->fString, S) == 0;
}

void TStringList::Sort() {
    Changing();
    std::stable_sort(fItems.begin(), fItems.end(), [this](const TItem& a, const TItem& b) {
        return CompareStrings(a.fString, b.fString) < 0;
    });
    Changed();
}

void TStringList::SetSorted(bool Value) {
    if (Value == fSorted) return;
    // Sorts before the flag is set, so fSorted never promises an order that is not there yet.
    // Turning it off leaves the lines as they are.
    if (Value) Sort();
    fSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
    if (Value == fCaseSensitive) return;
    // Must be set before Sort, whose comparisons read it through CompareStrings.
    fCaseSensitive = Value;
    if (fSorted) Sort();
}

void TStringList::SetUpdateState(bool Updating) {
    if (Updating)
        Changing();
    else
        Changed();
}

int TStringList::CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const {
    return fCaseSensitive ? CompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

// Inside an update only SetUpdateState's calls get through (it runs while UpdateCount is 0, on both
// the outermost BeginUpdate and EndUpdate), so handlers see one pair per update.
void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStrings::DefineProperties(TFiler& Filer) {
    Filer.DefineProperty(
        u"Strings",
        [this](TReader& Reader) {
            // One update covers the whole load, so the handlers fire once instead of per line, and
            // it ends even when the reader raises.
            TStringsUpdate update(*this);
            Reader.ReadListBegin();
            // Comes after ReadListBegin, so if that raises, the old lines are kept.
            Clear();
            while (!Reader.EndOfList()) Add(Reader.ReadString());
            Reader.ReadListEnd();
        },
        [this](TWriter& Writer) {
            Writer.WriteListBegin();
            // Only the texts are written; attached objects are not part of the property.
            for (int i = 0; i < Count(); ++i) Writer.WriteString(Strings(i));
            Writer.WriteListEnd();
        },
        Count() > 0);
}

} // namespace velin
