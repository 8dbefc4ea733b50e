// Replacing the selection: the text, the caret, the selection ends between CR and LF, the other
// registered navigators (kept, shifted, moved or freed), stray style-code pairs; and random
// replacements against a plain string model.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace velin;

namespace {

struct SelTextFixture : testing::Test {
    TVelinEdit edit{nullptr};
    void Check() {
        ASSERT_EQ("", edit.IParList()->CheckInvariants());
        for (TVelinNavigator* nav : edit.INavigators()) ASSERT_EQ("", nav->CheckCaches());
    }
    void Select(int32_t Start, int32_t Length) {
        edit.SetSelStart(Start);
        edit.SetSelLength(Length);
    }
};

// Every break (CR LF, LF CR, CR, LF) as CR LF, the way the text store counts it.
UnicodeString Normalized(UnicodeStringView Text) {
    UnicodeString out;
    for (size_t i = 0; i < Text.size(); ++i) {
        const WideChar c = Text[i];
        if (c == 0) break;
        if (c == 13 || c == 10) {
            if (i + 1 < Text.size() && (Text[i + 1] == 13 || Text[i + 1] == 10) && Text[i + 1] != c) ++i;
            out += u"\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

TEST_F(SelTextFixture, ReplacesTheSelectionAndLeavesTheCaretBehindTheNewText) {
    edit.SetText(u"hello world");
    EXPECT_EQ(0, edit.SelStart());
    Select(6, 5);
    EXPECT_EQ(u"world", edit.SelText());
    edit.SetSelText(u"there\nfriend");
    EXPECT_EQ(u"hello there\r\nfriend", edit.Text());
    EXPECT_EQ(19, edit.SelStart());
    EXPECT_EQ(0, edit.SelLength());
    EXPECT_TRUE(edit.Modified());
    Select(19, -13); // the anchor left of the caret
    EXPECT_EQ(6, edit.SelStartNav()->Pos());
    EXPECT_EQ(u"there\r\nfriend", edit.SelText());
    edit.ClearSelection();
    EXPECT_EQ(u"hello ", edit.Text());
    Select(3, -5); // the anchor is clamped to the start of the text
    EXPECT_EQ(-3, edit.SelLength());
    edit.SetModified(false);
    Select(2, 0);
    edit.SetSelTextBuf(nullptr); // nothing selected, nothing to insert: nothing happens
    EXPECT_FALSE(edit.Modified());
    Check();
}

TEST_F(SelTextFixture, ASelectionEndBetweenCrAndLfCountsAsTheEndOfItsParagraph) {
    edit.SetText(u"ab\r\ncd");
    Select(3, 2); // from between CR and LF to after c
    edit.SetSelText(u"X");
    EXPECT_EQ(u"abXd", edit.Text());
    Check();
}

TEST_F(SelTextFixture, OtherNavigatorsStayShiftMoveOrAreFreed) {
    edit.SetText(u"0123456789\r\nabcdef");
    struct Probe {
        int32_t Pos;
        bool AdjustRight, FreeOnDelete;
        int32_t Expected; // -1: freed
    };
    // Replacing 3..7 ("3456") by "XY\r\nZ" (length change +1). A navigator belongs to the
    // character on the side it adjusts to; marked FreeOnDelete, it goes when that one is deleted.
    const Probe probes[] = {
        {2, false, true, 2}, {3, false, true, 3},  {3, true, true, -1},  {5, false, false, 3},
        {5, true, false, 8}, {5, false, true, -1}, {5, true, true, -1},  {7, false, true, -1},
        {7, true, true, 8},  {8, false, true, 9},  {12, true, true, 13}, {17, false, false, 18},
    };
    std::vector<TVelinNavigator*> navs;
    auto freed = std::make_shared<int>(0); // outlives the test: the editor frees what is left
    for (const Probe& p : probes) {
        auto* nav = new TVelinNavigator(&edit);
        nav->SetPos(p.Pos);
        nav->ParLine(); // caches filled, so that they must be kept right
        nav->DynNb();
        nav->SetAdjustRight(p.AdjustRight);
        nav->SetFreeOnDelete(p.FreeOnDelete);
        nav->SetOnFree([freed](TObject*) { ++*freed; });
        navs.push_back(nav);
    }
    Select(3, 4);
    edit.SetSelText(u"XY\r\nZ");
    EXPECT_EQ(u"012XY\r\nZ789\r\nabcdef", edit.Text());
    Check();
    int expectedFreed = 0;
    for (size_t i = 0; i < navs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& list = edit.INavigators();
        const bool alive = std::find(list.begin(), list.end(), navs[i]) != list.end();
        if (probes[i].Expected < 0) {
            EXPECT_FALSE(alive);
            ++expectedFreed;
            continue;
        }
        ASSERT_TRUE(alive);
        EXPECT_EQ(probes[i].Expected, navs[i]->Pos());
        EXPECT_EQ(edit.GetTextPart(navs[i]->Pos(), navs[i]->Pos() + 1), UnicodeString(1, navs[i]->Text()));
    }
    EXPECT_EQ(expectedFreed, *freed);
    for (size_t i = 0; i < navs.size(); ++i)
        if (probes[i].Expected >= 0) {
            navs[i]->SetOnFree({});
            delete navs[i];
        }
}

TEST_F(SelTextFixture, StrayStyleCodePairsAreRemovedWithStaticFormat) {
    edit.IParList()->SetStaticFormat(true);
    edit.SetText(u"a\x02"
                 u"b\x02"
                 u"c");
    Select(2, 1);
    edit.ClearSelection(); // the two codes now enclose nothing
    EXPECT_EQ(u"ac", edit.Text());
    EXPECT_EQ(1, edit.SelStart());
    edit.SetStripStrayCtrlCodes(false);
    edit.SetText(u"a\x02"
                 u"b\x02"
                 u"c");
    Select(2, 1);
    edit.ClearSelection();
    EXPECT_EQ(u"a\x02\x02"
              u"c",
              edit.Text());
    Check();
}

TEST_F(SelTextFixture, RandomReplacementsMatchAStringModel) {
    std::mt19937 rng(42);
    const UnicodeStringView pieces[] = {u"x", u"yz", u"\r\n", u"\n", u"\r", u"\n\r", u"word ", u""};
    UnicodeString model;
    struct Tracked {
        TVelinNavigator* Nav;
        int32_t Pos;
        bool AdjustRight, FreeOnDelete;
    };
    std::vector<Tracked> tracked;
    auto freed = std::make_shared<int>(0); // outlives the test: the editor frees what is left
    for (int step = 0; step < 400; ++step) {
        if (!tracked.empty() && rng() % 4 == 0) { // a fresh navigator now and then
            const size_t victim = rng() % tracked.size();
            tracked[victim].Nav->SetOnFree({});
            delete tracked[victim].Nav;
            tracked.erase(tracked.begin() + ptrdiff_t(victim));
        }
        while (tracked.size() < 6) {
            auto* nav = new TVelinNavigator(&edit);
            const int32_t pos = int32_t(rng() % (model.size() + 1));
            nav->SetPos(pos);
            if (rng() % 2) nav->GetParLine();
            nav->SetAdjustRight(rng() % 2);
            nav->SetFreeOnDelete(rng() % 3 == 0);
            nav->SetOnFree([freed](TObject*) { ++*freed; });
            tracked.push_back({nav, pos, nav->AdjustRight(), nav->FreeOnDelete()});
        }
        UnicodeString inserted;
        for (int k = int(rng() % 4); k > 0; --k) inserted += pieces[rng() % std::size(pieces)];
        const int32_t size = int32_t(model.size());
        int32_t a = int32_t(rng() % (size + 1)), b = int32_t(rng() % (size + 1));
        if (rng() % 3 == 0) b = a;
        Select(a, b - a);
        auto fix = [&](int32_t p) { return p > 0 && p < size && model[size_t(p - 1)] == 13 ? p - 1 : p; };
        const int32_t s = fix(std::min(a, b)), e = fix(std::max(a, b));
        const UnicodeString norm = Normalized(inserted);
        SCOPED_TRACE(testing::Message() << "step " << step << " replace " << s << ".." << e);
        edit.SetSelText(inserted);
        if (s == e && norm.empty()) continue;
        model.replace(size_t(s), size_t(e - s), norm);
        const int32_t change = int32_t(norm.size()) - (e - s);
        ASSERT_EQ(model, edit.Text());
        ASSERT_EQ(s + int32_t(norm.size()), edit.SelStart());
        for (auto it = tracked.begin(); it != tracked.end();) {
            const int32_t p = it->Pos;
            const int32_t expected = p < s             ? p
                                     : p > e           ? p + change
                                     : it->AdjustRight ? s + int32_t(norm.size())
                                                       : s;
            const bool doomed = p >= s && p <= e && it->FreeOnDelete && (it->AdjustRight ? p < e : p > s);
            const auto& list = edit.INavigators();
            const bool alive = std::find(list.begin(), list.end(), it->Nav) != list.end();
            ASSERT_EQ(!doomed, alive) << "navigator at " << p;
            if (doomed) {
                it = tracked.erase(it);
                continue;
            }
            ASSERT_EQ(expected, it->Nav->Pos()) << "navigator at " << p;
            it->Pos = expected;
            ++it;
        }
        Check();
    }
    EXPECT_GT(*freed, 0);
    for (Tracked& t : tracked) {
        t.Nav->SetOnFree({});
        delete t.Nav;
    }
}
