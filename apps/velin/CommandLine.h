// The command line of velin: the command, its options and its inputs.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace velin::app {

enum class TCommand { None, Export, Dump, Stats };
enum class TExportFormat { None, Html, Rtf };

struct TOptions {
    TCommand Command = TCommand::None;
    bool Help = false;
    bool Version = false;
    TExportFormat Format = TExportFormat::None;
    std::string Lang;   // --lang: a list file's name without ".lists"; empty: by file extension
    std::string Lists;  // --lists: a list file given directly; overrides Lang
    std::string Output; // -o: a file, a folder or "-"; empty: next to each input
    int Width = 80;     // --width: columns of the headless font for the line count of stats
    bool WidthGiven = false;
    std::vector<std::string> Inputs; // "-" is standard input
};

// Wrong use of the command line; the message is one line without the program's name.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads Args (without the program name). Throws TUsageError for an unknown command or option, a
// missing or malformed value, or inputs that do not fit the command.
TOptions ParseCommandLine(const std::vector<std::string>& Args);

// The text of --help.
std::string UsageText();

} // namespace velin::app
