// TStrings base behaviour and TStringList: splitting, index errors, updates, name=value, sorting.
#include "platform/Strings.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velin;

namespace {

// Runs the string list through its text, index, update, name=value, copying, sorting and file
// behaviour. Most tests fill a TStringList with SetText, act on it and compare a snapshot of its
// lines with the expected vector. A minimal list that overrides only storage shows what the base
// class does by itself, and a stream that delivers nothing provokes a failed load. Failure cases
// also check that the contents stay as they were.
std::vector<UnicodeString> Lines(const TStrings& list) {
    std::vector<UnicodeString> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
}

// The smallest TStrings: storage only, so the base class's defaults are what runs.
class TBareStrings : public TStrings {
public:
    int GetCount() const override { return int(fLines.size()); }
    UnicodeString Get(int Index) const override { return fLines.at(size_t(Index)); }
    // Index is not checked here: it must lie in 0..Count, or the iterator is invalid.
    void Insert(int Index, const UnicodeString& S) override { fLines.insert(fLines.begin() + Index, S); }
    void Delete(int Index) override { fLines.erase(fLines.begin() + Index); }
    void Clear() override { fLines.clear(); }

    std::vector<UnicodeString> fLines;
    // One entry per notification, so a test can check both how many came and in which order.
    std::vector<bool> fUpdates;

protected:
    void SetUpdateState(bool Updating) override { fUpdates.push_back(Updating); }
};

// Reports a size it cannot deliver.
class TBrokenStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    // Promises ten bytes while Read yields none, so a loader that trusts the size comes up short.
    int64_t Size() override { return 10; }
};

} // namespace

TEST(Strings, TextSplitsOnEveryBreakAndJoinsWithLineBreak) {
    struct Case {
        const char16_t* text;
        std::vector<UnicodeString> lines;
    };
    // A break ends a line and opens no new one, so "a\r" is one line while "\r\n" is one empty
    // line. CR LF counts as a single break: "\r\r\n\n" reads as CR, CR LF, LF and gives three
    // empty lines.
    const Case cases[] = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a\r\n", {u"a"}},
        {u"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
        {u"a\n\rb", {u"a", u"", u"b"}}, // LF CR is two breaks
        {u"\r\n", {u""}},
        {u"a\r\n\r\n", {u"a", u""}},
        {u"a\r", {u"a"}},
        {u"\n\n", {u"", u""}},
        {u"\r\r\n\n", {u"", u"", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines);
        EXPECT_EQ(SplitTextLines(c.text), c.lines);
        UnicodeString joined;
        // Every line gets a break on output, the last included, so "a" comes back as "a\r\n".
        for (const UnicodeString& line : c.lines) joined += line + u"\r\n";
        EXPECT_EQ(list.Text(), joined);
    }
    TStringList list;
    list.SetText(u"a\rb");
    // Affects joining only; the text was already split at the CR.
    list.SetLineBreak(u"\n");
    EXPECT_EQ(list.Text(), u"a\nb\n");
}

TEST(Strings, BadIndicesRaiseListErrorAndChangeNothing) {
    TStringList list;
    list.SetText(u"a\nb");
    // ADD_FAILURE does not throw, so a missing exception is recorded and the remaining calls still
    // run. An exception of another type escapes and fails the test.
    auto expectListError = [&](auto&& action) {
        try {
            action();
            ADD_FAILURE() << "no EListError";
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), u"List index out of bounds");
        }
    };
    expectListError([&] { list.Strings(2); });
    expectListError([&] { list.Strings(-1); });
    expectListError([&] { list.SetStrings(2, u"x"); });
    expectListError([&] { list.Objects(2); });
    expectListError([&] { list.SetObjects(-1, nullptr); });
    expectListError([&] { list.Delete(2); });
    expectListError([&] { list.Insert(3, u"x"); });
    // The first index is valid, so this shows that the second is checked too.
    expectListError([&] { list.Exchange(0, 2); });
    expectListError([&] { list.ValueFromIndex(5); });
    EXPECT_EQ(Lines(list), (std::vector<UnicodeString>{u"a", u"b"}));
    list.Insert(2, u"c"); // at the end is allowed
    EXPECT_EQ(list.Count(), 3);
}

TEST(Strings, UpdatesNestAndTheBaseDefaultsWork) {
    TBareStrings bare;
    bare.BeginUpdate();
    bare.BeginUpdate();
    bare.EndUpdate();
    bare.EndUpdate();
    bare.EndUpdate(); // unmatched: ignored
    // Only the outermost pair notifies: the five calls leave one true and one false.
    EXPECT_EQ(bare.fUpdates, (std::vector<bool>{true, false}));

    bare.fUpdates.clear();
    bare.SetText(u"x=1\ny\nx=2");
    // SetText brackets its work in its own update, so three lines still cause a single pair.
    EXPECT_EQ(bare.fUpdates, (std::vector<bool>{true, false}));
    bare.SetStrings(1, u"Y");
    bare.Exchange(0, 1);
    // Replacing gives x=1, Y, x=2; the exchange then swaps the first two.
    EXPECT_EQ(bare.fLines, (std::vector<UnicodeString>{u"Y", u"x=1", u"x=2"}));
    EXPECT_EQ(bare.IndexOf(u"y"), 0); // the base compares without case
    // The bare list has no storage for objects, so the base answers null.
    EXPECT_EQ(bare.Objects(0), nullptr);

    TStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = [&](TObject*) { ++changing; };
    list.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++changed;
    };
    list.SetText(u"a\nb\nc");
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    list.Add(u"d");
    EXPECT_EQ(changed, 2);
}

TEST(Strings, NameValueAccess) {
    TStringList list;
    list.SetText(u"Key=1\nplain\n=empty name\nother=a=b");
    EXPECT_EQ(list.Names(0), u"Key");
    // Without an equals sign a line has neither name nor value, which is why IndexOfName does not
    // find "plain" below.
    EXPECT_EQ(list.Names(1), u"");
    EXPECT_EQ(list.ValueFromIndex(1), u"");
    EXPECT_EQ(list.Names(2), u"");
    // Only the first equals sign separates, so the value keeps the second.
    EXPECT_EQ(list.ValueFromIndex(3), u"a=b");
    EXPECT_EQ(list.IndexOfName(u"KEY"), 0);
    EXPECT_EQ(list.IndexOfName(u"plain"), -1);
    EXPECT_EQ(list.Values(u"other"), u"a=b");
    EXPECT_EQ(list.Values(u"missing"), u"");

    list.SetValues(u"key", u"2");   // replaces in place
    list.SetValues(u"new", u"3");   // appends
    list.SetValues(u"other", u"");  // deletes
    list.SetValues(u"absent", u""); // nothing
    // The replaced entry takes the spelling of the name passed in, "key" instead of "Key".
    EXPECT_EQ(Lines(list), (std::vector<UnicodeString>{u"key=2", u"plain", u"=empty name", u"new=3"}));
}

TEST(Strings, AssignAndAddStringsCopyLinesAndObjects) {
    TStringList source, dest;
    // These live on the stack, so the lists must not delete the objects they point to.
    TObject first, second;
    source.AddObject(u"one", &first);
    source.AddObject(u"two", &second);
    dest.Add(u"old");
    dest.Assign(&source);
    EXPECT_EQ(Lines(dest), Lines(source));
    EXPECT_EQ(dest.Objects(1), &second);
    // The lines are now one, two, one, two, so index 2 holds the first object again, and the
    // search for the second stops at 1, not 3.
    dest.AddStrings(dest); // itself: doubled once
    EXPECT_EQ(dest.Count(), 4);
    EXPECT_EQ(dest.Objects(2), &first);
    EXPECT_EQ(dest.IndexOfObject(&second), 1);
    dest.SetStrings(1, u"zwei");
    EXPECT_EQ(dest.Objects(1), &second); // a new text keeps the object

    TPersistent notAList;
    EXPECT_THROW(dest.Assign(&notAList), EAssignError);
    // The refused Assign must not have cleared the list first.
    EXPECT_EQ(dest.Count(), 4);
}

TEST(Strings, SortedListsKeepOrderAndTheirDuplicateRule) {
    TStringList list;
    list.SetText(u"pear\nApple\nfig");
    list.SetSorted(true);
    EXPECT_EQ(Lines(list), (std::vector<UnicodeString>{u"Apple", u"fig", u"pear"}));
    // Add returns the sorted position: banana lands between Apple and fig.
    EXPECT_EQ(list.Add(u"banana"), 1);
    EXPECT_EQ(list.Add(u"APPLE"), 0); // dupIgnore: the existing index, nothing added
    EXPECT_EQ(list.Count(), 4);
    int index = -1;
    EXPECT_TRUE(list.Find(u"FIG", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find(u"grape", index));
    // On a miss, Find sets the index to the insertion point: grape belongs after fig at 2, where
    // pear now stands.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(list.IndexOf(u"PEAR"), 3);

    list.SetDuplicates(dupError);
    EXPECT_THROW(list.Add(u"fig"), EListError);
    list.SetDuplicates(dupAccept);
    list.Add(u"Fig");
    EXPECT_EQ(list.Count(), 5);
    // A sorted list chooses positions itself, so placing or overwriting a line by index is
    // refused.
    EXPECT_THROW(list.Insert(0, u"x"), EListError);
    EXPECT_THROW(list.SetStrings(0, u"x"), EListError);

    list.SetCaseSensitive(true); // re-sorts: upper case first in code-unit order
    EXPECT_EQ(Lines(list), (std::vector<UnicodeString>{u"Apple", u"Fig", u"banana", u"fig", u"pear"}));
    EXPECT_EQ(list.IndexOf(u"PEAR"), -1);
}

TEST(Strings, LoadFailuresLeaveTheListAndFilesAlone) {
    TStringList list;
    list.SetText(u"keep");
    TBrokenStream broken;
    EXPECT_THROW(list.LoadFromStream(broken), EReadError);
    // The short read is detected before the old lines are dropped.
    EXPECT_EQ(Lines(list), (std::vector<UnicodeString>{u"keep"}));
    EXPECT_EQ(list.Encoding(), nullptr);

    auto path = std::filesystem::temp_directory_path() / "velin_strings_test.txt";
    UnicodeString name = Utf8ToUtf16(path.string());
    list.SetText(u"\u00E9t\u00E9\r\n\u4E2D");
    list.SaveToFile(name, TEncoding::Unicode());
    TStringList reread;
    // No encoding is passed, so the load has to recognise it from the file itself.
    reread.LoadFromFile(name);
    EXPECT_EQ(reread.Encoding(), TEncoding::Unicode());
    EXPECT_EQ(Lines(reread), Lines(list));
    // Removing the file makes the next load fail on opening, and the two lines read before must
    // survive that.
    std::filesystem::remove(path);
    EXPECT_THROW(reread.LoadFromFile(name), EFOpenError);
    EXPECT_EQ(reread.Count(), 2);
}
