// Undo and redo: edit scripts with the steps they undo in, the list operations and limits, the
// places that clear the list, the undo stream (written, read back, refused when bad), and random
// edit sequences undone and redone against a model of the list and its limits.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace velin;

namespace {

// The start goes first because the length is counted from it. Setting the start also ends a typing
// run, so whatever is typed next opens a new undo record.
void Select(TVelinEdit& Edit, int32_t Start, int32_t Length) {
    Edit.SetSelStart(Start);
    Edit.SetSelLength(Length);
}

// Sends each character through its own SetSelTextBuf call, as a keyboard would, so that the undo
// list has to join the calls into a run. Passing the whole string would be a single replacement
// and would leave the joining untested. A lone CR typed this way enters the text as CR LF.
void Type(TVelinEdit& Edit, UnicodeStringView Chars) {
    for (WideChar c : Chars) {
        // The buffer is read as a zero-terminated string, so the second element ends it after one
        // character.
        const WideChar one[2] = {c, 0};
        Edit.SetSelTextBuf(one);
    }
}

// The text and the static style at every position.
struct TSnapshot {
    UnicodeString Text;
    // One entry for each caret position, the one behind the last character included: a text of n
    // characters gives n + 1 entries.
    std::vector<uint32_t> Styles;
    bool operator==(const TSnapshot&) const = default;
};

// Comparing text alone would miss an undo that restores the characters but leaves stale styles, so
// the style is read through a newly made navigator at each position in turn.
TSnapshot Take(TVelinEdit& Edit) {
    TSnapshot s{Edit.Text(), {}};
    TVelinNavigator nav(&Edit);
    for (int32_t p = 0; p <= Edit.CharCount(); ++p) {
        nav.SetPos(p);
        s.Styles.push_back(uint32_t(nav.Style().Bits()));
    }
    return s;
}

// Makes control characters visible in failure messages: a, code 1, b prints as a<1>b, and a
// paragraph break as <13><10>.
std::string Printable(const UnicodeString& Text) {
    std::string out;
    for (WideChar c : Text) {
        if (c >= 32 && c < 127)
            out.push_back(char(c));
        else
            out += "<" + std::to_string(int(c)) + ">";
    }
    return out;
}

// Runs after undo, redo and random steps to catch damage that the text does not show. An ASSERT
// that fails here returns from this function and not from the caller, so loops that must stop test
// HasFatalFailure themselves.
void CheckEditor(TVelinEdit& Edit) {
    ASSERT_NO_THROW(Edit.CheckIntegrity());
    ASSERT_EQ("", Edit.IParList()->CheckInvariants());
    for (TVelinNavigator* nav : Edit.INavigators()) ASSERT_EQ("", nav->CheckCaches());
}

// ---- Edit scripts ---------------------------------------------------------------------------------

struct TScriptCase {
    const char* Name;
    const char16_t* Start;
    // Runs with the caret at 0 and an empty undo list. A script that needs another caret position
    // has to set it.
    std::function<void(TVelinEdit&)> Script;
    const char16_t* End;
    // The last entry equals Start, since the list is empty before the script runs and undoing
    // everything has to lead back there.
    std::vector<const char16_t*> Undone; // the text after each Undo, until none is left
    bool StaticFormat = false;
};

const std::vector<TScriptCase>& ScriptCases() {
    static const std::vector<TScriptCase> cases = {
        {"three typed characters go in one step", u"", [](TVelinEdit& e) { Type(e, u"abc"); }, u"abc", {u""}},
        {"moving the caret away and back starts a record",
         u"",
         [](TVelinEdit& e) {
             Type(e, u"ab");
             // The caret ends up exactly where the run stopped, and still the run is over: the
             // move itself counts, not the resulting position.
             e.SetSelStart(0);
             e.SetSelStart(2);
             Type(e, u"c");
         },
         u"abc",
         {u"ab", u""}},
        {"UndoBreak starts a record",
         u"",
         [](TVelinEdit& e) {
             Type(e, u"ab");
             // Has the effect of a caret move without moving. The break is used up by the next
             // edit, so c opens a record and d joins it.
             e.SetUndoBreak(true);
             Type(e, u"cd");
         },
         u"abcd",
         {u"ab", u""}},
        {"typing over a selection restores the selection",
         u"hello world",
         [](TVelinEdit& e) {
             // The X replaces "world" and opens a record for 6 to 7. The Y is then inserted at 7,
             // where that record stops, and joins it, so one undo takes out both letters and
             // brings the word back.
             Select(e, 6, 5);
             Type(e, u"XY");
         },
         u"hello XY",
         {u"hello world"}},
        {"typing after a deletion is a record of its own",
         u"abc",
         [](TVelinEdit& e) {
             Select(e, 1, 1);
             // The deletion leaves a record that starts and stops at 1. Typing at 1 does not join
             // a record with nothing inserted, hence two steps.
             e.SetSelTextBuf(nullptr);
             Type(e, u"x");
         },
         u"axc",
         {u"ac", u"abc"}},
        {"a blank trimmed before a typed break comes back",
         u"ab",
         [](TVelinEdit& e) {
             // Switching this option on empties the undo list, so it has to come before the edits
             // whose records are checked.
             TVelinEditOptions o = e.Options();
             o.Include(veoDiscardTrailingSpaces);
             e.SetOptions(o);
             e.SetSelStart(1);
             Type(e, u" ");
             // Ends the run, so the blank and the break are separate records. The break then drops
             // the blank before it, and undoing the break has to restore "a b" in the same step.
             e.SetSelStart(2);
             Type(e, u"\r");
         },
         u"a\r\nb",
         {u"a b", u"ab"}},
        {"a replacement across paragraphs",
         u"ab\r\ncd\r\nef",
         [](TVelinEdit& e) {
             // Positions 1 to 8 hold b, a break, cd and a second break. Three paragraphs are
             // touched and four are left, so undo has to change the paragraph count as well as the
             // text.
             Select(e, 1, 7);
             e.SetSelText(u"1\r\n2\r\n3\r\n4");
         },
         u"a1\r\n2\r\n3\r\n4ef",
         {u"ab\r\ncd\r\nef"}},
        {"typed breaks join the typing run",
         u"x",
         [](TVelinEdit& e) {
             e.SetSelStart(1);
             // The CR becomes two characters, so the record grows from 1 to 2, then to 4, then to
             // 5. The run goes on only if its stop counts both characters of the break.
             Type(e, u"a\rb");
         },
         u"xa\r\nb",
         {u"x"}},
        {"three replacements under one lock go in one step",
         u"0123456789",
         [](TVelinEdit& e) {
             // Records made under a lock carry its depth, and neighbours with the same nonzero
             // depth are undone together. Later positions refer to the text as already changed:
             // after the second replacement, 9 is the place right behind the new break.
             e.BeginUpdate();
             Select(e, 0, 1);
             e.SetSelText(u"A");
             Select(e, 5, 2);
             e.SetSelText(u"BB\r\nB");
             Select(e, 9, 0);
             e.SetSelText(u"C");
             e.EndUpdate();
             Select(e, 0, 0);
             // Typed at lock depth 0, so it stays outside the locked group and takes an undo of
             // its own.
             Type(e, u"z");
         },
         u"zA1234BB\r\nCB789",
         {u"A1234BB\r\nCB789", u"0123456789"}},
        {"a selection ending between CR and LF",
         u"ab\r\ncd",
         [](TVelinEdit& e) {
             Select(e, 1, 2); // from b to between CR and LF: taken back to the end of "ab"
             e.SetSelText(u"X");
         },
         u"aX\r\ncd",
         {u"ab\r\ncd"}},
        {"inserting a style code takes its restore code back out",
         u"ab",
         [](TVelinEdit& e) {
             e.SetSelStart(1);
             // The inserted code switches a style on, and the editor adds a second code behind x
             // so that b keeps its style. The added code belongs to the same step, which is why
             // one undo removes three characters.
             e.SetSelText(u"\x01x");
         },
         u"a\x01x\x01"
         u"b",
         {u"ab"},
         true},
        {"deleting half of a styled run puts back the code it removed",
         u"a\x01xy\x01"
         u"b",
         [](TVelinEdit& e) {
             // Takes out a, the opening code and x. The remaining y would lose its style, so the
             // editor puts a code back in front of it, within the same undo step.
             Select(e, 0, 3);
             e.SetSelTextBuf(nullptr);
         },
         u"\x01y\x01"
         u"b",
         {u"a\x01xy\x01"
          u"b"},
         true},
        {"stray codes removed after a deletion come back one by one",
         u"a\x01X\x01"
         u"b",
         [](TVelinEdit& e) {
             // Without X the two codes stand side by side and have no effect. The editor then
             // removes them in records of their own, which makes three undo steps out of one
             // deletion.
             Select(e, 2, 1);
             e.SetSelTextBuf(nullptr);
         },
         u"ab",
         {u"a\x01"
          u"b",
          u"a\x01\x01"
          u"b",
          u"a\x01X\x01"
          u"b"},
         true},
    };
    return cases;
}

TEST(EditUndoScripts, UndoStepsAndRedoBackToTheEnd) {
    for (const TScriptCase& c : ScriptCases()) {
        SCOPED_TRACE(c.Name);
        TVelinEdit edit(nullptr);
        // Comes before the text and the edits because changing the format empties the undo list.
        edit.SetStaticFormat(c.StaticFormat);
        edit.SetText(c.Start);
        // SetText is recorded like an edit. Without this call CanUndo would still be true after
        // the last expected step.
        edit.ClearUndo();
        edit.SetSelStart(0);
        c.Script(edit);
        EXPECT_EQ(Printable(c.End), Printable(edit.Text()));
        for (size_t i = 0; i < c.Undone.size(); ++i) {
            SCOPED_TRACE("undo " + std::to_string(i + 1));
            ASSERT_TRUE(edit.CanUndo());
            edit.Undo();
            EXPECT_EQ(Printable(c.Undone[i]), Printable(edit.Text()));
            CheckEditor(edit);
        }
        EXPECT_FALSE(edit.CanUndo());
        // Walks the expected texts backwards: with three entries, the redos must give Undone[1],
        // then Undone[0]. The redo after the loop leads to End, which is not in the list. With one
        // entry the loop does not run.
        for (size_t i = c.Undone.size(); i-- > 1;) {
            ASSERT_TRUE(edit.CanRedo());
            edit.Redo();
            EXPECT_EQ(Printable(c.Undone[i - 1]), Printable(edit.Text()));
        }
        ASSERT_TRUE(edit.CanRedo());
        edit.Redo();
        EXPECT_EQ(Printable(c.End), Printable(edit.Text()));
        EXPECT_FALSE(edit.CanRedo());
        CheckEditor(edit);
    }
}

// ---- The list, its limits and what clears it -----------------------------------------------------

struct UndoFixture : testing::Test {
    TVelinEdit edit{nullptr};
    // Count separate one-character edits at the end of the text.
    void SeparateEdits(int Count) {
        for (int i = 0; i < Count; ++i) {
            // Needed even though the caret is already there after the previous insertion: setting
            // it breaks the typing run, and without it the characters would share one record.
            edit.SetSelStart(edit.CharCount());
            Type(edit, UnicodeString(1, WideChar(u'a' + i)));
        }
    }
};

TEST_F(UndoFixture, RecordsShowWhatTheyReplaced) {
    edit.SetText(u"one two");
    edit.ClearUndo();
    Select(edit, 4, 3);
    edit.SetSelText(u"2\r\n2");
    ASSERT_EQ(1, edit.UndoCount());
    // The record covers what now stands in the text, 4 to 8 for the four characters inserted, and
    // holds the three characters they replaced.
    const TUndoRecord r = edit.UndoList(0);
    EXPECT_EQ(4, r.UndoStart);
    EXPECT_EQ(8, r.UndoStop);
    EXPECT_EQ(0, r.LockCount);
    EXPECT_EQ(u"two", UnicodeString(r.UndoText));
    // A record counts as the length of the text it holds plus 13. The 13 is added for each record,
    // even for one that holds no text.
    EXPECT_EQ(3 + 13, edit.UndoTotalSize());
    EXPECT_EQ(1, edit.UndoLevel());
    EXPECT_THROW(edit.UndoList(1), EListError);
    EXPECT_THROW(edit.UndoList(-1), EListError);

    // Undo does not remove the record but turns it into its inverse in the same slot: it now
    // covers "two" at 4 to 7 and holds the four characters just taken out. The level alone tells
    // undo from redo records.
    edit.Undo();
    const TUndoRecord inverse = edit.UndoList(0);
    EXPECT_EQ(4, inverse.UndoStart);
    EXPECT_EQ(7, inverse.UndoStop);
    EXPECT_EQ(u"2\r\n2", UnicodeString(inverse.UndoText));
    EXPECT_EQ(4 + 13, edit.UndoTotalSize());
    EXPECT_EQ(0, edit.UndoLevel());
    EXPECT_FALSE(edit.CanUndo());
    EXPECT_TRUE(edit.CanRedo());
    edit.Undo(); // nothing to undo
    EXPECT_EQ(u"one two", edit.Text());
}

TEST_F(UndoFixture, NewEditsDropTheRedoRecords) {
    SeparateEdits(3);
    edit.Undo();
    edit.Undo();
    EXPECT_EQ(3, edit.UndoCount());
    // The text is "a" with one undo and two redo records. The new edit discards both redo records
    // and adds its own, so the count falls from 3 to 2.
    SeparateEdits(1);
    EXPECT_EQ(2, edit.UndoCount());
    EXPECT_EQ(2, edit.UndoLevel());
    EXPECT_FALSE(edit.CanRedo());
    EXPECT_EQ(u"aa", edit.Text());
}

TEST_F(UndoFixture, RemoveUndoAndClearUndo) {
    SeparateEdits(4);
    edit.Undo();
    // Three undo records of 13 and one redo record of 14, which holds the d that was taken out:
    // 53. Removing the redo record and one undo record leaves 26.
    const int64_t total = edit.UndoTotalSize();
    edit.RemoveUndo(3); // a redo record: the level stays
    EXPECT_EQ(3, edit.UndoLevel());
    edit.RemoveUndo(0); // an undo record below the level
    EXPECT_EQ(2, edit.UndoLevel());
    EXPECT_EQ(2, edit.UndoCount());
    EXPECT_EQ(total - 13 - 14, edit.UndoTotalSize());
    EXPECT_THROW(edit.RemoveUndo(2), EListError);
    edit.ClearUndo();
    EXPECT_EQ(0, edit.UndoCount());
    EXPECT_EQ(0, edit.UndoLevel());
    EXPECT_EQ(0, edit.UndoTotalSize());
}

TEST_F(UndoFixture, LevelLimits) {
    struct Case {
        int32_t MaxLevel;
        int Edits;
        int Undoable;
    } cases[] = {{2, 5, 2}, {0, 5, 0}, {-1, 5, 5}, {1, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("UndoMaxLevel " + std::to_string(c.MaxLevel));
        TVelinEdit e(nullptr);
        e.SetUndoMaxLevel(c.MaxLevel);
        for (int i = 0; i < c.Edits; ++i) {
            e.SetSelStart(e.CharCount());
            Type(e, u"x");
        }
        EXPECT_EQ(c.Undoable, e.UndoCount());
        EXPECT_EQ(c.Undoable > 0, e.CanUndo());
        int undone = 0;
        while (e.CanUndo()) {
            e.Undo();
            ++undone;
        }
        EXPECT_EQ(c.Undoable, undone);
        EXPECT_EQ(c.Edits - c.Undoable, e.CharCount());
    }
}

TEST_F(UndoFixture, LimitSettersTrimRedoRecordsFirst) {
    SeparateEdits(5); // sizes 13 each
    edit.Undo();
    edit.Undo(); // level 3 of 5: the two redo records carry one character each (14)
    edit.SetUndoMaxLevel(4);
    EXPECT_EQ(4, edit.UndoCount());
    EXPECT_EQ(3, edit.UndoLevel());
    // One redo record is left and goes first. That is not enough, so the oldest undo record
    // follows, leaving two undo records of 13.
    edit.SetUndoMaxLevel(2);
    EXPECT_EQ(2, edit.UndoCount());
    EXPECT_EQ(2, edit.UndoLevel());
    EXPECT_EQ(26, edit.UndoTotalSize());
    edit.Undo(); // one redo record (14) and one undo record (13)
    // The total is exactly 27, and a total equal to the limit is allowed. At 26 the redo record
    // goes, although the undo record is older.
    edit.SetUndoMaxSpace(27);
    EXPECT_EQ(2, edit.UndoCount());
    edit.SetUndoMaxSpace(26);
    EXPECT_EQ(1, edit.UndoCount());
    EXPECT_EQ(1, edit.UndoLevel());
    edit.SetUndoMaxSpace(12);
    EXPECT_EQ(0, edit.UndoCount());
    EXPECT_EQ(0, edit.UndoTotalSize());
    EXPECT_EQ(12, edit.UndoMaxSpace());
    // A negative limit is kept and returned as given, not turned into -1.
    edit.SetUndoMaxLevel(-5);
    EXPECT_EQ(-5, edit.UndoMaxLevel());
}

TEST_F(UndoFixture, ARecordLargerThanTheSpaceIsNotKept) {
    edit.SetText(UnicodeString(100, u'x'));
    edit.ClearUndo();
    edit.SetUndoMaxSpace(50);
    SeparateEdits(2);
    EXPECT_EQ(2, edit.UndoCount());
    edit.SelectAll();
    // The record would count 102 + 13 = 115 against a limit of 50. Making room removes the older
    // records and then the new one, so the list ends up empty and this deletion cannot be undone.
    edit.SetSelTextBuf(nullptr); // removes 102 characters: more than the space allows
    EXPECT_EQ(0, edit.UndoCount());
    EXPECT_EQ(0, edit.UndoTotalSize());
    // An oversized record does not stop recording: the next small edit is kept again.
    Type(edit, u"z");
    EXPECT_EQ(1, edit.UndoCount());
}

TEST_F(UndoFixture, LoadingAndClearingEmptyTheList) {
    const std::vector<std::pair<const char*, std::function<void(TVelinEdit&)>>> clearers = {
        {"LoadFromStream",
         [](TVelinEdit& e) {
             TMemoryStream s;
             // Three characters of two bytes each, without a terminator: the end of the stream
             // ends the text.
             s.WriteBuffer(u"new", 6);
             s.SetPosition(0);
             e.LoadFromStream(s, false);
         }},
        {"Clear", [](TVelinEdit& e) { e.Clear(); }},
        {"StaticFormat", [](TVelinEdit& e) { e.SetStaticFormat(!e.StaticFormat()); }},
        {"veoDiscardTrailingSpaces",
         [](TVelinEdit& e) {
             TVelinEditOptions o = e.Options();
             o.Include(veoDiscardTrailingSpaces);
             e.SetOptions(o);
         }},
        {"Loaded", [](TVelinEdit& e) { e.Loaded(); }},
        {"ClearUndo", [](TVelinEdit& e) { e.ClearUndo(); }},
    };
    for (const auto& [name, clear] : clearers) {
        SCOPED_TRACE(name);
        TVelinEdit e(nullptr);
        Type(e, u"ab ");
        // Breaks the run so that each clearer starts from two records, which makes a clearer that
        // removes just one visible.
        e.SetSelStart(0);
        Type(e, u"c");
        ASSERT_EQ(2, e.UndoCount());
        clear(e);
        EXPECT_EQ(0, e.UndoCount());
        EXPECT_EQ(0, e.UndoLevel());
        EXPECT_EQ(0, e.UndoTotalSize());
        EXPECT_FALSE(e.CanUndo());
        CheckEditor(e);
    }
}

TEST_F(UndoFixture, UndoIsOneChangeAndLeavesTheLocksAsTheyWere) {
    SeparateEdits(2);
    int changes = 0;
    edit.OnChange = [&](TObject*) { ++changes; };
    edit.BeginUpdate();
    // Undo runs inside the caller's lock: it must neither report the change early nor release that
    // lock. The change is reported once, when the caller ends the update.
    edit.Undo();
    EXPECT_EQ(0, changes);
    EXPECT_EQ(1, edit.LockedCount());
    edit.EndUpdate();
    EXPECT_EQ(1, changes);
    edit.Undo();
    EXPECT_EQ(2, changes);
    EXPECT_EQ(0, edit.LockedCount());
    EXPECT_EQ(u"", edit.Text());
}

TEST_F(UndoFixture, CanUndoAndCanRedoWhileRunning) {
    SeparateEdits(2);
    std::vector<std::pair<bool, bool>> seen;
    // The handler runs in the middle of each undo or redo. CanUndo has to answer false there, even
    // in the first undo, when another undo record is still left.
    edit.OnBeforeChange = [&](TObject*, const WideChar*&) {
        seen.push_back({edit.CanUndo(), edit.CanRedo()});
    };
    edit.Undo(); // level 1 while running
    edit.Undo(); // level 0 while running
    edit.Redo(); // level 0 while running
    // The editor belongs to the fixture and outlives the local vector the handler writes to, so
    // the handler is taken off here.
    edit.OnBeforeChange = nullptr;
    const std::vector<std::pair<bool, bool>> expected = {{false, true}, {false, true}, {false, true}};
    EXPECT_EQ(expected, seen);
}

// ---- The undo stream ---------------------------------------------------------------------------

std::vector<uint8_t> Bytes(TMemoryStream& S) {
    const auto* p = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(p, p + S.Size());
}

void PutLE(std::vector<uint8_t>& B, int32_t V) {
    // The cast to unsigned makes the shifts well defined for negative values: -3 is written as FD
    // FF FF FF.
    for (int i = 0; i < 4; ++i) B.push_back(uint8_t(uint32_t(V) >> (8 * i)));
}

// A stream of records {start, stop, lock, text}.
struct TStreamRecord {
    int32_t Start, Stop, Lock;
    std::u16string Text;
};
// Builds the layout by hand, so a format change made alike in the writer and the reader still
// shows. After its size field a record takes twice that size in bytes. For 1, 2, 0 and "XY" the
// size is 15, and 12 + 12 + 4 + 2 = 30 bytes follow; with the size field and the 8 bytes of the
// header, the stream has 42.
std::vector<uint8_t> MakeStream(int32_t Level, const std::vector<TStreamRecord>& Records) {
    std::vector<uint8_t> b;
    PutLE(b, Level);
    PutLE(b, int32_t(Records.size()));
    for (const TStreamRecord& r : Records) {
        PutLE(b, int32_t(r.Text.size()) + 13);
        PutLE(b, r.Start);
        PutLE(b, r.Stop);
        PutLE(b, r.Lock);
        b.insert(b.end(), 12, 0);
        for (WideChar c : r.Text) {
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

TEST_F(UndoFixture, SavedStreamLayout) {
    edit.SetText(u"ab");
    edit.ClearUndo();
    Select(edit, 1, 1);
    edit.SetSelText(u"XY");
    // Saves a redo record: the text is "ab" again, and the record covers b at 1 to 2 and holds
    // "XY", with the level at 0.
    edit.Undo();
    TMemoryStream s;
    edit.SaveUndo(s);
    EXPECT_EQ(MakeStream(0, {{1, 2, 0, u"XY"}}), Bytes(s));
}

TEST_F(UndoFixture, BadStreamsLeaveAnEmptyListAndTheText) {
    const std::u16string text = u"abc\r\ndef"; // 9 positions with the "!" typed below
    // At level 1 the first record is an undo record and the second a redo record, so this stream
    // exercises both kinds.
    const std::vector<uint8_t> good = MakeStream(1, {{0, 3, 0, u"x"}, {0, 0, 0, u"y"}});
    struct Case {
        const char* Name;
        std::vector<uint8_t> Stream;
    };
    // The last two cases fail only when the records are followed in order. In the first, undoing
    // the newer record turns 9 characters into 3, so a stop of 20 cannot fit. In the second,
    // redoing the first record empties the text, and the next one still wants a character.
    std::vector<Case> cases = {
        {"empty", {}},
        {"header cut", {1, 0, 0, 0, 2, 0}},
        {"level above count", MakeStream(2, {{0, 0, 0, u""}})},
        {"negative level", MakeStream(-1, {{0, 0, 0, u""}})},
        {"negative count",
         [] {
             std::vector<uint8_t> b;
             PutLE(b, 0);
             PutLE(b, -3);
             return b;
         }()},
        {"count beyond the bytes",
         [] {
             std::vector<uint8_t> b;
             PutLE(b, 0);
             PutLE(b, 1000000);
             // A record takes at least 30 bytes with its size field, so 100 bytes can hold three
             // of them, not a million. The count has to be checked against the bytes left.
             b.insert(b.end(), 100, 0);
             return b;
         }()},
        {"size below 13",
         [&] {
             std::vector<uint8_t> b = MakeStream(0, {{0, 0, 0, u""}});
             // Byte 8 follows the level and the count and is the low byte of the first record's
             // size.
             b[8] = 12;
             return b;
         }()},
        {"size beyond the bytes",
         [&] {
             std::vector<uint8_t> b = MakeStream(0, {{0, 0, 0, u"abc"}});
             // The true size is 16, so 17 claims two bytes more than the stream has.
             b[8] = 17;
             return b;
         }()},
        {"cut in a record", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"no terminator",
         [&] {
             std::vector<uint8_t> b = MakeStream(0, {{0, 0, 0, u"abc"}});
             // Overwrites the low byte of the closing zero character. The sizes still add up, so
             // the terminator itself has to be checked.
             b[b.size() - 2] = 'z';
             return b;
         }()},
        {"a 0 in the text", MakeStream(0, {{0, 0, 0, std::u16string(u"a\0b", 3)}})},
        {"negative start", MakeStream(1, {{-1, 0, 0, u""}})},
        {"stop before start", MakeStream(1, {{3, 2, 0, u""}})},
        {"negative lock depth", MakeStream(1, {{0, 0, -1, u""}})},
        {"undo record beyond the text", MakeStream(1, {{0, 10, 0, u""}})},
        {"redo record beyond the text", MakeStream(0, {{0, 10, 0, u"abcd"}})},
        {"history beyond the text", MakeStream(2, {{0, 20, 0, u""}, {0, 9, 0, u"abc"}})},
        {"redo history beyond the text", MakeStream(0, {{0, 9, 0, u""}, {0, 1, 0, u""}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelinEdit e(nullptr);
        e.SetText(text.c_str());
        Type(e, u"!");
        // SetText gives one record and the "!" the other. The list must hold something here, or
        // the check that a failed load empties it would prove nothing.
        ASSERT_EQ(2, e.UndoCount());
        TMemoryStream s;
        if (!c.Stream.empty()) s.WriteBuffer(c.Stream.data(), int64_t(c.Stream.size()));
        s.SetPosition(0);
        EXPECT_THROW(e.LoadUndo(s), EReadError);
        EXPECT_EQ(0, e.UndoCount());
        EXPECT_EQ(0, e.UndoLevel());
        EXPECT_EQ(0, e.UndoTotalSize());
        EXPECT_EQ(u"!" + text, e.Text());
        CheckEditor(e);
    }
    // The uncut stream does load, which shows that the refusals above come from the damage and not
    // from the layout MakeStream writes. Each record holds one character, so the total is 2 * 14.
    TVelinEdit e(nullptr);
    e.SetText(text.c_str());
    TMemoryStream s;
    s.WriteBuffer(good.data(), int64_t(good.size()));
    s.SetPosition(0);
    e.LoadUndo(s);
    EXPECT_EQ(2, e.UndoCount());
    EXPECT_EQ(1, e.UndoLevel());
    EXPECT_EQ(28, e.UndoTotalSize());
}

TEST_F(UndoFixture, ALoadedRecordThatDoesNotFitTheTextIsRefusedWhenApplied) {
    struct Case {
        const char* Name;
        TStreamRecord Record;
    } cases[] = {
        {"splits CR LF at its start", {3, 3, 0, u"x"}},
        {"splits CR LF at its stop", {0, 3, 0, u"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelinEdit e(nullptr);
        e.SetText(u"ab\r\ncd");
        const std::vector<uint8_t> bytes = MakeStream(1, {c.Record});
        TMemoryStream s;
        s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        s.SetPosition(0);
        // Loading checks that positions lie inside the text, not that they keep CR LF together, so
        // these records get in. Position 3 lies between CR at 2 and LF at 3, and Undo has to
        // refuse before it changes the text, then drop the list and give back its lock.
        e.LoadUndo(s);
        ASSERT_TRUE(e.CanUndo());
        EXPECT_THROW(e.Undo(), EReadError);
        EXPECT_EQ(u"ab\r\ncd", e.Text());
        EXPECT_EQ(0, e.UndoCount());
        EXPECT_EQ(0, e.LockedCount());
        CheckEditor(e);
    }
}

// ---- Random edit sequences against a model -------------------------------------------------------

// The list as the recording rules and the limits keep it, with the editor states around each record.
struct TModel {
    struct Rec {
        int32_t Start, Stop, Lock;
        // Length of the text the record holds, plus 13. Swap works the length out from it again.
        int64_t Size;
        TSnapshot Before, After;
    };
    std::vector<Rec> Recs;
    int32_t Level = 0;
    int64_t Total = 0;
    int32_t MaxLevel = 65536;
    int32_t MaxSpace = 4194304;
    bool Break = false;
    int Dropped = 0; // records the limits removed

    void PopFront() {
        ++Dropped;
        Total -= Recs.front().Size;
        Recs.erase(Recs.begin());
        // The front record is an undo record as long as Level is above 0. Removing it shifts the
        // others down, so Level moves with them.
        if (Level > 0) --Level;
    }
    void PopBack() {
        ++Dropped;
        Total -= Recs.back().Size;
        Recs.pop_back();
        Level = std::min<int32_t>(Level, int32_t(Recs.size()));
    }
    // Before a replacement of Start..Stop at lock depth Lock; returns the record index it touches or -1.
    int Record(int32_t Start, int32_t Stop, int32_t Lock, const TSnapshot& Before) {
        if (MaxLevel == 0) return -1;
        while (int32_t(Recs.size()) > Level) {
            PopBack();
            --Dropped; // a new edit ends the redo records, not the limits
        }
        bool fresh = Stop > Start || Level == 0 || Break;
        if (!fresh) {
            const Rec& last = Recs.back();
            fresh = Start != last.Stop || last.Start == last.Stop || last.Lock != Lock;
        }
        // Used up by this edit even if a new record was due for another reason.
        Break = false;
        if (!fresh) return int(Recs.size()) - 1;
        while (MaxLevel > 0 && Level >= MaxLevel && !Recs.empty()) PopFront();
        // Stop and After are not known before the edit, so Replace fills them in afterwards.
        // Joined edits overwrite both, and the record then describes the whole run.
        Recs.push_back({Start, Start, Lock, int64_t(Stop - Start) + 13, Before, {}});
        Total += Recs.back().Size;
        ++Level;
        if (MaxSpace > 0)
            while (!Recs.empty() && Total > MaxSpace) PopFront();
        // Trimming for space can remove the record just added. The -1 then keeps Replace from
        // writing to a record that is gone.
        return Recs.empty() ? -1 : int(Recs.size()) - 1;
    }
    // Undoing or redoing record I puts its inverse in its place.
    void Swap(int I) {
        Rec& r = Recs[size_t(I)];
        const int64_t size = int64_t(r.Stop - r.Start) + 13;
        r.Stop = r.Start + int32_t(r.Size - 13);
        Total += size - r.Size;
        r.Size = size;
    }
    // Redo records go first, starting with the one furthest ahead, and then the oldest undo
    // records. With five records at level 3, a limit of 4 removes one redo record and a limit of 2
    // both of them and one undo record.
    void SetMaxLevel(int32_t V) {
        if (V >= 0) {
            while (int32_t(Recs.size()) > std::max(Level, V)) PopBack();
            while (Level > V) PopFront();
        }
        MaxLevel = V;
    }
    void SetMaxSpace(int32_t V) {
        if (V > 0) {
            while (Level < int32_t(Recs.size()) && Total > V) PopBack();
            while (!Recs.empty() && Total > V) PopFront();
        }
        MaxSpace = V;
    }
};

// Comparing the counts first keeps the index below within range. The text of the records is not
// compared here; a wrong one shows in the snapshots once it is undone.
void ExpectSameList(TVelinEdit& Edit, const TModel& M) {
    ASSERT_EQ(int32_t(M.Recs.size()), Edit.UndoCount());
    ASSERT_EQ(M.Level, Edit.UndoLevel());
    ASSERT_EQ(M.Total, Edit.UndoTotalSize());
    for (size_t i = 0; i < M.Recs.size(); ++i) {
        const TUndoRecord r = Edit.UndoList(int32_t(i));
        ASSERT_EQ(M.Recs[i].Start, r.UndoStart) << "record " << i;
        ASSERT_EQ(M.Recs[i].Stop, r.UndoStop) << "record " << i;
        ASSERT_EQ(M.Recs[i].Lock, r.LockCount) << "record " << i;
    }
}

// Makes each random change in the editor and in the model side by side. Any action that moves the
// caret has to set the model's Break as well, or the two lists drift apart.
class TRandomEditor {
public:
    TRandomEditor(TVelinEdit& Edit, TModel& Model, uint32_t Seed, bool Limits)
        : fEdit(Edit), fModel(Model), fRng(Seed), fLimits(Limits) {}

    void Run(int Steps) {
        for (int i = 0; i < Steps; ++i) {
            Step(false);
            CheckEditor(fEdit);
            ExpectSameList(fEdit, fModel);
            if (testing::Test::HasFatalFailure()) return;
        }
    }

private:
    int32_t Pick(int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(fRng); }

    // A position not between CR and LF, as the replacement takes it.
    int32_t Settled(int32_t Pos) {
        const UnicodeString t = fEdit.Text();
        return Pos > 0 && Pos < int32_t(t.size()) && t[size_t(Pos - 1)] == 13 && t[size_t(Pos)] == 10
                   ? Pos - 1
                   : Pos;
    }

    UnicodeString RandomText(int Max) {
        static const char16_t pieces[] = u"abcxyz \t\x01\x02\x03\x04\r\n";
        UnicodeString s;
        for (int n = Pick(0, Max); n > 0; --n) {
            // The array has 14 characters, at 0 to 13, so 14 is free to stand for a whole CR LF. A
            // CR or LF alone can come up too.
            const int k = Pick(0, 14);
            if (k == 14)
                s += u"\r\n";
            else
                s.push_back(pieces[k]);
        }
        return s;
    }

    // One replacement of the current selection by Text, through the model and the editor.
    void Replace(const UnicodeString& Text) {
        const int32_t a = Settled(fEdit.SelStartNav()->Pos()), b = Settled(fEdit.SelStopNav()->Pos());
        // An empty replacement of an empty selection must leave a pending break and the redo
        // records alone, so the model is not called.
        if (a == b && Text.empty()) {
            fEdit.SetSelTextBuf(nullptr); // nothing happens, nothing is recorded
            return;
        }
        // Has to run before the edit, because it needs the old text, the old styles and the range
        // about to be replaced.
        const int rec = fModel.Record(a, b, fEdit.LockedCount(), Take(fEdit));
        fEdit.SetSelText(Text);
        // Read from the caret and not computed from the length of Text, since the editor can add
        // characters such as a restoring style code.
        if (rec >= 0) fModel.Recs[size_t(rec)].Stop = fEdit.SelStart();
        if (rec >= 0) fModel.Recs[size_t(rec)].After = Take(fEdit);
    }

    void Step(bool Locked) {
        // Inside a lock the last two actions are left out, so groups do not nest further and the
        // limits do not change within a group.
        switch (Pick(0, Locked ? 3 : 5)) {
        case 0: // a typing run
            // RandomText(1) can return CR LF, which substr cuts to the CR. It can also be empty,
            // which does nothing. No caret move comes between the characters, so they can join.
            for (int n = Pick(1, 5); n > 0; --n) Replace(RandomText(1).substr(0, 1));
            break;
        case 1: // a caret move
            fEdit.SetSelStart(Pick(0, fEdit.CharCount()));
            fModel.Break = true;
            break;
        case 2: { // a replacement of a selection, maybe across paragraphs
            const int32_t from = Pick(0, fEdit.CharCount());
            fEdit.SetSelStart(from);
            fModel.Break = true;
            // A negative length selects backwards from the start, at most to position 0.
            const int32_t length = Pick(-from, fEdit.CharCount() - from);
            if (length != 0) fEdit.SetSelLength(length);
            Replace(RandomText(8));
            break;
        }
        case 3: // a deletion
            fEdit.SetSelStart(Pick(0, fEdit.CharCount()));
            // The length can reach past the end of the text. Replace reads the selection back from
            // the editor, so the model sees the real range.
            fEdit.SetSelLength(Pick(0, 6));
            fModel.Break = true;
            Replace(u"");
            break;
        case 4: { // a locked group, maybe nested
            const bool twice = Pick(0, 3) == 0;
            fEdit.BeginUpdate();
            if (twice) fEdit.BeginUpdate();
            for (int n = Pick(1, 3); n > 0; --n) Step(true);
            if (twice) fEdit.EndUpdate();
            fEdit.EndUpdate();
            break;
        }
        default: // the limits change
            if (!fLimits) break;
            if (Pick(0, 1) == 0) {
                const int32_t v = Pick(-1, 12);
                fEdit.SetUndoMaxLevel(v);
                fModel.SetMaxLevel(v);
            } else {
                const int32_t v = Pick(0, 160);
                fEdit.SetUndoMaxSpace(v);
                fModel.SetMaxSpace(v);
            }
        }
    }

    TVelinEdit& fEdit;
    TModel& fModel;
    std::mt19937 fRng;
    bool fLimits;
};

// Undoes Groups groups (all when negative), each to the state before the group's first record.
void UndoGroups(TVelinEdit& Edit, TModel& M, int Groups) {
    while (M.Level > 0 && Groups-- != 0) {
        int first = M.Level - 1;
        const int32_t lock = M.Recs[size_t(first)].Lock;
        while (lock != 0 && first > 0 && M.Recs[size_t(first - 1)].Lock == lock) --first;
        ASSERT_TRUE(Edit.CanUndo());
        Edit.Undo();
        for (int i = M.Level - 1; i >= first; --i) M.Swap(i);
        M.Level = first;
        // The state before the oldest record of the group is the one the whole step must restore,
        // styles included.
        ASSERT_EQ(M.Recs[size_t(first)].Before, Take(Edit)) << "undo to record " << first;
        ExpectSameList(Edit, M);
        CheckEditor(Edit);
    }
}

// The mirror of UndoGroups: it gathers the group upwards from the level and compares with the
// After state of its last record.
void RedoAll(TVelinEdit& Edit, TModel& M) {
    while (M.Level < int32_t(M.Recs.size())) {
        int last = M.Level;
        const int32_t lock = M.Recs[size_t(last)].Lock;
        while (lock != 0 && last + 1 < int32_t(M.Recs.size()) && M.Recs[size_t(last + 1)].Lock == lock)
            ++last;
        ASSERT_TRUE(Edit.CanRedo());
        Edit.Redo();
        for (int i = M.Level; i <= last; ++i) M.Swap(i);
        M.Level = last + 1;
        ASSERT_EQ(M.Recs[size_t(last)].After, Take(Edit)) << "redo to record " << last;
        ExpectSameList(Edit, M);
        CheckEditor(Edit);
    }
    EXPECT_FALSE(Edit.CanRedo());
}

} // namespace

TEST(EditUndoProperty, RandomEditsUndoneAndRedoneHereAndAfterSavingTheList) {
    int droppedByLimits = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const bool limits = seed % 2 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + (limits ? " with limits" : ""));
        TVelinEdit edit(nullptr);
        edit.SetStaticFormat(true);
        edit.SetStripStrayCtrlCodes(false); // one replacement per edit; the scripts cover the pairs
        edit.SetText(u"first line\r\n\x01"
                     u"bold\x01 second\r\nthird");
        edit.ClearUndo();
        // Half the seeds restore text of several paragraphs as a large document's undo does: the
        // paragraphs between the first and the last keep their text in the record's memory.
        const bool sharedText = seed % 4 < 2;
        // The seeds with a remainder of 0 or 1 include even and odd ones, so this path runs both
        // with and without limits.
        if (sharedText) edit.IParList()->fSharedTextFrom = 1;
        TModel model;
        if (limits) {
            edit.SetUndoMaxLevel(8);
            edit.SetUndoMaxSpace(120);
            model.SetMaxLevel(8);
            model.SetMaxSpace(120);
        }
        const TSnapshot start = Take(edit);
        TRandomEditor(edit, model, seed, limits).Run(60);
        if (HasFatalFailure()) return;
        const TSnapshot end = Take(edit);
        droppedByLimits += model.Dropped;

        // Half undone, then the list saved with its redo records.
        UndoGroups(edit, model, int(model.Recs.size()) / 2);
        if (HasFatalFailure()) return;
        TMemoryStream saved;
        // The saved list holds no copy of the current text, so the text is saved beside it at the
        // same moment. The records fit that state and no other.
        edit.SaveUndo(saved);
        TMemoryStream text;
        edit.SaveToStream(text, false);

        TVelinEdit second(nullptr);
        second.SetStaticFormat(true);
        second.SetStripStrayCtrlCodes(false);
        if (sharedText) second.IParList()->fSharedTextFrom = 1;
        text.SetPosition(0);
        // Comes before LoadUndo for two reasons: loading text empties the undo list, and LoadUndo
        // checks its records against the text present.
        second.LoadFromStream(text, false);
        ASSERT_EQ(Take(edit), Take(second));
        saved.SetPosition(0);
        second.LoadUndo(saved);
        ExpectSameList(second, model);
        if (HasFatalFailure()) return;

        for (TVelinEdit* e : {&edit, &second}) {
            SCOPED_TRACE(e == &edit ? "first editor" : "second editor");
            // Each editor gets its own copy, since undoing and redoing changes the model and both
            // editors start from the same half-undone state.
            TModel m = model;
            UndoGroups(*e, m, -1);
            if (HasFatalFailure()) return;
            EXPECT_FALSE(e->CanUndo());
            // Under limits the oldest records may be gone, and undoing what is left then stops
            // short of the starting text.
            if (!limits) EXPECT_EQ(start, Take(*e));
            RedoAll(*e, m);
            if (HasFatalFailure()) return;
            if (!m.Recs.empty()) EXPECT_EQ(end, Take(*e));
        }
    }
    // Fails if no limit ever removed a record, because the seeds with limits would then test
    // nothing more than the others.
    EXPECT_GT(droppedByLimits, 0);
}
