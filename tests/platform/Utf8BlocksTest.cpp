// The block conversions give the same result wherever a run of ASCII ends against their 8- and
// 16-unit windows, for valid and ill-formed input alike.
#include "platform/Utf8Blocks.h"

#include "platform/Encoding.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace velin;

namespace {

// Puts one awkward character or ill-formed sequence between ASCII runs of varying length and
// checks that the UTF-8 and UTF-16 conversions agree at each offset. The text is built as head,
// special and tail, beside an expected result joined from the same pieces, and then goes through
// the block functions and through TEncoding or Utf16ToUtf8. The last test moves a surrogate pair
// around the block boundaries of the whole-string conversions.
struct TSpecial {
    const char* Name;
    std::string Bytes;
    std::u16string Units; // what the bytes decode to between ASCII
    bool Valid;
};

// An ill-formed sequence gives a single U+FFFD whatever its length: the three overlong bytes and
// the four past U+10FFFF give one each, not one per byte.
const TSpecial kSpecials[] = {
    {"two bytes", "\xc3\xa9", u"\u00e9", true},
    {"three bytes", "\xe2\x82\xac", u"\u20ac", true},
    {"four bytes", "\xf0\x9d\x84\x9e", u"\U0001D11E", true},
    {"stray continuation", "\x80", u"\uFFFD", false},
    {"lead that starts nothing", "\xff", u"\uFFFD", false},
    {"cut short", "\xe2\x82", u"\uFFFD", false},
    {"overlong", "\xe0\x80\x80", u"\uFFFD", false},
    {"surrogate", "\xed\xa0\x80", u"\uFFFD", false},
    {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD", false},
};

std::string Ascii(size_t Length, char From) {
    std::string s;
    for (size_t i = 0; i < Length; ++i) s.push_back(char(From + i % 26));
    return s;
}

std::u16string Widened(const std::string& S) {
    return std::u16string(S.begin(), S.end());
}

} // namespace

TEST(Utf8Blocks, DecodingAgreesWhereverTheAsciiRunEnds) {
    for (const TSpecial& special : kSpecials)
        for (size_t before = 0; before <= 35; ++before)
            for (size_t after : {0, 1, 7, 17}) {
                SCOPED_TRACE(testing::Message()
                             << special.Name << ", " << before << " before, " << after << " after");
                const std::string head = Ascii(before, 'a'), tail = Ascii(after, 'A');
                const std::string text = head + special.Bytes + tail;
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                const std::u16string expected = Widened(head) + special.Units + Widened(tail);

                size_t units = 0;
                ASSERT_EQ(special.Valid, Utf8MeasureValid(bytes, text.size(), units));
                EXPECT_EQ(special.Valid, TEncoding::IsValidUtf8(bytes, text.size()));
                // One unit per byte is room enough: four bytes make at most two units, and a
                // replaced sequence takes at least one byte.
                std::u16string out(text.size(), u'\0');
                out.resize(Utf8Decode(bytes, text.size(), out.data()));
                EXPECT_EQ(expected, out);
                if (special.Valid) {
                    EXPECT_EQ(expected.size(), units);
                    // The measured count is the exact room the valid decoder needs: 3 letters, the
                    // four-byte character and 1 letter are 8 bytes but 3 + 2 + 1 = 6 units.
                    std::u16string valid(units, u'\0');
                    EXPECT_EQ(units, Utf8DecodeValid(bytes, text.size(), valid.data()));
                    EXPECT_EQ(expected, valid);
                }
                // Windows-1252 is what the default encoding reads ill-formed text as.
                std::u16string cp1252;
                // Going byte by byte works because each byte is a character of its own in this
                // encoding; the stray 0x80 reads as U+20AC, not U+FFFD.
                for (uint8_t b : text) cp1252 += TEncoding::Windows1252()->GetString(&b, 1);
                EXPECT_EQ(special.Valid ? expected : cp1252,
                          TEncoding::Default()->GetString(bytes, text.size()));
                EXPECT_EQ(head.size(), AsciiPrefixLength(bytes, text.size()));
            }
}

TEST(Utf8Blocks, EncodingAgreesWhereverTheAsciiRunEnds) {
    const std::u16string specials[] = {u"\u00e9",     u"\u07ff", u"\u0800", u"\u20ac",
                                       u"\U0001D11E", u"\xD834", u"\xDD1E"};
    // Entry k is the encoding of specials[k]. The last two are lone surrogate halves, which have
    // no UTF-8 form and become U+FFFD.
    const std::string encoded[] = {"\xc3\xa9",         "\xdf\xbf",     "\xe0\xa0\x80", "\xe2\x82\xac",
                                   "\xf0\x9d\x84\x9e", "\xef\xbf\xbd", "\xef\xbf\xbd"};
    for (size_t k = 0; k < std::size(specials); ++k)
        for (size_t before = 0; before <= 35; ++before)
            for (size_t after : {0, 1, 9, 16}) {
                SCOPED_TRACE(testing::Message()
                             << "special " << k << ", " << before << " before, " << after << " after");
                const std::string head = Ascii(before, 'a'), tail = Ascii(after, 'A');
                const std::u16string text = Widened(head) + specials[k] + Widened(tail);
                // Three bytes per unit is the worst case: U+20AC needs all three, while a
                // surrogate pair takes four bytes for its two units.
                std::string out(3 * text.size(), '\0');
                out.resize(Utf16EncodeUtf8(text.data(), text.size(), reinterpret_cast<uint8_t*>(out.data())));
                EXPECT_EQ(head + encoded[k] + tail, out);
                EXPECT_EQ(out, Utf16ToUtf8(text));
            }
}

TEST(Utf8Blocks, WholeStringConversionsKeepSurrogatePairsAcrossTheirBlocks) {
    // Utf16ToUtf8 and the UTF-8 encoding work in blocks of 4096 units; a pair must not be split.
    for (size_t at : {4094, 4095, 4096, 8191}) {
        SCOPED_TRACE(at);
        // With 4094 the pair ends exactly at the first boundary, with 4095 and 8191 it straddles
        // one, and with 4096 it opens the second block.
        std::u16string text(at, u'x');
        text += u"\U0001D11E";
        text += u"yz";
        const std::string expected = std::string(at, 'x') + "\xf0\x9d\x84\x9eyz";
        EXPECT_EQ(expected, Utf16ToUtf8(text));
        const TBytes bytes = TEncoding::UTF8()->GetBytes(text);
        EXPECT_EQ(expected, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(text, Utf8ToUtf16(expected));
    }
}
