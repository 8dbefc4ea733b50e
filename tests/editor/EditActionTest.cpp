// IveEditAction on an editor: the edit operations reached through the interface act on the editor.
#include "editor/EditAction.h"
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

using namespace velin;

// Takes one editor through select, copy, cut, paste, clear, undo and redo by way of the interface
// pointer that Supports returns, and checks the outcome on the editor itself and on the clipboard.
// The steps build on each other: the text that was cut is what gets pasted, and the cleared text
// is what undo brings back.
TEST(EditAction, OperationsThroughTheInterfaceActOnTheEditor) {
    headless::InstallHeadlessBackEnd().Reset();
    TVelinEdit edit(nullptr);
    edit.SetText(u"alpha beta");
    IveEditAction* action = Supports<IveEditAction>(&edit);
    ASSERT_NE(nullptr, action);
    EXPECT_FALSE(action->CanCopy());
    EXPECT_TRUE(action->CanSelectAll());
    action->SelectAll();
    EXPECT_TRUE(action->CanCut());
    action->CopyToClipboard();
    EXPECT_EQ(u"alpha beta", Clipboard().Text());
    action->CutToClipboard();
    EXPECT_EQ(u"", edit.Text());
    EXPECT_FALSE(action->CanSelectAll());
    action->PasteFromClipboard();
    // The first paste leaves the caret behind what it inserted, so the second one appends and the
    // ten characters stand there twice.
    action->PasteFromClipboard();
    EXPECT_EQ(u"alpha betaalpha beta", edit.Text());
    action->SelectAll();
    action->ClearSelection();
    EXPECT_EQ(u"", edit.Text());
    action->ScrollInView();
    EXPECT_TRUE(action->CanUndo());
    EXPECT_FALSE(action->CanRedo());
    action->Undo();
    EXPECT_EQ(u"alpha betaalpha beta", edit.Text());
    EXPECT_TRUE(action->CanRedo());
    action->Redo();
    EXPECT_EQ(u"", edit.Text());
    edit.SetReadOnly(true);
    EXPECT_FALSE(action->CanPaste());
    EXPECT_FALSE(action->CanDelete());
    EXPECT_STREQ("{A82C7A71-A0E8-4EAD-9F97-3EE71E670BFC}", IveEditAction::IID);
    headless::InstallHeadlessBackEnd().Reset();
}
