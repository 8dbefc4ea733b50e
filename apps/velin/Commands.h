// The commands of velin; each returns the exit status (0 done, 1 some input failed).
#pragma once

#include "apps/common/Document.h"
#include "apps/common/Languages.h"
#include "apps/velin/CommandLine.h"
#include "output/VelinToFormat.h"

#include <memory>
#include <vector>

namespace velin::app {

// The language chosen for every input by --lists or --lang (null with --lang none, or when each
// file's extension decides), and whether the extension decides.
struct TLanguageChoice {
    std::shared_ptr<const TLanguage> Given;
    bool ByExtension = true;
};

// Throws TListsError when --lists or --lang names nothing usable.
TLanguageChoice ChooseLanguage(const TOptions& Options, TLanguages& Languages);

// One input's editor and exporter, kept after its export.
struct TExportJob {
    std::unique_ptr<TDocument> Document;
    std::unique_ptr<TVelinToFormattedText> Exporter; // goes before the editor it refers to
};

// Throws TUsageError when the outputs do not fit the inputs. Each worker thread keeps its last
// job in Kept (the others are freed as it goes), so that the caller decides when they go.
int RunExport(const TOptions& Options, TLanguages& Languages, const TLanguageChoice& Choice,
              std::vector<TExportJob>& Kept);
int RunDump(const TOptions& Options, TLanguages& Languages, const TLanguageChoice& Choice);
int RunStats(const TOptions& Options);

// Writes Text to standard output; false (after a message) when that fails.
bool WriteStandardOutput(const std::string& Text);

} // namespace velin::app
