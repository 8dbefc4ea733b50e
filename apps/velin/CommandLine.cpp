// Parsing velin's command line.
#include "apps/velin/CommandLine.h"

#include <charconv>

namespace velin::app {

namespace {

// The whole text has to be the number: "80" gives 80, while "80x" stops at the x, so end falls
// short and it is refused. An empty text, a leading space or a plus sign is an error of from_chars
// itself, and so is a number too large for an int.
int ParseWidth(const std::string& Text) {
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < 1 || value > 100000)
        throw TUsageError("--width needs a number of columns from 1 to 100000, not '" + Text + "'");
    return value;
}

} // namespace

// The figures here are plain text. The default of 80 columns repeats TOptions::Width, and the
// limits and statuses live in other code too, so a change there needs one here.
std::string UsageText() {
    return "Usage: velin COMMAND [OPTIONS] FILE...\n"
           "\n"
           "Commands:\n"
           "  export --html|--rtf [--lang NAME|--lists FILE] [-o OUT] FILE...\n"
           "        Writes each FILE highlighted as HTML (UTF-8 with a byte-order mark) or RTF.\n"
           "        Without -o, FILE.html or FILE.rtf is written next to FILE (standard input goes\n"
           "        to standard output); with -o a folder (existing, or given with a trailing '/'),\n"
           "        the outputs go there under the same names; with -o FILE or -o - (standard\n"
           "        output), one input only. An output is written whole or not at all.\n"
           "        Several files are processed side by side on the machine's cores.\n"
           "  dump [--lang NAME|--lists FILE] FILE\n"
           "        Prints each paragraph with its highlighting attributes.\n"
           "  stats [--width N] FILE\n"
           "        Prints paragraphs, lines when wrapped at N columns (default 80), characters,\n"
           "        encoding and line-break kind.\n"
           "\n"
           "FILE may be '-' for standard input. Languages are the *.lists files of the tool's\n"
           "lists folder, chosen by the file's extension unless --lang NAME (or 'none') says\n"
           "otherwise; --lists FILE reads the keyword and start-stop lists from FILE.\n"
           "\n"
           "Options:\n"
           "  -h, --help     this text\n"
           "  --version      the version\n"
           "\n"
           "A progress bar is drawn on standard error when it is a terminal and the work takes\n"
           "longer than VELIN_PROGRESS_DELAY milliseconds (default 400).\n"
           "\n"
           "Exit status: 0 done, 1 some input failed, 2 bad usage.\n";
}

TOptions ParseCommandLine(const std::vector<std::string>& Args) {
    TOptions options;
    size_t i = 0;
    bool optionsEnded = false;
    // Gives an option's value from either spelling. "--width=100" has Eq at 7 and gives "100";
    // "--width 100" takes the next argument and moves i onto it, so that the loop does not read it
    // again as an input. The next argument is taken whatever it looks like, which is what lets "-o
    // -" work.
    auto value = [&](const std::string& Name, const std::string& Arg, size_t Eq) -> std::string {
        if (Eq != std::string::npos) return Arg.substr(Eq + 1);
        if (i + 1 >= Args.size()) throw TUsageError(Name + " needs a value");
        return Args[++i];
    };
    for (; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // A lone "-" stands for standard input and so counts as an operand, not as an option.
        // After "--" every argument is an operand, which admits file names that begin with a dash.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            // The first operand is the command, and options may come before it. It has to precede
            // "--": "velin -- export" ends in the "no command given" below.
            if (options.Command == TCommand::None && !optionsEnded) {
                if (arg == "export")
                    options.Command = TCommand::Export;
                else if (arg == "dump")
                    options.Command = TCommand::Dump;
                else if (arg == "stats")
                    options.Command = TCommand::Stats;
                else
                    throw TUsageError("unknown command '" + arg + "'");
                continue;
            }
            if (options.Command == TCommand::None) throw TUsageError("no command given");
            options.Inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options are split at "="; "-o=x" stays whole and is refused as unknown.
        // Without a "=", eq is npos and substr gives the whole argument.
        const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        if (name == "-h" || name == "--help") {
            options.Help = true;
        } else if (name == "--version") {
            options.Version = true;
        } else if (name == "--html" || name == "--rtf") {
            const TExportFormat format = name == "--html" ? TExportFormat::Html : TExportFormat::Rtf;
            // Giving the same format twice is accepted; only a change from one to the other is an
            // error.
            if (options.Format != TExportFormat::None && options.Format != format)
                throw TUsageError("--html and --rtf exclude each other");
            options.Format = format;
        } else if (name == "--lang") {
            options.Lang = value(name, arg, eq);
            // An empty Lang means "not given" to the rest of the program, so "--lang=" is refused
            // here instead of passing unnoticed. The same holds for --lists and -o.
            if (options.Lang.empty()) throw TUsageError("--lang needs a language name");
        } else if (name == "--lists") {
            options.Lists = value(name, arg, eq);
            if (options.Lists.empty()) throw TUsageError("--lists needs a file");
        } else if (name == "-o" || name == "--output") {
            options.Output = value(name, arg, eq);
            if (options.Output.empty()) throw TUsageError("-o needs a file or folder");
        } else if (name == "--width") {
            options.Width = ParseWidth(value(name, arg, eq));
            // Tells an explicit "--width 80" from the default of 80, so that export and dump can
            // refuse the option.
            options.WidthGiven = true;
        } else {
            throw TUsageError("unknown option '" + arg + "'");
        }
    }
    // Help and version skip the checks below, so "velin --help" needs no command. An error met in
    // the loop above is still thrown.
    if (options.Help || options.Version) return options;

    const auto only = [&options](bool Allowed, const char* Option) {
        if (!Allowed) throw TUsageError(std::string(Option) + " does not apply to this command");
    };
    switch (options.Command) {
    case TCommand::None:
        throw TUsageError("no command given");
    case TCommand::Export:
        if (options.Format == TExportFormat::None) throw TUsageError("export needs --html or --rtf");
        only(!options.WidthGiven, "--width");
        if (options.Inputs.empty()) throw TUsageError("export needs at least one file");
        break;
    case TCommand::Dump:
    case TCommand::Stats:
        // The name is chosen before the check runs: without a format it comes out as "--rtf", but
        // then the check passes and the name goes unused.
        only(options.Format == TExportFormat::None,
             options.Format == TExportFormat::Html ? "--html" : "--rtf");
        only(options.Output.empty(), "-o");
        if (options.Command == TCommand::Dump) only(!options.WidthGiven, "--width");
        if (options.Inputs.size() != 1)
            throw TUsageError(std::string(options.Command == TCommand::Dump ? "dump" : "stats") +
                              " takes exactly one file");
        break;
    }
    // Tested after the switch because it holds for each command. ChooseLanguage looks at Lists
    // first and would otherwise drop Lang without a word.
    if (!options.Lang.empty() && !options.Lists.empty())
        throw TUsageError("--lang and --lists exclude each other");
    return options;
}

} // namespace velin::app
