// The commands of velin; each returns the exit status (0 done, 1 some input failed).
#pragma once

#include "apps/velin/CommandLine.h"
#include "apps/velin/Languages.h"

#include <memory>

namespace velin::app {

// The language chosen for every input by --lists or --lang (null with --lang none, or when each
// file's extension decides), and whether the extension decides.
struct TLanguageChoice {
    std::shared_ptr<const TLanguage> Given;
    bool ByExtension = true;
};

// Throws TListsError when --lists or --lang names nothing usable.
TLanguageChoice ChooseLanguage(const TOptions& Options, TLanguages& Languages);

// Throws TUsageError when the outputs do not fit the inputs.
int RunExport(const TOptions& Options, TLanguages& Languages, const TLanguageChoice& Choice);
int RunDump(const TOptions& Options, TLanguages& Languages, const TLanguageChoice& Choice);
int RunStats(const TOptions& Options);

// Writes Text to standard output; false (after a message) when that fails.
bool WriteStandardOutput(const std::string& Text);

} // namespace velin::app
