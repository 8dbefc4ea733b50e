// velin: highlighted export, attribute dump and statistics of text files, without a display.
#include "apps/velin/CommandLine.h"
#include "apps/velin/Commands.h"
#include "apps/velin/Languages.h"
#include "headless/HeadlessBackEnd.h"

#include <csignal>
#include <cstdio>
#include <exception>

using namespace velin;
using namespace velin::app;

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
        case TCommand::Export:
            return RunExport(options, languages, choice);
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
