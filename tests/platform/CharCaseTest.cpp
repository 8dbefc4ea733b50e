// Locale-independent upper-casing and the ASCII-only rule.
#include "platform/CharCase.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

using namespace velin;

TEST(CharCase, SimpleMappingPerUnitNeverChangesTheLength) {
    struct Case {
        char16_t in, unicode, ascii;
    };
    const Case cases[] = {
        {u'a', u'A', u'A'},
        {u'z', u'Z', u'Z'},
        {u'i', u'I', u'I'},
        {u'A', u'A', u'A'},
        {u'1', u'1', u'1'},
        {u'{', u'{', u'{'},
        {u'`', u'`', u'`'},
        {u'\u00E9', u'\u00C9', u'\u00E9'}, // e acute
        {u'\u00FF', u'\u0178', u'\u00FF'}, // y diaeresis leaves Latin-1
        {u'\u00DF', u'\u00DF', u'\u00DF'}, // sharp s: its upper case has two letters
        {u'\u00F7', u'\u00F7', u'\u00F7'}, // division sign between the Latin-1 letter ranges
        {u'\u0131', u'I', u'\u0131'},      // dotless i
        {u'\u0101', u'\u0100', u'\u0101'}, // Latin Extended-A: alternating pairs
        {u'\u0100', u'\u0100', u'\u0100'},
        {u'\u03B1', u'\u0391', u'\u03B1'}, // Greek
        {u'\u03C2', u'\u03A3', u'\u03C2'}, // final sigma
        {u'\u1F80', u'\u1F88', u'\u1F80'}, // Greek with ypogegrammeni: the one-unit mapping
        {u'\u0430', u'\u0410', u'\u0430'}, // Cyrillic
        {u'\u0451', u'\u0401', u'\u0451'},
        {u'\uFF41', u'\uFF21', u'\uFF41'},                      // fullwidth a
        {u'\u2C65', u'\u023A', u'\u2C65'},                      // a mapping down the plane
        {char16_t(0xD801), char16_t(0xD801), char16_t(0xD801)}, // surrogates
        {char16_t(0xDC28), char16_t(0xDC28), char16_t(0xDC28)},
        {u'\uFFFF', u'\uFFFF', u'\uFFFF'},
        {u'\0', u'\0', u'\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(IntToHex(c.in, 4)));
        EXPECT_EQ(int(UnicodeUpperChar(c.in)), int(c.unicode));
        EXPECT_EQ(int(AsciiUpperChar(c.in)), int(c.ascii));
    }
}

TEST(CharCase, BuffersAndStringsInPlace) {
    // U+10428 (Deseret small letter) has an upper case outside the BMP: the pair stays as it is.
    UnicodeString text = u"stra\u00DFe \u0131i \U00010428 \u00FF";
    char16_t buffer[32] = {};
    text.copy(buffer, text.size());
    EXPECT_EQ(CharUpperW(buffer), buffer);
    EXPECT_EQ(UnicodeString(buffer), u"STRA\u00DFE II \U00010428 \u0178");
    EXPECT_EQ(AnsiUpperCase(text), UnicodeString(buffer));
    EXPECT_EQ(UpperCase(text), u"STRA\u00DFE \u0131I \U00010428 \u00FF");
    EXPECT_EQ(CharUpperW(nullptr), nullptr);

    EXPECT_EQ(AnsiCompareText(u"\u00E9t\u00E9", u"\u00C9T\u00C9"), 0);
    EXPECT_LT(AnsiCompareText(u"ab", u"ABC"), 0);
    EXPECT_GT(CompareStr(u"a", u"B"), 0);
}
