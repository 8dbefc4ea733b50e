// TMemIniFile: a write, save, reload and read-back cycle, and the text it leaves alone.
#include "platform/IniFiles.h"
#include "platform/CharCase.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

using namespace velin;

namespace {

// Copies the list into a vector, so that a test can compare it whole, order included, and a
// failure prints both sides.
std::vector<UnicodeString> Lines(const TStrings& list) {
    std::vector<UnicodeString> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
}

// Loads the text without a file or stream by splitting it into lines first.
void SetText(TMemIniFile& ini, const UnicodeString& text) {
    TStringList lines;
    lines.SetText(text);
    ini.SetStrings(lines);
}

} // namespace

TEST(IniFile, WriteSaveReloadRead) {
    auto path = std::filesystem::temp_directory_path() / "velin_ini_test.ini";
    // A file left behind by an interrupted run would spoil the check that a missing file reads as
    // empty.
    std::filesystem::remove(path);
    UnicodeString name = Utf8ToUtf16(path.string());
    {
        TMemIniFile ini(name); // missing file: empty
        TStringList sections;
        ini.ReadSections(sections);
        EXPECT_EQ(sections.Count(), 0);
        ini.WriteString(u"Keywords", u"caf\u00E9", u"1,2,3");
        ini.WriteInteger(u"Sections", u"depth", -16777211);
        TStringList keywords;
        // These lines test the edges of name=value: one begins with the equals sign and so has an
        // empty name, one has no equals sign at all. Both must come through unchanged.
        keywords.SetText(u"==,0,1\nwhile=4,5\nplain line");
        ini.WriteSectionValues(u"keywords", keywords); // same section, other case
        ini.WriteBool(u"Sections", u"flag", true);
        ini.EraseSection(u"Missing"); // no error
        // The writes above reach the disk here. The block then ends, so the second object can know
        // nothing but what the file holds.
        ini.UpdateFile();
    }
    TMemIniFile ini(name);
    TStringList values, sections;
    ini.ReadSections(sections);
    EXPECT_EQ(Lines(sections), (std::vector<UnicodeString>{u"Keywords", u"Sections"}));
    ini.ReadSectionValues(u"KEYWORDS", values);
    EXPECT_EQ(Lines(values),
              (std::vector<UnicodeString>{u"caf\u00E9=1,2,3", u"==,0,1", u"while=4,5", u"plain line"}));
    // Names match without regard to case beyond ASCII too: the capital accented letter finds the
    // small one.
    EXPECT_EQ(ini.ReadString(u"keywords", u"CAF\u00C9", u""), u"1,2,3");
    EXPECT_EQ(ini.ReadInteger(u"Sections", u"Depth", 0), -16777211);
    EXPECT_EQ(ini.ReadInteger(u"Keywords", u"while", 7), 7); // "4,5" is not an integer
    EXPECT_TRUE(ini.ReadBool(u"Sections", u"flag", false));
    EXPECT_EQ(ini.ReadString(u"Nowhere", u"x", u"dflt"), u"dflt");

    // The file is UTF-8 without a mark, CR LF lines, a blank line between sections.
    TStringList raw;
    raw.LoadFromFile(name);
    // With no mark in the file the encoding is reported as the default, yet the accented letter
    // below must still come out right.
    EXPECT_EQ(raw.Encoding(), TEncoding::Default());
    EXPECT_EQ(raw.Text(), u"[Keywords]\r\ncaf\u00E9=1,2,3\r\n==,0,1\r\nwhile=4,5\r\nplain line\r\n\r\n"
                          u"[Sections]\r\ndepth=-16777211\r\nflag=1\r\n");

    ini.EraseSection(u"keywords");
    ini.UpdateFile();
    // Opened from the file again, so the erasure is checked on disk and not just in memory.
    TMemIniFile after(name);
    EXPECT_FALSE(after.SectionExists(u"Keywords"));
    EXPECT_TRUE(after.ValueExists(u"Sections", u"FLAG"));
    std::filesystem::remove(path);
}

TEST(IniFile, CommentsBlanksAndHeadLinesSurviveButAreNotRead) {
    UnicodeString text =
        u"; head comment\n[A]\n key = spaced value \n; a=commented\n\n[b]\nx=1\n[a]\nlate=2\n";
    TMemIniFile ini;
    SetText(ini, text);
    TStringList values;
    ini.ReadSectionValues(u"a", values);
    // Section values are the raw lines, blanks included, while ReadString and ReadSection trim the
    // key and the value. The later [a] adds its line to the first [A], and the comment is left out
    // although it contains an equals sign.
    EXPECT_EQ(Lines(values), (std::vector<UnicodeString>{u" key = spaced value ", u"late=2"}));
    EXPECT_EQ(ini.ReadString(u"A", u"key", u""), u"spaced value");
    EXPECT_FALSE(ini.ValueExists(u"A", u"; a"));
    TStringList keys;
    ini.ReadSection(u"A", keys);
    EXPECT_EQ(Lines(keys), (std::vector<UnicodeString>{u"key", u"late"}));

    ini.WriteString(u"b", u"y", u"2");
    // This was the one line under the second [a]. That header is gone from the saved text below as
    // well, while the comments and the blank line stay where they were.
    ini.DeleteKey(u"a", u"late");
    TMemoryStream stream;
    ini.SaveToStream(stream);
    stream.SetPosition(0);
    TStringList saved;
    saved.LoadFromStream(stream);
    EXPECT_EQ(saved.Text(), u"; head comment\r\n[A]\r\n key = spaced value \r\n; a=commented\r\n\r\n"
                            u"[b]\r\nx=1\r\ny=2\r\n");
}

TEST(IniFile, Windows1252FilesAreRead) {
    TMemoryStream stream;
    // 0xE9 is an accented e in Windows-1252. In UTF-8 it would have to be followed by two
    // continuation bytes, and here an equals sign follows, so the data cannot be UTF-8.
    const uint8_t bytes[] = {'[', 'K', ']', '\n', 'c', 'a', 'f', 0xE9, '=', '1', '\n'};
    stream.WriteBuffer(bytes, sizeof bytes);
    stream.SetPosition(0);
    TMemIniFile ini;
    ini.LoadFromStream(stream);
    EXPECT_EQ(ini.ReadInteger(u"K", u"caf\u00E9", 0), 1);
    TMemoryStream out;
    ini.SaveToStream(out); // written back as UTF-8, with the file's LF breaks
    EXPECT_EQ(TEncoding::UTF8()->GetString(out.Bytes()), u"[K]\ncaf\u00E9=1\n");
}

// Any text loads; once written out, loading and writing again changes nothing.
TEST(IniFile, SavingIsStableForAnyText) {
    // The pieces are small enough to join into unclosed headers, empty names, keys before the
    // first section and mixed line breaks.
    const UnicodeString pieces[] = {u"[",    u"]",  u"a",   u"=",     u";",    u" ",
                                    u"\r\n", u"\n", u"[S]", u"[s]\n", u"k=v\n"};
    // The seed is fixed, so a failing round comes back the same on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        UnicodeString text;
        // The count is 0 to 15, so empty text is among the inputs.
        for (int n = int(random() % 16); n > 0; --n) text += pieces[random() % std::size(pieces)];
        TMemIniFile first, second;
        SetText(first, text);
        TMemoryStream once, twice;
        first.SaveToStream(once);
        once.SetPosition(0);
        second.LoadFromStream(once);
        second.SaveToStream(twice);
        // The two saved forms are compared, not the text with the first form, since the first save
        // may tidy the text. The input is printed on failure because the round number alone says
        // little.
        ASSERT_EQ(once.Bytes(), twice.Bytes()) << Utf16ToUtf8(text);
    }
}

TEST(IniFile, SectionsAreFoundByNameThroughLoadsWritesAndErasures) {
    // Names that differ only in case or surrounding blanks are one section.
    const UnicodeString pool[] = {u"Keywords",      u"KEYWORDS", u" keywords ", u"Sections", u"s\u00E9ctions",
                                  u"S\u00C9CTIONS", u"a",        u"A\t",        u"b",        u"Other"};
    // This is the test's own rule for equal names, kept apart from the code under test. Blanks and
    // tabs at both ends are dropped, then case is ignored, so "A\t" equals "a"; "Sections" and its
    // accented form stay different.
    auto same = [](UnicodeStringView a, UnicodeStringView b) {
        auto trim = [](UnicodeStringView s) {
            while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
            return s;
        };
        return AnsiSameText(trim(a), trim(b));
    };
    // A plain list of sections and lines that goes through the same steps as the file. A vector
    // keeps them in order, so order is compared too.
    struct TModelSection {
        UnicodeString Name;
        std::vector<UnicodeString> Values;
    };
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TMemIniFile ini;
        std::vector<TModelSection> model;
        auto find = [&](const UnicodeString& name) {
            return std::find_if(model.begin(), model.end(),
                                [&](const TModelSection& s) { return same(s.Name, name); });
        };
        // A loaded text where a section appears twice: read as one, its lines in order.
        SetText(ini, u"[a]\r\nk0=0\r\n[Other]\r\nk1=1\r\n[ A ]\r\nk2=2\r\n");
        // The third header, [ A ], is the first section again: its line joins k0=0, and the
        // spelling of the first header is kept.
        model = {{u"a", {u"k0=0", u"k2=2"}}, {u"Other", {u"k1=1"}}};
        for (int step = 0; step < 60; ++step) {
            const UnicodeString& name = pool[rng() % std::size(pool)];
            // About one step in four erases, often a name that is not there, which must be
            // accepted without an error.
            if (rng() % 4 == 0) {
                ini.EraseSection(name);
                if (auto it = find(name); it != model.end()) model.erase(it);
                continue;
            }
            const UnicodeString ident = u"k" + IntToStr(int(rng() % 6));
            // The step number makes the written values differ within a round, so an old value left
            // in place is noticed.
            const UnicodeString value = IntToStr(step);
            ini.WriteString(name, ident, value);
            auto it = find(name);
            if (it == model.end()) {
                UnicodeString trimmed = name;
                while (!trimmed.empty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
                    trimmed.pop_back();
                while (!trimmed.empty() && trimmed.front() == u' ') trimmed.erase(0, 1);
                // A new section goes to the end under the trimmed spelling of the name that
                // created it. A section erased and written again therefore moves and may change
                // its spelling.
                model.push_back({trimmed, {}});
                it = model.end() - 1;
            }
            // The equals sign is part of the match, so the whole key is compared. A key that
            // exists is replaced where it stands, and a new one is added after the last line.
            auto line = std::find_if(it->Values.begin(), it->Values.end(),
                                     [&](const UnicodeString& l) { return l.starts_with(ident + u"="); });
            if (line == it->Values.end())
                it->Values.push_back(ident + u"=" + value);
            else
                *line = ident + u"=" + value;
        }
        TStringList sections, values;
        ini.ReadSections(sections);
        // Stops the test when the counts differ, because the loop below uses the model's index on
        // the list that was read.
        ASSERT_EQ(model.size(), size_t(sections.Count()));
        for (size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(model[i].Name, sections.Strings(int(i)));
            // The list is used again for the next section, so ReadSectionValues has to replace its
            // contents and not add to them.
            ini.ReadSectionValues(model[i].Name, values);
            EXPECT_EQ(model[i].Values, Lines(values));
        }
        // The whole pool is tried, so the other spellings of a section must be found, and erased
        // sections must be gone under each of them.
        for (const UnicodeString& name : pool) EXPECT_EQ(find(name) != model.end(), ini.SectionExists(name));
        // The text written and read back gives the same sections.
        TMemoryStream stream;
        ini.SaveToStream(stream);
        stream.SetPosition(0);
        TMemIniFile again;
        again.LoadFromStream(stream);
        for (const TModelSection& s : model) {
            again.ReadSectionValues(s.Name, values);
            EXPECT_EQ(s.Values, Lines(values));
        }
    }
}
