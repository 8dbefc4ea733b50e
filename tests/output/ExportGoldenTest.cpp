// Golden files of the export: every golden/<name>.in (header lines "keys: <list>", "tabstops: n",
// "select: start stop", then "---" and the text with style-code markers) is loaded, highlighted
// with golden/<list>.keys, and its RTF and HTML compared with golden/<name>.rtf and .html (with a
// selection: the selection's clipboard RTF, its HTML, and the HTML clipboard document as .clip).
// A mismatch writes <name>.<ext>.new for review.
#include "tests/output/ExportSupport.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace velin {
namespace {

namespace fs = std::filesystem;

class ExportGolden : public test::ExportFixture {
protected:
    void Compare(const std::string& Name, const std::string& Ext, const std::string& Output) {
        const std::string path = "golden/" + Name + "." + Ext;
        const std::string newPath = path + ".new";
        const std::string expected = fs::exists(path) ? test::ReadFile(path) : std::string();
        if (Output != expected) {
            test::WriteFile(newPath, Output);
            ADD_FAILURE() << Ext << " differs from " << path << "; wrote " << newPath << ":\n" << Output;
        } else if (fs::exists(newPath)) {
            fs::remove(newPath);
        }
    }
};

std::vector<std::string> GoldenNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("golden"))
        if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExportGolden, EveryInputMatchesItsRtfAndHtml) {
    const std::vector<std::string> names = GoldenNames();
    ASSERT_FALSE(names.empty()) << "no golden inputs found from " << fs::current_path();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::istringstream in(test::ReadFile("golden/" + name + ".in"));
        std::string line, keys;
        int32_t selStart = -1, selStop = -1;
        edit.SetTabStops(8);
        while (std::getline(in, line) && line != "---") {
            if (line.rfind("keys: ", 0) == 0) keys = test::ReadFile("golden/" + line.substr(6) + ".keys");
            else if (line.rfind("tabstops: ", 0) == 0) edit.SetTabStops(std::stoi(line.substr(10)));
            else if (line.rfind("select: ", 0) == 0) std::istringstream(line.substr(8)) >> selStart >> selStop;
            else FAIL() << "unknown header line " << line;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '\n') text.pop_back();
        Load(text, keys);
        if (selStart >= 0) {
            Select(selStart, selStop);
            Compare(name, "rtf", rtf.FormatForClipboard());
            Compare(name, "html", Utf16ToUtf8(html.Selection()));
            Compare(name, "clip", html.FormatForClipboard());
        } else {
            Compare(name, "rtf", RtfBytes());
            Compare(name, "html", HtmlBytes());
        }
    }
}

} // namespace
} // namespace velin
