// INI text held in memory: sections of name=value lines, read and changed by name, written back whole.
#pragma once

#include "platform/Encoding.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/SysTypes.h"

#include <unordered_map>
#include <vector>

namespace velin {

// The text is kept line by line as it was read, so comments (lines whose first non-blank character
// is ';'), blank lines and the lines before the first section survive a load and save; reads skip
// them. A section header is a line that, without surrounding blanks, starts with '[' and ends with
// ']'. A section that appears twice is read as one (the later lines follow the earlier ones).
// Section and key names compare without regard to case (AnsiSameText) and to blanks around them;
// values are read without surrounding blanks.
class TMemIniFile : public TObject {
public:
    // An empty file bound to no name; UpdateFile does nothing until Rename gives one.
    TMemIniFile() = default;
    // Reads FileName if it exists (a missing file is an empty INI). Encoding null: detected on load
    // (marks honoured, UTF-8, or Windows-1252 when the bytes are not UTF-8) and UTF-8 without a mark
    // on save; a given encoding is used both ways.
    explicit TMemIniFile(const UnicodeString& FileName, const TEncoding* Encoding = nullptr);

    const UnicodeString& FileName() const noexcept { return fFileName; }
    // Binds the object to another file, reading it when Reload is set.
    void Rename(const UnicodeString& FileName, bool Reload);
    // Writes everything to FileName (nothing happens without a name). Stream errors propagate.
    void UpdateFile();

    // Replaces the contents with the INI text read from the stream's position to its end.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    // The whole INI text as lines, and back.
    void GetStrings(TStrings& List) const;
    void SetStrings(const TStrings& List);
    void Clear() noexcept;

    bool SectionExists(const UnicodeString& Section) const;
    bool ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const;
    UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                             const UnicodeString& Default) const;
    // Creates the section and the key as needed.
    void WriteString(const UnicodeString& Section, const UnicodeString& Ident, const UnicodeString& Value);
    // A value that is not an integer (StrToInt's grammar) reads as Default.
    int32_t ReadInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Default) const;
    void WriteInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Value);
    // "0" is false, any other integer true; other text reads as Default. Writes "1" or "0".
    bool ReadBool(const UnicodeString& Section, const UnicodeString& Ident, bool Default) const;
    void WriteBool(const UnicodeString& Section, const UnicodeString& Ident, bool Value);

    // Each list is cleared first. ReadSections: the section names in file order. ReadSection: the key
    // names of a section. ReadSectionValues: its lines (not comments or blank lines) exactly as stored.
    void ReadSections(TStrings& Strings) const;
    void ReadSection(const UnicodeString& Section, TStrings& Strings) const;
    void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const;
    // Appends every line of Strings to the section, creating it if needed.
    void WriteSectionValues(const UnicodeString& Section, const TStrings& Strings);
    // Removes the section with all its lines; a missing section is no error.
    void EraseSection(const UnicodeString& Section);
    void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident);

private:
    struct TSection {
        UnicodeString fName;               // as written in the header
        std::vector<UnicodeString> fLines; // everything up to the next header, comments included
    };
    const TSection* FindSection(const UnicodeString& Section) const;
    TSection* FindSection(const UnicodeString& Section);
    TSection& SectionForWriting(const UnicodeString& Section);
    static size_t InsertionPoint(const TSection& Section);
    void SetText(const UnicodeString& Text);
    // The key of a section name in fSectionIndex: equal for names that AnsiSameText finds equal.
    static UnicodeString NameKey(UnicodeStringView Name);

    UnicodeString fFileName;
    const TEncoding* fEncoding = nullptr;  // null: detect on load, UTF-8 without a mark on save
    std::vector<UnicodeString> fHeadLines; // before the first section
    std::vector<TSection> fSections;       // in file order, names unique under AnsiSameText
    // NameKey of every section's name -> its place in fSections.
    std::unordered_map<UnicodeString, size_t> fSectionIndex;
    UnicodeString fLineBreak = u"\r\n"; // the break of the text read, CR LF for a new file
};

} // namespace velin
