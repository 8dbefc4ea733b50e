// The chunked array and the paragraph list: index errors, chunk boundaries at any chunk size,
// stable addresses, offset walks, the modified range, clean-up and the invariant checker.
#include "editor/VelinEdit.h"
#include "platform/BulkMemory.h"
#include "platform/Streams.h"
#include "support/VESupport.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace velin;

// Two records leave most of the first chunk unused, so index 2 shows that access is checked
// against Count and not against Capacity.
TEST(DynArray, IndicesOutsideTheCountRaise) {
    TParagraphsList list;
    test::LoadParagraphs(list, {u"a", u"b"});
    for (int32_t i : {-1, 2, INT32_MAX}) {
        SCOPED_TRACE(i);
        // The exception is caught by hand because EXPECT_THROW checks the type but can't compare
        // the message.
        try {
            list.GetPointer(i);
            FAIL() << "no exception";
        } catch (const EListError& e) {
            EXPECT_EQ(u"List index out of bounds", e.Message());
        }
        EXPECT_THROW(list.Items(i), EListError);
        EXPECT_THROW(list.SetItems(i, ParInfo{}), EListError);
    }
    // Rejected calls, SetItems among them, must leave the list as it was.
    EXPECT_EQ("", list.CheckInvariants());
}

// A chunk holds 1820 records by default, and capacity moves in multiples of that: 1821 records
// need two chunks, hence 3640.
TEST(DynArray, CapacityGrowsAndShrinksByWholeChunks) {
    TParagraphsList list;
    EXPECT_EQ(0, list.Capacity());
    // Even a request for no capacity takes the first chunk; before this call the list holds none.
    list.SetCapacity(0);
    EXPECT_EQ(1, list.ChunkCount());
    EXPECT_EQ(1820, list.Capacity());
    list.SetCount(1821);
    EXPECT_EQ(2, list.ChunkCount());
    EXPECT_EQ(3640, list.Capacity());
    // A negative count is taken as zero instead of raising.
    list.SetCount(-5);
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(3640, list.Capacity()); // SetCount never frees
    list.SetCapacity(1820);
    EXPECT_EQ(1, list.ChunkCount());
    list.SetCount(10);
    list.SetCapacity(0); // never below the records in use
    EXPECT_EQ(1820, list.Capacity());
    // The refusal comes before any change, so the one chunk is still there afterwards.
    EXPECT_THROW(list.SetCapacity(INT32_MAX), EListError);
    EXPECT_EQ(1820, list.Capacity());
    list.SetCount(0);
}

TEST(DynArray, ChunksGivenBackAndTakenAgainComeZeroWhereverTheyLive) {
    // 1 MB chunks: the first few are heap blocks of their own, the rest are cut from slabs.
    constexpr int16_t kSize = 32000, kPerChunk = 32;
    TDynArray2 array(kSize, kSize, kPerChunk);
    // Records are filled with non-zero bytes, so anything left over in a reused chunk shows up in
    // zeroFrom.
    const std::vector<std::byte> ones(kSize, std::byte{1});
    auto fill = [&](int32_t Chunks) {
        while (array.Count() < Chunks * kPerChunk) array.Add(ones.data());
    };
    // Gives the index of the first record from First on that holds a non-zero byte, or -1 when all
    // of them are zero.
    auto zeroFrom = [&](int32_t First) {
        for (int32_t i = First; i < array.Count(); ++i) {
            const auto* p = static_cast<const std::byte*>(array.GetPointer(i));
            if (std::any_of(p, p + kSize, [](std::byte b) { return b != std::byte{0}; })) return i;
        }
        return -1;
    };
    fill(30);
    EXPECT_EQ(30, array.ChunkCount());
    // Record 160, the first one of the chunk with index 5; its address is compared after the
    // shrinks that keep this chunk.
    void* kept = array.GetPointer(5 * kPerChunk);
    // 13 and 6 keep the chunk of kept, 0 does not. Thirteen chunks are 416 records, so the zero
    // check then covers records 416 to 959.
    for (int32_t shrinkTo : {13, 6, 0}) {
        SCOPED_TRACE(shrinkTo);
        // The count has to drop first, since SetCapacity doesn't go below the records in use and
        // would free nothing.
        array.SetCount(shrinkTo * kPerChunk);
        array.SetCapacity(shrinkTo * kPerChunk);
        // Capacity is read back and not computed, because shrinking to 0 still keeps one chunk:
        // first is then 32, not 0.
        const int32_t first = array.Capacity(); // records of the chunks kept keep their bytes
        array.SetCount(30 * kPerChunk);         // the chunks given back come back
        EXPECT_EQ(-1, zeroFrom(first));
        if (shrinkTo > 5) {
            EXPECT_EQ(kept, array.GetPointer(5 * kPerChunk));
        }
        // The zero records are dropped and written again with ones, so the next round starts from
        // 30 dirty chunks. Without this, zero records could pass without having been cleared.
        array.SetCount(first);
        fill(30);
    }
}

class ChunkSizes : public ::testing::TestWithParam<int16_t> {};

TEST_P(ChunkSizes, RecordsKeepTheirAddressesAndPlaceWhileTheListGrows) {
    const int16_t perChunk = GetParam();
    TDynArray2 array(8, 8, perChunk);
    std::vector<void*> addresses;
    for (int64_t i = 0; i < 100; ++i) {
        // Add returns the index of the new record and copies the eight bytes at &i; the loop goes
        // on changing i, yet the values read back below must still be 0 to 99.
        EXPECT_EQ(int32_t(i), array.Add(&i));
        addresses.push_back(array.GetPointer(int32_t(i)));
    }
    // Division rounded up: 3 records per chunk give 102 / 3 = 34 chunks, 1820 give 1919 / 1820 =
    // 1.
    EXPECT_EQ((100 + perChunk - 1) / perChunk, array.ChunkCount());
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(addresses[size_t(i)], array.GetPointer(i));
        EXPECT_EQ(int64_t(i), *static_cast<int64_t*>(array.GetPointer(i)));
        // Within a chunk records are ElementSpace apart.
        if (i % perChunk != 0) {
            // The first record of a chunk is left out, as chunks need not be neighbours in memory;
            // this also keeps i - 1 from going below 0. With one record per chunk the check is
            // never reached.
            EXPECT_EQ(static_cast<char*>(addresses[size_t(i - 1)]) + 8,
                      static_cast<char*>(addresses[size_t(i)]));
        }
    }
}

TEST_P(ChunkSizes, OffsetAndLineWalksCrossChunkBoundaries) {
    const int16_t perChunk = GetParam();
    TParagraphsList list(perChunk);
    test::LoadRandomParagraphs(list, 3000, 5, 7);
    std::vector<ParInfo> before;
    for (int32_t i = 0; i < list.Count(); ++i) before.push_back(list.Items(i));
    // The last record of a chunk, so that the walk crosses a boundary right after its first step.
    // Small chunks use the third one (size 3 gives 8); at 1820 that would be 5459, beyond the 3000
    // paragraphs, so the first chunk is used.
    const int32_t from = perChunk == 1820 ? 1819 : 3 * perChunk - 1;
    list.UpdateOffsets(from, 5);
    list.UpdateLines(from, -2);
    // Starts on the first record of the following chunk, the other side of the same boundary.
    list.UpdateOffsetsLines(from + 1, 1, 1);
    list.UpdateOffsets(3000, 100); // past the end: nothing
    // A negative start raises, unlike a start past the end, which is ignored.
    EXPECT_THROW(list.UpdateOffsets(-1, 1), EListError);
    for (int32_t i = 0; i < list.Count(); ++i) {
        const ParInfo& p = *list.ParPointers(i);
        // The record at from gets only the first update, 5; those after it get 5 + 1 = 6. Lines
        // follow the same pattern: -2, then -2 + 1 = -1.
        const int32_t dOff = i < from ? 0 : i == from ? 5 : 6;
        const int32_t dLine = i < from ? 0 : i == from ? -2 : -1;
        ASSERT_EQ(before[size_t(i)].StartOffset + dOff, p.StartOffset) << i;
        ASSERT_EQ(before[size_t(i)].StartLine + dLine, p.StartLine) << i;
    }
}

// Sizes 1 to 3 put chunk boundaries almost everywhere; 1820 is the size a list uses by default.
INSTANTIATE_TEST_SUITE_P(TinyAndReal, ChunkSizes,
                         ::testing::Values(int16_t(1), int16_t(2), int16_t(3), int16_t(1820)));

TEST(ParagraphsList, CreatedEmptyWithNoRangesOpen) {
    TParagraphsList list;
    EXPECT_EQ(0, list.Count());
    // A stop of -1 lies before any paragraph, so the range is empty.
    EXPECT_EQ(-1, list.fUpdateStopPar);
    EXPECT_EQ(-1, list.fLastStartStopParsed);
    EXPECT_EQ(0, list.fTextLen);
    EXPECT_FALSE(list.StaticFormat());
    EXPECT_EQ(int16_t(sizeof(ParInfo)), list.ElementSpace());
}

TEST(ParagraphsList, ExtendModsOpensThenOnlyWidensTheRange) {
    TParagraphsList list;
    test::LoadParagraphs(list, {u"a", u"b", u"c", u"d", u"e"});
    test::SetLineStops(list, 1, {0, 0}); // paragraph 1 gets two lines (the first empty)
    // The empty range: start past the last paragraph and stop before the first, so the first
    // ExtendMods replaces both.
    list.fModStartPar = list.Count();
    list.fModStopPar = -1;
    list.fLastStartStopParsed = 4;
    list.fNoCompleteFormat = true;
    list.ExtendMods(2, 0, 3);
    EXPECT_EQ(2, list.fModStartPar);
    EXPECT_EQ(3, list.fModStartLine); // paragraph 2 starts on line 3
    EXPECT_EQ(3, list.fModStopPar);
    // Parsing has to resume at the changed paragraph, so the mark falls back from 4 to the one
    // before it, 2 - 1.
    EXPECT_EQ(1, list.fLastStartStopParsed);
    EXPECT_FALSE(list.fNoCompleteFormat);
    // This start lies inside the open range, so only the stop moves.
    list.ExtendMods(3, 0, 4);
    EXPECT_EQ(2, list.fModStartPar);
    EXPECT_EQ(3, list.fModStartLine);
    EXPECT_EQ(4, list.fModStopPar);
    list.ExtendMods(1, 1, 2);
    EXPECT_EQ(1, list.fModStartPar);
    EXPECT_EQ(2, list.fModStartLine);
    EXPECT_EQ(0, list.fLastStartStopParsed);
    // With five paragraphs, index 5 is one too far; the call raises and the range keeps its start.
    EXPECT_THROW(list.ExtendMods(5, 0, 5), EListError);
    EXPECT_EQ(1, list.fModStartPar);
}

TEST(ParagraphsList, MarkUnformattedOpensTheWholeDeferredRange) {
    // Chunks of two make the three paragraphs span a chunk boundary.
    TParagraphsList list(2);
    test::LoadParagraphs(list, {u"a", u"b", u"c"});
    // The flag is set first, so that its absence below is the work of MarkUnformatted.
    for (int32_t i = 0; i < 3; ++i) list.ParPointers(i)->ParState.Include(vepFormatted);
    list.MarkUnformatted();
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(list.ParPointers(i)->ParState.Contains(vepFormatted));
    EXPECT_EQ(0, list.fUpdateStartPar);
    EXPECT_EQ(2, list.fUpdateStopPar);
}

TEST(ParagraphsList, CleanUpReleasesEverythingOnceAndKeepsOneChunk) {
    TParagraphsList list;
    // 4000 paragraphs take three chunks, so the clean-up has two to give back.
    test::LoadRandomParagraphs(list, 4000, 30, 3);
    DynInfoRec active = DefaultDynInfo;
    active.DynStyle = vesDynActive;
    // With true the paragraph gets a start record of its own made from active; the calls below
    // pass false and share that record, so 2990 paragraphs refer to it and it must be freed just
    // once.
    SetStartDynAttrib(*list.ParPointers(10), &active, true);
    for (int32_t i = 11; i < 3000; ++i)
        SetStartDynAttrib(*list.ParPointers(i), GetStartDynAttrib(*list.ParPointers(10)), false);
    // Every third paragraph leaves the loaded buffer for a text buffer of its own, so both kinds
    // of text have to be released.
    for (int32_t i = 0; i < 4000; i += 3) MakeOwnTextBuffer(&list, i, nullptr);
    test::AddAttribute(list, 5, 0);
    // The block opened here is closed by the next paragraph, so the levels of the later paragraphs
    // still agree.
    list.ParPointers(7)->BlockState = vesWithBlockLevel({vebStartBlock}, 1);
    list.ParPointers(8)->BlockState = vesWithBlockLevel({vebEndBlock}, 1);
    list.fModStartPar = 3;
    EXPECT_EQ("", list.CheckInvariants());
    list.CleanUp();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(1820, list.Capacity());
    EXPECT_EQ(0, list.fTextLen);
    EXPECT_EQ(0, list.fTrueLineCount);
    EXPECT_EQ(-1, list.fUpdateStopPar);
    EXPECT_TRUE(list.fBufferList.empty());
    // The modified range is not reset by CleanUp, unlike the update range checked above.
    EXPECT_EQ(3, list.fModStartPar);
    EXPECT_EQ("", list.CheckInvariants());
}

// Each case damages a fresh, valid list of "ab", "cde" and "f" and gives the text the checker's
// message must begin with.
TEST(ParagraphsList, InvariantCheckerNamesTheFirstViolation) {
    struct Case {
        const char* name;
        std::function<void(TParagraphsList&)> corrupt;
        const char* expected;
    };
    const Case cases[] = {
        {"offset", [](TParagraphsList& l) { l.ParPointers(2)->StartOffset++; }, "paragraph 2: StartOffset"},
        {"line start", [](TParagraphsList& l) { l.ParPointers(1)->StartLine = 5; }, "paragraph 1: StartLine"},
        {"hidden lines counted", [](TParagraphsList& l) { l.ParPointers(1)->ParState.Include(vepHidden); },
         "paragraph 2: StartLine"},
        {"text length", [](TParagraphsList& l) { l.fTextLen--; }, "fTextLen"},
        {"true lines", [](TParagraphsList& l) { l.fTrueLineCount++; }, "fTrueLineCount"},
        {"visible lines", [](TParagraphsList& l) { l.fVisibleLineCount++; }, "fVisibleLineCount"},
        {"terminator", [](TParagraphsList& l) { l.ParPointers(0)->ParText[2] = u'x'; },
         "paragraph 0: text not terminated"},
        {"missing text", [](TParagraphsList& l) { l.ParPointers(0)->ParText = nullptr; },
         "paragraph 0: no text"},
        {"line chain",
         [](TParagraphsList& l) {
             test::SetLineStops(l, 1, {1, 2});
             l.ParPointers(1)->ParExtra->Lines[0].Start = 0;
         },
         "paragraph 1: line 1: Start"},
        {"last line stop",
         [](TParagraphsList& l) {
             // The extras must exist before FirstLine can be written. "ab" has one line, which has
             // to stop at 2, not 1.
             SetParExtras(*l.ParPointers(0));
             l.ParPointers(0)->ParExtra->FirstLine.Stop = 1;
         },
         "paragraph 0: last line's Stop"},
        {"attribute order",
         [](TParagraphsList& l) {
             test::AddAttribute(l, 1, 2);
             // Offset 1 comes after offset 2, so the second attribute, index 1, breaks the
             // ascending order.
             test::AddAttribute(l, 1, 1);
         },
         "paragraph 1: attribute 1"},
        {"attribute beyond the text", [](TParagraphsList& l) { test::AddAttribute(l, 1, 4); },
         "paragraph 1: attribute 0"},
        {"reference count",
         [](TParagraphsList& l) {
             DynInfoRec r = DefaultDynInfo;
             r.DynStyle = vesDynActive;
             SetStartDynAttrib(*l.ParPointers(0), &r, true);
             SetStartDynAttrib(*l.ParPointers(1), GetStartDynAttrib(*l.ParPointers(0)), false);
             // In a start record DynOffset holds the reference count. Two paragraphs refer to it,
             // so 2 becomes 1; sharing it with paragraph 2 makes that 2 while three paragraphs use
             // it.
             GetStartDynAttrib(*l.ParPointers(0))->DynOffset = 1; // one reference forgotten
             SetStartDynAttrib(*l.ParPointers(2), GetStartDynAttrib(*l.ParPointers(0)), false);
         },
         "reference count"},
        {"block levels", [](TParagraphsList& l) { l.ParPointers(1)->BlockState = vesWithBlockLevel({}, 1); },
         "paragraph 1: block start level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TParagraphsList list;
        test::LoadParagraphs(list, {u"ab", u"cde", u"f"});
        ASSERT_EQ("", list.CheckInvariants());
        c.corrupt(list);
        const std::string found = list.CheckInvariants();
        // Position 0 means the message starts with the expected text; anything after it is free.
        EXPECT_EQ(0u, found.find(c.expected)) << found;
        if (std::string(c.name) == "reference count") {
            GetStartDynAttrib(*list.ParPointers(0))->DynOffset = 3; // so that clean-up frees it
        }
        // Paragraph 0's text begins the loaded buffer, so the pointer can be put back before the
        // list is destroyed.
        if (std::string(c.name) == "missing text") list.ParPointers(0)->ParText = list.fBufferList[0].Buf;
    }
}

// Random record edits on a list of tiny chunks: after every step the invariants (reference counts
// of shared start records included) hold, and the clean-up frees everything exactly once.
TEST(ParagraphsList, RandomRecordEditsKeepTheInvariants) {
    TParagraphsList list(3);
    std::vector<UnicodeString> pars;
    // Lengths run from 0 to 6, so empty paragraphs are among the 40.
    for (int i = 0; i < 40; ++i) pars.push_back(UnicodeString(size_t(i % 7), u'a' + char16_t(i % 26)));
    test::LoadParagraphs(list, pars);
    // A fixed seed repeats the same steps on each run, so a failing step number can be reproduced.
    std::mt19937 rng(9);
    auto any = [&] { return int32_t(rng() % uint32_t(list.Count())); };
    for (int step = 0; step < 3000; ++step) {
        const int32_t index = any();
        ParInfo& p = *list.ParPointers(index);
        switch (rng() % 6) {
        case 0: {
            DynInfoRec r = DefaultDynInfo;
            r.DynStyle = uint8_t(rng() % 2 ? vesDynActive : 0);
            SetStartDynAttrib(p, &r, true);
            break;
        }
        case 1:
            // The source may be the paragraph itself, so taking the new reference must not free
            // the record being shared.
            SetStartDynAttrib(p, GetStartDynAttrib(*list.ParPointers(any())), false);
            break;
        case 2:
            SetStartDynAttrib(p, nullptr, false);
            break;
        case 3:
            vesSetParBackgnd(p, rng() % 2 ? vesClNone : int32_t(rng() % 0xFFFFFF));
            break;
        case 4:
            // Here the paragraph is passed directly, without list and index as in the clean-up
            // test.
            MakeOwnTextBuffer(nullptr, 0, &p);
            break;
        case 5:
            // The text length is the last offset an attribute may have; empty paragraphs have no
            // room for one and are skipped.
            if (GetParLength(p) > 0) test::AddAttribute(list, index, GetParLength(p));
            break;
        }
        ASSERT_EQ("", list.CheckInvariants()) << "step " << step << "\n" << test::DumpParagraphs(list);
    }
    list.CleanUp();
    EXPECT_EQ("", list.CheckInvariants());
}

namespace {

// An editor holding a loaded text large enough that its block is mapped from the system.
struct TLoadedText {
    TVelinEdit edit{nullptr};
    // Members are initialised in order of declaration, so edit has to stay above list.
    // mappedBefore is then read before the constructor body loads the text.
    TParagraphsList& list = *edit.IParList();
    size_t mappedBefore = BulkBytesMapped();

    // Paragraphs paragraphs of Length characters each (letters by paragraph), separated by CR LF.
    TLoadedText(int32_t Paragraphs, int32_t Length) {
        UnicodeString text;
        text.reserve(size_t(Paragraphs) * size_t(Length + 2));
        for (int32_t p = 0; p < Paragraphs; ++p) {
            if (p > 0) text += u"\r\n";
            text.append(size_t(Length), WideChar(u'a' + p % 26));
        }
        TMemoryStream stream;
        stream.Write(text.data(), int64_t(text.size() * sizeof(WideChar)));
        // Writing leaves the position at the end, so without going back the load would find
        // nothing to read.
        stream.SetPosition(0);
        edit.LoadFromStream(stream, false);
        // The text blocks alone are measured: no undo record keeps a copy of the deleted text.
        edit.SetUndoMaxLevel(0);
    }
    // BulkBytesMapped counts beyond this one editor, so only the growth since construction is
    // reported.
    size_t Mapped() const { return BulkBytesMapped() - mappedBefore; }
    // Replaces the characters from From up to but not including To; equal values insert.
    void Replace(int32_t From, int32_t To, const WideChar* With) {
        edit.SetSelStart(From);
        edit.SetSelLength(To - From);
        edit.SetSelTextBuf(With);
    }
};

} // namespace

// Once no paragraph's text lies in a loaded text block any more, the block goes back to the system,
// whichever way its paragraphs went; while one still does, it stays.
TEST(ParagraphsListTextBlocks, ABlockGoesBackWhenItsLastParagraphGoes) {
    const struct {
        const char* name;
        int32_t paragraphs, length;
        std::function<void(TLoadedText&)> edit;
        UnicodeString text;
    } cases[] = {
        {"many paragraphs replaced by a short text", 50000, 49,
         [](TLoadedText& t) { t.edit.SetText(u"short"); }, u"short"},
        {"one long paragraph replaced", 1, 2500000, [](TLoadedText& t) { t.edit.SetText(u"x\r\ny"); },
         u"x\r\ny"},
        {"everything deleted", 50000, 49, [](TLoadedText& t) { t.Replace(0, t.edit.CharCount(), u""); }, u""},
        {"a text of several blocks replaced", 300, 100000,
         [](TLoadedText& t) {
             EXPECT_GT(t.list.fTextBlocks.size(), 1u);
             t.edit.SetText(u"short");
         },
         u"short"},
        {"replaced by a paragraph of its own text", 50000, 49,
         [](TLoadedText& t) {
             // A copy is taken because the paragraph's own text disappears with the replacement.
             const UnicodeString second(t.list.ParPointers(1)->ParText);
             t.edit.SelectAll();
             t.edit.SetSelTextBuf(t.list.ParPointers(1)->ParText); // read while the block goes
             EXPECT_EQ(second, t.edit.Text());
         },
         UnicodeString(49, u'b')},
        {"one long paragraph given a stretch of its own text",
         1,
         2500000,
         [](TLoadedText& t) {
             // The source is the last 5 characters, up to the terminator, and 10 characters stay
             // after the replaced part: 5 + 10 = 15 letters.
             t.Replace(0, 2499990, t.list.ParPointers(0)->ParText + 2499995); // read after the copy
             EXPECT_EQ(u"aaaaaaaaaaaaaaa", t.edit.Text());
         },
         {}},
        {"every paragraph typed into",
         3,
         900000,
         [](TLoadedText& t) {
             for (int32_t p = 0; p < 3; ++p) {
                 EXPECT_GT(t.Mapped(), 0u) << "before paragraph " << p;
                 // The offset is read again in each round, as every "!" inserted before moves the
                 // later paragraphs by one.
                 const int32_t start = t.list.ParPointers(p)->StartOffset;
                 t.Replace(start, start, u"!");
                 t.edit.SetSelStart(0);
             }
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLoadedText t(c.paragraphs, c.length);
        // Shows that the text really was mapped, or the zero expected later would prove nothing.
        // Line breaks aren't counted, so this is a lower bound.
        ASSERT_GE(t.Mapped(), size_t(c.paragraphs) * size_t(c.length) * sizeof(WideChar));
        c.edit(t);
        EXPECT_EQ(0u, t.Mapped());
        EXPECT_TRUE(t.list.fTextBlocks.empty());
        EXPECT_TRUE(t.list.fBufferList.empty());
        // An empty text in the table means that nothing is compared here.
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, t.edit.Text());
        }
        EXPECT_EQ("", t.list.CheckInvariants());
    }
}

TEST(ParagraphsListTextBlocks, ABlockStaysWhileOneParagraphStillUsesIt) {
    TLoadedText t(50000, 49);
    const size_t mapped = t.Mapped();
    // Paragraphs 1 .. n - 2 go, and the edit rebuilds paragraph 0; the last one keeps its text.
    const int32_t lastStart = t.list.ParPointers(t.list.Count() - 1)->StartOffset;
    // Offset 49 is the end of paragraph 0, and stopping 2 short of the last paragraph keeps the CR
    // LF before it. What remains is 49 + 2 + 49 characters.
    t.Replace(49, lastStart - 2, u"");
    ASSERT_EQ(2, t.list.Count());
    EXPECT_EQ(mapped, t.Mapped());
    // 49999 % 26 is 1, so the last paragraph consists of the letter b.
    EXPECT_EQ(UnicodeString(49, u'a') + u"\r\n" + UnicodeString(49, WideChar(u'a' + 49999 % 26)),
              t.edit.Text());
    ASSERT_EQ(1u, t.list.fTextBlocks.size());
    // Shared counts the paragraphs whose text still lies in the block: just the last one.
    EXPECT_EQ(1, t.list.fTextBlocks[0].Shared);
    // Removes the last paragraph as well, and with it the last use of the block.
    t.Replace(1, t.edit.CharCount(), u"");
    EXPECT_EQ(0u, t.Mapped());
    EXPECT_EQ(u"a", t.edit.Text());
    EXPECT_EQ("", t.list.CheckInvariants());
}
