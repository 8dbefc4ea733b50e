// Offset and line shifts deferred on whole chunks: what every accessor and the cached paragraph of
// every navigator (registered or scratch) read after typing, breaks, joins and block folding,
// against a plain model; records coming into and going out of use; the links between navigators
// and the list.
#include "tests/support/InsertBufSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace velin;

namespace {

// Paragraph texts of letters only, so that no option that trims blanks can touch them.
std::vector<UnicodeString> RandomLetters(std::mt19937& rng, int32_t Count, int32_t MaxLength) {
    std::vector<UnicodeString> pars{size_t(Count)};
    for (UnicodeString& p : pars)
        for (int32_t n = int32_t(rng() % uint32_t(MaxLength + 1)); n > 0; --n)
            p += WideChar(u'a' + rng() % 26);
    return pars;
}

std::vector<int32_t> StartsOf(const std::vector<UnicodeString>& Pars) {
    std::vector<int32_t> starts;
    int32_t at = 0;
    for (const UnicodeString& p : Pars) {
        starts.push_back(at);
        at += int32_t(p.size()) + 2;
    }
    return starts;
}

UnicodeString Joined(const std::vector<UnicodeString>& Pars) {
    UnicodeString text;
    for (size_t i = 0; i < Pars.size(); ++i) text += (i > 0 ? u"\r\n" : u"") + Pars[i];
    return text;
}

// Line starts recounted from the records' visible lines (hidden state never defers).
std::vector<int32_t> VisibleStarts(const TParagraphsList& List) {
    std::vector<int32_t> starts;
    int32_t line = 0;
    for (int32_t i = 0; i < List.Count(); ++i) {
        starts.push_back(line);
        line += vesParVisibleLineCount(*List.ParPointers(i));
    }
    return starts;
}

// One read of a paragraph's start, taken before anything settles the list and checked afterwards.
struct Read {
    std::string Via;
    int32_t Par, Offset, Line;
};

class DeferredShifts : public ::testing::TestWithParam<int> {};

TEST_P(DeferredShifts, EveryReaderSeesTheShiftedStartsOfTheModel) {
    const int16_t chunk = int16_t(GetParam());
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed * 104729 + uint32_t(chunk));
        auto below = [&rng](int32_t n) { return n <= 0 ? 0 : int32_t(rng() % uint32_t(n)); };
        auto chance = [&](int percent) { return below(100) < percent; };

        test::ChunkedEdit edit{chunk};
        TParagraphsList& list = *edit.IParList();
        std::vector<UnicodeString> model = RandomLetters(rng, 120, 6);
        test::LoadText(edit, Joined(model)); // puts the editor's navigators at 0

        // Registered navigators are moved by the editor's edits; scratch ones are not, so theirs is
        // read only while no paragraph was inserted or removed since they were placed.
        std::vector<std::unique_ptr<TVelinNavigator>> registered, scratch;
        std::vector<bool> scratchValid;
        for (int i = 0; i < 4; ++i) {
            registered.push_back(std::make_unique<TVelinNavigator>(&edit));
            scratch.push_back(std::make_unique<TVelinNavigator>(nullptr));
            scratch.back()->SetVEdit(&edit);
            scratchValid.push_back(false);
        }
        auto placeRandomly = [&](TVelinNavigator& nav) {
            const int32_t count = list.Count();
            switch (below(5)) {
            case 0:
                nav.SetPos(below(list.fTextLen + 1));
                break;
            case 1:
                nav.SetParNumber(below(count));
                break;
            case 2:
                nav.SetParNumber(below(count));
                nav.SetParOffset(below(8));
                break;
            case 3:
                nav.SetTrueLineNumber(below(list.fTrueLineCount));
                break;
            default:
                nav.SetVisibleLineNumber(below(list.fVisibleLineCount));
                break;
            }
        };
        // A position inside a paragraph (never between CR and LF).
        auto randomPlace = [&](int32_t& par, int32_t& offset) {
            par = below(int32_t(model.size()));
            offset = below(int32_t(model[size_t(par)].size()) + 1);
        };

        for (int step = 0; step < 1500; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const std::vector<int32_t> starts = StartsOf(model);
            const int op = below(100);
            int32_t par = 0, offset = 0;
            if (op < 40) { // typing: the starts behind shift, deferred beyond the chunk
                randomPlace(par, offset);
                UnicodeString typed;
                for (int n = 1 + below(3); n > 0; --n) typed += WideChar(u'a' + below(26));
                edit.SetSelStart(starts[size_t(par)] + offset);
                edit.SetSelLength(0);
                edit.SetSelText(typed);
                model[size_t(par)].insert(size_t(offset), typed);
            } else if (op < 50) { // deleting inside one paragraph
                randomPlace(par, offset);
                const int32_t n =
                    std::min<int32_t>(1 + below(3), int32_t(model[size_t(par)].size()) - offset);
                if (n > 0) {
                    edit.SetSelStart(starts[size_t(par)] + offset);
                    edit.SetSelLength(n);
                    edit.ClearSelection();
                    model[size_t(par)].erase(size_t(offset), size_t(n));
                }
            } else if (op < 57) { // a paragraph break: the records behind move
                randomPlace(par, offset);
                edit.SetSelStart(starts[size_t(par)] + offset);
                edit.SetSelLength(0);
                edit.SetSelText(u"\r\n");
                UnicodeString& p = model[size_t(par)];
                model.insert(model.begin() + par + 1, p.substr(size_t(offset)));
                model[size_t(par)].resize(size_t(offset));
                std::fill(scratchValid.begin(), scratchValid.end(), false);
            } else if (op < 64 && model.size() > 1) { // joining two paragraphs
                par = below(int32_t(model.size()) - 1);
                edit.SetSelStart(starts[size_t(par)] + int32_t(model[size_t(par)].size()));
                edit.SetSelLength(2);
                edit.ClearSelection();
                model[size_t(par)] += model[size_t(par) + 1];
                model.erase(model.begin() + par + 1);
                std::fill(scratchValid.begin(), scratchValid.end(), false);
            } else if (op < 72) { // folding: the line starts behind shift
                const int32_t count = list.Count();
                const int32_t start = below(count);
                if (chance(50)) {
                    list.MakeCollapsibleBlock(start, std::min(count - 1, start + 1 + below(6)));
                    if (chance(60)) list.CollapseExpandBlock(start, TParagraphsList::MaxBlockLevel, true);
                } else if (const int level = vesBlockLevel(list.ParPointers(start)->BlockState); level > 0) {
                    const int at = 1 + below(level);
                    list.CollapseExpandPar(start, at, at, chance(50));
                }
                if (chance(3)) list.RemoveCollapsibleBlock(below(count));
            } else if (op < 74) {
                list.SettleAll();
            } else if (op < 90) { // positioning
                const size_t which = size_t(below(4));
                if (chance(50)) {
                    placeRandomly(*registered[which]);
                } else {
                    placeRandomly(*scratch[which]);
                    scratchValid[which] = true;
                }
            }

            // Reads through the navigators' cached paragraphs first, before anything settles.
            std::vector<Read> reads;
            std::vector<std::pair<int32_t, int32_t>> navPositions; // pos, offset of each registered one
            for (size_t i = 0; i < registered.size(); ++i) {
                TVelinNavigator& nav = *registered[i];
                const ParInfo* p = nav.Par();
                reads.push_back({"registered navigator " + std::to_string(i), nav.ParNumber(), p->StartOffset,
                                 p->StartLine});
                navPositions.emplace_back(nav.Pos(), nav.ParOffset());
            }
            for (size_t i = 0; i < scratch.size(); ++i) {
                if (!scratchValid[i]) continue;
                const ParInfo* p = scratch[i]->Par();
                reads.push_back({"scratch navigator " + std::to_string(i), scratch[i]->ParNumber(),
                                 p->StartOffset, p->StartLine});
            }
            ASSERT_EQ("", list.CheckInvariants()) << test::Compact(list);
            // Then random reads through each accessor, still before the model below settles all.
            const TDynArray2& array = list;
            for (int n = 0; n < 6; ++n) {
                const int32_t i = below(list.Count());
                switch (below(6)) {
                case 0: {
                    const ParInfo p = list.GetItem(i);
                    reads.push_back({"GetItem", i, p.StartOffset, p.StartLine});
                    break;
                }
                case 1: {
                    const ParInfo p = list.Items(i);
                    reads.push_back({"Items", i, p.StartOffset, p.StartLine});
                    break;
                }
                case 2: {
                    const ParInfo* p = list.getParPointers(i);
                    reads.push_back({"getParPointers", i, p->StartOffset, p->StartLine});
                    break;
                }
                case 3: {
                    const ParInfo* p = list.ParPointers(i);
                    reads.push_back({"ParPointers", i, p->StartOffset, p->StartLine});
                    break;
                }
                case 4: {
                    const auto* p = static_cast<const ParInfo*>(array.GetPointer(i));
                    reads.push_back({"GetPointer", i, p->StartOffset, p->StartLine});
                    break;
                }
                default: {
                    // Read, shifted, written back whole: the copy must carry the true starts.
                    ParInfo p = list.GetItem(i);
                    list.SetItem(i, p);
                    const ParInfo* q = list.ParPointers(i);
                    reads.push_back({"SetItem", i, q->StartOffset, q->StartLine});
                    break;
                }
                }
            }

            // Offsets every step; line starts and the text now and then, since their model reads
            // every record and so settles the whole list (shifts must also pile up across steps).
            const std::vector<int32_t> offsets = StartsOf(model);
            ASSERT_EQ(model.size(), size_t(list.Count()));
            for (const Read& r : reads) {
                SCOPED_TRACE(r.Via + " at paragraph " + std::to_string(r.Par));
                ASSERT_TRUE(r.Par >= 0 && r.Par < list.Count());
                EXPECT_EQ(offsets[size_t(r.Par)], r.Offset);
            }
            for (size_t i = 0; i < registered.size(); ++i) {
                SCOPED_TRACE("registered navigator " + std::to_string(i));
                EXPECT_EQ(offsets[size_t(reads[i].Par)] + navPositions[i].second, navPositions[i].first);
                EXPECT_EQ("", registered[i]->CheckCaches());
            }
            if (chance(15)) {
                const std::vector<int32_t> lines = VisibleStarts(list);
                for (const Read& r : reads)
                    EXPECT_EQ(lines[size_t(r.Par)], r.Line) << r.Via << " at paragraph " << r.Par;
                ASSERT_EQ(Joined(model), edit.Text());
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, DeferredShifts, ::testing::Values(1, 3, 7, 32));

// A list of three records per chunk, with paragraphs "p0" .. "p<n-1>".
class DeferredShiftList : public ::testing::Test {
protected:
    test::ChunkedEdit edit{3};
    TParagraphsList& list = *edit.IParList();

    void SetUp() override {
        std::vector<UnicodeString> pars;
        for (int i = 0; i < 20; ++i) pars.push_back(UnicodeString(u"p").append(IntToStr(i)));
        test::LoadText(edit, Joined(pars));
    }
    int32_t ExpectedStart(int32_t Par) const { return Par < 10 ? 4 * Par : 4 * 10 + 5 * (Par - 10); }
};

TEST_F(DeferredShiftList, NavigatorsKeepTrueStartsThroughTheirCachedParagraphs) {
    TVelinNavigator registered(&edit);
    TVelinNavigator scratch(nullptr);
    scratch.SetVEdit(&edit);
    registered.SetParNumber(17);
    scratch.SetParNumber(13);
    const ParInfo* r = registered.Par();
    const ParInfo* s = scratch.Par();
    list.UpdateOffsetsLines(1, 10, 2); // written into chunk 0, deferred on chunks 1 ..
    EXPECT_EQ(ExpectedStart(17) + 10, r->StartOffset);
    EXPECT_EQ(17 + 2, r->StartLine);
    EXPECT_EQ(ExpectedStart(13) + 10, s->StartOffset);
    EXPECT_EQ(13 + 2, s->StartLine);
    // Unbinding takes the navigator out of the list's care (and drops its caches).
    scratch.SetVEdit(nullptr);
    list.UpdateOffsetsLines(1, -10, -2);
    EXPECT_EQ(ExpectedStart(17), r->StartOffset);
    EXPECT_EQ(17, r->StartLine);
    // Not having settled list-wide, the checker still finds every start true.
    EXPECT_EQ("", list.CheckInvariants());
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(ExpectedStart(i), list.Items(i).StartOffset) << i;
}

TEST_F(DeferredShiftList, RecordsComingIntoUseTakeNoShiftNotedBefore) {
    list.UpdateOffsets(2, 100); // deferred on chunks 1 .. 6
    // One more record in chunk 6, which holds 18 and 19.
    ParInfo extra{};
    extra.StartOffset = 555;
    list.Add(&extra);
    EXPECT_EQ(555, list.Items(20).StartOffset);
    EXPECT_EQ(ExpectedStart(19) + 100, list.Items(19).StartOffset);
    // Shrink into the middle of chunk 3: the chunks left without records keep no shift.
    list.SetCount(10);
    test::Renumber(list);
    EXPECT_EQ("", list.CheckInvariants());
    // Grow again with records of known starts.
    list.UpdateOffsets(2, 100);
    for (int32_t i = 10; i < 14; ++i) {
        ParInfo p{};
        p.StartOffset = 1000 + i;
        p.StartLine = 2000 + i;
        list.Add(&p);
    }
    for (int32_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const ParInfo p = list.GetItem(i);
        EXPECT_EQ(i < 2 ? ExpectedStart(i) : i < 10 ? ExpectedStart(i) + 100 : 1000 + i, p.StartOffset);
        EXPECT_EQ(i < 10 ? i : 2000 + i, p.StartLine);
    }
    list.SetCount(20); // back to the loaded records, whatever bytes they hold
    list.SetCount(2);
    list.SetCapacity(0);
    EXPECT_EQ(1, list.ChunkCount());
    // New chunks come without any shift.
    ParInfo p{};
    p.StartOffset = 7;
    for (int i = 0; i < 10; ++i) list.Add(&p);
    for (int32_t i = 2; i < 12; ++i) EXPECT_EQ(7, list.Items(i).StartOffset) << i;
    list.SetCount(0);
}

TEST_F(DeferredShiftList, ANavigatorOutlivingItsListHoldsNoPointerIntoIt) {
    auto other = std::make_unique<test::ChunkedEdit>(3);
    test::LoadText(*other, u"a\r\nb\r\nc\r\nd\r\ne");
    TVelinNavigator scratch(nullptr);
    scratch.SetVEdit(other.get());
    scratch.SetParNumber(4);
    // Assigning from another text passes only the position.
    TVelinNavigator mine(&edit);
    mine.Assign(scratch);
    EXPECT_EQ(12, mine.Pos());
    EXPECT_EQ("", mine.CheckCaches());
    EXPECT_EQ(3, mine.ParNumber());
    EXPECT_EQ(0, mine.ParOffset());
    // The list, going first, unlinks it and drops its caches; unbinding afterwards touches nothing.
    other.reset();
    EXPECT_EQ("", scratch.CheckCaches());
    scratch.SetVEdit(nullptr);
}

} // namespace
