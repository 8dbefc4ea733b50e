// Controls hosted by the headless window: messages through WndProc, painting through TCanvas,
// focus and caret, keys, mouse, graphic children, scrolling, popup menus, coordinates.
#include "headless/HeadlessBackEnd.h"
#include "platform/Controls.h"
#include "platform/Menus.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace velin;
using namespace velin::headless;

namespace {

// Runs controls against a simulated window: tests send messages or call setters, then compare what
// the host recorded, such as drawing commands, pixels, invalid rectangles, the caret and cursors.
// TProbeControl is the usual subject. A message enters its WndProc, goes on to Dispatch, and
// reaches DefaultHandler if nothing consumed it; the probe logs at these stages. The fixture
// builds one probe with its window for each test, and further probes serve as siblings, parents or
// children. Painting clears the invalid rectangle, so tests that check invalidation paint first.
std::string Shift(TShiftState s) {
    std::string out;
    // The names are indexed by the enumerator's value, so their order has to match TShiftStateItem
    // from ssShift to ssDouble. A set of ssShift and ssLeft gives "shift+left", an empty set
    // "none".
    const char* names[] = {"shift", "alt", "ctrl", "left", "right", "middle", "double"};
    for (int i = ssShift; i <= ssDouble; ++i)
        if (s.Contains(TShiftStateItem(i))) out += std::string(out.empty() ? "" : "+") + names[i];
    return out.empty() ? "none" : out;
}

// Counts how deeply its WndProc nests, records what reaches DefaultHandler, paints a text run and
// a line, and manages a caret on focus changes as an editor does.
class TProbeControl : public TCustomControl {
public:
    explicit TProbeControl(TComponent* owner, uint32_t extraStyle = 0)
        : TCustomControl(owner), fExtraStyle(extraStyle) {
        // Many expected rectangles rest on this size: the client area of a plain probe is 0,0 to
        // 100,40.
        SetBounds(10, 20, 100, 40);
    }
    int Depth = 0;
    int MaxDepth = 0;
    std::vector<std::string> Events;
    std::vector<uint32_t> Defaulted;
    // The clip rectangle of the latest Paint, which shows how much of the client area that paint
    // covered.
    TRect LastClip;

protected:
    void CreateParams(TCreateParams& params) override {
        TCustomControl::CreateParams(params);
        // One parameter carries both ordinary and extended style bits. The client edge belongs in
        // ExStyle and is masked out here, since the same bit in Style would mean something else.
        // The base class runs first, so the bits are added to its values.
        params.Style |= fExtraStyle & ~WS_EX_CLIENTEDGE;
        if (fExtraStyle & WS_EX_CLIENTEDGE) params.ExStyle |= WS_EX_CLIENTEDGE;
    }
    void WndProc(TMessage& m) override {
        ++Depth;
        MaxDepth = std::max(MaxDepth, Depth);
        struct Leave {
            int& depth;
            // A destructor lowers the depth, so the count is right again even when a handler
            // throws.
            ~Leave() { --depth; }
        } leave{Depth};
        TCustomControl::WndProc(m);
    }
    void Dispatch(TMessage& m) override {
        switch (m.Msg) {
        case WM_USER + 1:
            Events.push_back("user1 at depth " + std::to_string(Depth));
            // Perform goes through WndProc again while the first message is still being handled,
            // so the second one is logged at depth 2.
            Perform(WM_USER + 2);
            m.Result = 7;
            return;
        case WM_USER + 2:
            Events.push_back("user2 at depth " + std::to_string(Depth));
            return;
        // The caret lives only as long as the focus: made here after the inherited handling,
        // destroyed on WM_KILLFOCUS.
        case WM_SETFOCUS:
            TCustomControl::Dispatch(m);
            Handle().CreateCaret(2, 18);
            Handle().SetCaretPos(4, 0);
            Handle().ShowCaret();
            return;
        case WM_KILLFOCUS:
            TCustomControl::Dispatch(m);
            Handle().DestroyCaret();
            return;
        case WM_ERASEBKGND:
            // A non-zero result says that the background is dealt with, and skipping the inherited
            // handling keeps an erase out of the recorded commands.
            m.Result = 1;
            return;
        default:
            TCustomControl::Dispatch(m);
        }
    }
    void DefaultHandler(TMessage& m) override {
        // Noted before the inherited handling, so a test can tell which messages no earlier stage
        // consumed.
        Defaulted.push_back(m.Msg);
        TCustomControl::DefaultHandler(m);
    }
    void Paint() override {
        TCanvas& c = Canvas();
        LastClip = c.ClipRect();
        c.Font().SetHeight(-16);
        // A clear brush makes the text background transparent, which appears in the record as
        // SetBkMode(transparent).
        c.Brush().SetStyle(bsClear);
        c.TextOut(2, 1, u"Hi");
        c.Pen().SetColor(clRed);
        c.MoveTo(0, 19);
        // The end point is not drawn: the line covers x 0 to 29, and pixel 30 keeps the background
        // colour.
        c.LineTo(30, 19);
    }

private:
    uint32_t fExtraStyle;
};

class TMark : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;

protected:
    void Paint() override {
        Canvas().Pen().SetColor(clBlue);
        Canvas().MoveTo(0, 0);
        // Drawn in the control's own coordinates, so where it lands on the parent depends on the
        // origin set for the child.
        Canvas().LineTo(5, 0);
    }
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the probe exists, so that its window is created in the fresh back
        // end.
        InstallHeadlessBackEnd().Reset();
        probe = std::make_unique<TProbeControl>(nullptr);
        probe->HandleNeeded();
    }
    void TearDown() override {
        // The probe goes first, because its window belongs to the back end that is reset next.
        probe.reset();
        InstallHeadlessBackEnd().Reset();
    }
    THeadlessWindowHost& Host() { return HeadlessHost(*probe); }
    std::unique_ptr<TProbeControl> probe;
};

} // namespace

TEST_F(ControlTest, PaintsThroughItsCanvasIntoTheRecordedDevice) {
    std::string record = Host().Paint();
    // TextOut leaves the pen position behind the text, hence MoveTo(18,1): x 2 plus the width of
    // 16. The pen is selected only when the line is drawn, although its colour was set before the
    // move.
    EXPECT_EQ(record, "SelectFont(\"Sans Serif\",-16,[])\n"
                      "SetTextColor(clWindowText)\n"
                      "SelectBrush(#FFFFFF/clear)\n"
                      "SetBkColor(#FFFFFF)\n"
                      "SetBkMode(transparent)\n"
                      "TextOut(2,1,\"Hi\") w=16\n"
                      "MoveTo(18,1)\n"
                      "MoveTo(0,19)\n"
                      "SelectPen(#FF0000/1/solid)\n"
                      "SetRop2(copy)\n"
                      "LineTo(30,19) pen=#FF0000/1/solid/copy\n");
    EXPECT_EQ(probe->LastClip, (TRect{0, 0, 100, 40}));
    THeadlessDevice& surface = Host().Surface();
    EXPECT_EQ(surface.Pixel(0, 19), clRed);
    EXPECT_EQ(surface.Pixel(29, 19), clRed);
    EXPECT_EQ(surface.Pixel(30, 19), clWhite);
    ASSERT_EQ(surface.TextRuns().size(), 1u);
    EXPECT_EQ(surface.TextRuns()[0].Text, u"Hi");
    // Painting makes the whole client area valid, so the rectangle is empty.
    EXPECT_EQ(Host().InvalidRect(), TRect{});
    // Nothing invalid: Update paints nothing.
    int paints = Host().PaintCount();
    probe->Update();
    EXPECT_EQ(Host().PaintCount(), paints);
}

TEST_F(ControlTest, MessagesPassThroughWndProcAndNest) {
    // Send returns the Result of the message, here the 7 set after the nested call came back.
    EXPECT_EQ(Host().Send(WM_USER + 1), 7);
    EXPECT_EQ(probe->Events, (std::vector<std::string>{"user1 at depth 1", "user2 at depth 2"}));
    EXPECT_EQ(probe->MaxDepth, 2);
    EXPECT_EQ(probe->Depth, 0);
    // Unhandled numbers end in DefaultHandler.
    Host().Send(WM_USER + 9);
    EXPECT_EQ(probe->Defaulted.back(), WM_USER + 9);
}

TEST_F(ControlTest, FocusMovesTheCaretAndTheActiveControl) {
    TProbeControl other(nullptr);
    probe->SetFocus();
    EXPECT_TRUE(probe->Focused());
    EXPECT_EQ(Screen().ActiveControl(), probe.get());
    // The fields read exists, visible, position 4,0 and size 2 by 18, as set in the probe's focus
    // handling.
    EXPECT_EQ(Host().Caret(), (THeadlessCaret{true, true, 4, 0, 2, 18}));
    other.SetFocus();
    // Giving focus to the second control takes it from the first, whose caret goes with it.
    EXPECT_FALSE(probe->Focused());
    EXPECT_FALSE(Host().Caret().Exists);
    EXPECT_EQ(Screen().ActiveControl(), &other);
    probe->SetVisible(false);
    // A hidden control cannot take the focus, and the attempt raises instead of being ignored.
    EXPECT_THROW(probe->SetFocus(), EHostError);
}

TEST_F(ControlTest, AKeyHandlerSettingZeroSuppressesTheDefaultHandling) {
    std::vector<std::string> keys;
    probe->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) {
        // Logged before the key is zeroed, so the suppressed Delete still appears in the list.
        keys.push_back(std::to_string(key) + " " + Shift(shift));
        if (key == VK_DELETE) key = 0;
    };
    probe->OnKeyPress = [&](TObject*, WideChar& key) {
        if (key == u'x') key = 0;
    };
    Host().Send(KeyMessage(WM_KEYDOWN, VK_DELETE, {ssCtrl}));
    Host().Send(KeyMessage(WM_KEYDOWN, VK_LEFT));
    TMessage altKey = KeyMessage(WM_KEYDOWN, 'A');
    // The shift state passed to KeyMessage is empty, so "65 alt" can come only from this bit.
    altKey.LParam |= KF_ALTDOWN_BIT; // Alt known only from the key data
    Host().Send(altKey);
    Host().Send(KeyMessage(WM_CHAR, u'x'));
    Host().Send(KeyMessage(WM_CHAR, u'y'));
    EXPECT_EQ(keys, (std::vector<std::string>{"46 ctrl", "37 none", "65 alt"}));
    // Five messages were sent. Delete and 'x' were zeroed by the handlers, which leaves the Left
    // and A key presses and the 'y' character.
    std::vector<uint32_t> expected{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR};
    EXPECT_EQ(probe->Defaulted, expected);
}

TEST_F(ControlTest, MouseButtonsClicksAndDoubleClicks) {
    std::vector<std::string> log;
    probe->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
        log.push_back("down " + std::to_string(int(b)) + " " + Shift(s) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    };
    probe->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
    probe->OnClick = [&](TObject*) { log.push_back("click"); };
    probe->OnDblClick = [&](TObject*) { log.push_back("dblclick"); };
    Host().DoubleClick(5, 6, {ssShift});
    // The click is reported before the release. The second press reports the double click first,
    // then a mouse down that carries the double state, and its release brings no further click.
    EXPECT_EQ(log, (std::vector<std::string>{"down 0 shift+left 5,6", "click", "up", "dblclick",
                                             "down 0 shift+left+double 5,6", "up"}));
    log.clear();
    // Captured moves outside the client keep their sign; a release outside is no click.
    Host().Send(MouseMessage(WM_LBUTTONDOWN, 5, 5, {ssLeft}));
    EXPECT_TRUE(probe->MouseCapture());
    int lastX = 0, lastY = 0;
    probe->OnMouseMove = [&](TObject*, TShiftState, int x, int y) { lastX = x, lastY = y; };
    // Coordinates travel as 16-bit halves of LParam and have to be read as signed values; read
    // unsigned, -7 would arrive as 65529.
    Host().Send(MouseMessage(WM_MOUSEMOVE, -7, -300, {ssLeft}));
    EXPECT_EQ(lastX, -7);
    EXPECT_EQ(lastY, -300);
    Host().Send(MouseMessage(WM_LBUTTONUP, -7, -300));
    EXPECT_FALSE(probe->MouseCapture());
    // The release at -7,-300 ends the capture and is reported, but no "click" follows.
    EXPECT_EQ(log, (std::vector<std::string>{"down 0 left 5,5", "up"}));
}

TEST_F(ControlTest, GraphicChildrenPaintOnTheParentAndGetItsMouse) {
    // The probe owns the child and frees it, so the test does not delete it.
    auto* mark = new TMark(probe.get());
    mark->SetParent(probe.get());
    mark->SetBounds(40, 5, 10, 10);
    std::string record = Host().Paint();
    // The child draws on the parent's canvas with the origin moved to its corner and the clip cut
    // to its size. The state is saved before and restored after, so later drawing is unaffected.
    EXPECT_NE(record.find("SaveDC() = 1\nSetViewportOrigin(40,5)\nIntersectClipRect(0,0,10,10)\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("LineTo(5,0) pen=#0000FF/1/solid/copy\nRestoreDC(1)\n"), std::string::npos)
        << record;
    // The child's line from 0 to 5 lands on parent pixels 40 to 44 in row 5; 45 is the undrawn end
    // point.
    EXPECT_EQ(Host().Surface().Pixel(44, 5), clBlue);
    EXPECT_EQ(Host().Surface().Pixel(45, 5), clWhite);
    EXPECT_EQ(Host().Surface().Pixel(46, 6), clWhite);

    std::vector<std::string> log;
    mark->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        log.push_back("mark " + std::to_string(x) + "," + std::to_string(y));
    };
    mark->OnMouseMove = [&](TObject*, TShiftState, int x, int y) {
        log.push_back("mark move " + std::to_string(x) + "," + std::to_string(y));
    };
    probe->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        log.push_back("probe " + std::to_string(x) + "," + std::to_string(y));
    };
    Host().Send(MouseMessage(WM_LBUTTONDOWN, 42, 7, {ssLeft}));
    Host().Send(MouseMessage(WM_MOUSEMOVE, 1, 1, {ssLeft})); // captured by the child
    Host().Send(MouseMessage(WM_LBUTTONUP, 1, 1));
    Host().Send(MouseMessage(WM_LBUTTONDOWN, 1, 1, {ssLeft}));
    // Positions are relative to the child at 40,5, so 42,7 becomes 2,2. The captured move at 1,1
    // becomes -39,-4 although it lies outside the child. After the release the same point belongs
    // to the probe again.
    EXPECT_EQ(log, (std::vector<std::string>{"mark 2,2", "mark move -39,-4", "probe 1,1"}));

    // Moving the child invalidates where it was and where it is.
    Host().Paint();
    mark->SetLeft(60);
    // One rectangle spans both places: x 40 to 50 before the move and 60 to 70 after it.
    EXPECT_EQ(Host().InvalidRect(), (TRect{40, 5, 70, 15}));
}

TEST_F(ControlTest, ScrollingInvalidatesTheExposedBandAndScrollBarsFollowTheirRange) {
    Host().Paint();
    Host().Scroll(0, -18, nullptr);
    // Content moved up by 18 in a client area 40 high leaves the band from 22 to 40 to be drawn.
    EXPECT_EQ(Host().InvalidRect(), (TRect{0, 22, 100, 40}));
    EXPECT_TRUE(Host().InvalidErase());
    probe->Update();
    EXPECT_EQ(probe->LastClip, (TRect{0, 22, 100, 40}));

    TProbeControl bars(nullptr, WS_VSCROLL);
    TWindowHost& host = bars.Handle();
    EXPECT_TRUE(host.ScrollBarVisible(SB_VERT));
    EXPECT_FALSE(host.ScrollBarVisible(SB_HORZ));
    // The range 0 to 99 has 100 positions and the page shows 100, so there is nothing to scroll
    // and the bar hides.
    host.SetScrollInfo(SB_VERT, {0, 99, 100, 0}, true);
    EXPECT_FALSE(host.ScrollBarVisible(SB_VERT));
    host.SetScrollInfo(SB_VERT, {0, 199, 100, 150}, false);
    EXPECT_TRUE(host.ScrollBarVisible(SB_VERT));
    // The last position that still fills a page is 199 - 100 + 1 = 100, so the requested 150 is
    // lowered to 100.
    EXPECT_EQ(host.ScrollInfo(SB_VERT).Pos, 100);
    EXPECT_EQ(HeadlessHost(bars).Log().back(), "SetScrollInfo(vert,0..199,page=100,pos=100) shown");
}

TEST_F(ControlTest, PopupMenuOpensChoosesAndLetsGo) {
    // The menu has no owner, so the test deletes it below, which also lets it check what remains
    // afterwards.
    auto* menu = new TPopupMenu(nullptr);
    std::vector<int> clicked;
    const std::pair<const char16_t*, int> entries[] = {
        {u"&Undo", 100}, {u"&Copy", 103}, {u"-", 0}, {u"&Paste", 104}};
    for (auto [caption, tag] : entries) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(caption);
        item->SetTag(tag);
        item->OnClick = [&clicked](TObject* sender) {
            clicked.push_back(static_cast<TMenuItem*>(sender)->Tag());
        };
        menu->Items().Add(item);
    }
    // Runs before the menu is shown, so the change made here already appears in the recorded
    // items, with the disabled entry in parentheses.
    menu->OnPopup = [&](TObject*) { menu->Items().Items(1)->SetEnabled(false); };
    probe->SetPopupMenu(menu);

    Host().Send(WM_CONTEXTMENU, 0, MakeLParam(300, 200));
    THeadlessMenus& menus = InstallHeadlessBackEnd().HeadlessMenus();
    EXPECT_EQ(menus.PopupCount(), 1);
    EXPECT_EQ(menus.LastPosition(), (TPoint{300, 200}));
    EXPECT_EQ(menus.LastItems(), (std::vector<std::string>{"&Undo", "(&Copy)", "-", "&Paste"}));
    EXPECT_EQ(menu->PopupComponent(), probe.get());
    // Indices count the separator too, so 3 is the Paste entry with tag 104.
    menus.Choose(3);
    menus.Choose(1); // disabled: nothing
    EXPECT_EQ(clicked, (std::vector<int>{104}));
    // The four entries have indices 0 to 3; 4 is out of range and raises, unlike a disabled entry,
    // which is ignored.
    EXPECT_THROW(menus.Choose(4), EListError);

    Host().Send(WM_CONTEXTMENU, 0, MakeLParam(-1, -1)); // from the keyboard: at the client corner
    // A position of -1,-1 does not mean a point on the screen; the menu opens at the control's
    // client origin instead.
    EXPECT_EQ(menus.LastPosition(), probe->ClientToScreen({0, 0}));

    delete menu;
    EXPECT_EQ(probe->PopupMenu(), nullptr);
    // The back end must forget the deleted menu as well, or the next Choose would reach into freed
    // items.
    EXPECT_EQ(menus.LastMenu(), nullptr);
    EXPECT_THROW(menus.Choose(0), EListError);
}

TEST_F(ControlTest, ClientCoordinatesAccountForParentsAndFrames) {
    TProbeControl parent(nullptr);
    parent.SetBounds(100, 50, 200, 100);
    TProbeControl child(nullptr, WS_EX_CLIENTEDGE);
    child.SetParent(&parent);
    child.SetBounds(10, 20, 50, 40);
    // The client edge takes 2 pixels on each side, so 50 by 40 leaves 46 by 36.
    EXPECT_EQ(child.ClientRect(), (TRect{0, 0, 46, 36}));
    // Parent offset, child offset and edge add up: 100 + 10 + 2 = 112 and 50 + 20 + 2 = 72. No
    // window has been created yet, and the answers must be the same once there is one.
    EXPECT_EQ(child.ClientToScreen({0, 0}), (TPoint{112, 72}));
    parent.HandleNeeded(); // creates the child's window too
    ASSERT_TRUE(child.HandleAllocated());
    EXPECT_EQ(child.ClientRect(), (TRect{0, 0, 46, 36}));
    EXPECT_EQ(child.ClientToScreen({3, 4}), (TPoint{115, 76}));
    EXPECT_EQ(child.ScreenToClient({115, 76}), (TPoint{3, 4}));
    // The surface covers the client area without the frame, so it is 46 wide and not 50.
    EXPECT_EQ(HeadlessHost(child).Surface().Width(), 46);

    child.RecreateWnd();
    EXPECT_TRUE(child.HandleAllocated());
    // Destroying the parent's window takes the child's window with it, while both control objects
    // live on.
    parent.DestroyHandle();
    EXPECT_FALSE(child.HandleAllocated());
}

TEST_F(ControlTest, FontChangesReachChildrenThatFollowTheirParent) {
    TProbeControl child(nullptr);
    // Set before the parent is assigned, so the child already follows when it is inserted.
    child.SetParentFont(true);
    child.SetParent(probe.get());
    Host().Paint();
    probe->Font().SetSize(12);
    EXPECT_EQ(child.Font().Size(), 12);
    EXPECT_TRUE(child.ParentFont());
    // The test painted just before the font change, so this invalid area comes from the change
    // itself.
    EXPECT_EQ(Host().InvalidRect(), (TRect{0, 0, 100, 40}));
    // Changing the child's own font ends the following, so the parent's later size of 14 leaves
    // the child at 12.
    child.Font().SetStyle({fsBold});
    EXPECT_FALSE(child.ParentFont());
    probe->Font().SetSize(14);
    EXPECT_EQ(child.Font().Size(), 12);
}

TEST_F(ControlTest, WheelCursorAndHint) {
    probe->OnMouseWheel = [](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        // Only the negative direction is reported as handled, which makes the message result 1
        // there and 0 for the opposite turn.
        handled = delta < 0;
    };
    EXPECT_EQ(Host().Send(WheelMessage(-WHEEL_DELTA, 0, 0)), 1);
    EXPECT_EQ(Host().Send(WheelMessage(WHEEL_DELTA, 0, 0)), 0);

    probe->SetCursor(crIBeam);
    EXPECT_EQ(Host().ControlCursor(), crIBeam);
    // The low half of LParam is the hit-test code and the high half the mouse message that caused
    // the request.
    Host().Send(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(Host().LastCursorNow(), crIBeam);
    Screen().SetCursor(crHourGlass);
    Host().Send(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE));
    // The screen's cursor takes precedence over the control's own until it is set back to
    // crDefault.
    EXPECT_EQ(Host().LastCursorNow(), crHourGlass);
    Screen().SetCursor(crDefault);
    EXPECT_EQ(InstallHeadlessBackEnd().HeadlessScreen().GlobalCursors(),
              (std::vector<TCursor>{crHourGlass, crDefault}));

    probe->SetHint(u"folded text");
    // The text is kept by the control and withheld from the host until hints are shown.
    EXPECT_EQ(Host().Hint(), u"");
    probe->SetShowHint(true);
    EXPECT_EQ(Host().Hint(), u"folded text");
}

// A control asking for more than a window system gives (a size constraint read from a stream)
// gets a window of the longest side, with a surface that exists.
TEST_F(ControlTest, AWindowIsAtMostTheLongestSideAWindowSystemGives) {
    const int32_t most = THeadlessWindowHost::MaxWindowSide;
    const struct {
        const char* name;
        int32_t width, height;
        int32_t windowWidth, windowHeight;
    } cases[] = {
        {"within", 300, 200, 300, 200},
        {"tall", 300, 1'684'625'157, 300, most},
        {"wide and tall", 2'000'000'000, 2'000'000'000, most, most},
        {"exactly the limit", most, 7, most, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe->SetBounds(0, 0, c.width, c.height);
        // The control keeps the size that was asked for; only its window and surface are limited.
        EXPECT_EQ(c.width, probe->Width());
        const TRect client = Host().ClientRect();
        EXPECT_EQ(c.windowWidth, client.Width());
        EXPECT_EQ(c.windowHeight, client.Height());
        EXPECT_EQ(c.windowWidth, Host().Surface().Width());
        EXPECT_EQ(c.windowHeight, Host().Surface().Height());
    }
}
