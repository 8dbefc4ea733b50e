// Setting up an editor's keyword and start-stop lists from a small text file, and highlighting
// its whole text, for the highlighting tests and benchmarks.
#pragma once

#include "editor/VelinEdit.h"

#include <string>

namespace velin::test {

// Fills the editor's lists from Text: lines after "[keywords]" are keyword lines and lines after
// "[startstop]" start-stop lines, both in the lists' text formats; empty lines and lines starting
// with ';' are skipped. Replaces both lists.
void LoadKeys(TVelinEdit& Edit, const std::string& Text);
// The whole content of a file (throws std::runtime_error when it cannot be read).
std::string ReadFile(const std::string& Path);
// Writes Text to Path (throws std::runtime_error on failure).
void WriteFile(const std::string& Path, const std::string& Text);

// Replaces the editor's text by Text (paragraphs separated by LF; CR LF is also accepted) and
// highlights all of it from scratch: both passes over every paragraph.
void LoadAndHighlight(TVelinEdit& Edit, const std::string& Utf8Text);
// Forgets all highlighting and runs both passes over every paragraph again.
void HighlightAll(TVelinEdit& Edit);

} // namespace velin::test
