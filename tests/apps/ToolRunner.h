// Running the built velin tool as a separate process: its arguments, what it reads on standard
// input, and what it leaves on standard output, standard error and in its exit status.
#pragma once

#include <string>
#include <vector>

namespace velin::test {

struct TToolResult {
    int Status = -1; // exit status; 128 + n when killed by signal n
    std::string Out;
    std::string Err;
};

// Runs the tool with Args in folder Cwd (empty: the current one), Input on its standard input,
// standard output to StdoutPath when given (a file such as /dev/full) instead of a pipe, and
// standard error on a pseudo-terminal with StderrTerminal.
TToolResult RunTool(const std::vector<std::string>& Args, const std::string& Input = {},
                    const std::string& Cwd = {}, const std::string& StdoutPath = {},
                    bool StderrTerminal = false);

// The built tool, the bundled samples folder and the golden files folder.
std::string ToolPath();
std::string SamplesDir();
std::string GoldenDir();

} // namespace velin::test
