// The keyword list: derived values, update brackets, string-list behaviour, text and stream formats.
#include "support/KeywordList.h"

#include "KeyListStreams.h"
#include "editor/VelinEdit.h"
#include "platform/Properties.h"
#include "platform/SysUtils.h"
#include "support/KeywordMatching.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace velin {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::WrittenBytes;

// Exercises a keyword list along its different ways in: direct edits, string-list calls,
// comma-separated text lines and the tagged binary stream. Small helpers build entries with fixed
// attributes, and the cases then compare what was typed in with what the list derives from it,
// namely the matching form, the stored length, the longest length and the combined options. The
// subclass declared here counts how often that derivation runs, which shows whether update
// brackets gather many changes into one. Failure cases fill a list first, provoke an error, and
// check that entries and bracket state are as they were before. Lists are local to their case; the
// upper-casing hook is global, so a scope object puts it back.
class TCountingKeywordList : public TKeywordList {
public:
    int Recalculations = 0;

protected:
    void Recalculate() override {
        ++Recalculations;
        TKeywordList::Recalculate();
    }
};

// Restores the user upper-casing hook however a test ends.
class TUserProcScope {
public:
    // The initialiser runs before the body, so fSaved holds the previous hook and not Proc. Scopes
    // have to end in reverse order of creation, because the destructor writes back what was
    // current when its own object was made.
    explicit TUserProcScope(TveUpperCaseProc Proc) : fSaved(UserUpperCaseProc) { UserUpperCaseProc = Proc; }
    ~TUserProcScope() { UserUpperCaseProc = fSaved; }

private:
    TveUpperCaseProc fSaved;
};

// Context defaults to 1, as AddPlain uses. Entries made by Add or by loading plain text have
// context 0, so comparisons with those pass 0 explicitly.
TKeywordInfo Info(TWordOptions Options, int32_t Context = 1) {
    return TKeywordInfo{Options, {}, Context, crDefault, clNone, clNone};
}

// Returns the new entry's index. The context is fixed at 1, which tells these entries apart from
// ones made by Add, whose context is 0.
int AddPlain(TKeywordList& list, const UnicodeString& keyword, TWordOptions options) {
    return list.AddKeyWord(keyword, options, {}, 1, crDefault, clNone, clNone);
}

TEST(KeywordList, FreshListHasNoKeywordsAndMatchesCase) {
    TKeywordList list;
    EXPECT_EQ(0, list.Count());
    // An empty list reports woMatchCase instead of an empty set: this option holds until some
    // entry lacks it, and with no entries none does.
    EXPECT_EQ(TWordOptions{woMatchCase}, list.GlobalWordOptions());
    EXPECT_EQ(0, list.LongestKeyword());
    EXPECT_FALSE(list.ResetKeywords());
    EXPECT_EQ(veuAscii, list.UpperCaseType());
}

TEST(KeywordList, MatchingFormFollowsOptionsAndUpperCaseMode) {
    TKeywordList list;
    AddPlain(list, u"While", {});
    AddPlain(list, u"While", {woMatchCase});
    AddPlain(list, u"\u00E9t\u00E9", {}); // été
    // Looks the entry up again on each call, so the same helper shows the form after every change
    // of mode.
    auto trans = [&](int i) { return list.KeyList()[size_t(i)]->KeywordTrans; };

    EXPECT_EQ(u"WHILE", trans(0));
    EXPECT_EQ(u"While", trans(1));
    EXPECT_EQ(u"\u00E9T\u00E9", trans(2)); // only a..z in the ASCII mode

    list.SetUpperCaseType(veuAnsi);
    EXPECT_EQ(u"WHILE", trans(0));
    EXPECT_EQ(u"While", trans(1));
    EXPECT_EQ(u"\u00C9T\u00C9", trans(2));

    list.SetUpperCaseType(veuUserDefined); // no hook set: the ASCII rule
    EXPECT_EQ(u"\u00E9T\u00E9", trans(2));
    {
        TUserProcScope scope([](PWideChar s) {
            for (; *s; ++s) *s = *s == u'\u00E9' ? u'E' : *s;
        });
        // The list is already in user-defined mode here, so the mode is switched away and back to
        // have the forms derived again with the hook installed.
        list.SetUpperCaseType(veuAscii);
        list.SetUpperCaseType(veuUserDefined);
        EXPECT_EQ(u"EtE", trans(2));
        EXPECT_EQ(u"While", trans(0)); // the hook alone decides
    }
    // The stored length has to agree with the typed keyword after all these changes of mode.
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Keywords(i).size(), size_t(list.KeyList()[i]->KeyLen));
}

TEST(KeywordList, GlobalOptionsAndLongestFollowTheEntries) {
    TKeywordList list;
    AddPlain(list, u"a", {woMatchCase, woWholeWordsOnly, woStartPar});
    AddPlain(list, u"abcd", {woMatchCase, woFirstParWord});
    // The options are not combined alike. woMatchCase survives only if every entry has it,
    // woFirstParWord and woFirstNonBlank appear if one entry has them, and woWholeWordsOnly and
    // woStartPar are left out although the first entry has both.
    EXPECT_EQ((TWordOptions{woMatchCase, woFirstParWord}), list.GlobalWordOptions());
    EXPECT_EQ(4, list.LongestKeyword());

    AddPlain(list, u"xy", {woFirstNonBlank});
    // "xy" lacks woMatchCase, so the combined set loses it, while woFirstParWord from "abcd" stays
    // beside the new woFirstNonBlank.
    EXPECT_EQ((TWordOptions{woFirstParWord, woFirstNonBlank}), list.GlobalWordOptions());

    // Deletes from the back: index 1 still means "abcd" after "xy" has gone, and only "a" with its
    // length of 1 remains.
    list.Delete(2);
    list.Delete(1);
    EXPECT_EQ(TWordOptions{woMatchCase}, list.GlobalWordOptions());
    EXPECT_EQ(1, list.LongestKeyword());
    list.Clear();
    EXPECT_EQ(0, list.LongestKeyword());
    EXPECT_EQ(TWordOptions{woMatchCase}, list.GlobalWordOptions());
}

TEST(KeywordList, StringListOperationsKeepOrWriteAttributes) {
    TKeywordList list;
    list.Add(u"plain");
    EXPECT_EQ(Info({}, 0), list.KeyInfos(0));
    EXPECT_EQ(u"PLAIN", list.KeyList()[0]->KeywordTrans);

    const int i = list.AddKeyWord(u"if", {woWholeWordsOnly}, {vfsBold}, 7, crHandPoint, clRed, clWindow);
    list.Entry(i)->Scope = 3;
    list.Entry(i)->Priority = 4;
    // Replacing the text derives a new matching form but keeps the attributes, including Scope,
    // which lies outside the basic part.
    list.SetKeywords(i, u"elif");
    EXPECT_EQ(u"ELIF", list.KeyList()[1]->KeywordTrans);
    EXPECT_EQ(7, list.KeyInfos(i).ContextNumber);
    EXPECT_EQ(3, list.Entry(i)->Scope);

    list.Insert(0, u"first");
    EXPECT_EQ(u"first", list.Strings(0));
    // The order is first, plain, elif before the exchange and elif, plain, first after it. The
    // cursor checked below shows that attributes travel with their keyword.
    list.Exchange(0, 2);
    EXPECT_EQ(u"elif", list.Strings(0));
    EXPECT_EQ(crHandPoint, list.KeyInfos(0).Cursor);

    // Writing the basic part also sets Scope and Priority back to 0, from 3 and 4 here. The new
    // woMatchCase changes the matching form from "ELIF" to "elif".
    list.SetKeyInfos(0, Info({woMatchCase}, 9));
    EXPECT_EQ(Info({woMatchCase}, 9), list.KeyInfos(0));
    EXPECT_EQ(0, list.Entry(0)->Scope);
    EXPECT_EQ(0, list.Entry(0)->Priority);
    EXPECT_EQ(u"elif", list.KeyList()[0]->KeywordTrans);
}

TEST(KeywordList, BadIndicesRaiseTheListError) {
    TKeywordList list;
    list.Add(u"x");
    // Only EListError is caught, so an error of another type leaves the helper and fails the test,
    // as does a call that returns normally.
    auto expectListError = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EListError& e) {
            EXPECT_EQ(u"List index out of bounds", e.Message());
        }
    };
    expectListError([&] { list.Strings(1); });
    expectListError([&] { list.Keywords(-1); });
    expectListError([&] { list.KeyInfos(1); });
    expectListError([&] { list.SetKeyInfos(-1, {}); });
    expectListError([&] { list.SetKeywords(1, u"y"); });
    expectListError([&] { list.Delete(1); });
    // With one entry, the other calls are probed with 1 or -1. Insert gets 2, because inserting at
    // Count is an append.
    expectListError([&] { list.Insert(2, u"y"); });
    EXPECT_EQ(1, list.Count());
}

TEST(KeywordList, HoldsAtMostAsManyKeywordsAsKeyNumbersAllow) {
    TKeywordList list;
    // The bracket puts off the derived values until EndUpdate, so filling the list does not derive
    // them again for each keyword added.
    list.BeginUpdate();
    for (int i = 0; i < veMaxListKeys; ++i) list.Add(u"k");
    // The refused Add happens inside the open bracket. The bracket still has to be closed
    // afterwards, and the count must not have moved.
    EXPECT_THROW(list.Add(u"one too many"), EListError);
    list.EndUpdate();
    EXPECT_EQ(veMaxListKeys, list.Count());
}

TEST(KeywordList, TextLoadsBeyondTheKeyLimitLeaveTheListAsItWas) {
    TStringList many;
    // The <= makes veMaxListKeys + 1 lines, exactly one too many.
    for (int i = 0; i <= veMaxListKeys; ++i) many.Add(u"k");
    struct Case {
        const char* name;
        std::function<void(TKeywordList&)> load; // loads the lines of many
    };
    // The loaders hold many by reference, so the same call first fails with one line too many and
    // then succeeds once a line has been deleted.
    for (const Case& c : {Case{"Text", [&](TKeywordList& l) { l.SetText(many.Text()); }},
                          Case{"Assign", [&](TKeywordList& l) { l.Assign(&many); }},
                          Case{"LoadFromStream", [&](TKeywordList& l) {
                                   TMemoryStream stream;
                                   many.SaveToStream(stream);
                                   // Saving leaves the position at the end of the stream, so it
                                   // has to go back to 0 before the load can see the lines.
                                   stream.SetPosition(0);
                                   l.LoadFromStream(stream);
                               }}}) {
        SCOPED_TRACE(c.name);
        TKeywordList list;
        // Context 3 marks this entry: it still reads 3 after the failed load and reads 0 once the
        // lines have replaced it.
        list.AddKeyWord(u"kept", {woWholeWordsOnly}, {}, 3, crDefault, clNone, clNone);
        EXPECT_THROW(c.load(list), EListError);
        ASSERT_EQ(1, list.Count());
        EXPECT_EQ(3, list.KeyInfos(0).ContextNumber);
        EXPECT_FALSE(list.Updating());
        many.Delete(0); // within the limit: the lines become keywords with default attributes
        c.load(list);
        // Restores the surplus line, since the next case shares many and needs its first load to
        // fail.
        many.Add(u"k");
        EXPECT_EQ(veMaxListKeys, list.Count());
        EXPECT_EQ(0, list.KeyInfos(0).ContextNumber);
    }
}

TEST(KeywordList, RecalculatesOncePerOutermostUpdate) {
    TCountingKeywordList list;
    AddPlain(list, u"a", {});
    list.Delete(0);
    // Outside a bracket each change recalculates by itself: one add and one delete make 2.
    EXPECT_EQ(2, list.Recalculations);

    list.Recalculations = 0;
    list.BeginUpdate();
    list.BeginUpdate();
    for (int i = 0; i < 1000; ++i) AddPlain(list, u"k" + IntToStr(i), {woMatchCase});
    list.SetUpperCaseType(veuAnsi);
    EXPECT_TRUE(list.Updating());
    list.EndUpdate();
    // Closing the inner bracket does nothing yet; the thousand adds and the change of mode wait
    // for the outer one.
    EXPECT_EQ(0, list.Recalculations);
    list.EndUpdate();
    EXPECT_EQ(1, list.Recalculations);
    EXPECT_FALSE(list.Updating());
    EXPECT_EQ(4, list.LongestKeyword());
    // The last entry is "k999", so the single recalculation reached the end of the list and gave
    // it length 4.
    EXPECT_EQ(4, list.KeyList()[999]->KeyLen);

    TStringList lines;
    list.SaveToIniStrings(&lines);
    TKeywordList other;
    AddPlain(other, u"x", {});
    // Each of these replaces the whole content, which means emptying the list and adding several
    // entries. They must do that under a bracket of their own, or the count would exceed 1.
    for (auto& [name, run] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"load text", [&] { list.LoadFromIniStrings(&lines); }},
             {"assign", [&] { list.Assign(&other); }},
             {"assign strings", [&] { list.Assign(&lines); }},
             {"set text", [&] { list.SetText(u"a\nb\nc"); }},
         }) {
        SCOPED_TRACE(name);
        // The runs share one list, so the counter starts from 0 for each.
        list.Recalculations = 0;
        run();
        EXPECT_EQ(1, list.Recalculations);
    }
}

TEST(KeywordList, AssignCopiesWholeEntriesFromKeywordListsAndTextFromOthers) {
    TKeywordList source;
    source.SetUpperCaseType(veuAnsi);
    const int i = source.AddKeyWord(u"\u00E9", {}, {vfsItalic}, 5, crIBeam, clRed, clBlue);
    source.Entry(i)->Scope = 2;
    source.Entry(i)->Priority = 3;
    // Scope, Priority and Extra lie outside the basic part, so comparing KeyInfos alone would not
    // notice if they were lost.
    source.Entry(i)->Extra = 4;

    TKeywordList copy;
    AddPlain(copy, u"old", {});
    copy.Assign(&source);
    ASSERT_EQ(1, copy.Count());
    const TKeyInfoLen& e = *copy.KeyList()[0];
    EXPECT_EQ(source.KeyInfos(0), e.BasicPart);
    EXPECT_EQ((std::tuple{2, 3, 4}), std::tuple(e.Scope, e.Priority, e.Extra));
    EXPECT_EQ(u"\u00E9", e.KeywordTrans); // derived with the copy's own (ASCII) mode

    // Source and target are the same object here, so emptying the target before reading the source
    // would lose the entry.
    copy.Assign(&copy);
    EXPECT_EQ(1, copy.Count());

    TStringList lines;
    lines.SetText(u"alpha\nbeta");
    // A plain string list carries no attributes. The entries come out with empty options, context
    // 0 and Scope 0, with nothing left of the entry they replace.
    copy.Assign(&lines);
    ASSERT_EQ(2, copy.Count());
    EXPECT_EQ(u"beta", copy.Strings(1));
    EXPECT_EQ(Info({}, 0), copy.KeyInfos(1));
    EXPECT_EQ(0, copy.Entry(1)->Scope);

    TStringList back;
    // In the other direction a plain string list takes over just the keyword text.
    back.Assign(&source);
    EXPECT_EQ(u"\u00E9", back.Strings(0));
}

// ---- Text format ----

TEST(KeywordListText, SavesSignedDecimalsWithATrailingComma) {
    TKeywordList list;
    list.AddKeyWord(u"while", {woWholeWordsOnly}, {vfsBold}, 1, crDefault, clNone, clNone);
    const int i = list.AddKeyWord(u"=x", {woMatchCase, woStartPar}, {vfsUnderline, vfsStrikeOut}, -3,
                                  crHandPoint, clWindow, -1);
    list.Entry(i)->Scope = 12;
    list.Entry(i)->Priority = -7;
    TStringList lines;
    // Saving replaces what the target holds, so this line must be gone and the count must be 2,
    // not 3.
    lines.Add(u"stale");
    list.SaveToIniStrings(&lines);
    ASSERT_EQ(2, lines.Count());
    EXPECT_EQ(u"while=2,1,1,0,536870911,536870911,0,0,", lines.Strings(0));
    // The fields are options, style, context, cursor, two colours, scope and priority. Options are
    // the bits 1 for woMatchCase and 16 for woStartPar, together 17. The colour -16777211 is
    // 0xFF000005 read as a signed 32-bit number.
    EXPECT_EQ(u"=x=17,12,-3,-21,-16777211,-1,12,-7,", lines.Strings(1));
    // A null target is accepted and must not raise an error.
    list.SaveToIniStrings(nullptr);
}

TEST(KeywordListText, RoundTripKeepsKeywordsAndTheSixAttributeFields) {
    TKeywordList list;
    list.AddKeyWord(u"begin", {woWholeWordsOnly, woFirstNonBlank}, {vfsBold, vfsAltFont}, 70000, crIBeam,
                    clWindow, clRed);
    // This keyword is itself the separator, so its line starts with "==" and only reads back if
    // the first character is never taken as the separator.
    list.AddKeyWord(u"=", {woMatchCase}, {}, 1, crDefault, clNone, clNone);
    list.AddKeyWord(u"\u65E5\u672C", {}, {vfsHighlight}, 2, -100, 0, 0);
    list.Entry(0)->Scope = 5;
    TStringList lines;
    list.SaveToIniStrings(&lines);

    TKeywordList loaded;
    loaded.LoadFromIniStrings(&lines);
    ASSERT_EQ(list.Count(), loaded.Count());
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Keywords(i), loaded.Keywords(i));
        EXPECT_EQ(list.KeyInfos(i), loaded.KeyInfos(i));
        EXPECT_EQ(0, loaded.Entry(i)->Scope); // scope and priority are the extended list's to read
    }
}

TEST(KeywordListText, SeparatorRules) {
    TStringList lines;
    lines.SetText(u"==1,0,5,0,0,0,0,0,\n" // a keyword made of one equals sign
                  u"no separator\n"
                  u"=1,0,5,0,0,0,\n" // its only equals sign is its first character
                  u"\n"
                  u"a b=0, 16 ,+3,$10,0,0," // blanks around numbers, sign and hex as StrToInt takes them
                  u"\n"
                  u"extra=0,0,1,0,0,0,9,9,whatever,");
    TKeywordList list;
    AddPlain(list, u"replaced", {});
    list.LoadFromIniStrings(&lines);
    // Three of the six lines count. A line needs an equals sign at its second character or later;
    // the line without one, the line that only begins with one and the empty line are skipped
    // without an error.
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ(u"=", list.Keywords(0));
    // In "==1,0,5," the second sign separates: the keyword is "=", 1 is woMatchCase, 0 is no style
    // and 5 is the context.
    EXPECT_EQ((TKeywordInfo{{woMatchCase}, {}, 5, 0, 0, 0}), list.KeyInfos(0));
    EXPECT_EQ(u"a b", list.Keywords(1));
    // " 16 " is the bit of vfsHighlight, "+3" is the context, and "$10" is hexadecimal for the
    // cursor value 16.
    EXPECT_EQ((TKeywordInfo{{}, {vfsHighlight}, 3, 16, 0, 0}), list.KeyInfos(1));
    EXPECT_EQ(u"extra", list.Keywords(2));
    // Text after the sixth number is neither stored nor checked: the 9s do not reach Scope, and
    // "whatever" raises no error.
    EXPECT_EQ(0, list.Entry(2)->Scope);

    // A null source counts as no lines: it empties the list and does not leave it alone.
    list.LoadFromIniStrings(nullptr);
    EXPECT_EQ(0, list.Count());
}

TEST(KeywordListText, MalformedLineRaisesTheConversionErrorAndLeavesTheListAsItWas) {
    struct Case {
        const char16_t* line;
        const char16_t* message;
    };
    // A line that runs out of fields has an empty text converted, hence the messages quoting
    // nothing. The last line fails because 99999999999 does not fit in 32 bits.
    for (const Case& c :
         {Case{u"bad=1,2,3,4,5", u"'' is not a valid integer value"},
          Case{u"bad=1,2,x,4,5,6,", u"'x' is not a valid integer value"},
          Case{u"bad=", u"'' is not a valid integer value"},
          Case{u"bad=1,2,3,4,5,99999999999,", u"'99999999999' is not a valid integer value"}}) {
        SCOPED_TRACE(Utf16ToUtf8(c.line));
        TStringList lines;
        // A valid line comes before the bad one, so a loader that stored entries as it went would
        // leave "good" in the list.
        lines.Add(u"good=0,0,1,0,0,0,");
        lines.Add(c.line);
        lines.Add(u"later=0,0,1,0,0,0,");
        TKeywordList list;
        list.AddKeyWord(u"before", {woFirstParWord}, {vfsItalic}, 4, crHandPoint, 1, 2);
        list.AddKeyWord(u"Kept", {woMatchCase}, {}, 5, crDefault, clNone, clNone);
        const uint64_t stamp = list.ChangeStamp();
        try {
            list.LoadFromIniStrings(&lines);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(UnicodeString(c.message), e.Message());
        }
        ASSERT_EQ(2, list.Count());
        EXPECT_EQ(u"before", list.Keywords(0));
        EXPECT_EQ((TKeywordInfo{{woFirstParWord}, {vfsItalic}, 4, crHandPoint, 1, 2}), list.KeyInfos(0));
        EXPECT_EQ(u"BEFORE", list.KeyList()[0]->KeywordTrans);
        EXPECT_EQ(u"Kept", list.KeyList()[1]->KeywordTrans);
        EXPECT_EQ(6, list.LongestKeyword());
        // "before" lacks woMatchCase, so the combined set has only its woFirstParWord, although
        // "Kept" matches case.
        EXPECT_EQ(TWordOptions{woFirstParWord}, list.GlobalWordOptions());
        EXPECT_EQ(stamp, list.ChangeStamp()); // nothing was recomputed
        EXPECT_FALSE(list.Updating());
    }
}

TEST(KeywordListText, LoadingFromItselfReplacesTheKeywordsByTheirLines) {
    TKeywordList list;
    list.AddKeyWord(u"one", {woWholeWordsOnly}, {vfsBold}, 3, crDefault, clNone, clNone);
    list.AddKeyWord(u"two", {}, {}, 4, crDefault, clNone, clNone);
    TStringList lines;
    list.SaveToIniStrings(&lines);
    TKeywordList self;
    self.Assign(&lines); // the lines as keywords
    // The list is both source and target, so its lines must be parsed in full before its entries
    // are replaced.
    self.LoadFromIniStrings(&self);
    ASSERT_EQ(2, self.Count());
    EXPECT_EQ(u"one", self.Keywords(0));
    EXPECT_EQ(list.KeyInfos(0), self.KeyInfos(0));
    EXPECT_EQ(list.KeyInfos(1), self.KeyInfos(1));
}

// ---- Form-stream format ----

TKeywordList& SmallList(TKeywordList& list) {
    list.AddKeyWord(u"if", {woWholeWordsOnly}, {vfsBold}, 1, crHandPoint, clNone, clWindow);
    const int i = list.AddKeyWord(u"\u00E9", {woMatchCase}, {}, 70000, crDefault, 0, 255);
    list.Entry(i)->Scope = 3;
    list.Entry(i)->Priority = -200;
    return list;
}

TEST(KeywordListStream, WritesTheCurrentLayoutWithTheSmallestIntegers) {
    TKeywordList list;
    const Bytes bytes = WrittenBytes([&](TWriter& w) { SmallList(list).WriteData(w); });
    // Each value is a type byte followed by its data, lowest byte first. Integers use type 2, 3 or
    // 4 for one, two or four signed bytes, so 130 takes type 3 because a signed byte ends at 127.
    // The cursor -21 is 0xEB, 70000 is 0x00011170, and -200 is 0xFF38. The final 0 ends the list.
    const Bytes expected = {
        1,                                                        // list
        6,  2,    'i',  'f',                                      // keyword
        3,  130,  0,                                              // options 2 + layout mark 128
        2,  1,    2,    1,    2,    0xEB,                         // style, context, cursor -21
        4,  0xFF, 0xFF, 0xFF, 0x1F, 4,    5,    0,    0,    0xFF, // no colour, system colour 5
        2,  0,    2,    0,    2,    0,                            // scope, priority, extra
        20, 2,    0,    0,    0,    0xC3, 0xA9,                   // UTF-8 keyword
        3,  129,  0,    2,    0,    4,    0x70, 0x11, 1,    0,    2, 0, 2,
        0,  3,    0xFF, 0,    2,    3,    3,    0x38, 0xFF, 2,    0, 0};
    EXPECT_EQ(expected, bytes);
}

TEST(KeywordListStream, RoundTripKeepsAllNineFields) {
    TKeywordList list;
    // SmallList leaves Extra at 0, which a reader that skipped the field would also give; -5 makes
    // a loss visible.
    SmallList(list).Entry(0)->Extra = -5;
    const Bytes bytes = WrittenBytes([&](TWriter& w) { list.WriteData(w); });
    TKeywordList loaded;
    // Reading replaces the content, so this entry must not appear among the two loaded.
    AddPlain(loaded, u"replaced", {});
    ReadBytes(bytes, [&](TReader& r) { loaded.ReadData(r); });
    ASSERT_EQ(2, loaded.Count());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TKeyInfoLen& a = *list.KeyList()[i];
        const TKeyInfoLen& b = *loaded.KeyList()[i];
        EXPECT_EQ(a.KeywordOrg, b.KeywordOrg);
        EXPECT_EQ(a.KeywordTrans, b.KeywordTrans);
        EXPECT_EQ(a.BasicPart, b.BasicPart);
        EXPECT_EQ((std::tuple{a.Scope, a.Priority, a.Extra}), std::tuple(b.Scope, b.Priority, b.Extra));
    }
}

TEST(KeywordListStream, ReadsTheOlderLayoutsEntryByEntry) {
    const Bytes bytes = WrittenBytes([](TWriter& w) {
        w.WriteListBegin();
        w.WriteString(u"oldest"); // six integers
        for (int v : {2, 1, 3, 0, -1, 255}) w.WriteInteger(v);
        w.WriteString(u"middle"); // eight integers, options without the mark
        for (int v : {1, 0, 4, -2, 0, 0, 7, 8}) w.WriteInteger(v);
        w.WriteString(u"current");
        // The mark 128 belongs to the stream only: the loaded options are 4.
        for (int v : {128 + 4, 0, 5, 0, 0, 0, 9, 10, 11}) w.WriteInteger(v);
        // A six-integer entry after a nine-integer one shows that the layout is worked out anew
        // for each entry and not remembered from the last.
        w.WriteString(u"oldest again");
        for (int v : {0, 0, 6, 0, 0, 0}) w.WriteInteger(v);
        w.WriteListEnd();
    });
    TKeywordList list;
    ReadBytes(bytes, [&](TReader& r) { list.ReadData(r); });
    ASSERT_EQ(4, list.Count());
    auto fields = [&](int i) {
        const TKeyInfoLen& e = *list.KeyList()[size_t(i)];
        return std::tuple(e.BasicPart.Options.Bits(), e.BasicPart.ContextNumber, e.Scope, e.Priority,
                          e.Extra);
    };
    EXPECT_EQ((std::tuple<uint8_t, int, int, int, int>{2, 3, 0, 0, 0}), fields(0));
    EXPECT_EQ((TKeywordInfo{{woWholeWordsOnly}, {vfsBold}, 3, 0, -1, 255}), list.KeyInfos(0));
    // Eight integers fill Scope with 7 and Priority with 8, and Extra, which this layout does not
    // have, becomes 0.
    EXPECT_EQ((std::tuple<uint8_t, int, int, int, int>{1, 4, 7, 8, 0}), fields(1));
    EXPECT_EQ(-2, list.KeyInfos(1).Cursor);
    EXPECT_EQ((std::tuple<uint8_t, int, int, int, int>{4, 5, 9, 10, 11}), fields(2));
    EXPECT_EQ((std::tuple<uint8_t, int, int, int, int>{0, 6, 0, 0, 0}), fields(3));
}

TEST(KeywordListStream, EmptyKeywordsKeepTheirPlaceSoThatLaterNumbersStay) {
    TKeywordList source;
    for (const char16_t* k : {u"", u"one", u"", u"", u"three"}) source.AddKeyWord(k, {}, {}, 1, 0, 0, 0);
    // The last entry gets a distinct priority, so the check below fails if it lands at another
    // index because empty keywords were dropped.
    source.Entry(4)->Priority = 9;
    const Bytes bytes = WrittenBytes([&](TWriter& w) { source.WriteData(w); });
    TKeywordList list;
    ReadBytes(bytes, [&](TReader& r) { list.ReadData(r); });
    ASSERT_EQ(5, list.Count());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(source.Keywords(i), list.Keywords(i));
        EXPECT_EQ(int32_t(source.Keywords(i).size()), list.KeyList()[size_t(i)]->KeyLen);
    }
    EXPECT_EQ(9, list.Entry(4)->Priority);
    EXPECT_EQ(5, list.LongestKeyword());
}

TEST(KeywordListStream, EmptyKeywordsReadBackNeverMatchAndTheOthersKeepTheirNumbers) {
    TKeywordList source;
    for (const char16_t* k : {u"one", u"", u"three"}) source.AddKeyWord(k, {woMatchCase}, {}, 1, 0, 0, 0);
    const Bytes bytes = WrittenBytes([&](TWriter& w) { source.WriteData(w); });
    TVelinEdit edit(nullptr);
    ReadBytes(bytes, [&](TReader& r) { edit.Keywords()->ReadData(r); });
    test::LoadText(edit, u"one three");
    TVelinNavigator start(&edit), stop(&edit);
    // "one three" is 3 + 1 + 5 = 9 units long, so the pass covers the whole paragraph.
    stop.setParOffset(9);
    ApplyKeywordsListP(start, stop);
    std::string laid;
    for (const DynInfoRec& r : GetDynArray(*edit.IParList()->ParPointers(0)))
        if ((r.DynStyle & 0xC0) == 0xC0)
            laid += std::to_string(r.DynOffset) + ":" + std::to_string(r.KeyIndex[r.Level]) + " ";
    // "three" starts at offset 4 and carries number 2, not 1: the empty keyword still takes up
    // number 1 without being laid anywhere.
    EXPECT_EQ("0:0 4:2 ", laid);
}

TEST(KeywordListStream, MalformedDataRaisesTheReadErrorAndLeavesTheListAsItWas) {
    TKeywordList source;
    SmallList(source);
    source.AddKeyWord(u"third", {}, {}, 1, 0, 0, 0);
    const Bytes good = WrittenBytes([&](TWriter& w) { source.WriteData(w); });

    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes wrongType = good;
    // Index 8 follows from the layout: 1 byte for the list start, 4 for "if" and 3 for the options
    // take up 0 to 7. So this changes the type byte of the style, not its data.
    wrongType[8] = vaString; // the style value of the first entry becomes a string
    Bytes badListStart = good;
    badListStart[0] = vaInt8;
    // The last byte is the list end, so all entries are complete and only the closing mark is
    // lacking.
    const Bytes noListEnd(good.begin(), good.end() - 1);
    // The first cut comes after two whole entries, which must not be kept. The second leaves bytes
    // 0 to 15, ending one byte into the four-byte colour of "if".
    for (const Case& c :
         {Case{"cut in the third entry", Bytes(good.begin(), good.end() - 10)},
          Case{"cut in a value", Bytes(good.begin(), good.begin() + 16)}, Case{"no list end", noListEnd},
          Case{"string for an integer", wrongType}, Case{"no list start", badListStart}}) {
        SCOPED_TRACE(c.name);
        TKeywordList list;
        AddPlain(list, u"before", {});
        list.Entry(0)->Scope = 7;
        EXPECT_THROW(ReadBytes(c.data, [&](TReader& r) { list.ReadData(r); }), EReadError);
        ASSERT_EQ(1, list.Count());
        EXPECT_EQ(u"before", list.Keywords(0));
        EXPECT_EQ(u"BEFORE", list.KeyList()[0]->KeywordTrans);
        EXPECT_EQ(7, list.Entry(0)->Scope);
        EXPECT_FALSE(list.Updating());
    }
}

// A component that publishes a keyword list, streamed in place as "Keywords.Strings".
class TKeywordHolder : public TComponent {
public:
    TKeywordHolder() : TComponent(nullptr) {}
    TKeywordList fKeywords;
    static void RegisterProperties(TPropertyRegistry& R) {
        TComponent::RegisterProperties(R);
        // The getter returns the address of the member, so loading fills the existing list and no
        // new one is made.
        R.Class<TKeywordHolder>(u"Keywords", [](TKeywordHolder& h) { return &h.fKeywords; });
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TKeywordHolder>();
    }
};

TEST(KeywordListStream, StreamsWithItsComponentAsTheStringsProperty) {
    TKeywordHolder holder;
    SmallList(holder.fKeywords);
    holder.fKeywords.SetResetKeywords(true);
    TMemoryStream stream;
    WriteComponent(stream, &holder);
    const std::string text(stream.Bytes().begin(), stream.Bytes().end());
    // \x10 is the length byte, 16, for the 8 + 1 + 7 characters of the name.
    EXPECT_NE(std::string::npos, text.find("\x10Keywords.Strings"));

    stream.SetPosition(0);
    TKeywordHolder loaded;
    ReadComponent(stream, &loaded);
    ASSERT_EQ(2, loaded.fKeywords.Count());
    EXPECT_EQ(holder.fKeywords.KeyInfos(1), loaded.fKeywords.KeyInfos(1));
    EXPECT_EQ(-200, loaded.fKeywords.Entry(1)->Priority);
    // The flag is not part of the entries' data, so this shows that the list's own property is
    // stored with the component as well.
    EXPECT_TRUE(loaded.fKeywords.ResetKeywords());

    TKeywordHolder empty;
    TMemoryStream emptyStream;
    WriteComponent(emptyStream, &empty);
    const std::string emptyText(emptyStream.Bytes().begin(), emptyStream.Bytes().end());
    // An empty list writes no Strings property at all.
    EXPECT_EQ(std::string::npos, emptyText.find("Strings"));
}

} // namespace
} // namespace velin
