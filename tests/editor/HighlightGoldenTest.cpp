// Golden files of highlighting: every golden/<name>.in (a "keys: <list>" line naming
// golden/<list>.keys, then the text) is highlighted whole with the editor's own lists and its
// attribute dump compared with golden/<name>.out. A mismatch writes golden/<name>.new for review.
#include "editor/VelinEdit.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace velin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> GoldenNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("golden"))
        if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
    // directory_iterator gives entries in no fixed order, so sorting keeps the order of the traces
    // and failures the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HighlightGolden, EveryInputMatchesItsDump) {
    const std::vector<std::string> names = GoldenNames();
    // The "golden" path is relative to the working directory. Without this check, a folder holding
    // no inputs would let the loop run zero times and the test pass.
    ASSERT_FALSE(names.empty()) << "no golden inputs found from " << fs::current_path();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string input = test::ReadFile("golden/" + name + ".in");
        const size_t eol = input.find('\n');
        // rfind with position 0 can match only at the very start, so this is a prefix test. Being
        // an ASSERT, it ends the whole test at the first bad input, while a differing dump below
        // lets the loop go on.
        ASSERT_EQ(0u, input.rfind("keys: ", 0)) << "the first line names the key lists";
        // For "keys: cpp" the line break is at 9, so 3 characters from 6 on give "cpp".
        const std::string keysName = input.substr(6, eol - 6);
        TVelinEdit edit(nullptr);
        test::LoadKeys(edit, test::ReadFile("golden/" + keysName + ".keys"));
        std::string text = input.substr(eol + 1);
        // Drops only the file's own final line break, which would otherwise add an empty last
        // paragraph to the dump.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        test::LoadAndHighlight(edit, text);
        EXPECT_EQ("", edit.IParList()->CheckInvariants());
        const std::string dump = test::DumpHighlight(*edit.IParList());
        const std::string expectedPath = "golden/" + name + ".out";
        const std::string newPath = "golden/" + name + ".new";
        std::string expected;
        // With no .out file the expected text stays empty, so a new input fails once and leaves
        // its dump in the .new file.
        if (fs::exists(expectedPath)) expected = test::ReadFile(expectedPath);
        if (dump != expected) {
            test::WriteFile(newPath, dump);
            ADD_FAILURE() << "dump differs from " << expectedPath << "; wrote " << newPath << ":\n" << dump;
        } else if (fs::exists(newPath)) {
            // A match removes the .new file of an earlier failure, so those that remain belong to
            // inputs that still differ.
            fs::remove(newPath);
        }
    }
}

} // namespace
} // namespace velin
