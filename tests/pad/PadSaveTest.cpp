// Saving from velin-pad: the bytes written keep the file's encoding, byte-order mark and line-break
// kind; a save that fails leaves the old file as it was, leaves nothing behind and says so.
#include "PadFixture.h"

#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velin;
using namespace velin::pad;
using namespace velin::pad::test;

namespace {

std::string Utf16(const std::u16string& Text, bool BigEndian) {
    std::string bytes;
    for (char16_t c : Text) {
        bytes.push_back(char(BigEndian ? c >> 8 : c & 0xFF));
        bytes.push_back(char(BigEndian ? c & 0xFF : c >> 8));
    }
    return bytes;
}
std::string Utf16Le(const std::u16string& Text) {
    return Utf16(Text, false);
}

const std::string Utf8Mark = "\xEF\xBB\xBF";
const std::string Utf16Mark = "\xFF\xFE";
const std::string Utf16BigMark = "\xFE\xFF";

struct TSaveCase {
    const char* Name;
    std::string Before;
    std::string After; // once "é" and a paragraph break are inserted at the start
    const char* Encoding;
    const char* LineBreak;
};

TEST_F(PadTest, SavingKeepsEncodingMarkAndLineBreaks) {
    const std::vector<TSaveCase> cases = {
        {"utf8.txt", "int a;\nint b;\n", "\xC3\xA9\nint a;\nint b;\n", "UTF-8", "LF"},
        {"utf8-mark.txt", Utf8Mark + "a\r\nb", Utf8Mark + "\xC3\xA9\r\na\r\nb", "UTF-8 with byte-order mark",
         "CR LF"},
        {"utf16.txt", Utf16Mark + Utf16Le(u"a\rb\r"), Utf16Mark + Utf16Le(u"\u00E9\ra\rb\r"), "UTF-16 LE",
         "CR"},
        {"utf16-crlf.txt", Utf16Mark + Utf16Le(u"x\r\n\u4F60"), Utf16Mark + Utf16Le(u"\u00E9\r\nx\r\n\u4F60"),
         "UTF-16 LE", "CR LF"},
        {"utf16-big.txt", Utf16BigMark + Utf16(u"x\n\u4F60", true),
         Utf16BigMark + Utf16(u"\u00E9\nx\n\u4F60", true), "UTF-16 BE", "LF"},
        {"latin.txt", "caf\xE9\n", "\xE9\ncaf\xE9\n", "Windows-1252", "LF"},
        {"one-line.txt", "abc", "\xC3\xA9\nabc", "UTF-8", "LF"},
        {"empty.txt", "", "\xC3\xA9\n", "UTF-8", "LF"},
        // Trailing blanks and control characters are text like any other.
        {"controls.txt",
         "a \t\x01\x02"
         "b  \n\x1B[0m\t\n",
         "\xC3\xA9\na \t\x01\x02"
         "b  \n\x1B[0m\t\n",
         "UTF-8", "LF"},
    };
    for (const TSaveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Write(QString::fromUtf8(c.Name), c.Before);
        ASSERT_TRUE(window->OpenFile(path));
        EXPECT_EQ(window->EncodingText().toStdString(), c.Encoding);
        EXPECT_EQ(window->LineBreakText().toStdString(), c.LineBreak);
        EXPECT_FALSE(window->Edit().Modified());

        // Saved unchanged, the file is byte for byte what it was.
        ASSERT_TRUE(window->Save());
        EXPECT_EQ(ReadBytes(path), c.Before);

        Insert(0, u"\u00E9\r\n");
        EXPECT_TRUE(window->Edit().Modified());
        EXPECT_TRUE(window->isWindowModified());
        ASSERT_TRUE(window->Save());
        EXPECT_EQ(ReadBytes(path), c.After);
        EXPECT_FALSE(window->Edit().Modified());
        EXPECT_FALSE(window->isWindowModified());
        EXPECT_EQ(window->EncodingText().toStdString(), c.Encoding);
    }
    EXPECT_TRUE(prompts->Errors.empty());
}

TEST_F(PadTest, SaveAsWritesTheNewFileInTheSameEncodingAndLeavesTheOldOne) {
    const std::string before = Utf8Mark + "x\r\ny";
    const QString path = Write(QStringLiteral("a.txt"), before);
    ASSERT_TRUE(window->OpenFile(path));
    Insert(1, u"z");
    prompts->NextSavePath = dir.filePath(QStringLiteral("b.c"));
    ASSERT_TRUE(window->SaveAs());
    EXPECT_EQ(ReadBytes(prompts->NextSavePath), Utf8Mark + "xz\r\ny");
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(window->FilePath(), QFileInfo(prompts->NextSavePath).absoluteFilePath());
    EXPECT_EQ(window->LanguageName().toStdString(), "c"); // chosen again by the new name
    EXPECT_EQ(window->RecentFiles().front(), window->FilePath());

    prompts->NextSavePath.clear(); // the dialog cancelled
    Insert(0, u"w");
    EXPECT_FALSE(window->SaveAs());
    EXPECT_TRUE(window->Edit().Modified());
    EXPECT_TRUE(prompts->Errors.empty());
}

TEST_F(PadTest, NewFileIsSavedAsUtf8WithLineFeeds) {
    ASSERT_TRUE(window->NewFile());
    EXPECT_EQ(window->EncodingText().toStdString(), "UTF-8");
    EXPECT_EQ(window->LineBreakText().toStdString(), "LF");
    Insert(0, u"\u00E9\r\nb\r\n");
    prompts->NextSavePath = dir.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(window->Save()); // no path yet: asks for one
    EXPECT_EQ(ReadBytes(prompts->NextSavePath), "\xC3\xA9\nb\n");
}

TEST_F(PadTest, SaveIntoAPathWhoseFolderIsAFileFailsAndSaysSo) {
    const std::string before = "keep\n";
    const QString path = Write(QStringLiteral("a.txt"), before);
    const QString notAFolder = Write(QStringLiteral("plain"), "not a folder");
    ASSERT_TRUE(window->OpenFile(path));
    Insert(0, u"changed ");
    const QString target = notAFolder + QStringLiteral("/b.txt");
    EXPECT_FALSE(window->SaveTo(target));
    ASSERT_EQ(prompts->Errors.size(), 1u);
    EXPECT_NE(prompts->Errors[0].indexOf(target), -1) << prompts->Errors[0].toStdString();
    EXPECT_EQ(window->FilePath(), QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(window->Edit().Modified());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ReadBytes(notAFolder), "not a folder");
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("plain")}));
}

// The file-size limit stops writes of every user, root included: the save fails part-way, once
// the temporary file has taken some of the text.
TEST_F(PadTest, SaveThatFailsWhileWritingLeavesTheOldFileWhole) {
    std::string before;
    while (before.size() < 200000) before += std::string(79, 'a') + "\n";
    const QString path = Write(QStringLiteral("big.txt"), before);
    ASSERT_TRUE(window->OpenFile(path));
    Insert(0, u"b");

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = window->Save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    ASSERT_EQ(prompts->Errors.size(), 1u);
    EXPECT_NE(prompts->Errors[0].indexOf(QStringLiteral("big.txt")), -1) << prompts->Errors[0].toStdString();
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("big.txt")}); // no temporary file left
    EXPECT_TRUE(window->Edit().Modified());

    ASSERT_TRUE(window->Save()); // with room again
    EXPECT_EQ(ReadBytes(path), "b" + before);
}

// Where the folder's permissions stop this process (not as root), saving into it fails before a
// byte is written.
TEST_F(PadTest, SaveIntoAReadOnlyFolderFails) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const std::string before = "old\n";
    const QString path = Write(QStringLiteral("locked/a.txt"), before);
    ASSERT_TRUE(window->OpenFile(path));
    Insert(0, u"new ");
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const bool writable = access(QFile::encodeName(folder).constData(), W_OK) == 0;
    const bool saved = writable ? false : window->Save();
    chmod(QFile::encodeName(folder).constData(), 0755);
    if (writable)
        GTEST_SKIP() << "permissions do not stop this process (root); covered by the write-failure test";
    EXPECT_FALSE(saved);
    ASSERT_EQ(prompts->Errors.size(), 1u);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}

// A UTF-16 text with a zero character is loaded up to it: saving it over its file would lose the
// rest, so the window forgets the path and a save asks for a new name.
TEST_F(PadTest, TextCutAtAZeroCharacterIsNotSavedOverItsFile) {
    const std::string before = Utf16Mark + Utf16Le(std::u16string(u"ab\0cd", 5));
    const QString path = Write(QStringLiteral("zero.txt"), before);
    ASSERT_TRUE(window->OpenFile(path));
    ASSERT_EQ(prompts->Errors.size(), 1u);
    EXPECT_NE(prompts->Errors[0].indexOf(QStringLiteral("zero character")), -1);
    EXPECT_TRUE(window->FilePath().isEmpty());
    Insert(0, u"x");
    EXPECT_FALSE(window->Save()); // the name dialog cancelled
    EXPECT_EQ(ReadBytes(path), before);
}

} // namespace
