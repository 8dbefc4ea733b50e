// TMemIniFile: parsing, lookup by section and key, and writing the text back.
#include "platform/IniFiles.h"

#include "platform/CharCase.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>

namespace velin {

namespace {

// Keeps INI text as raw lines and interprets them only when asked. Loading decodes the bytes,
// learns the line break and lets SetStrings split the lines into head lines and sections.
// fSectionIndex maps a case-folded section name to its place in fSections, so the two must change
// together. Reads and writes find a section through that index, then scan its lines in order,
// skipping fillers and taking the first matching key. Saving goes back through GetStrings, so data
// lines and comments that were not changed come out as they were read.
bool IsBlankChar(WideChar c) noexcept {
    return c == u' ' || c == u'\t';
}

// Returns a view into the caller's text, which must outlive it. A string of blanks only ends with
// b == e and gives an empty view.
UnicodeStringView Trim(UnicodeStringView s) noexcept {
    size_t b = 0, e = s.size();
    while (b < e && IsBlankChar(s[b])) ++b;
    while (e > b && IsBlankChar(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A line that carries no data: blank, or a comment.
bool IsFiller(UnicodeStringView line) noexcept {
    UnicodeStringView t = Trim(line);
    return t.empty() || t.front() == u';';
}

// Sets name only on success. " [ Main ] " gives "Main", and "[]" is accepted as a section with an
// empty name. The size test comes first because front() and back() need a non-empty view.
bool ParseHeader(UnicodeStringView line, UnicodeString& name) {
    UnicodeStringView t = Trim(line);
    if (t.size() < 2 || t.front() != u'[' || t.back() != u']') return false;
    name = UnicodeString(Trim(t.substr(1, t.size() - 2)));
    return true;
}

// The key of a data line, and where its value starts; false for a line without '='.
bool SplitEntry(UnicodeStringView line, UnicodeStringView& key, UnicodeStringView& value) noexcept {
    // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c".
    size_t sep = line.find(u'=');
    if (sep == UnicodeStringView::npos) return false;
    key = Trim(line.substr(0, sep));
    value = Trim(line.substr(sep + 1));
    return true;
}

// A directory or other non-regular file counts as absent; stat follows symbolic links.
bool FileExists(const UnicodeString& fileName) {
    struct stat info {};
    return ::stat(Utf16ToUtf8(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

TMemIniFile::TMemIniFile(const UnicodeString& FileName, const TEncoding* Encoding)
    : fFileName(FileName), fEncoding(Encoding) {
    Rename(FileName, true);
}

void TMemIniFile::Rename(const UnicodeString& FileName, bool Reload) {
    fFileName = FileName;
    // Without Reload the contents in memory stay, and the next UpdateFile writes them under the
    // new name.
    if (!Reload) return;
    if (FileExists(fFileName)) {
        TFileStream file(fFileName, fmOpenRead);
        LoadFromStream(file);
    } else {
        Clear();
    }
}

void TMemIniFile::UpdateFile() {
    if (fFileName.empty()) return;
    // Encode first, so that a failure cannot leave a truncated file behind.
    TMemoryStream buffer;
    SaveToStream(buffer);
    TFileStream file(fFileName, fmCreate);
    file.WriteBuffer(buffer.Memory(), buffer.Size());
}

void TMemIniFile::LoadFromStream(TStream& Stream) {
    const TBytes bytes = Stream.ReadRest();
    // A local copy, so that a null fEncoding stays null and each load detects afresh.
    const TEncoding* encoding = fEncoding;
    // The pointer may go in null and is dereferenced right after, so this call has to fill it in.
    // The result is the number of mark bytes to skip before decoding.
    int mark = TEncoding::DetectEncoding(bytes.data(), bytes.size(), encoding);
    SetText(encoding->GetString(bytes.data() + mark, bytes.size() - size_t(mark)));
}

void TMemIniFile::SaveToStream(TStream& Stream) const {
    const TEncoding* encoding = fEncoding ? fEncoding : TEncoding::Default();
    TStringList lines;
    // Must be set before Text() joins the lines below.
    lines.SetLineBreak(fLineBreak);
    GetStrings(lines);
    TBytes bytes = encoding->GetPreamble();
    TBytes body = encoding->GetBytes(lines.Text());
    bytes.insert(bytes.end(), body.begin(), body.end());
    Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TMemIniFile::GetStrings(TStrings& List) const {
    TStringsUpdate update(List);
    List.Clear();
    for (const UnicodeString& line : fHeadLines) List.Add(line);
    for (const TSection& section : fSections) {
        List.Add(u"[" + section.fName + u"]");
        for (const UnicodeString& line : section.fLines) List.Add(line);
    }
}

void TMemIniFile::SetStrings(const TStrings& List) {
    // Everything is built in locals and moved in at the end, so an exception on the way leaves the
    // old contents whole.
    std::vector<UnicodeString> head;
    std::vector<TSection> sections;
    std::unordered_map<UnicodeString, size_t> index;
    size_t target = SIZE_MAX; // the section being read, or none: the head lines
    for (int i = 0, n = List.Count(); i < n; ++i) {
        UnicodeString line = List.Strings(i), name;
        if (!ParseHeader(line, name)) {
            (target == SIZE_MAX ? head : sections[target].fLines).push_back(std::move(line));
            continue;
        }
        // The size passed here is the place a new section is about to take. For a repeated name
        // the old entry wins: with headers [A], [B], [a], the lines under [a] are appended to
        // section 0, which keeps the spelling "A", and the save writes one header for both.
        const auto [it, added] = index.try_emplace(NameKey(name), sections.size());
        if (added) sections.push_back(TSection{std::move(name), {}});
        target = it->second;
    }
    fHeadLines = std::move(head);
    fSections = std::move(sections);
    fSectionIndex = std::move(index);
}

UnicodeString TMemIniFile::NameKey(UnicodeStringView Name) {
    return AnsiUpperCase(Trim(Name));
}

void TMemIniFile::SetText(const UnicodeString& Text) {
    // The first break found decides for the whole text, so mixed breaks become uniform on save.
    // Text without a break leaves fLineBreak as it was.
    size_t brk = Text.find_first_of(u"\r\n");
    if (brk != UnicodeString::npos) {
        bool crlf = Text[brk] == u'\r' && brk + 1 < Text.size() && Text[brk + 1] == u'\n';
        fLineBreak = crlf ? u"\r\n" : UnicodeString(1, Text[brk]);
    }
    TStringList lines;
    lines.SetText(Text);
    SetStrings(lines);
}

// File name, encoding and line break are kept.
void TMemIniFile::Clear() noexcept {
    fHeadLines.clear();
    fSections.clear();
    fSectionIndex.clear();
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const UnicodeString& Section) const {
    const auto it = fSectionIndex.find(NameKey(Section));
    // The pointer leads into fSections, so it holds only until a section is added or erased or the
    // contents are replaced.
    return it == fSectionIndex.end() ? nullptr : &fSections[it->second];
}

TMemIniFile::TSection* TMemIniFile::FindSection(const UnicodeString& Section) {
    return const_cast<TSection*>(static_cast<const TMemIniFile*>(this)->FindSection(Section));
}

TMemIniFile::TSection& TMemIniFile::SectionForWriting(const UnicodeString& Section) {
    if (TSection* found = FindSection(Section)) return *found;
    // Keep a blank line between the previous block and the new header.
    // Everything that can fail comes before the first change.
    TSection added{UnicodeString(Trim(Section)), {}};
    fSections.reserve(fSections.size() + 1);
    // Taken after the reserve above, which may move the sections and would leave an earlier
    // reference dangling.
    std::vector<UnicodeString>& previous = fSections.empty() ? fHeadLines : fSections.back().fLines;
    const bool separate = !previous.empty() && !Trim(previous.back()).empty();
    if (separate) previous.reserve(previous.size() + 1);
    // The last step that can throw. The push operations after it use room already reserved, so the
    // index and fSections cannot get out of step.
    fSectionIndex.emplace(NameKey(Section), fSections.size());
    if (separate) previous.emplace_back();
    fSections.push_back(std::move(added));
    return fSections.back();
}

// New lines go after the section's last data line (or its last comment), before the blank lines
// that separate it from the next section.
size_t TMemIniFile::InsertionPoint(const TSection& Section) {
    // For "a=1", "; note", "" the first pass passes over the blank and the comment and returns 1,
    // so a new line lands directly after "a=1". For "; note", "" there is no data line, and the
    // second pass returns 1, after the comment. With nothing but blank lines the new line goes
    // first.
    const auto& lines = Section.fLines;
    for (size_t i = lines.size(); i > 0; --i)
        if (!IsFiller(lines[i - 1])) return i;
    for (size_t i = lines.size(); i > 0; --i)
        if (!Trim(lines[i - 1]).empty()) return i;
    return 0;
}

bool TMemIniFile::SectionExists(const UnicodeString& Section) const {
    return FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const {
    // Works from the key list, so a key whose value is empty still exists.
    TStringList keys;
    ReadSection(Section, keys);
    return keys.IndexOf(UnicodeString(Trim(Ident))) >= 0;
}

UnicodeString TMemIniFile::ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                      const UnicodeString& Default) const {
    const TSection* section = FindSection(Section);
    if (section == nullptr) return Default;
    UnicodeStringView ident = Trim(Ident);
    for (const UnicodeString& line : section->fLines) {
        UnicodeStringView key, value;
        // The first match wins over later lines with the same key. A key with an empty value
        // returns that empty value, not Default.
        if (!IsFiller(line) && SplitEntry(line, key, value) && AnsiSameText(key, ident))
            return UnicodeString(value);
    }
    return Default;
}

void TMemIniFile::WriteString(const UnicodeString& Section, const UnicodeString& Ident,
                              const UnicodeString& Value) {
    TSection& section = SectionForWriting(Section);
    UnicodeStringView ident = Trim(Ident);
    // Value is stored as given, although ReadString trims the blanks around it.
    UnicodeString entry = UnicodeString(ident) + u"=" + Value;
    for (UnicodeString& line : section.fLines) {
        UnicodeStringView key, value;
        if (!IsFiller(line) && SplitEntry(line, key, value) && AnsiSameText(key, ident)) {
            // The whole line is replaced: writing 2 to "Key = 1" under the name "key" leaves
            // "key=2".
            line = entry;
            return;
        }
    }
    section.fLines.insert(section.fLines.begin() + std::ptrdiff_t(InsertionPoint(section)), entry);
}

int32_t TMemIniFile::ReadInteger(const UnicodeString& Section, const UnicodeString& Ident,
                                 int32_t Default) const {
    return StrToIntDef(ReadString(Section, Ident, UnicodeString()), Default);
}

void TMemIniFile::WriteInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Value) {
    WriteString(Section, Ident, IntToStr(Value));
}

bool TMemIniFile::ReadBool(const UnicodeString& Section, const UnicodeString& Ident, bool Default) const {
    int32_t value = 0;
    if (!TryStrToInt(ReadString(Section, Ident, UnicodeString()), value)) return Default;
    return value != 0;
}

void TMemIniFile::WriteBool(const UnicodeString& Section, const UnicodeString& Ident, bool Value) {
    WriteString(Section, Ident, Value ? u"1" : u"0");
}

void TMemIniFile::ReadSections(TStrings& Strings) const {
    TStringsUpdate update(Strings);
    Strings.Clear();
    for (const TSection& section : fSections) Strings.Add(section.fName);
}

void TMemIniFile::ReadSection(const UnicodeString& Section, TStrings& Strings) const {
    TStringsUpdate update(Strings);
    Strings.Clear();
    const TSection* section = FindSection(Section);
    if (section == nullptr) return;
    for (const UnicodeString& line : section->fLines) {
        UnicodeStringView key, value;
        // Lines without '=' are left out here, while ReadSectionValues keeps them. A key that
        // occurs twice is listed twice.
        if (!IsFiller(line) && SplitEntry(line, key, value)) Strings.Add(UnicodeString(key));
    }
}

void TMemIniFile::ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const {
    TStringsUpdate update(Strings);
    Strings.Clear();
    const TSection* section = FindSection(Section);
    if (section == nullptr) return;
    for (const UnicodeString& line : section->fLines)
        if (!IsFiller(line)) Strings.Add(line);
}

void TMemIniFile::WriteSectionValues(const UnicodeString& Section, const TStrings& Strings) {
    TSection& section = SectionForWriting(Section);
    // Collected first and inserted as one block to keep their order. Placed one at a time, "; c"
    // followed by "x=1" would come out reversed, because InsertionPoint passes over comments.
    // Existing keys are not replaced, so ReadString goes on finding an earlier line of the same
    // name.
    std::vector<UnicodeString> added;
    for (int i = 0, n = Strings.Count(); i < n; ++i) added.push_back(Strings.Strings(i));
    section.fLines.insert(section.fLines.begin() + std::ptrdiff_t(InsertionPoint(section)), added.begin(),
                          added.end());
}

void TMemIniFile::EraseSection(const UnicodeString& Section) {
    const auto it = fSectionIndex.find(NameKey(Section));
    if (it == fSectionIndex.end()) return;
    // Copied out because erasing the entry invalidates the iterator. With places 0, 1 and 2,
    // erasing place 1 must turn the 2 into 1, which the loop below does.
    const size_t place = it->second;
    fSectionIndex.erase(it);
    fSections.erase(fSections.begin() + std::ptrdiff_t(place));
    // The sections after it moved down by one.
    for (auto& entry : fSectionIndex)
        if (entry.second > place) --entry.second;
}

void TMemIniFile::DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) {
    TSection* section = FindSection(Section);
    if (section == nullptr) return;
    UnicodeStringView ident = Trim(Ident);
    auto& lines = section->fLines;
    for (size_t i = 0; i < lines.size(); ++i) {
        UnicodeStringView key, value;
        if (!IsFiller(lines[i]) && SplitEntry(lines[i], key, value) && AnsiSameText(key, ident)) {
            // Only the first match goes; if the key occurs again, ReadString finds that later line
            // from now on.
            lines.erase(lines.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

} // namespace velin
