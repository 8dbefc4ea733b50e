// Loading key lists from text and highlighting an editor's whole text.
#include "tests/testlib/HighlightSetup.h"

#include "platform/Strings.h"
#include "platform/SysUtils.h"
#include "tests/testlib/TextBuilder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velin::test {

// Lines ahead of the first section header are dropped, as target is still null there. A section
// that is absent leaves its string list empty, and that empty list is loaded like the other.
void LoadKeys(TVelinEdit& Edit, const std::string& Text) {
    TStringList keywords, keys;
    TStringList* target = nullptr;
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the LF, so in a file with CR LF the header comparisons below would
        // fail without this.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line == "[keywords]") {
            target = &keywords;
        } else if (line == "[startstop]") {
            target = &keys;
        } else if (target != nullptr) {
            target->Add(Utf8ToUtf16(line));
        }
    }
    Edit.Keywords()->LoadFromIniStrings(&keywords);
    Edit.StartStopKeys()->LoadFromIniStrings(&keys);
}

std::string ReadFile(const std::string& Path) {
    // Binary mode keeps CR LF pairs as they are on platforms that would translate them.
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + Path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& Path, const std::string& Text) {
    std::ofstream out(Path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + Path);
    out << Text;
}

void HighlightAll(TVelinEdit& Edit) {
    Edit.ReApplyKeywords();
    Edit.DoDynParse(0, Edit.ParagraphCount() - 1, false);
}

void LoadAndHighlight(TVelinEdit& Edit, const std::string& Utf8Text) {
    std::vector<UnicodeString> pars;
    const UnicodeString text = Utf8ToUtf16(Utf8Text);
    size_t start = 0;
    for (;;) {
        const size_t brk = text.find(u'\n', start);
        if (brk == UnicodeString::npos) break;
        size_t end = brk;
        // Only a CR directly before the LF is dropped; one elsewhere stays in the text. The start
        // test keeps an empty line from looking back into the previous one.
        if (end > start && text[end - 1] == u'\r') --end;
        pars.emplace_back(text.substr(start, end - start));
        start = brk + 1;
    }
    // Whatever follows the last LF is a paragraph, so a text ending in LF gets an empty one at its
    // end.
    pars.emplace_back(text.substr(start));
    LoadParagraphs(*Edit.IParList(), pars);
    // The navigators may still refer to the replaced paragraphs, so they are reset before
    // highlighting runs.
    for (TVelinNavigator* nav : Edit.INavigators()) {
        nav->Invalidate();
        nav->SetPos(0);
    }
    HighlightAll(Edit);
}

} // namespace velin::test
