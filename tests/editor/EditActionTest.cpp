// IveEditAction on an editor: the edit operations reached through the interface act on the editor.
#include "editor/EditAction.h"
#include "editor/VelinEdit.h"

#include "headless/HeadlessBackEnd.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

using namespace velin;

namespace {

// The undo slots belong to the undo list; here they only record that the interface reached them.
class TActionEdit : public TVelinEdit, public IveEditAction {
public:
    using TVelinEdit::TVelinEdit;
    bool CanCut() const override { return TVelinEdit::CanCut(); }
    bool CanCopy() const override { return TVelinEdit::CanCopy(); }
    bool CanPaste() const override { return TVelinEdit::CanPaste(); }
    bool CanSelectAll() const override { return TVelinEdit::CanSelectAll(); }
    bool CanDelete() const override { return TVelinEdit::CanDelete(); }
    bool CanRedo() const override { return false; }
    bool CanUndo() const override { return false; }
    void CutToClipboard() override { TVelinEdit::CutToClipboard(); }
    void CopyToClipboard() override { TVelinEdit::CopyToClipboard(); }
    void PasteFromClipboard() override { TVelinEdit::PasteFromClipboard(); }
    void SelectAll() override { TVelinEdit::SelectAll(); }
    void ClearSelection() override { TVelinEdit::ClearSelection(); }
    void ScrollInView() override { TVelinEdit::ScrollInView(); }
    void Undo() override { ++UndoCalls; }
    void Redo() override { ++RedoCalls; }
    int UndoCalls = 0, RedoCalls = 0;
};

} // namespace

TEST(EditAction, OperationsThroughTheInterfaceActOnTheEditor) {
    headless::InstallHeadlessBackEnd().Reset();
    TActionEdit edit(nullptr);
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
    action->PasteFromClipboard();
    EXPECT_EQ(u"alpha betaalpha beta", edit.Text());
    action->SelectAll();
    action->ClearSelection();
    EXPECT_EQ(u"", edit.Text());
    action->ScrollInView();
    edit.SetReadOnly(true);
    EXPECT_FALSE(action->CanPaste());
    EXPECT_FALSE(action->CanDelete());
    action->Undo();
    action->Redo();
    EXPECT_EQ(1, edit.UndoCalls);
    EXPECT_EQ(1, edit.RedoCalls);
    EXPECT_STREQ("{A82C7A71-A0E8-4EAD-9F97-3EE71E670BFC}", IveEditAction::IID);
    headless::InstallHeadlessBackEnd().Reset();
}
