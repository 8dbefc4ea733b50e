// Reading list files and finding languages.
#include "apps/common/Languages.h"

#include "platform/Encoding.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velin::app {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale, and leaves the bytes of UTF-8 characters alone. List
// extensions and file extensions both pass through here, so they can be compared directly.
std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return Text;
}

std::string Describe(const std::exception& Error) {
    // An exception may carry no text; the message would then stop after its colon.
    const std::string what = Error.what();
    return what.empty() ? "a value is not valid" : what;
}

} // namespace

// Delimiters are added to those Edit has at the time, so they build up when one editor is given
// several languages, while the two lists are replaced.
void TLanguage::ApplyTo(TVelinEdit& Edit) const {
    TStringList keywords, keys;
    for (const UnicodeString& line : Keywords) keywords.Add(line);
    for (const UnicodeString& line : StartStop) keys.Add(line);
    if (!Delimiters.empty()) Edit.SetSeparators(Edit.Separators() + AnsiString(Delimiters));
    Edit.Keywords()->LoadFromIniStrings(&keywords);
    Edit.StartStopKeys()->LoadFromIniStrings(&keys);
}

// Works in two stages: it sorts the lines into sections, then tries them on a throwaway editor.
// The first wrong line ends it with an exception, so a returned language has passed both.
std::shared_ptr<const TLanguage> ReadListFile(const std::string& Path) {
    std::error_code ec;
    // Tested first because opening a folder for reading can succeed on Linux and fail only later.
    // With ec a missing path does not throw here and is reported by the open below.
    if (fs::is_directory(Path, ec)) throw TListsError(Path + ": is a folder, not a list file");
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw TListsError(Path + ": " + std::strerror(errno));
    auto language = std::make_shared<TLanguage>();
    language->Name = fs::path(Path).stem().string();
    enum { None, Keywords, StartStop, Delimiters, Extensions } section = None;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The file is opened in binary and getline takes off only the LF, so lines ending in CR LF
        // keep a CR that would become part of the entry.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // This holds in every section: a delimiter line may contain ';' but not start with it.
        if (line.empty() || line[0] == ';') continue;
        const std::string where = Path + ": line " + std::to_string(number) + ": ";
        if (line == "[keywords]") {
            section = Keywords;
        } else if (line == "[startstop]") {
            section = StartStop;
        } else if (line == "[delimiters]") {
            section = Delimiters;
        } else if (line == "[extensions]") {
            // Any other line from '[' to ']' counts as a section name, even inside a section. The
            // delimiters "[]" on a line of their own are therefore refused, while "][" is
            // accepted.
            section = Extensions;
        } else if (line[0] == '[' && line.back() == ']') {
            throw TListsError(where + "unknown section " + line);
        } else if (section == None) {
            throw TListsError(where + "a line before the first section");
        } else if (section == Delimiters) {
            for (unsigned char c : line)
                if (c > 127) throw TListsError(where + "delimiters are single-byte characters below 128");
            language->Delimiters += line;
        } else if (section == Extensions) {
            language->Extensions.push_back(Lower(line));
        } else {
            // Checked before the conversion, so broken bytes are reported with their line number.
            if (!TEncoding::IsValidUtf8(reinterpret_cast<const uint8_t*>(line.data()), line.size()))
                throw TListsError(where + "not UTF-8");
            (section == Keywords ? language->Keywords : language->StartStop).push_back(Utf8ToUtf16(line));
        }
    }
    // getline stops at the end of the file and on a read error alike; bad() tells them apart, so a
    // half-read list is not taken for a whole one.
    if (in.bad()) throw TListsError(Path + ": " + std::strerror(errno));
    // The lines go through the lists' own readers once here, so that a wrong line is reported
    // with the file before any input is read.
    TVelinEdit check(nullptr);
    for (size_t i = 0; i < 2; ++i) {
        const auto& lines = i == 0 ? language->Keywords : language->StartStop;
        // Each line is loaded alone so that the message can quote the one at fault. ApplyTo below
        // then tries all lines together, with the delimiters.
        for (size_t n = 0; n < lines.size(); ++n) {
            TStringList one;
            one.Add(lines[n]);
            try {
                if (i == 0)
                    check.Keywords()->LoadFromIniStrings(&one);
                else
                    check.StartStopKeys()->LoadFromIniStrings(&one);
            } catch (const std::exception& e) {
                throw TListsError(Path + ": " + (i == 0 ? "keyword" : "start-stop") + " line '" +
                                  Utf16ToUtf8(lines[n]) + "': " + Describe(e));
            }
        }
    }
    try {
        language->ApplyTo(check);
    } catch (const std::exception& e) {
        throw TListsError(Path + ": " + Describe(e));
    }
    return language;
}

// Starts from the executable's real place, not the working directory: /opt/v/bin/app looks for
// /opt/v/bin/lists, then /opt/v/share/velin/lists.
std::string FindListsFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const fs::path& candidate :
         {exe.parent_path() / "lists", exe.parent_path().parent_path() / "share/velin/lists"})
        if (fs::is_directory(candidate, ec)) return candidate.string();
    return {};
}

TLanguages::TLanguages(std::string Folder) : fFolder(std::move(Folder)) {}

// Looks at the folder on each call, so list files added later are seen. A folder that cannot be
// opened gives no names, not an exception.
std::vector<std::string> TLanguages::Names() const {
    std::vector<std::string> names;
    std::error_code ec;
    if (fFolder.empty()) return names;
    for (const auto& entry : fs::directory_iterator(fFolder, ec))
        if (entry.path().extension() == ".lists") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A language read once is returned from fRead, so later changes to its file are not noticed. Name
// must match a listed name exactly before a path is built from it.
std::shared_ptr<const TLanguage> TLanguages::ByName(const std::string& Name) {
    if (auto it = fRead.find(Name); it != fRead.end()) return it->second;
    const std::vector<std::string> names = Names();
    if (std::find(names.begin(), names.end(), Name) == names.end()) {
        std::string known;
        for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
        if (fFolder.empty()) throw TListsError("unknown language '" + Name + "' (no lists folder found)");
        throw TListsError("unknown language '" + Name + "' (known: " + (known.empty() ? "none" : known) +
                          ")");
    }
    auto language = ReadListFile((fs::path(fFolder) / (Name + ".lists")).string());
    // Stored only after a successful read; a wrong list file is read and reported again at the
    // next request.
    fRead[Name] = language;
    return language;
}

// Tries the languages in name order and takes the first that claims the extension, so of two
// claiming "h" the earlier name wins. Lists are read on the way, and a wrong one met before a
// match throws.
std::shared_ptr<const TLanguage> TLanguages::ForFile(const std::string& Path) {
    if (Path == "-") return nullptr;
    std::string extension = fs::path(Path).extension().string();
    // "Makefile" has no extension and "name." has only the dot; neither can choose a language.
    if (extension.size() < 2) return nullptr;
    extension = Lower(extension.substr(1));
    for (const std::string& name : Names()) {
        auto language = ByName(name);
        if (std::find(language->Extensions.begin(), language->Extensions.end(), extension) !=
            language->Extensions.end())
            return language;
    }
    return nullptr;
}

} // namespace velin::app
