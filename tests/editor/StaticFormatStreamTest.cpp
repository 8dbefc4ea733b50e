// An editor with static styles read from a form stream: its text comes before the StaticFormat
// switch in the stream, and still its paragraphs start with the style the one before left open.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "platform/Properties.h"

#include <gtest/gtest.h>

using namespace velin;

namespace {

std::vector<TVelinFontStyles> StartStyles(TVelinEdit& Edit) {
    std::vector<TVelinFontStyles> styles;
    for (int32_t i = 0; i < Edit.ParagraphCount(); ++i)
        styles.push_back(GetStartAttrib(*Edit.IParList()->ParPointers(i)));
    return styles;
}

} // namespace

TEST(StaticFormatStream, ReadBackTheParagraphsStartWithTheStylesLeftOpen) {
    headless::InstallHeadlessBackEnd().Reset();
    TVelinEdit edit(nullptr);
    edit.SetUpdateMode(umOnNeed);
    edit.SetStaticFormat(true);
    // Bold opened in the first paragraph, italic in the second; bold closed in the third.
    edit.SetText(u"one \x02"
                 u"bold\r\ntwo \x01"
                 u"italic\r\nthree\x02 plain\r\nfour");
    edit.SetModified(false);
    const std::vector<TVelinFontStyles> expected = StartStyles(edit);
    ASSERT_EQ(4u, expected.size());
    EXPECT_EQ(TVelinFontStyles{vfsBold}, expected[1]);
    EXPECT_EQ((TVelinFontStyles{vfsBold, vfsItalic}), expected[2]);
    EXPECT_EQ(TVelinFontStyles{vfsItalic}, expected[3]);

    TMemoryStream form;
    WriteComponent(form, &edit);
    form.SetPosition(0);
    TVelinEdit copy(nullptr);
    copy.SetUpdateMode(umOnNeed);
    ReadComponent(form, &copy);
    EXPECT_TRUE(copy.StaticFormat());
    EXPECT_EQ(edit.Text(), copy.Text());
    EXPECT_EQ(expected, StartStyles(copy));
    EXPECT_NO_THROW(copy.CheckIntegrity());
}
