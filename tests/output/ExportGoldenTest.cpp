// Golden files of the export: every golden/<name>.in (header lines "keys: <list>", "tabstops: n",
// "select: start stop", then "---" and the text with style-code markers) is loaded, highlighted
// with golden/<list>.keys, and its RTF and HTML compared with golden/<name>.rtf and .html (with a
// selection: the selection's clipboard RTF, its HTML, and the HTML clipboard document as .clip).
// A mismatch writes <name>.<ext>.new for review.
#include "tests/output/ExportSupport.h"

#include <algorithm>
#include <filesystem>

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
        const test::GoldenInput g = test::ReadGoldenInput("golden", name);
        edit.SetTabStops(g.TabStops);
        Load(g.Text, g.Keys);
        const int32_t selStart = g.SelStart, selStop = g.SelStop;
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
