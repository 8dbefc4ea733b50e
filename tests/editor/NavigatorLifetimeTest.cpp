// Navigators that outlive their editor.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velin;

// A scratch navigator bound without registering (as the shared matching navigators are) must not
// reach into its editor once the editor is gone: ASan reports the use after free otherwise.
TEST(NavigatorLifetime, AScratchNavigatorOutlivingItsEditorForgetsIt) {
    headless::InstallHeadlessBackEnd();
    auto edit = std::make_unique<TVelinEdit>(nullptr);
    edit->SetText(u"one\r\ntwo");
    TVelinNavigator scratch(nullptr);
    scratch.SetVEdit(edit.get());
    scratch.SetPos(6);
    EXPECT_EQ(scratch.ParNumber(), 1);
    edit.reset();
    EXPECT_EQ(scratch.VEdit(), nullptr);
}
