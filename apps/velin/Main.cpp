// velin: highlighted export, attribute dump and statistics of text files, without a display.
#include "apps/common/Languages.h"
#include "apps/velin/CommandLine.h"
#include "apps/velin/Commands.h"
#include "headless/HeadlessBackEnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace velin;
using namespace velin::app;

namespace {

// Ends the process with the last editors of an export still alive: freeing the paragraphs of a
// large text block by block takes a fifth of a run whose outputs are all written by now. Builds
// with a sanitizer free them, so that its leak check sees everything else.
void FinishKeeping(std::vector<TExportJob>& Kept, int Status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    Kept.clear();
    (void)Status;
#else
    (void)Kept;
    std::fflush(nullptr);
    std::_Exit(Status);
#endif
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is a write error of that output, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    TOptions options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "velin: %s (see velin --help)\n", e.what());
        return 2;
    }
    if (options.Help) return WriteStandardOutput(UsageText()) ? 0 : 1;
    if (options.Version) return WriteStandardOutput("velin " VELIN_VERSION "\n") ? 0 : 1;

    headless::InstallHeadlessBackEnd();
    try {
        TLanguages languages(FindListsFolder());
        const TLanguageChoice choice = ChooseLanguage(options, languages);
        switch (options.Command) {
        case TCommand::Export: {
            std::vector<TExportJob> kept;
            const int status = RunExport(options, languages, choice, kept);
            FinishKeeping(kept, status);
            return status;
        }
        case TCommand::Dump:
            return RunDump(options, languages, choice);
        case TCommand::Stats:
            return RunStats(options);
        case TCommand::None:
            break;
        }
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "velin: %s (see velin --help)\n", e.what());
        return 2;
    } catch (const TListsError& e) {
        std::fprintf(stderr, "velin: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velin: %s\n", e.what());
        return 1;
    }
    return 2;
}
