// The editor as the owner of the text: a fresh editor's text, navigators and delimiters.
#include "editor/VelinEdit.h"

#include <gtest/gtest.h>

using namespace velin;

TEST(VelinEdit, StartsWithOneEmptyParagraph) {
    TVelinEdit edit(nullptr);
    EXPECT_EQ(1, edit.ParagraphCount());
    EXPECT_EQ(1, edit.LineCount());
    EXPECT_EQ(1, edit.IParList()->fVisibleLineCount);
    EXPECT_EQ(0, edit.CharCount());
    // An empty paragraph has no text buffer at all: ParText is null, so code reading it must allow
    // for that.
    const ParInfo& p = *edit.IParList()->ParPointers(0);
    EXPECT_FALSE(p.ParState.Contains(vepHasExtra));
    EXPECT_EQ(nullptr, p.ParText);
    EXPECT_EQ("", edit.IParList()->CheckInvariants());
    EXPECT_TRUE(edit.WordWrap());
    EXPECT_EQ(taLeftJustify, edit.Alignment());
    EXPECT_FALSE(edit.StaticFormat());
}

TEST(VelinEdit, OwnNavigatorsAreRegisteredAndTheCaretIsTheSelectionStart) {
    TVelinEdit edit(nullptr);
    EXPECT_EQ(9u, edit.INavigators().size());
    EXPECT_EQ(edit.SelStartNav(), edit.CurrentPosNav());
    for (TVelinNavigator* nav :
         {edit.SelStartNav(), edit.SelStopNav(), edit.DisplayStartNav(), edit.MouseNav()}) {
        EXPECT_EQ(&edit, nav->VEdit());
        EXPECT_EQ(0, nav->ParNumber());
        // At position 0 of the empty text a navigator reads 13, the paragraph's end, although
        // CharCount is 0.
        EXPECT_EQ(13, nav->Text());
    }
    EXPECT_EQ(u"", edit.CurrentWord());
}

TEST(VelinEdit, OwnedByAComponentAndFreedWithIt) {
    bool freed = false;
    {
        TComponent owner(nullptr);
        auto* edit = new TVelinEdit(&owner);
        auto* nav = new TVelinNavigator(edit);
        // Nothing here deletes edit or nav: freeing owner must reach nav through the editor. The
        // flag is declared outside the block because the callback writes to it during that
        // destruction.
        nav->SetOnFree([&](TObject*) { freed = true; });
    }
    EXPECT_TRUE(freed);
}

TEST(VelinEdit, SeparatorsListTheDelimitersAndAlwaysKeepTheBreaks) {
    TVelinEdit edit(nullptr);
    // The getter lists the set in ascending code order: 9, 10, 13, 32, then $ (36) up to > (62).
    EXPECT_EQ(std::string("\t\n\r $%&,./:;<=>"), edit.Separators());
    edit.SetSeparators("");
    EXPECT_EQ(std::string("\n\r"), edit.Separators());
    // Replaces the whole set apart from 10 and 13: a and b come in, the space goes.
    edit.SetSeparators("ab");
    EXPECT_TRUE(edit.Delimiters().Contains('a'));
    EXPECT_TRUE(edit.Delimiters().Contains(13));
    EXPECT_FALSE(edit.Delimiters().Contains(' '));
    EXPECT_TRUE(TveCharSet{255}.ContainsChar(0x4E00)); // units above 254 test as 255
}
