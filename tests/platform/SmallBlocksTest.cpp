// The small-block slabs: blocks of every size usable and given back, fresh blocks in address order,
// slabs returned to the heap once empty, blocks given back on another thread, and the allocator.
#include "platform/SmallBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace velin {
namespace {

struct TTaken {
    uint8_t* Block;
    size_t Bytes;
};

TEST(SmallBlocks, EverySizeIsAlignedDistinctAndUsableAndComesBack) {
    const size_t before = SmallBlocksInUse();
    std::vector<TTaken> taken;
    for (size_t bytes = 0; bytes <= vesSmallBlockMax + 40; ++bytes) {
        for (int copy = 0; copy < 3; ++copy) {
            auto* block = static_cast<uint8_t*>(SmallBlockAllocate(bytes));
            ASSERT_NE(nullptr, block);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16) << bytes;
            std::memset(block, int(bytes & 0xFF), bytes);
            taken.push_back({block, bytes});
        }
    }
    EXPECT_EQ(before + 3 * (vesSmallBlockMax + 1), SmallBlocksInUse()); // the larger ones are the heap's
    // Every block still holds its own filling: no two overlap.
    for (const TTaken& t : taken)
        ASSERT_TRUE(std::all_of(t.Block, t.Block + t.Bytes, [&](uint8_t v) {
            return v == uint8_t(t.Bytes & 0xFF);
        })) << t.Bytes;
    std::shuffle(taken.begin(), taken.end(), std::mt19937(5));
    for (const TTaken& t : taken) SmallBlockRelease(t.Block, t.Bytes);
    SmallBlockRelease(nullptr, 16);
    EXPECT_EQ(before, SmallBlocksInUse());
}

// A size nothing else in the tests takes, so that its slabs start fresh.
constexpr size_t kOddSize = 496;

TEST(SmallBlocks, FreshBlocksComeInAddressOrderAndEmptySlabsGoBack) {
    const size_t heldBefore = SmallBlockBytesHeld();
    const size_t usedBefore = SmallBlocksInUse();
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(static_cast<uint8_t*>(SmallBlockAllocate(kOddSize)));
    EXPECT_GE(SmallBlockBytesHeld() - heldBefore, blocks.size() * kOddSize * 9 / 10);
    size_t next = 0;
    for (size_t i = 1; i < blocks.size(); ++i) next += blocks[i] == blocks[i - 1] + kOddSize ? 1 : 0;
    // Only the step to a new slab (about 132 blocks each) breaks the order.
    EXPECT_GE(next, blocks.size() * 95 / 100);
    for (uint8_t* block : blocks) SmallBlockRelease(block, kOddSize);
    EXPECT_EQ(usedBefore, SmallBlocksInUse());
    // What stays: the slabs of the blocks this thread keeps at hand, and one spare.
    EXPECT_LE(SmallBlockBytesHeld(), heldBefore + 3 * (size_t(64) << 10));
}

TEST(SmallBlocks, BlocksGivenBackOnAnotherThreadReturnWhenItEnds) {
    const size_t before = SmallBlocksInUse();
    std::vector<void*> blocks(30000);
    std::thread maker([&] {
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = SmallBlockAllocate(48 + i % 5 * 16);
    });
    maker.join();
    EXPECT_EQ(before + blocks.size(), SmallBlocksInUse()); // the maker's leftovers went back at its end
    std::thread releaser([&] {
        for (size_t i = 0; i < blocks.size(); ++i) SmallBlockRelease(blocks[i], 48 + i % 5 * 16);
    });
    releaser.join();
    EXPECT_EQ(before, SmallBlocksInUse());
    // And they are usable again here.
    std::vector<void*> again;
    for (int i = 0; i < 1000; ++i) again.push_back(SmallBlockAllocate(64));
    for (void* block : again) SmallBlockRelease(block, 64);
    EXPECT_EQ(before, SmallBlocksInUse());
}

TEST(SmallBlocks, ContainersGrowThroughTheClassesIntoTheHeapAndBack) {
    struct TRecord {
        int32_t Value[15]; // 60 bytes, the size of an attribute record
    };
    const size_t before = SmallBlocksInUse();
    {
        std::vector<TRecord, TSmallBlockAllocator<TRecord>> run;
        std::vector<int32_t> model;
        std::mt19937 rng(11);
        for (int step = 0; step < 3000; ++step) {
            const uint32_t action = rng() % 4;
            if (action < 2 || model.empty()) {
                const size_t at = rng() % (model.size() + 1);
                const int32_t value = int32_t(rng());
                TRecord rec{};
                std::fill(std::begin(rec.Value), std::end(rec.Value), value);
                run.insert(run.begin() + std::ptrdiff_t(at), rec);
                model.insert(model.begin() + std::ptrdiff_t(at), value);
            } else if (action == 2) {
                const size_t at = rng() % model.size();
                run.erase(run.begin() + std::ptrdiff_t(at));
                model.erase(model.begin() + std::ptrdiff_t(at));
            } else {
                run.shrink_to_fit();
                if (model.size() > 20) {
                    run.resize(model.size() / 3);
                    model.resize(model.size() / 3);
                }
            }
            ASSERT_EQ(model.size(), run.size());
            for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(model[i], run[i].Value[14]) << step;
        }
    }
    EXPECT_EQ(before, SmallBlocksInUse());
}

#if defined(__SANITIZE_ADDRESS__)
#define VELIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELIN_TEST_ASAN 1
#endif
#endif

#if defined(VELIN_TEST_ASAN)
// A write just past the size asked for, inside the block's class size, on a fresh block and on one
// handed out again from the thread's cache.
TEST(SmallBlocksDeathTest, WritePastTheSizeAskedForIsReported) {
    for (const size_t bytes : {size_t(1), size_t(60), size_t(100), size_t(127), size_t(500)}) {
        for (const bool reused : {false, true}) {
            SCOPED_TRACE(testing::Message() << bytes << (reused ? " reused" : " fresh"));
            EXPECT_DEATH(
                {
                    if (reused) SmallBlockRelease(SmallBlockAllocate(bytes), bytes);
                    auto* block = static_cast<volatile uint8_t*>(SmallBlockAllocate(bytes));
                    block[bytes - 1] = 1;
                    block[bytes] = 1;
                },
                "use-after-poison");
        }
    }
}

TEST(SmallBlocksDeathTest, UseAfterReleaseIsReported) {
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile uint8_t*>(SmallBlockAllocate(100));
            SmallBlockRelease(const_cast<uint8_t*>(block), 100);
            block[50] = 1;
        },
        "use-after-poison");
}
#endif

} // namespace
} // namespace velin
