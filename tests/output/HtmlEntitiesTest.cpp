// The exporters' HTML entity table: its size, its entries and the lookup the HTML writer uses.
#include "output/VelinToFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velin {
namespace {

std::string Narrow(UnicodeStringView Text) {
    return std::string(Text.begin(), Text.end());
}

TEST(HtmlEntities, TheTableHoldsEachCodeOnceWithAWellFormedEntity) {
    EXPECT_EQ(101u, vesSpecChars.size());
    std::set<int> codes;
    for (const SpecCharRec& rec : vesSpecChars) {
        SCOPED_TRACE(int(rec.c));
        EXPECT_TRUE(codes.insert(rec.c).second);
        ASSERT_GE(rec.Tag.size(), 3u);
        EXPECT_EQ(u'&', rec.Tag.front());
        EXPECT_EQ(u';', rec.Tag.back());
    }
    // Every Latin-1 character from 161 on but the soft hyphen, and nothing else above 127 but the
    // two Windows-1252 signs.
    for (int c = 128; c <= 255; ++c) {
        SCOPED_TRACE(c);
        const bool expected = (c >= 161 && c != 173) || c == 128 || c == 153;
        EXPECT_EQ(expected, codes.count(c) == 1);
    }
    EXPECT_EQ((std::set<int>{9, 34, 38, 60, 62}), std::set<int>(codes.begin(), codes.find(128)));
}

TEST(HtmlEntities, EntriesAndLookups) {
    const struct {
        uint8_t C;
        const char* Tag;
    } cases[] = {{'>', "&gt;"},    {'<', "&lt;"},     {'&', "&amp;"},  {'"', "&quot;"},  {9, "&#9;"},
                 {161, "&iexcl;"}, {172, "&not;"},    {174, "&reg;"},  {198, "&AElig;"}, {215, "&times;"},
                 {223, "&szlig;"}, {247, "&divide;"}, {255, "&yuml;"}, {153, "&trade;"}, {128, "&euro;"},
                 {173, ""},        {160, ""},         {'a', ""},       {39, ""},         {0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.C));
        EXPECT_EQ(c.Tag, Narrow(vesSpecCharTag(c.C)));
    }
    EXPECT_EQ(u"&gt;", vesSpecChars.front().Tag);
    EXPECT_EQ(u"&euro;", vesSpecChars.back().Tag);
}

} // namespace
} // namespace velin
