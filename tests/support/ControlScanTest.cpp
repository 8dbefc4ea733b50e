// The bulk searches for control units and for breaks agree with the plain ones on every length, alignment and
// position, units at and around the limit and those with the top bit set included.
#include "support/ControlScan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace velin;

TEST(ControlScanTest, BulkSearchAgreesWithThePlainOne) {
    static const WideChar units[] = {0,  10,   13,   1,      21,     25,     26,
                                     27, u'a', u' ', 0x7FFF, 0x8000, 0xFFFF, 0xD800};
    std::mt19937 rng(11);
    std::vector<WideChar> buffer(200);
    for (int round = 0; round < 20000; ++round) {
        const size_t length = rng() % 80;
        const size_t start = rng() % 8; // every alignment
        for (WideChar& c : buffer) c = u'x';
        // Mostly plain text, with a few units of any kind.
        for (size_t i = start; i < start + length; ++i)
            buffer[i] = rng() % 10 == 0 ? units[rng() % std::size(units)] : WideChar(26 + rng() % 0xFFE0);
        const WideChar* p = buffer.data() + start;
        const WideChar* end = p + length;
        ASSERT_EQ(vesFindControlPlain(p, end), vesFindControl(p, end)) << "round " << round;
        ASSERT_EQ(vesFindBreakPlain(p, end), vesFindBreak(p, end)) << "round " << round;
    }
    // Nothing to find, and an empty range.
    std::vector<WideChar> plain(64, u'q');
    EXPECT_EQ(plain.data() + 64, vesFindControl(plain.data(), plain.data() + 64));
    EXPECT_EQ(plain.data(), vesFindControl(plain.data(), plain.data()));
    EXPECT_EQ(plain.data() + 64, vesFindBreak(plain.data(), plain.data() + 64));
    EXPECT_EQ(plain.data(), vesFindBreak(plain.data(), plain.data()));
}
