// The start-stop key list: derived values per key, check flags, limits, text and stream formats.
#include "support/StartStopKeyList.h"

#include "KeyListStreams.h"
#include "platform/SysUtils.h"
#include "support/SupportErrors.h"

#include <gtest/gtest.h>

#include <random>

namespace velin {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::WrittenBytes;

// Adds a key with no font styles, context number 1, the default cursor and no colours, so a test
// names just what it is about. The result is the index of the new key. endAtPar shows up later as
// ssoParStop in the key's ssOptions.
int32_t AddKey(TStartStopKeyList& list, const UnicodeString& start, const UnicodeString& stop,
               TWordOptions options = {}, bool endAtPar = false) {
    return list.AddStartStopKey(start, stop, options, {}, 1, crDefault, clNone, clNone, endAtPar);
}

// Gives the form the key is matched with, which may be upper-cased. The text as it was added stays
// in StartKeyStr, so the two differ for a key such as "rem" without woMatchCase.
UnicodeString StartMatch(const TStartStopKeyList& list, int32_t i) {
    return list.GetPointer(i)->StartKey;
}
UnicodeString StopMatch(const TStartStopKeyList& list, int32_t i) {
    return list.GetPointer(i)->StopKey;
}

// The editor's initial delimiters: tab, line feed, carriage return, space and $%&,./:;<=>.
TveCharSet EditorDelimiters() {
    TveCharSet set = TveCharSet::FromChars(" $%&,./:;<=>");
    return set.Include(9).Include(10).Include(13);
}

TEST(StartStopKeyList, CheckLengthCoversLongerEarlierKeysThatBeginTheSame) {
    struct Case {
        std::vector<const char16_t*> starts;
        std::vector<int16_t> checkLens;
    };
    // In the last case "b" occurs inside "abc" but not at its beginning, so its check length stays
    // 1. In the third case both "<s" and "<" take 7 from "<script".
    for (const Case& c : {Case{{u"/*", u"/**"}, {2, 3}}, Case{{u"/**", u"/*"}, {3, 3}},
                          Case{{u"<script", u"<s", u"<"}, {7, 7, 7}}, Case{{u"abc", u"b"}, {3, 1}}}) {
        TStartStopKeyList list;
        for (const char16_t* s : c.starts) AddKey(list, s, u"x");
        for (size_t i = 0; i < c.starts.size(); ++i) {
            SCOPED_TRACE(Utf16ToUtf8(c.starts[i]));
            EXPECT_EQ(c.checkLens[i], list.GetPointer(int32_t(i))->StartCheckLen);
            EXPECT_EQ(int16_t(UnicodeStringView(c.starts[i]).size()), list.GetPointer(int32_t(i))->StartLen);
        }
    }
}

// Previous needs equal options as well as an equal matching form. Keys 0 and 1 have no
// woMatchCase, so both are matched as "<SCRIPT" and link, while key 2 has the same text as key 0
// but other options and starts a chain of its own.
TEST(StartStopKeyList, PreviousLinksTheFirstEarlierKeyWithTheSameOptionsAndStart) {
    TStartStopKeyList list;
    AddKey(list, u"<script", u">");                // 0
    AddKey(list, u"<SCRIPT", u"</script>");        // 1: same matching form
    AddKey(list, u"<script", u"x", {woMatchCase}); // 2: other options
    AddKey(list, u"<script", u"y", {woMatchCase}); // 3
    AddKey(list, u"/*", u"*/");                    // 4
    EXPECT_EQ(-1, list.GetPointer(0)->Previous);
    EXPECT_EQ(0, list.GetPointer(1)->Previous);
    EXPECT_EQ(-1, list.GetPointer(2)->Previous);
    EXPECT_EQ(2, list.GetPointer(3)->Previous);
    EXPECT_EQ(-1, list.GetPointer(4)->Previous);
}

// Previous and StartCheckLen as the plain definition gives them: a scan of the earlier keys.
std::pair<int16_t, int16_t> ScannedLinks(const TStartStopKeyList& list, int32_t index) {
    const StartStopInfo& key = *list.GetPointer(index);
    const UnicodeStringView start(key.StartKey, size_t(key.StartLen));
    int16_t previous = -1, check = key.StartLen;
    for (int32_t i = 0; i < index; ++i) {
        const StartStopInfo& other = *list.GetPointer(i);
        const UnicodeStringView otherStart(other.StartKey, size_t(other.StartLen));
        // The test for previous < 0 keeps the lowest matching index. Without it the scan would end
        // with the nearest earlier key, which is a different link as soon as three keys are equal.
        if (previous < 0 && other.Attributes.Options == key.Attributes.Options && otherStart == start)
            previous = int16_t(i);
        // Options are left out of this comparison on purpose of the definition: an earlier key
        // counts by its matching form alone, even where one key matches case and the other does
        // not. An equal key also passes but adds no length.
        if (otherStart.starts_with(start)) check = std::max(check, other.StartLen);
    }
    return {previous, check};
}

// Compares the links the list keeps with a plain scan over up to 60 keys a round. The generator
// has a fixed seed, so a failing round can be repeated, and the traces name the round and the key.
TEST(StartStopKeyList, LinksOfRandomKeysMatchAScanOfTheEarlierOnes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TStartStopKeyList list;
        const int keys = 1 + int(rng() % 60);
        for (int k = 0; k < keys; ++k) {
            // Few letters, both cases, so that keys share starts and prefixes often.
            UnicodeString start(1 + rng() % 5, u'a');
            for (WideChar& c : start) c = WideChar(u"abAB<"[rng() % 5]);
            // About one key in three matches case. Then "ab" can be stored as "ab" or as "AB",
            // which gives both equal forms with different options and equal texts with different
            // forms.
            const TWordOptions options = rng() % 3 == 0 ? TWordOptions{woMatchCase} : TWordOptions{};
            AddKey(list, start, u"", options);
            // Changing the mode in the middle of a round makes the list derive its matching forms
            // again. The letters used here are plain ASCII, so both modes give the same forms and
            // the links must come out as before.
            if (rng() % 23 == 0) list.SetUpperCaseType(list.UpperCaseType() == veuAscii ? veuAnsi : veuAscii);
            // After a Clear the indexes start at 0 again, so links to keys from before it would be
            // wrong. If it falls after the last key, the list is empty and the round checks
            // nothing.
            if (rng() % 31 == 0) list.Clear();
        }
        for (int32_t i = 0; i < list.Count(); ++i) {
            SCOPED_TRACE(Utf16ToUtf8(list.GetPointer(i)->StartKeyStr));
            EXPECT_EQ(ScannedLinks(list, i),
                      std::pair(list.GetPointer(i)->Previous, list.GetPointer(i)->StartCheckLen));
        }
    }
}

TEST(StartStopKeyList, MatchingFormsFollowOptionsAndUpperCaseMode) {
    TStartStopKeyList list;
    AddKey(list, u"rem", u"\u00E9nd");
    AddKey(list, u"Rem", u"End", {woMatchCase});
    EXPECT_EQ(u"REM", StartMatch(list, 0));
    EXPECT_EQ(u"\u00E9ND", StopMatch(list, 0));
    EXPECT_EQ(u"Rem", StartMatch(list, 1));

    // The flag is set first so that the next check can show that a change of the mode resets it.
    list.SetDelChecked(true);
    list.SetUpperCaseType(veuAnsi);
    EXPECT_FALSE(list.DelChecked());
    EXPECT_EQ(u"\u00C9ND", StopMatch(list, 0));
    EXPECT_EQ(u"End", StopMatch(list, 1));
    AddKey(list, u"\u00E0", u"");
    EXPECT_EQ(u"\u00C0", StartMatch(list, 2));

    list.SetUpperCaseType(veuAscii);
    EXPECT_EQ(u"\u00E9ND", StopMatch(list, 0));
    EXPECT_EQ(u"\u00E0", StartMatch(list, 2));
    EXPECT_EQ(u"rem", list.GetPointer(0)->StartKeyStr);
}

// woMatchCase remains in the global options only while each added key has it, whereas
// woFirstNonBlank and woFirstParWord stay once a key has brought them in. The longest lengths are
// maxima that outlive the keys.
TEST(StartStopKeyList, GlobalOptionsAndLongestLengths) {
    TStartStopKeyList list;
    EXPECT_EQ(TWordOptions{}, list.GlobalWordOptions());
    AddKey(list, u"/*", u"*/", {woMatchCase, woFirstNonBlank});
    EXPECT_EQ(TWordOptions{woFirstNonBlank}, list.GlobalWordOptions()); // a new list starts empty

    list.Clear();
    // Clear starts from woMatchCase, the neutral value for an option that all keys must share. A
    // new list starts without it, so there the first key's woMatchCase does not show up.
    EXPECT_EQ(TWordOptions{woMatchCase}, list.GlobalWordOptions());
    AddKey(list, u"#", u"", {woMatchCase, woFirstParWord}, true);
    EXPECT_EQ((TWordOptions{woMatchCase, woFirstParWord}), list.GlobalWordOptions());
    EXPECT_EQ(2, list.LongestStartKey());
    EXPECT_EQ(2, list.LongestStopKey());
    AddKey(list, u"'", u"'");
    // The quote key does not match case and removes woMatchCase for good until the next Clear, but
    // woFirstParWord from the "#" key remains.
    EXPECT_EQ(TWordOptions{woFirstParWord}, list.GlobalWordOptions());

    AddKey(list, u"<!--", u"-->");
    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(4, list.LongestStartKey());
    EXPECT_EQ(3, list.LongestStopKey());
}

TEST(StartStopKeyList, NewKeyHasTheArgumentsAndNoScope) {
    TStartStopKeyList list;
    AddKey(list, u"a", u"b");
    list.SetDelChecked(true);
    const int32_t i = list.AddStartStopKey(u"//", u"", {woWholeWordsOnly}, {vfsItalic}, 2, crHandPoint, clRed,
                                           clGray, true);
    EXPECT_EQ(1, i);
    const StartStopInfo& r = *list.GetPointer(i);
    EXPECT_EQ((TKeywordInfo{{woWholeWordsOnly}, {vfsItalic}, 2, crHandPoint, clRed, clGray}), r.Attributes);
    EXPECT_EQ(TssOptions{ssoParStop}, r.ssOptions);
    EXPECT_EQ(0, r.StopLen);
    EXPECT_EQ(u"", UnicodeString(r.StopKey));
    EXPECT_EQ((std::tuple{0, 0, 0}), std::tuple(r.Scope, r.Priority, r.Extra));
    // The new key has no check flags derived yet, so adding it must also reset DelChecked.
    EXPECT_FALSE(list.DelChecked());
}

// For whole-word keys each end is judged by its own character: a side needs a check when the
// character there is not a delimiter. An empty stop key gets no checks.
TEST(StartStopKeyList, CheckFlagsComeFromTheDelimiters) {
    TStartStopKeyList list;
    AddKey(list, u"rem", u"", {woWholeWordsOnly}, true);
    AddKey(list, u"//", u"", {woWholeWordsOnly}, true);
    AddKey(list, u"<b", u"b>", {woWholeWordsOnly});
    AddKey(list, u"rem", u"end"); // not whole words: no checks
    list.DeriveCheckFlags(EditorDelimiters());
    EXPECT_TRUE(list.DelChecked());
    auto flags = [&](int32_t i) {
        const StartStopInfo& r = *list.GetPointer(i);
        return std::tuple(r.StartLeftCheck, r.StartRightCheck, r.StopLeftCheck, r.StopRightCheck);
    };
    EXPECT_EQ((std::tuple{true, true, false, false}), flags(0));
    EXPECT_EQ((std::tuple{false, false, false, false}), flags(1));
    // "<b" begins with a delimiter and ends with a letter, so only its right side is checked. "b>"
    // is the mirror image, so only its left side is.
    EXPECT_EQ((std::tuple{false, true, true, false}), flags(2));
    EXPECT_EQ((std::tuple{false, false, false, false}), flags(3));

    AddKey(list, u"\u0100x", u"y\u0100", {woWholeWordsOnly});
    EXPECT_FALSE(list.DelChecked());
    list.DeriveCheckFlags(TveCharSet{255}); // units from 255 up count as 255
    // U+0100 counts as 255, which is in the set, so it is a delimiter. The ends holding x and y
    // are not, which leaves the right check of the start key and the left check of the stop key.
    EXPECT_EQ((std::tuple{false, true, true, false}), flags(4));
}

// An empty start key is refused, and so is a start or stop key over 32767 units, the largest
// length a 16-bit signed field can hold. The refusal must come before the list changes, so the
// count, the flag and the longest length are compared afterwards.
TEST(StartStopKeyList, KeysThatCouldNeverWorkAreRefused) {
    TStartStopKeyList list;
    AddKey(list, u"a", u"b");
    list.SetDelChecked(true);
    EXPECT_THROW(AddKey(list, u"", u"*/"), EListError);
    EXPECT_THROW(AddKey(list, UnicodeString(32768, u'x'), u""), ETextTooLong);
    EXPECT_THROW(AddKey(list, u"x", UnicodeString(32768, u'y')), ETextTooLong);
    EXPECT_EQ(1, list.Count());
    EXPECT_TRUE(list.DelChecked());
    EXPECT_EQ(1, list.LongestStartKey());

    // Exactly 32767 units is still accepted for both keys, one less than the lengths refused
    // above.
    AddKey(list, UnicodeString(32767, u'x'), UnicodeString(32767, u'y'));
    EXPECT_EQ(32767, list.GetPointer(1)->StartLen);
    EXPECT_EQ(32767, list.LongestStopKey());
    EXPECT_THROW(list.GetPointer(2), EListError);
    EXPECT_THROW(list.GetPointer(-1), EListError);
}

// Pointers from GetPointer must stay valid while keys are added, so the list grows by whole chunks
// and does not move records it already has.
TEST(StartStopKeyList, RecordsStayInPlaceWhileKeysAreAdded) {
    TStartStopKeyList list;
    AddKey(list, u"k", u"");
    const StartStopInfo* first = list.GetPointer(0);
    // The loop starts at 1 because "k" is already there. The total is then exactly three full
    // chunks, and key number n sits at index n, as the check of "K1000" relies on.
    for (int i = 1; i < 3 * TStartStopKeyList::RecordsPerChunk; ++i) AddKey(list, u"k" + IntToStr(i), u"e");
    EXPECT_EQ(first, list.GetPointer(0));
    EXPECT_EQ(u"K1000", StartMatch(list, 1000));
    // "K1000" begins like "K", "K1", "K10" and "K100", but a shared beginning makes no link;
    // Previous asks for the whole key to be equal.
    EXPECT_EQ(-1, list.GetPointer(1000)->Previous);
    EXPECT_EQ(3 * TStartStopKeyList::RecordsPerChunk, list.Capacity());
    list.Clear();
    EXPECT_EQ(TStartStopKeyList::RecordsPerChunk, list.Capacity()); // room for 2 records: one chunk
}

TEST(StartStopKeyList, AssignCopiesModeAndEveryField) {
    TStartStopKeyList source;
    source.SetUpperCaseType(veuAnsi);
    AddKey(source, u"\u00E9", u"x");
    const int32_t i = AddKey(source, u"\u00E9", u"y");
    source.GetPointer(i)->Scope = 4;
    source.GetPointer(i)->Extra = 6;
    source.GetPointer(i)->ssOptions = {ssoDelStop};
    TStartStopKeyList copy;
    copy.Assign(&source);
    ASSERT_EQ(2, copy.Count());
    EXPECT_EQ(veuAnsi, copy.UpperCaseType());
    EXPECT_EQ(u"\u00C9", StartMatch(copy, 1));
    EXPECT_EQ(0, copy.GetPointer(1)->Previous);
    EXPECT_EQ((std::tuple{4, 6}), std::tuple(copy.GetPointer(1)->Scope, copy.GetPointer(1)->Extra));
    EXPECT_EQ(TssOptions{ssoDelStop}, copy.GetPointer(1)->ssOptions);
    TStringList other;
    // A source of another class is refused with an error instead of being ignored.
    EXPECT_THROW(copy.Assign(&other), EAssignError);
}

// ---- Text format ----

TEST(StartStopKeyListText, SavesOneLinePerKey) {
    TStartStopKeyList list;
    list.AddStartStopKey(u"/*", u"*/", {woWholeWordsOnly}, {vfsItalic}, 2, crDefault, clNone, clGray, false);
    const int32_t i = list.AddStartStopKey(u"//", u"", {}, {}, 3, crHandPoint, clWindow, -1, true);
    list.GetPointer(i)->ssOptions = {ssoParStop, ssoCollapsible};
    list.GetPointer(i)->Scope = 7;
    list.GetPointer(i)->Priority = -2;
    TStringList lines;
    // This line must be gone after saving, since the result replaces what the string list held.
    lines.Add(u"stale");
    list.SaveToIniStrings(&lines);
    ASSERT_EQ(2, lines.Count());
    // After the "=" come options, style, context, cursor, the two colours in argument order,
    // ssOptions, scope and priority, each followed by a comma. 8421504 is clGray, hexadecimal
    // 808080. Extra has no field here.
    EXPECT_EQ(u"/*|*/=2,2,2,0,536870911,8421504,0,0,0,", lines.Strings(0));
    // The 5 is the paragraph stop, 1, plus collapsible, 4. The empty stop key still gets its "|".
    EXPECT_EQ(u"//|=0,0,3,-21,-16777211,-1,5,7,-2,", lines.Strings(1));
    // A null target is accepted and nothing is written.
    list.SaveToIniStrings(nullptr);
}

TEST(StartStopKeyListText, LoadReadsKeysAttributesAndTheParagraphStop) {
    TStringList lines;
    // The keys are split at the first "|", so "<a|b>|c" gives "<a" and "b>|c", and a line without
    // "|" has an empty stop key. In "=|x=1" the "=" before the numbers separates, not the one that
    // is the start key.
    lines.SetText(u"//=0,0,2,0,536870911,8421504,1,\n"
                  u"no separator\n"
                  u"|*/=0,0,2,0,0,0,0,\n" // empty start key: skipped
                  u"<a|b>|c=3,1,4,-2,5,6,6,9,9,\n"
                  u"=|x=1,0,1,0,0,0,0,");
    TStartStopKeyList list;
    AddKey(list, u"old", u"");
    list.LoadFromIniStrings(&lines);
    ASSERT_EQ(3, list.Count());
    const StartStopInfo& a = *list.GetPointer(0);
    EXPECT_EQ(u"//", a.StartKeyStr);
    EXPECT_EQ(u"", a.StopKeyStr);
    EXPECT_EQ(TssOptions{ssoParStop}, a.ssOptions);
    EXPECT_EQ((TKeywordInfo{{}, {}, 2, 0, clNone, clGray}), a.Attributes);
    const StartStopInfo& b = *list.GetPointer(1);
    EXPECT_EQ(u"<a", b.StartKeyStr);
    EXPECT_EQ(u"b>|c", b.StopKeyStr);
    EXPECT_EQ(TssOptions{}, b.ssOptions); // only bit 0 of the options field is read here
    // The line holds 9 in the fields after the options, yet the scope stays 0: loading ends with
    // the seventh number, although saving writes nine.
    EXPECT_EQ(0, b.Scope);
    EXPECT_EQ((TKeywordInfo{{woMatchCase, woWholeWordsOnly}, {vfsBold}, 4, -2, 5, 6}), b.Attributes);
    EXPECT_EQ(u"=", list.GetPointer(2)->StartKeyStr);
    EXPECT_EQ(u"x", list.GetPointer(2)->StopKeyStr);

    // Loading from null empties the list, unlike saving to null, which does nothing.
    list.LoadFromIniStrings(nullptr);
    EXPECT_EQ(0, list.Count());
}

// The values are picked to go wrong easily: a context number of 70000 does not fit 16 bits, and
// the quotes would suffer from any quoting of the text. Scope and priority are not compared,
// because loading does not read them.
TEST(StartStopKeyListText, RoundTripKeepsKeysAttributesAndParagraphStop) {
    TStartStopKeyList list;
    list.AddStartStopKey(u"\"", u"\"", {woMatchCase}, {vfsBold, vfsHighlight}, 70000, crIBeam, clRed, clBlue,
                         true);
    list.AddStartStopKey(u"{", u"}", {woFirstParWord}, {}, 1, crDefault, clNone, clNone, false);
    TStringList lines;
    list.SaveToIniStrings(&lines);
    TStartStopKeyList loaded;
    loaded.LoadFromIniStrings(&lines);
    ASSERT_EQ(2, loaded.Count());
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const StartStopInfo& a = *list.GetPointer(i);
        const StartStopInfo& b = *loaded.GetPointer(i);
        EXPECT_EQ(a.StartKeyStr, b.StartKeyStr);
        EXPECT_EQ(a.StopKeyStr, b.StopKeyStr);
        EXPECT_EQ(a.Attributes, b.Attributes);
        EXPECT_EQ(a.ssOptions, b.ssOptions);
    }
}

// A list of two keys with a known state, to compare with after a failed load.
void TwoOldKeys(TStartStopKeyList& list) {
    AddKey(list, u"rem", u"", {woWholeWordsOnly}, true);
    AddKey(list, u"<!--", u"-->");
    // This sets DelChecked, which adding or loading keys resets. If it is still set after a failed
    // load, the old state was kept.
    list.DeriveCheckFlags(EditorDelimiters());
}

// Adds keys of its own at the end, which resets DelChecked, so callers must check that flag before
// they call this.
void ExpectTwoOldKeys(TStartStopKeyList& list) {
    ASSERT_EQ(2, list.Count());
    EXPECT_EQ(u"REM", StartMatch(list, 0));
    EXPECT_EQ(u"<!--", list.GetPointer(1)->StartKeyStr);
    EXPECT_EQ(u"-->", list.GetPointer(1)->StopKeyStr);
    EXPECT_TRUE(list.GetPointer(0)->ssOptions.Contains(ssoParStop));
    // An earlier Clear would have left woMatchCase as the starting value. woWholeWordsOnly of the
    // first key is not gathered into the global options.
    EXPECT_EQ(TWordOptions{}, list.GlobalWordOptions());
    // The old keys are still what new keys are compared with.
    const int32_t same = AddKey(list, u"<!--", u">");
    EXPECT_EQ(1, list.GetPointer(same)->Previous);
    // "<!" begins the old "<!--", so its check length is 4 instead of its own 2.
    EXPECT_EQ(4, list.GetPointer(AddKey(list, u"<!", u""))->StartCheckLen);
}

TEST(StartStopKeyListText, MalformedLineRaisesTheConversionErrorAndLeavesTheListAsItWas) {
    // One line has six numbers instead of seven, one has a letter in the seventh place, and one
    // has no "=" at all. The first two are errors; the last is skipped like other lines without a
    // separator.
    for (const char16_t* bad : {u"x|y=0,0,1,0,0,0,", u"x|y=0,0,1,0,0,0,z,", u"x|y"}) {
        SCOPED_TRACE(Utf16ToUtf8(bad));
        TStringList lines;
        // A good line comes before the bad one, so the error is raised when a key has already been
        // read. That key must not be left in the list.
        lines.Add(u"/*|*/=1,0,1,0,0,0,0,");
        lines.Add(bad);
        lines.Add(u"later=0,0,1,0,0,0,0,");
        TStartStopKeyList list;
        TwoOldKeys(list);
        if (UnicodeStringView(bad).find(u'=') == UnicodeStringView::npos) {
            list.LoadFromIniStrings(&lines); // no separator: the line is skipped
            EXPECT_EQ(2, list.Count());
            EXPECT_EQ(u"*/", list.GetPointer(0)->StopKeyStr);
            EXPECT_FALSE(list.DelChecked());
            continue;
        }
        EXPECT_THROW(list.LoadFromIniStrings(&lines), EConvertError);
        EXPECT_TRUE(list.DelChecked());
        ExpectTwoOldKeys(list);
    }
}

// ---- Form-stream format ----

TStartStopKeyList& SmallList(TStartStopKeyList& list) {
    list.AddStartStopKey(u"/*", u"*/", {}, {vfsItalic}, 2, crDefault, clNone, clGray, false);
    const int32_t i = list.AddStartStopKey(u"//", u"", {woMatchCase}, {}, 3, crDefault, clNone, clNone, true);
    StartStopInfo& r = *list.GetPointer(i);
    // The options are set again because adding the key gave it only ssoParStop. Collapsible and
    // the three fields below have no argument in AddStartStopKey.
    r.ssOptions = {ssoParStop, ssoCollapsible};
    r.Scope = 1;
    r.Priority = -1;
    r.Extra = 2;
    return list;
}

TEST(StartStopKeyListStream, WritesTheCurrentLayoutWithTheSmallestIntegers) {
    TStartStopKeyList list;
    const Bytes bytes = WrittenBytes([&](TWriter& w) { SmallList(list).WriteData(w); });
    // Each value starts with a type byte, and integers take the shortest form that holds them. The
    // layout mark makes even options 0 into 128, one more than a signed byte holds, so it needs
    // two bytes. The last number of the second key is 5 for its options plus 16 * 2 for its extra.
    const Bytes expected = {1,                                                 // list
                            6, 2,    '/',  '*',  6,    2, '*',  '/',           // start and stop keys
                            3, 128,  0,                                        // options 0 + layout mark 128
                            2, 2,    2,    2,    2,    0,                      // style, context, cursor
                            4, 0xFF, 0xFF, 0xFF, 0x1F, 4, 0x80, 0x80, 0x80, 0, // no colour, grey
                            8,                                                 // no paragraph stop
                            2, 0,    2,    0,    2,    0, // scope, priority, options + 16 * extra
                            6, 2,    '/',  '/',  6,    0, // second key, empty stop key
                            3, 129,  0,    2,    0,    2, 3,    2,    0,    4,    0xFF, 0xFF,   0xFF, 0x1F,
                            4, 0xFF, 0xFF, 0xFF, 0x1F, 9, 2,    1,    2,    0xFF, 2,    5 + 32, 0};
    EXPECT_EQ(expected, bytes);
}

TEST(StartStopKeyListStream, RoundTripKeepsScopePriorityOptionsAndExtra) {
    TStartStopKeyList list;
    SmallList(list);
    const int32_t i = AddKey(list, u"<", u">");
    list.GetPointer(i)->ssOptions = {ssoDelStop};
    // A negative extra tests how the combined number is split. With options 1 and extra -3 it
    // would be 1 - 48 = -47; a division that rounds towards zero gives -2, so the reader has to
    // round down to get -3 and the options back.
    list.GetPointer(i)->Extra = -3;
    list.GetPointer(i)->Scope = 100000;
    const Bytes bytes = WrittenBytes([&](TWriter& w) { list.WriteData(w); });

    TStartStopKeyList loaded;
    AddKey(loaded, u"old", u"");
    // Set so that the check after reading shows that the loaded keys count as not yet checked.
    loaded.SetDelChecked(true);
    ReadBytes(bytes, [&](TReader& r) { loaded.ReadData(r); });
    EXPECT_FALSE(loaded.DelChecked());
    ASSERT_EQ(3, loaded.Count());
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const StartStopInfo& a = *list.GetPointer(k);
        const StartStopInfo& b = *loaded.GetPointer(k);
        EXPECT_EQ(a.StartKeyStr, b.StartKeyStr);
        EXPECT_EQ(a.StopKeyStr, b.StopKeyStr);
        EXPECT_EQ(UnicodeString(a.StartKey), UnicodeString(b.StartKey));
        EXPECT_EQ(a.Attributes, b.Attributes);
        EXPECT_EQ(a.ssOptions, b.ssOptions);
        EXPECT_EQ((std::tuple{a.Scope, a.Priority, a.Extra}), std::tuple(b.Scope, b.Priority, b.Extra));
    }
}

// The layout is found for each key separately, so one stream can mix them. The mark 128 in the
// options tells the current one; without it, the value after the sixth integer decides: a Boolean
// means the oldest layout, another integer the middle one.
TEST(StartStopKeyListStream, ReadsTheOlderLayoutsKeyByKey) {
    const Bytes bytes = WrittenBytes([](TWriter& w) {
        w.WriteListBegin();
        w.WriteString(u"oldest"); // six integers and the Boolean
        w.WriteString(u"e");
        for (int v : {2, 1, 3, 0, -1, 255}) w.WriteInteger(v);
        w.WriteBoolean(true);
        w.WriteString(u"middle"); // eight integers and the Boolean
        w.WriteString(u"");
        for (int v : {1, 0, 4, -2, 0, 0, 7, 8}) w.WriteInteger(v);
        w.WriteBoolean(false);
        w.WriteString(u"current");
        w.WriteString(u"c");
        for (int v : {128, 0, 5, 0, 0, 0}) w.WriteInteger(v);
        w.WriteBoolean(true);
        // 4 + 16 * 11 is 180: the low four bits give 4 and the rest 11. The paragraph stop is not
        // among these bits but comes from the Boolean before, which is why the key ends up with
        // options 5.
        for (int v : {9, 10, 4 + 16 * 11}) w.WriteInteger(v); // collapsible, extra 11
        w.WriteListEnd();
    });
    TStartStopKeyList list;
    ReadBytes(bytes, [&](TReader& r) { list.ReadData(r); });
    ASSERT_EQ(3, list.Count());
    auto fields = [&](int32_t i) {
        const StartStopInfo& r = *list.GetPointer(i);
        return std::tuple(r.Attributes.ContextNumber, r.ssOptions.Bits(), r.Scope, r.Priority, r.Extra);
    };
    // The oldest layout has no scope, priority or extra, so they are 0, and its Boolean alone
    // gives the option value 1.
    EXPECT_EQ((std::tuple<int, uint8_t, int, int, int>{3, 1, 0, 0, 0}), fields(0));
    EXPECT_EQ((TKeywordInfo{{woWholeWordsOnly}, {vfsBold}, 3, 0, -1, 255}), list.GetPointer(0)->Attributes);
    EXPECT_EQ((std::tuple<int, uint8_t, int, int, int>{4, 0, 7, 8, 0}), fields(1));
    EXPECT_EQ(u"middle", StartMatch(list, 1)); // options 1: match case
    EXPECT_EQ(u"OLDEST", StartMatch(list, 0));
    EXPECT_EQ((std::tuple<int, uint8_t, int, int, int>{5, 5, 9, 10, 11}), fields(2));
}

// A dropped key must still be read to its last number. Otherwise the reader would stand in the
// middle of its fields when "kept" is due.
TEST(StartStopKeyListStream, EmptyStartKeysAreDropped) {
    const Bytes bytes = WrittenBytes([](TWriter& w) {
        w.WriteListBegin();
        for (const char16_t* k : {u"", u"kept"}) {
            w.WriteString(k);
            w.WriteString(u"*/");
            for (int v : {128, 0, 1, 0, 0, 0}) w.WriteInteger(v);
            w.WriteBoolean(false);
            for (int v : {0, 0, 0}) w.WriteInteger(v);
        }
        w.WriteListEnd();
    });
    TStartStopKeyList list;
    ReadBytes(bytes, [&](TReader& r) { list.ReadData(r); });
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(u"kept", list.GetPointer(0)->StartKeyStr);
}

TEST(StartStopKeyListStream, MalformedDataRaisesTheReadErrorAndLeavesTheListAsItWas) {
    TStartStopKeyList source;
    SmallList(source);
    AddKey(source, u"third", u"end");
    const Bytes good = WrittenBytes([&](TWriter& w) { source.WriteData(w); });
    Bytes noBoolean = good;
    // Its old neighbours are now misread: the type byte 2 that follows becomes the integer's
    // value, and the 0 after it is no integer type, so reading fails there.
    noBoolean[28] = vaInt8; // the first key's Boolean becomes an integer: read as the middle layout
    Bytes badListStart = good;
    badListStart[0] = vaNull;
    struct Case {
        const char* name;
        Bytes data;
    };
    // Cutting 8 bytes removes the list end, three two-byte integers and the Boolean of the third
    // key, so two whole keys have been read when the data runs out. With only the list end
    // missing, even three complete keys must not replace the old ones.
    for (const Case& c : {Case{"cut in the third key", Bytes(good.begin(), good.end() - 8)},
                          Case{"no list end", Bytes(good.begin(), good.end() - 1)},
                          Case{"integer for the Boolean", noBoolean}, Case{"no list start", badListStart}}) {
        SCOPED_TRACE(c.name);
        TStartStopKeyList list;
        TwoOldKeys(list);
        EXPECT_THROW(ReadBytes(c.data, [&](TReader& r) { list.ReadData(r); }), EReadError);
        // This has to come before ExpectTwoOldKeys, which adds keys and so resets the flag.
        EXPECT_TRUE(list.DelChecked());
        ExpectTwoOldKeys(list);
    }
}

// A failed read must leave nothing behind that the next one picks up. The cut removes the list end
// and the last number of the second key, so the first key was already complete when the error
// came.
TEST(StartStopKeyListStream, ReadingAfterAFailureGivesTheKeysOfTheData) {
    TStartStopKeyList source;
    SmallList(source);
    const Bytes good = WrittenBytes([&](TWriter& w) { source.WriteData(w); });
    TStartStopKeyList list;
    TwoOldKeys(list);
    EXPECT_THROW(ReadBytes(Bytes(good.begin(), good.end() - 3), [&](TReader& r) { list.ReadData(r); }),
                 EReadError);
    ReadBytes(good, [&](TReader& r) { list.ReadData(r); });
    ASSERT_EQ(2, list.Count());
    EXPECT_EQ(u"/*", list.GetPointer(0)->StartKeyStr);
    EXPECT_EQ(-1, list.GetPointer(1)->Previous);
    EXPECT_EQ(0, list.GetPointer(AddKey(list, u"/*", u"*/"))->Previous); // compared with the new keys only
    // The new start keys have 2 units; the 4 comes from the old "<!--".
    EXPECT_EQ(4, list.LongestStartKey()); // the longest ever, as Clear keeps it
}

} // namespace
} // namespace velin
