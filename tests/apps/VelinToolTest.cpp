// The velin tool as a whole process: golden exports and dumps of the bundled samples, statistics,
// standard input and output, several files at once, and the errors with their messages and exit
// statuses.
#include "tests/apps/ToolRunner.h"
#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using velin::test::GoldenDir;
using velin::test::ReadFile;
using velin::test::RunTool;
using velin::test::SamplesDir;
using velin::test::TToolResult;
using velin::test::WriteFile;

namespace fs = std::filesystem;

namespace {

// Samples are read where they lie in the source tree, so tests that write beside their input copy
// the sample first.
std::string Sample(const std::string& Name) {
    return SamplesDir() + "/" + Name;
}
std::string Golden(const std::string& Name) {
    return ReadFile(GoldenDir() + "/" + Name);
}

// A fresh folder for a test's outputs, removed afterwards.
class VelinTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and fDir is taken
        // from it only after the call. The assertion is fatal, which keeps the test body from
        // running without a folder.
        std::string pattern = (fs::temp_directory_path() / "velin-tool-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        fDir = pattern;
    }
    void TearDown() override {
        // With the error_code overload a failed removal is passed over instead of throwing out of
        // the teardown.
        std::error_code ec;
        fs::remove_all(fDir, ec);
    }
    std::string In(const std::string& Name) const { return (fDir / Name).string(); }
    fs::path fDir;
};

// ---- Golden outputs ----

struct TExportCase {
    const char* Format;
    const char* Extension;
};

// Joins the temporary folder of the fixture with a format parameter, so each test below runs once
// for HTML and once for RTF.
class VelinToolExport : public VelinTool, public ::testing::WithParamInterface<TExportCase> {};

// Given a folder, -o appends the format's extension to the whole input name: hello.c becomes
// hello.c.html or hello.c.rtf, and the input's own extension stays.
TEST_P(VelinToolExport, SampleMatchesGoldenFileWrittenIntoAFolder) {
    const TExportCase c = GetParam();
    const TToolResult r = RunTool({"export", c.Format, "-o", fDir.string(), Sample("hello.c")});
    EXPECT_EQ(0, r.Status);
    EXPECT_EQ("", r.Out);
    EXPECT_EQ("", r.Err); // no progress bar when standard error is not a terminal
    EXPECT_EQ(Golden(std::string("hello.c") + c.Extension),
              ReadFile(In(std::string("hello.c") + c.Extension)));
}

TEST_P(VelinToolExport, WithoutOutputTheExportGoesNextToTheInput) {
    const TExportCase c = GetParam();
    // The export is written beside its input, so a copy keeps the source tree unchanged. The tool
    // gets the bare name and has to resolve it against the working folder. The same golden file
    // fits here and above, so the output must not depend on the path the input was given by.
    fs::copy_file(Sample("hello.c"), In("hello.c"));
    const TToolResult r = RunTool({"export", c.Format, "hello.c"}, {}, fDir.string());
    EXPECT_EQ(0, r.Status) << r.Err;
    EXPECT_EQ(Golden(std::string("hello.c") + c.Extension),
              ReadFile(In(std::string("hello.c") + c.Extension)));
}

// The name function skips the two dashes, giving the suffixes html and rtf, because googletest
// does not accept dashes in test names.
INSTANTIATE_TEST_SUITE_P(Formats, VelinToolExport,
                         ::testing::Values(TExportCase{"--html", ".html"}, TExportCase{"--rtf", ".rtf"}),
                         [](const auto& Info) { return std::string(Info.param.Format + 2); });

TEST_F(VelinTool, HtmlIsUtf8AfterAMarkRtfNeverHasOne) {
    const TToolResult html = RunTool({"export", "--html", "-o", "-", Sample("notes.txt")});
    EXPECT_EQ(0, html.Status) << html.Err;
    // Position 0 means the three bytes of the UTF-8 mark come first and the doctype follows
    // directly.
    EXPECT_EQ(0u, html.Out.find("\xEF\xBB\xBF<!DOCTYPE")) << html.Out.substr(0, 40);
    // The accented letters must come through as their two-byte UTF-8 forms, not as HTML entities.
    EXPECT_NE(std::string::npos, html.Out.find("A caf\xC3\xA9, a na\xC3\xAFve r\xC3\xA9sum\xC3\xA9"))
        << html.Out;
    const TToolResult rtf = RunTool({"export", "--rtf", "-o", "-", Sample("notes.txt")});
    EXPECT_EQ(0, rtf.Status) << rtf.Err;
    // An RTF reader recognizes the format by its opening characters, so nothing, not even a mark,
    // may stand before them.
    EXPECT_EQ(0u, rtf.Out.find("{\\rtf1")) << rtf.Out.substr(0, 40);
}

// The dump goes to standard output without any -o, and the language follows from the .c extension.
TEST_F(VelinTool, DumpOfSampleMatchesGoldenFile) {
    const TToolResult r = RunTool({"dump", Sample("hello.c")});
    EXPECT_EQ(0, r.Status);
    EXPECT_EQ("", r.Err);
    EXPECT_EQ(Golden("hello.c.dump"), r.Out);
}

TEST_F(VelinTool, LanguageNoneAndListsFileOverrideTheExtension) {
    // Without highlighting every paragraph is plain.
    const TToolResult plain = RunTool({"dump", "--lang", "none", Sample("hello.c")});
    EXPECT_EQ(0, plain.Status);
    // In a dump, highlighted runs carry a ctx number, so its absence from the whole output shows
    // that --lang none won over the .c extension.
    EXPECT_EQ(std::string::npos, plain.Out.find("ctx")) << plain.Out;
    // Lists of one's own: only "return" is a keyword.
    WriteFile(In("mine.lists"), "[keywords]\nreturn=3,1,5,0,536870911,255,0,0,\n");
    const TToolResult mine = RunTool({"dump", "--lists", In("mine.lists"), Sample("hello.c")});
    EXPECT_EQ(0, mine.Status) << mine.Err;
    // The run covers the whole word: six characters, shown in the context and color that the list
    // file gives it.
    EXPECT_NE(std::string::npos, mine.Out.find("ctx5 st1 fg0000FF len6/6 \"return\"")) << mine.Out;
    // The file's only keyword gives ctx5, so a ctx1 run would mean that other lists were still in
    // use.
    EXPECT_EQ(std::string::npos, mine.Out.find("ctx1")) << mine.Out;
}

// The whole output is compared here, so the order and wording of the lines count as well as the
// numbers.
TEST_F(VelinTool, StatsOfSamples) {
    struct TCase {
        const char* File;
        const char* Width; // null: the default
        const char* Expected;
    };
    // The figures can be checked by hand. hello.c has 20 paragraphs, so 19 LF breaks, and 568 - 19
    // = 549 characters. notes.txt has 3 CR LF breaks (6 bytes) and 4 accented letters of two bytes
    // each: 195 - 6 - 4 = 185. utf16.txt has 42 characters and 3 breaks of two units, 84 + 12 = 96
    // bytes, which leaves 2 for the byte-order mark. At width 40 only the line count of notes.txt
    // changes, from 5 to 7.
    const TCase cases[] = {
        {"hello.c", nullptr,
         "bytes: 568\nparagraphs: 20\nlines: 22 at 80 columns\ncharacters: 549\nencoding: UTF-8\nline "
         "breaks: LF\n"},
        {"notes.txt", nullptr,
         "bytes: 195\nparagraphs: 4\nlines: 5 at 80 columns\ncharacters: 185\nencoding: UTF-8\n"
         "line breaks: CR LF\n"},
        {"notes.txt", "40",
         "bytes: 195\nparagraphs: 4\nlines: 7 at 40 columns\ncharacters: 185\nencoding: UTF-8\n"
         "line breaks: CR LF\n"},
        {"utf16.txt", nullptr,
         "bytes: 98\nparagraphs: 4\nlines: 4 at 80 columns\ncharacters: 42\nencoding: UTF-16 LE\n"
         "line breaks: CR LF\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.Width ? std::string(" at ") + c.Width : std::string()));
        std::vector<std::string> args{"stats", Sample(c.File)};
        // The option comes after the file name here, so the tool has to accept options in that
        // position too.
        if (c.Width) args.insert(args.end(), {"--width", c.Width});
        const TToolResult r = RunTool(args);
        EXPECT_EQ(0, r.Status);
        EXPECT_EQ("", r.Err);
        EXPECT_EQ("file: " + Sample(c.File) + "\n" + c.Expected, r.Out);
    }
}

TEST_F(VelinTool, StatsTellMixedBreaksAndOtherEncodings) {
    // One break of each kind: after a comes CR LF, after b a lone LF, after c a lone CR. Breaks
    // are not counted as characters, which leaves 4.
    WriteFile(In("mixed.txt"), "a\r\nb\nc\rd");
    // The byte E9 would open a three-byte sequence in UTF-8, but a line feed follows, so the text
    // is not valid UTF-8 and is reported as Windows-1252.
    WriteFile(In("latin.txt"), "caf\xE9\n");
    // The mark changes the reported encoding but is not counted: only the six letters are.
    WriteFile(In("marked.txt"), "\xEF\xBB\xBFmarked\n");
    // An empty file still has an encoding, the default UTF-8, while its breaks are reported as
    // none.
    WriteFile(In("empty.txt"), "");
    struct TCase {
        const char* File;
        const char* Encoding;
        const char* Breaks;
        const char* Characters;
    };
    const TCase cases[] = {
        {"mixed.txt", "UTF-8", "mixed (1 CR LF, 1 LF, 1 CR)", "4"},
        {"latin.txt", "Windows-1252", "LF", "4"},
        {"marked.txt", "UTF-8 with byte-order mark", "LF", "6"},
        {"empty.txt", "UTF-8", "none", "0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TToolResult r = RunTool({"stats", In(c.File)});
        EXPECT_EQ(0, r.Status) << r.Err;
        // The line feeds on both sides make the search match a whole line, so an expected 4 cannot
        // be found inside 42. This works because the file line always comes first and gives even
        // the next line a leading line feed.
        EXPECT_NE(std::string::npos, r.Out.find(std::string("\nencoding: ") + c.Encoding + "\n")) << r.Out;
        EXPECT_NE(std::string::npos, r.Out.find(std::string("\nline breaks: ") + c.Breaks + "\n")) << r.Out;
        EXPECT_NE(std::string::npos, r.Out.find(std::string("\ncharacters: ") + c.Characters + "\n"))
            << r.Out;
    }
}

// ---- Standard input and output ----

TEST_F(VelinTool, StandardInputToStandardOutput) {
    // Standard input has no extension to choose a language by, so the runs that are compared with
    // golden files name it with --lang c.
    const std::string text = ReadFile(Sample("hello.c"));
    // Without -o, standard input goes to standard output; RTF has no title, so it is the golden file.
    const TToolResult rtf = RunTool({"export", "--rtf", "--lang", "c", "-"}, text);
    EXPECT_EQ(0, rtf.Status) << rtf.Err;
    EXPECT_EQ(Golden("hello.c.rtf"), rtf.Out);
    const TToolResult dump = RunTool({"dump", "--lang", "c", "-"}, text);
    EXPECT_EQ(0, dump.Status) << dump.Err;
    EXPECT_EQ(Golden("hello.c.dump"), dump.Out);
    // A file's export to standard output with -o -.
    const TToolResult html = RunTool({"export", "--html", "-o", "-", Sample("hello.c")});
    EXPECT_EQ(0, html.Status) << html.Err;
    EXPECT_EQ(Golden("hello.c.html"), html.Out);
    // Standard input into a folder is named after it.
    const TToolResult named = RunTool({"export", "--html", "-o", fDir.string() + "/", "-"}, "int x;\n");
    // With no input name to build on, the output is called stdin plus the format's extension.
    EXPECT_EQ(0, named.Status) << named.Err;
    EXPECT_TRUE(fs::exists(In("stdin.html")));
}

TEST_F(VelinTool, StandardOutputThatFailsIsReported) {
    // Every write to /dev/full fails with "no space left on device". Buffered output may meet that
    // error only when it is flushed, so the tool has to check the stream at the end too before it
    // reports success. The two empty arguments leave standard input and the working folder at
    // their defaults.
    const TToolResult r = RunTool({"export", "--html", "-o", "-", Sample("hello.c")}, {}, {}, "/dev/full");
    EXPECT_EQ(1, r.Status);
    EXPECT_EQ("velin: <stdout>: cannot write: No space left on device\n", r.Err);
    // The dump takes its own path to standard output, so the same failure is checked for it as
    // well.
    const TToolResult dump = RunTool({"dump", Sample("hello.c")}, {}, {}, "/dev/full");
    EXPECT_EQ(1, dump.Status);
    EXPECT_EQ("velin: <stdout>: cannot write: No space left on device\n", dump.Err);
}

// ---- Progress ----

TEST_F(VelinTool, ProgressBarOnATerminalForLongWorkOnly) {
    // Work counts as long here from its start, whatever the machine's speed.
    const std::string text = ReadFile(Sample("hello.c"));
    // At 568 bytes a copy, passing 2 MiB takes 3693 copies, enough work for the bar to be drawn
    // while it runs.
    std::string big;
    while (big.size() < (size_t(2) << 20)) big += text;
    WriteFile(In("big.c"), big);
    ::setenv("VELIN_PROGRESS_DELAY", "0", 1);
    // The tool inherits the environment variable, so it has to be set before this call and cleared
    // before the quick run below. The last argument puts standard error on a terminal, without
    // which no bar appears.
    const TToolResult r = RunTool({"export", "--html", "-o", fDir.string(), In("big.c")}, {}, {}, {}, true);
    ::unsetenv("VELIN_PROGRESS_DELAY");
    EXPECT_EQ(0, r.Status) << r.Err;
    // Each drawing starts with a carriage return so that it overwrites the one before it on the
    // same line.
    EXPECT_EQ(0u, r.Err.find("\r[")) << r.Err;
    // The full bar is 30 marks wide, and the sequence that returns to column 0 and erases the line
    // follows it directly.
    EXPECT_NE(std::string::npos, r.Err.find("\r[" + std::string(30, '#') + "] 100%  1/1 file\r\033[K"))
        << r.Err;
    // The bar is cleared at the end, and nothing else is said.
    EXPECT_EQ(r.Err.size() - 4, r.Err.rfind("\r\033[K")) << r.Err;
    EXPECT_EQ(std::string::npos, r.Err.find('\n')) << r.Err;
    // A short run draws nothing even on a terminal.
    const TToolResult quick = RunTool({"dump", Sample("hello.c")}, {}, {}, {}, true);
    // The delay variable is gone by now, so the tool's own delay applies and this run ends before
    // it.
    EXPECT_EQ(0, quick.Status);
    EXPECT_EQ("", quick.Err);
}

// ---- Several files ----

TEST_F(VelinTool, SeveralFilesAtOnceOnThreadsEachMatchTheirGolden) {
    // Every copy has the same text and RTF carries no title, so a single golden file serves all
    // twelve whatever their names.
    const std::string text = ReadFile(Sample("hello.c"));
    std::vector<std::string> args{"export", "--rtf", "-o", In("out")};
    // The folder exists before the run, so -o names a folder; a plain file name would be refused
    // for several inputs.
    fs::create_directory(In("out"));
    for (int i = 0; i < 12; ++i) {
        const std::string name = "copy" + std::to_string(i) + ".c";
        WriteFile(In(name), text);
        args.push_back(In(name));
    }
    const TToolResult r = RunTool(args);
    EXPECT_EQ(0, r.Status) << r.Err;
    EXPECT_EQ("", r.Err);
    for (int i = 0; i < 12; ++i) {
        // Names the copy in a failure message, since all twelve are compared by the same line.
        SCOPED_TRACE(i);
        EXPECT_EQ(Golden("hello.c.rtf"), ReadFile(In("out/copy" + std::to_string(i) + ".c.rtf")));
    }
}

TEST_F(VelinTool, SeveralFilesOnThreadsOneFailingLeavesTheOthersWritten) {
    const std::string text = ReadFile(Sample("hello.c"));
    // The good files stand first and last on the command line with the two bad ones between them,
    // so an early stop would leave c.c unwritten.
    WriteFile(In("a.c"), text);
    WriteFile(In("c.c"), text);
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would end after x.
    WriteFile(In("b.c"), std::string("x\0y", 3));
    const TToolResult r =
        RunTool({"export", "--html", In("a.c"), In("b.c"), In("missing.c"), In("c.c")}, {}, fDir.string());
    EXPECT_EQ(1, r.Status);
    // The messages come in the order of the arguments, b.c before missing.c, whichever thread
    // finishes first. The good files add none, yet the exit status is 1 because at least one input
    // failed.
    EXPECT_EQ("velin: " + In("b.c") + ": not a text file (it holds zero bytes)\nvelin: " + In("missing.c") +
                  ": No such file or directory\n",
              r.Err);
    EXPECT_TRUE(fs::exists(In("a.c.html")));
    EXPECT_TRUE(fs::exists(In("c.c.html")));
    // A refused input must not leave an empty or partial output under the final name.
    EXPECT_FALSE(fs::exists(In("b.c.html")));
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(fDir))
        EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
}

// ---- Errors ----

TEST_F(VelinTool, ErrorsNameTheFileAndSetTheExitStatus) {
    // Five bytes with a zero in the fourth place, so the length has to be given here too.
    WriteFile(In("binary.c"), std::string("int\0x", 5));
    // The x stands where a number is expected, which makes the list reader refuse the line.
    WriteFile(In("bad.lists"), "[keywords]\nint=3,x,1,\n");
    WriteFile(In("one.c"), "int x;\n");
    WriteFile(In("two.c"), "int y;\n");
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    const std::string see = " (see velin --help)\n";
    // Status 1 means that the command was understood but a file could not be read or written;
    // status 2 means that the command line or a list file was wrong. A missing input therefore
    // gives 1 and a missing list file 2. /proc/self/mem opens normally and fails only when read,
    // so it exercises read errors as opposed to open errors. The pair one.c and ./one.c shows that
    // outputs are compared as places, not as spellings. An expected text without a final line feed
    // is only a prefix.
    const TCase cases[] = {
        {{"dump", In("missing.c")}, 1, "velin: " + In("missing.c") + ": No such file or directory\n"},
        {{"stats", fDir.string()}, 1, "velin: " + fDir.string() + ": is a folder, not a file\n"},
        {{"dump", In("binary.c")},
         1,
         "velin: " + In("binary.c") + ": not a text file (it holds zero bytes)\n"},
        {{"stats", "/proc/self/mem"}, 1, "velin: /proc/self/mem: Input/output error\n"},
        {{"export", "--html", "-o", In("nofolder/x.html"), In("one.c")},
         1,
         "velin: " + In("nofolder/x.html") + ": cannot create: No such file or directory\n"},
        {{}, 2, "velin: no command given" + see},
        {{"print", "x"}, 2, "velin: unknown command 'print'" + see},
        {{"export", In("one.c")}, 2, "velin: export needs --html or --rtf" + see},
        {{"export", "--html", "--rtf", In("one.c")}, 2, "velin: --html and --rtf exclude each other" + see},
        {{"export", "--html"}, 2, "velin: export needs at least one file" + see},
        {{"dump", "--frobnicate", In("one.c")}, 2, "velin: unknown option '--frobnicate'" + see},
        {{"dump", In("one.c"), In("two.c")}, 2, "velin: dump takes exactly one file" + see},
        {{"stats", "--width", "0", In("one.c")},
         2,
         "velin: --width needs a number of columns from 1 to 100000, not '0'" + see},
        {{"stats", "--width"}, 2, "velin: --width needs a value" + see},
        {{"dump", "--width", "20", In("one.c")}, 2, "velin: --width does not apply to this command" + see},
        {{"export", "--html", "-o", In("x.html"), In("one.c"), In("two.c")},
         2,
         "velin: -o " + In("x.html") + " names one file; give a folder for several inputs" + see},
        {{"export", "--html", "-o", "-", In("one.c"), In("two.c")},
         2,
         "velin: -o - writes one input only; give a folder for several" + see},
        {{"export", "--html", "-", "-"}, 2, "velin: standard input can be read only once" + see},
        {{"export", "--html", "-o", fDir.string(), In("one.c"), fDir.string() + "/./one.c"},
         2,
         "velin: two inputs would be written to " + fDir.string() + "/one.c.html" + see},
        {{"export", "--html", "-o", In("one.c"), In("one.c")},
         2,
         "velin: " + In("one.c") + " is an input; it would be overwritten" + see},
        {{"dump", "--lang", "cobol", In("one.c")}, 2, "velin: unknown language 'cobol' (known: c)\n"},
        {{"dump", "--lang", "c", "--lists", In("bad.lists"), In("one.c")},
         2,
         "velin: --lang and --lists exclude each other" + see},
        {{"dump", "--lists", In("none.lists"), In("one.c")},
         2,
         "velin: " + In("none.lists") + ": No such file or directory\n"},
        {{"dump", "--lists", In("bad.lists"), In("one.c")},
         2,
         "velin: " + In("bad.lists") + ": keyword line 'int=3,x,1,': "},
    };
    for (const TCase& c : cases) {
        // The joined arguments identify the case in a failure message.
        std::string shown;
        for (const std::string& a : c.Args) shown += a + " ";
        SCOPED_TRACE(shown);
        const TToolResult r = RunTool(c.Args);
        EXPECT_EQ(c.Status, r.Status);
        // Taking the last character needs a non-empty string, so a new case must always give an
        // expected message.
        if (c.Err.back() == '\n')
            EXPECT_EQ(c.Err, r.Err);
        else // the reason after the prefix is the list reader's
            EXPECT_EQ(0u, r.Err.rfind(c.Err, 0)) << r.Err;
        // One line exactly: this also holds the prefix case to a single message, and shows that a
        // run stops at its first error instead of adding others.
        EXPECT_EQ(1, std::count(r.Err.begin(), r.Err.end(), '\n')) << r.Err;
        // Errors belong on standard error alone, so that redirected output never contains them.
        EXPECT_EQ("", r.Out);
    }
}

TEST_F(VelinTool, UnreadableFileIsReported) {
    // Root can read a file whatever its permission bits, so the expected error would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    WriteFile(In("locked.c"), "int x;\n");
    // Removing a file needs rights on its folder, not on the file, so the teardown can still
    // delete this one.
    fs::permissions(In("locked.c"), fs::perms::none);
    const TToolResult r = RunTool({"dump", In("locked.c")});
    EXPECT_EQ(1, r.Status);
    EXPECT_EQ("velin: " + In("locked.c") + ": Permission denied\n", r.Err);
}

TEST_F(VelinTool, FailedExportLeavesAnOldOutputAsItWas) {
    // The input turns out to be missing only after the output name is known. The old content must
    // survive, so the tool may not empty the output before it has something to write.
    WriteFile(In("old.html"), "old");
    const TToolResult r = RunTool({"export", "--html", "-o", In("old.html"), In("missing.c")});
    EXPECT_EQ(1, r.Status);
    EXPECT_EQ("old", ReadFile(In("old.html")));
}

TEST_F(VelinTool, HelpAndVersion) {
    const TToolResult help = RunTool({"--help"});
    EXPECT_EQ(0, help.Status);
    EXPECT_EQ(0u, help.Out.find("Usage: velin COMMAND")) << help.Out;
    EXPECT_EQ("", help.Err);
    // Asking for help after a command gives the general text, and the missing file argument is not
    // reported as an error.
    const TToolResult dumpHelp = RunTool({"dump", "-h"});
    EXPECT_EQ(0, dumpHelp.Status);
    EXPECT_EQ(help.Out, dumpHelp.Out);
    const TToolResult version = RunTool({"--version"});
    EXPECT_EQ(0, version.Status);
    // Only the start is compared, so the test does not depend on the version number.
    EXPECT_EQ(0u, version.Out.find("velin ")) << version.Out;
}

} // namespace
