// The listener list's walk: listeners that unregister themselves or others while it runs, walks
// nested inside walks, a failing listener, and the event bits.
#include "support/NotifyEvents.h"

#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velin;

namespace {

// Logs "name:bits" for each notification and then runs its action, if any.
class TLoggingListener : public IvesNotify {
public:
    TLoggingListener(std::string Name, std::vector<std::string>& Log) : fName(std::move(Name)), fLog(Log) {}
    std::function<void(TveEvents)> OnNotify;

    void Notify(TComponent*, TveEvents Events) override {
        fLog.push_back(fName + ":" + std::to_string(Events.Bits()));
        if (OnNotify) OnNotify(Events);
    }

private:
    std::string fName;
    std::vector<std::string>& fLog;
};

std::string Join(const std::vector<std::string>& Parts) {
    std::string out;
    for (const std::string& p : Parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Four listeners A, B, C, D registered in that order.
struct TFourListeners {
    TFourListeners() {
        for (const char* name : {"A", "B", "C", "D"}) {
            listeners.push_back(std::make_unique<TLoggingListener>(name, log));
            list.Add(listeners.back().get());
        }
    }
    TLoggingListener& L(int i) { return *listeners[size_t(i)]; }
    // The listeners in the list, by name ("-" for an empty entry).
    std::string Entries() const {
        std::string out;
        for (int i = 0; i < list.Count(); ++i) {
            IvesNotify* item = list.Items(i);
            std::string name = "-";
            for (size_t k = 0; k < listeners.size(); ++k)
                if (listeners[k].get() == item) name = std::string(1, char('A' + k));
            out += name;
        }
        return out;
    }

    TComponent sender{nullptr};
    std::vector<std::string> log;
    std::vector<std::unique_ptr<TLoggingListener>> listeners;
    TveNotifyList list;
};

class NotifyListTest : public ::testing::Test, protected TFourListeners {};

} // namespace

TEST_F(NotifyListTest, EventsTakeTheirBitsInSixteen) {
    EXPECT_EQ(2u, sizeof(TveEvents));
    EXPECT_EQ(1, TveEvents{veeChange}.Bits());
    EXPECT_EQ(32 + 64, (TveEvents{veeMessage, veeAfterMessage}.Bits()));
    EXPECT_EQ(128 + 256, (TveEvents{veeVScroll, veeHScroll}.Bits()));
    EXPECT_EQ(2048, TveEvents{veeNewContent}.Bits());
}

TEST_F(NotifyListTest, EveryListenerIsToldOnceInOrderAndEmptyEntriesAreSkippedThenPacked) {
    list.SetItems(1, nullptr);
    EXPECT_EQ("A-CD", Entries()); // outside a walk an empty entry waits for the next walk
    list.Notify(&sender, {veeChange});
    EXPECT_EQ("A:1 C:1 D:1", Join(log));
    EXPECT_EQ("ACD", Entries());
}

TEST_F(NotifyListTest, UnregisteringDuringTheWalkTellsEveryRemainingListenerOnce) {
    struct Case {
        const char* name;
        int actor;   // the listener that unregisters
        int removed; // the listener it unregisters
        const char* told;
        const char* left;
    };
    const Case cases[] = {
        {"itself", 1, 1, "A:1 B:1 C:1 D:1", "ACD"},
        {"one told before it", 2, 0, "A:1 B:1 C:1 D:1", "BCD"},
        {"one not yet told", 1, 2, "A:1 B:1 D:1", "ABD"},
        {"the last, being the first", 0, 3, "A:1 B:1 C:1", "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFourListeners f;
        f.L(c.actor).OnNotify = [&](TveEvents) { f.list.Unregister(&f.L(c.removed)); };
        f.list.Notify(&f.sender, {veeChange});
        EXPECT_EQ(c.told, Join(f.log));
        EXPECT_EQ(c.left, f.Entries());
        EXPECT_FALSE(f.list.Walking());
    }
}

// A nested walk must not pack the list under the outer walk: packing there shifted the entries
// after the outer walk's index, so the outer walk skipped D.
TEST_F(NotifyListTest, ANestedWalkLeavesPackingToTheOutermostWalk) {
    L(0).OnNotify = [&](TveEvents e) {
        if (e.Contains(veeSelMove)) list.Unregister(&L(0));
    };
    int countAfterInnerWalk = -1;
    L(2).OnNotify = [&](TveEvents e) {
        if (!e.Contains(veeChange)) return;
        list.Notify(&sender, {veeSelMove});
        countAfterInnerWalk = list.Count();
    };
    list.Notify(&sender, {veeChange});
    EXPECT_EQ("A:1 B:1 C:1 A:2 B:2 C:2 D:2 D:1", Join(log));
    EXPECT_EQ(4, countAfterInnerWalk);
    EXPECT_EQ("BCD", Entries());
}

TEST_F(NotifyListTest, AListenerAddedDuringTheWalkIsToldInThatWalk) {
    TLoggingListener late("E", log);
    L(1).OnNotify = [&](TveEvents) {
        if (list.IndexOf(&late) < 0) list.Add(&late);
    };
    list.Notify(&sender, {veeChange});
    EXPECT_EQ("A:1 B:1 C:1 D:1 E:1", Join(log));
    EXPECT_EQ(4, list.IndexOf(&late));
}

TEST_F(NotifyListTest, AFailingListenerEndsTheWalkAndTheListIsStillPacked) {
    L(0).OnNotify = [&](TveEvents) { list.Unregister(&L(0)); };
    L(1).OnNotify = [&](TveEvents) { throw EListError(); };
    EXPECT_THROW(list.Notify(&sender, {veeChange}), EListError);
    EXPECT_EQ("A:1 B:1", Join(log));
    EXPECT_FALSE(list.Walking());
    EXPECT_EQ("BCD", Entries());
}

TEST_F(NotifyListTest, IndexErrorsAndNullListeners) {
    EXPECT_THROW(list.Items(4), EListError);
    EXPECT_THROW(list.SetItems(-1, nullptr), EListError);
    EXPECT_EQ(-1, list.Add(nullptr));
    EXPECT_EQ(-1, list.IndexOf(nullptr));
    EXPECT_FALSE(list.Unregister(nullptr));
    EXPECT_EQ("ABCD", Entries());
}
