// The controls' usual published state: defaults, alignment and anchors, size constraints in
// SetBounds, tab order, values that follow the parent, and the popup menu's free notification.
#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessWindowHost.h"
#include "platform/Controls.h"
#include "platform/Menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velin;
using namespace velin::headless;

namespace {

// Exercises the properties of windowed and graphic controls directly through their setters, with
// the headless back end standing in for a window system. The fixture resets that back end around
// each test, so windows and records of one test do not reach the next. Tests that look at what the
// window received, such as its hint or its surface width, first make the control create its
// handle. The others read the values back from the control, its siblings or its parent.
class ControlProperties : public ::testing::Test {
protected:
    void SetUp() override { InstallHeadlessBackEnd().Reset(); }
    void TearDown() override { InstallHeadlessBackEnd().Reset(); }
};

// Records the size each Resize saw.
class TSizedControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    std::vector<TPoint> Sizes;

protected:
    // The size is recorded before the base class runs, so each entry is the size in force when
    // Resize was entered.
    void Resize() override {
        Sizes.push_back({Width(), Height()});
        TCustomControl::Resize();
    }
};

// Adds no behaviour; it stands for controls without a window of their own, to show that a property
// works the same there.
class TMark : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
};

// Positions come back in the order of the vector, not in tab order: {0, 2, 3, 1} says that the
// fourth control is second in the tab order.
std::vector<int32_t> TabOrders(const std::vector<TWinControl*>& Controls) {
    std::vector<int32_t> orders;
    for (TWinControl* c : Controls) orders.push_back(c->TabOrder());
    return orders;
}

} // namespace

TEST_F(ControlProperties, Defaults) {
    TWinControl c(nullptr);
    EXPECT_EQ(alNone, c.Align());
    EXPECT_EQ((TAnchors{akLeft, akTop}), c.Anchors());
    EXPECT_EQ(0, c.Constraints().MaxHeight());
    EXPECT_EQ(0, c.Constraints().MaxWidth());
    EXPECT_EQ(0, c.Constraints().MinHeight());
    EXPECT_EQ(0, c.Constraints().MinWidth());
    EXPECT_EQ(bdLeftToRight, c.BiDiMode());
    EXPECT_TRUE(c.ParentBiDiMode());
    EXPECT_TRUE(c.Ctl3D());
    EXPECT_TRUE(c.ParentCtl3D());
    EXPECT_EQ(-12, c.DragCursor());
    // Together with the line above, this pins crDrag to the number -12.
    EXPECT_EQ(crDrag, c.DragCursor());
    EXPECT_EQ(dkDrag, c.DragKind());
    EXPECT_EQ(dmManual, c.DragMode());
    EXPECT_EQ(imDontCare, c.ImeMode());
    EXPECT_EQ(u"", c.ImeName());
    EXPECT_FALSE(c.ShowHint());
    EXPECT_TRUE(c.ParentShowHint());
    // Without a parent there is no tab order to have a place in, which reads as -1.
    EXPECT_EQ(-1, c.TabOrder());
    EXPECT_FALSE(c.TabStop());
    EXPECT_EQ(nullptr, c.PopupMenu());
    EXPECT_EQ(clWindow, c.Color());
    EXPECT_FALSE(c.ParentColor());
    TMark mark(nullptr);
    EXPECT_EQ(alNone, mark.Align());
    EXPECT_TRUE(mark.ParentShowHint());
    EXPECT_TRUE(mark.ParentBiDiMode());
}

TEST_F(ControlProperties, AnAlignmentSetsTheAnchorsItImplies) {
    const struct {
        TAlign align;
        TAnchors anchors;
    } cases[] = {
        {alTop, {akLeft, akTop, akRight}},
        {alBottom, {akLeft, akRight, akBottom}},
        {alLeft, {akLeft, akTop, akBottom}},
        {alRight, {akRight, akTop, akBottom}},
        {alClient, {akLeft, akTop, akRight, akBottom}},
        {alCustom, {akLeft, akTop}},
        {alNone, {akLeft, akTop}},
    };
    TWinControl c(nullptr);
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.align));
        // The bottom anchor alone matches no row of the table, so a row cannot pass on anchors
        // left from here.
        c.SetAnchors(TAnchors{akBottom});
        c.SetAlign(k.align == alNone ? alClient : alNone); // a change, whatever comes next
        c.SetAlign(k.align);
        EXPECT_EQ(k.align, c.Align());
        EXPECT_EQ(k.anchors, c.Anchors());
        // The free function must give the same set as the control took from SetAlign.
        EXPECT_EQ(k.anchors, AnchorAlign(k.align));
        // Anchors set afterwards stay; setting the same alignment again keeps them.
        c.SetAnchors(TAnchors{akRight});
        // Setting an equal value must do nothing. If it applied the implied anchors again, the
        // lone right anchor would be lost, as no row implies just that one.
        c.SetAlign(k.align);
        EXPECT_EQ(TAnchors{akRight}, c.Anchors());
    }
}

// A constraint of 0 means no limit. A negative size is raised to 0 before the minimum applies, so
// a width of -3 with a minimum of 5 ends at 5.
TEST_F(ControlProperties, SetBoundsHonoursTheNonZeroConstraints) {
    const struct {
        const char* what;
        int32_t minW, maxW, minH, maxH;
        int32_t w, h, expectedW, expectedH;
    } cases[] = {
        {"none", 0, 0, 0, 0, 500, 1, 500, 1},
        {"below the minimum", 40, 0, 30, 0, 10, 5, 40, 30},
        {"above the maximum", 0, 80, 0, 60, 100, 90, 80, 60},
        {"within", 10, 80, 10, 60, 50, 20, 50, 20},
        {"negative sizes are 0, then the minimum", 5, 0, 6, 0, -3, -4, 5, 6},
        {"a minimum equal to the maximum", 33, 33, 0, 0, 1, 7, 33, 7},
    };
    for (bool windowed : {false, true}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (windowed ? ", windowed" : ""));
            TSizedControl c(nullptr);
            // With the handle created first, the constrained size also has to reach an existing
            // window.
            if (windowed) c.HandleNeeded();
            // The minimum is set before the maximum, and setting one bound can move the other. The
            // rows hold no pair that conflicts, so both arrive as written; a maximum of 0 leaves
            // the minimum alone.
            c.Constraints().SetMinWidth(k.minW);
            c.Constraints().SetMaxWidth(k.maxW);
            c.Constraints().SetMinHeight(k.minH);
            c.Constraints().SetMaxHeight(k.maxH);
            c.SetBounds(3, 4, k.w, k.h);
            EXPECT_EQ(k.expectedW, c.Width());
            EXPECT_EQ(k.expectedH, c.Height());
            EXPECT_EQ(3, c.Left());
            if (windowed) {
                // The window must get the constrained width, not the requested one. The control
                // has no frame, so its surface is as wide as the control.
                EXPECT_EQ(k.expectedW, HeadlessHost(c).Surface().Width());
            }
            // The graphic control's SetBounds too.
            TMark mark(nullptr);
            mark.Constraints().SetMinWidth(k.minW);
            mark.Constraints().SetMaxWidth(k.maxW);
            mark.Constraints().SetMinHeight(k.minH);
            mark.Constraints().SetMaxHeight(k.maxH);
            mark.SetBounds(0, 0, k.w, k.h);
            EXPECT_EQ(k.expectedW, mark.Width());
            EXPECT_EQ(k.expectedH, mark.Height());
        }
    }
}

TEST_F(ControlProperties, ChangedConstraintsApplyToTheCurrentSize) {
    TSizedControl c(nullptr);
    c.SetBounds(0, 0, 100, 50);
    // Drops the entry made by SetBounds, so that the list below holds just the resizes caused by
    // constraints.
    c.Sizes.clear();
    c.Constraints().SetMaxWidth(70);
    EXPECT_EQ(70, c.Width());
    c.Constraints().SetMinHeight(80);
    EXPECT_EQ(80, c.Height());
    // Each constraint that changes the size causes one Resize: first 100 wide becomes 70, then 50
    // high becomes 80.
    EXPECT_EQ((std::vector<TPoint>{{70, 50}, {70, 80}}), c.Sizes);
    // Lifting a constraint leaves the size where it is.
    c.Constraints().SetMaxWidth(0);
    EXPECT_EQ(70, c.Width());
    TSizeConstraints other;
    other.SetMaxHeight(20);
    // Assigning replaces the whole set. The minimum height of 80 goes back to 0, which is what
    // lets the height fall from 80 to 20.
    c.SetConstraints(other);
    EXPECT_EQ(20, c.Height());
    EXPECT_EQ(0, c.Constraints().MinHeight());
}

TEST_F(ControlProperties, ABoundSetPastTheOtherMovesItAndNegativeSizesRaise) {
    // No control is attached here; the object itself keeps the minimum at or below a non-zero
    // maximum.
    TSizeConstraints k;
    k.SetMinWidth(50);
    k.SetMaxWidth(30); // below the minimum: the minimum follows
    EXPECT_EQ(30, k.MinWidth());
    EXPECT_EQ(30, k.MaxWidth());
    k.SetMinWidth(60); // above the maximum: the maximum follows
    EXPECT_EQ(60, k.MaxWidth());
    k.SetMaxHeight(10);
    k.SetMinHeight(4);
    EXPECT_EQ(10, k.MaxHeight());
    k.SetMaxHeight(0); // no maximum: the minimum stays
    EXPECT_EQ(4, k.MinHeight());
    int changes = 0;
    // Attached after the valid changes, so the counter sees just the three calls below: two
    // refused values and one equal to the current value. None may notify.
    k.OnChange = [&](TObject*) { ++changes; };
    EXPECT_THROW(k.SetMaxHeight(-1), EConvertError);
    EXPECT_THROW(k.SetMinWidth(-5), EConvertError);
    k.SetMinHeight(4);
    EXPECT_EQ(0, changes);
    // The refused calls must leave the old values standing, so the check has to come before
    // anything is stored.
    EXPECT_EQ(60, k.MinWidth());
    EXPECT_EQ(0, k.MaxHeight());
}

TEST_F(ControlProperties, TabOrderRenumbersTheSiblings) {
    TWinControl parent(nullptr);
    std::vector<std::unique_ptr<TWinControl>> owned;
    std::vector<TWinControl*> c;
    TMark mark(nullptr);
    // The graphic control is inserted between the second and third window controls; if it took a
    // place, the numbers below would show a gap.
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<TWinControl>(nullptr));
        c.push_back(owned.back().get());
        c.back()->SetParent(&parent);
        if (i == 1) mark.SetParent(&parent); // graphic controls take no place in the tab order
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), TabOrders(c));
    // The control is taken out and put back at the given place: c0 c1 c2 c3 becomes c0 c3 c1 c2.
    c[3]->SetTabOrder(1);
    EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 1}), TabOrders(c));
    // From c0 c3 c1 c2, taking c0 out and inserting it at 2 gives c3 c1 c0 c2.
    c[0]->SetTabOrder(2);
    EXPECT_EQ((std::vector<int32_t>{2, 1, 3, 0}), TabOrders(c));
    c[2]->SetTabOrder(99); // past the end: last
    EXPECT_EQ((std::vector<int32_t>{2, 1, 3, 0}), TabOrders(c));
    c[2]->SetTabOrder(-7); // before the start: first
    EXPECT_EQ((std::vector<int32_t>{3, 2, 0, 1}), TabOrders(c));
    // A child that leaves closes the gap; one that comes is last.
    c[0]->SetParent(nullptr);
    EXPECT_EQ((std::vector<int32_t>{-1, 2, 0, 1}), TabOrders(c));
    c[0]->SetParent(&parent);
    EXPECT_EQ((std::vector<int32_t>{3, 2, 0, 1}), TabOrders(c));
    // A position set without a parent is taken when the control gets one.
    c[1]->SetParent(nullptr);
    c[1]->SetTabOrder(0);
    // Still -1, as the wish for place 0 is only remembered until there is a parent.
    EXPECT_EQ(-1, c[1]->TabOrder());
    // Joining at the remembered place 0 instead of last turns c2 c3 c0 into c1 c2 c3 c0.
    c[1]->SetParent(&parent);
    EXPECT_EQ((std::vector<int32_t>{3, 0, 1, 2}), TabOrders(c));
    // Destroying a child or the parent leaves nothing behind.
    owned[2].reset();
    // The raw pointer now refers to a destroyed control and must go before TabOrders reads the
    // vector. From here c holds the first, second and fourth controls.
    c.erase(c.begin() + 2);
    EXPECT_EQ((std::vector<int32_t>{2, 0, 1}), TabOrders(c));
    {
        // This parent dies at the end of the block while it still has a child. The child is not
        // its property and lives on, with no parent and no tab order.
        TWinControl other(nullptr);
        c[0]->SetParent(&other);
        EXPECT_EQ(0, c[0]->TabOrder());
    }
    EXPECT_EQ(-1, c[0]->TabOrder());
    EXPECT_EQ(nullptr, c[0]->Parent());
}

TEST_F(ControlProperties, ShowHintBiDiModeAndCtl3DFollowTheParentUntilSetOwn) {
    TWinControl parent(nullptr);
    // With the parent's window in place, the child gets its own on insertion, which the hint check
    // on its host needs.
    parent.HandleNeeded();
    parent.SetShowHint(true);
    parent.SetBiDiMode(bdRightToLeft);
    parent.SetCtl3D(false);
    // Setting a value directly switches the following off, even on a control that has no parent
    // yet.
    EXPECT_FALSE(parent.ParentShowHint());
    EXPECT_FALSE(parent.ParentBiDiMode());
    EXPECT_FALSE(parent.ParentCtl3D());

    TWinControl child(nullptr);
    child.SetHint(u"tip");
    TMark mark(nullptr);
    child.SetParent(&parent); // takes the parent's values on insertion
    mark.SetParent(&parent);
    EXPECT_TRUE(child.ShowHint());
    // The host holds the hint text only while ShowHint is on; once it is switched off below, the
    // host has an empty string.
    EXPECT_EQ(u"tip", HeadlessHost(child).Hint());
    EXPECT_EQ(bdRightToLeft, child.BiDiMode());
    EXPECT_FALSE(child.Ctl3D());
    EXPECT_TRUE(mark.ShowHint());
    EXPECT_EQ(bdRightToLeft, mark.BiDiMode());

    parent.SetShowHint(false);
    parent.SetBiDiMode(bdRightToLeftNoAlign);
    parent.SetCtl3D(true);
    EXPECT_FALSE(child.ShowHint());
    EXPECT_EQ(u"", HeadlessHost(child).Hint());
    EXPECT_EQ(bdRightToLeftNoAlign, child.BiDiMode());
    EXPECT_TRUE(child.Ctl3D());
    EXPECT_FALSE(mark.ShowHint());
    // Taking a value from the parent must not count as setting an own one, or the child would
    // follow just once.
    EXPECT_TRUE(child.ParentShowHint());

    // Own values stop the following, also when equal to the parent's.
    child.SetShowHint(false);
    child.SetBiDiMode(bdRightToLeftNoAlign);
    child.SetCtl3D(true);
    parent.SetShowHint(true);
    parent.SetBiDiMode(bdLeftToRight);
    parent.SetCtl3D(false);
    // The parent has changed all three values since, so a child still following would now show the
    // opposite hint and 3D settings.
    EXPECT_FALSE(child.ShowHint());
    EXPECT_EQ(bdRightToLeftNoAlign, child.BiDiMode());
    EXPECT_TRUE(child.Ctl3D());
    EXPECT_FALSE(child.ParentShowHint());
    EXPECT_FALSE(child.ParentBiDiMode());
    EXPECT_FALSE(child.ParentCtl3D());
    // Switching the following on again takes the parent's at once.
    child.SetParentShowHint(true);
    child.SetParentBiDiMode(true);
    child.SetParentCtl3D(true);
    EXPECT_TRUE(child.ShowHint());
    EXPECT_EQ(bdLeftToRight, child.BiDiMode());
    EXPECT_FALSE(child.Ctl3D());
}

TEST_F(ControlProperties, ThePopupMenuReferenceIsClearedWhenTheMenuGoes) {
    TWinControl control(nullptr);
    TMark mark(nullptr);
    auto first = std::make_unique<TPopupMenu>(nullptr);
    auto second = std::make_unique<TPopupMenu>(nullptr);
    control.SetPopupMenu(first.get());
    mark.SetPopupMenu(first.get());
    // Both controls refer to this menu, and freeing it must clear the two references.
    first.reset();
    EXPECT_EQ(nullptr, control.PopupMenu());
    EXPECT_EQ(nullptr, mark.PopupMenu());

    // A menu replaced is no longer watched: freeing it leaves the new reference alone.
    auto third = std::make_unique<TPopupMenu>(nullptr);
    control.SetPopupMenu(second.get());
    control.SetPopupMenu(third.get());
    second.reset();
    // If the control were still registered with the second menu, freeing that one could clear the
    // reference to the third.
    EXPECT_EQ(third.get(), control.PopupMenu());
    control.SetPopupMenu(nullptr);
    third.reset();
    EXPECT_EQ(nullptr, control.PopupMenu());

    // A control freed before its menu leaves the menu nothing to tell.
    auto menu = std::make_unique<TPopupMenu>(nullptr);
    {
        TWinControl shortLived(nullptr);
        // The control must sign off when destroyed. Otherwise freeing the menu would call into a
        // control that no longer exists.
        shortLived.SetPopupMenu(menu.get());
    }
    EXPECT_NO_THROW(menu.reset());
}
