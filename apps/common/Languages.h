// Languages of the applications: keyword and start-stop lists read from list files, found by name
// or by a file's extension in the lists folder next to the executable.
#pragma once

#include "editor/VelinEdit.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velin::app {

// A list file that cannot be used; the message names the file (and the line).
class TListsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lists of one language as lines of the lists' own text formats. A list file holds sections:
// "[keywords]" (keyword lines), "[startstop]" (start-stop key lines), "[delimiters]" (characters
// that end a word besides the editor's own, as lines of single-byte characters) and "[extensions]"
// (file extensions the language is chosen for, one a line, without the dot); empty lines and lines
// starting with ';' are skipped.
struct TLanguage {
    std::string Name;
    std::vector<UnicodeString> Keywords;
    std::vector<UnicodeString> StartStop;
    std::vector<std::string> Extensions;
    std::string Delimiters;

    // Replaces both lists of Edit by these and adds the delimiters to Edit's.
    void ApplyTo(TVelinEdit& Edit) const;
};

// Reads and checks a list file (the lines are loaded into an editor's lists once). Throws
// TListsError when the file cannot be read or a line is wrong.
std::shared_ptr<const TLanguage> ReadListFile(const std::string& Path);

// The lists folder next to the executable (lists/) or in its installed place
// (../share/velin/lists); empty when neither exists.
std::string FindListsFolder();

// The languages of a lists folder, read on demand.
class TLanguages {
public:
    explicit TLanguages(std::string Folder);

    // The language called Name (its file Name.lists). Throws TListsError when there is none.
    std::shared_ptr<const TLanguage> ByName(const std::string& Name);
    // The language whose extensions hold Path's (case-insensitive); null when none does.
    std::shared_ptr<const TLanguage> ForFile(const std::string& Path);
    // The names of the folder's list files, sorted.
    std::vector<std::string> Names() const;

private:
    std::string fFolder;
    std::map<std::string, std::shared_ptr<const TLanguage>> fRead;
};

} // namespace velin::app
