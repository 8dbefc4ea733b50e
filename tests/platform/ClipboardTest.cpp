// The clipboard over the headless store: text, registered formats, blocks of any size, grouping.
#include "platform/Clipboard.h"
#include "headless/HeadlessBackEnd.h"

#include <gtest/gtest.h>

using namespace velin;
using namespace velin::headless;

namespace {
// These tests drive the clipboard through its public calls over an in-memory back end, which the
// fixture installs and resets before each test so that no format is left over from the one before.
// Each test stores text or raw blocks and reads them back through separate Clipboard() calls, so
// the contents have to outlive a single call. Opening and closing the clipboard decides whether a
// second store adds to the first or replaces it.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { InstallHeadlessBackEnd().Reset(); }
};
} // namespace

TEST_F(ClipboardTest, TextRoundTrips) {
    EXPECT_FALSE(Clipboard().HasText());
    EXPECT_EQ(Clipboard().Text(), u"");
    Clipboard().SetText(u"line 1\r\nl\u00EFne 2 \U0001F600");
    EXPECT_TRUE(Clipboard().HasText());
    EXPECT_TRUE(Clipboard().HasFormat(CF_UNICODETEXT));
    EXPECT_EQ(Clipboard().AsText(), u"line 1\r\nl\u00EFne 2 \U0001F600");
}

TEST_F(ClipboardTest, TextFromOutsideIsBoundedByItsBlock) {
    // No terminator and an odd trailing byte, as another process may leave it.
    Clipboard().SetData(CF_UNICODETEXT, {'a', 0, 'b', 0, 'c'});
    // Five bytes hold two whole UTF-16 units; the odd 'c' is dropped, not paired with a byte
    // beyond the block.
    EXPECT_EQ(Clipboard().Text(), u"ab");
    // Here the second unit is zero, so the text ends there although 'b' still follows in the
    // block.
    Clipboard().SetData(CF_UNICODETEXT, {'a', 0, 0, 0, 'b', 0});
    EXPECT_EQ(Clipboard().Text(), u"a");
}

TEST_F(ClipboardTest, RegisteredFormatsKeepTheirIdAndHoldBlocksOfAnySize) {
    uint32_t block = RegisterClipboardFormat(u"Borland IDE Block Type");
    // Registered ids start at 0xC000, clear of predefined ones such as CF_UNICODETEXT.
    EXPECT_GE(block, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat(u"Borland IDE Block Type"), block);
    // Names are matched without regard to case, so this is the same format and not a new id.
    EXPECT_EQ(RegisterClipboardFormat(u"BORLAND IDE BLOCK TYPE"), block);
    uint32_t rtf = RegisterClipboardFormat(u"Rich Text Format");
    EXPECT_NE(rtf, block);
    EXPECT_EQ(ClipboardFormatName(rtf), u"Rich Text Format");
    EXPECT_THROW(RegisterClipboardFormat(u""), EConvertError);

    EXPECT_FALSE(Clipboard().Data(block).has_value());
    Clipboard().SetData(block, {2});
    ASSERT_TRUE(Clipboard().Data(block).has_value());
    EXPECT_EQ(*Clipboard().Data(block), std::vector<uint8_t>{2});
    // An empty block still counts as present: Data returns an empty vector, not an empty optional.
    Clipboard().SetData(block, {});
    EXPECT_TRUE(Clipboard().HasFormat(block));
    ASSERT_TRUE(Clipboard().Data(block).has_value());
    EXPECT_TRUE(Clipboard().Data(block)->empty());
}

TEST_F(ClipboardTest, OpenGroupsFormatsAndASetOutsideReplacesEverything) {
    uint32_t block = RegisterClipboardFormat(u"Borland IDE Block Type");
    Clipboard().Open();
    Clipboard().SetText(u"col");
    Clipboard().SetData(block, {2});
    Clipboard().Close();
    EXPECT_TRUE(Clipboard().HasText());
    EXPECT_TRUE(Clipboard().HasFormat(block));

    Clipboard().SetText(u"plain");
    EXPECT_FALSE(Clipboard().HasFormat(block));
    EXPECT_EQ(Clipboard().Text(), u"plain");
    EXPECT_EQ(InstallHeadlessBackEnd().HeadlessClipboard().Formats(), std::vector<uint32_t>{CF_UNICODETEXT});
}
