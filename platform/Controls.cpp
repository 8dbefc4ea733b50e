// TControl, TWinControl, TCustomControl and TGraphicControl.
#include "platform/Controls.h"

#include "platform/HostServices.h"
#include "platform/Menus.h"
#include "platform/Screen.h"

#include <algorithm>
#include <utility>

namespace velin {

namespace {

// Implements the control tree: properties, parent links, message handling and painting, over
// window hosts that are created on demand. A message enters at WndProc, goes on to Dispatch and
// from there to a handler or DefaultHandler; a windowed control first offers mouse messages to its
// windowless children. Property setters store the value and announce it with Perform, and windowed
// controls pass font, color, hint and similar changes down to children that follow their parent.
// Windowless controls have no host, so they invalidate, capture the mouse and paint through their
// parent.
TShiftState MouseShift(const TMessage& m, uintptr_t keyFlags) {
    TShiftState s = m.Shift;
    if (keyFlags & MK_LBUTTON) s.Include(ssLeft);
    if (keyFlags & MK_RBUTTON) s.Include(ssRight);
    if (keyFlags & MK_MBUTTON) s.Include(ssMiddle);
    if (keyFlags & MK_SHIFT) s.Include(ssShift);
    if (keyFlags & MK_CONTROL) s.Include(ssCtrl);
    return s;
}

// Relies on the move and button messages being numbered in one run. The wheel message lies just
// past its end, so wheel input is not forwarded to children by position.
bool IsButtonMessage(uint32_t msg) {
    return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK;
}

// Leaves the canvas without a device however the painting ends.
struct CanvasBinding {
    TCanvas& canvas;
    // The canvas must outlive the binding, which keeps only a reference to it.
    CanvasBinding(TCanvas& c, TDeviceContext* dc) : canvas(c) { canvas.SetHandle(dc); }
    ~CanvasBinding() { canvas.SetHandle(nullptr); }
};

} // namespace

// The edges a control keeps for an alignment: an aligned control holds the side it sits on and
// both ends of the side it stretches along. Without alignment it keeps left and top, so it neither
// moves nor grows with its parent.
TAnchors AnchorAlign(TAlign Align) noexcept {
    switch (Align) {
    case alTop:
        return {akLeft, akTop, akRight};
    case alBottom:
        return {akLeft, akRight, akBottom};
    case alLeft:
        return {akLeft, akTop, akBottom};
    case alRight:
        return {akRight, akTop, akBottom};
    case alClient:
        return {akLeft, akTop, akRight, akBottom};
    case alNone:
    case alCustom:
        break;
    }
    return {akLeft, akTop};
}

// Thickness of the frame on one side. The client edge takes precedence, so a control with both
// styles counts 2, not 3.
int32_t FrameWidth(uint32_t style, uint32_t exStyle) noexcept {
    if (exStyle & WS_EX_CLIENTEDGE) return 2;
    if (style & WS_BORDER) return 1;
    return 0;
}

// ---- TControl --------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), fFont(std::make_unique<TFont>()),
      fConstraints(std::make_unique<TSizeConstraints>()) {
    fFont->OnChange = [this](TObject*) {
        // A change made directly to the font ends following the parent; one copied from the parent
        // by ApplyParentFont must not, hence the flag.
        if (!fAssigningParentFont) fParentFont = false;
        FontChanged();
    };
    // Applying the current bounds again makes new limits take effect at once; nothing happens if
    // the size already fits them.
    fConstraints->OnChange = [this](TObject*) { SetBounds(fLeft, fTop, fWidth, fHeight); };
}

TControl::~TControl() {
    // The parent's lists hold plain pointers, so the control has to leave them before its memory
    // goes.
    if (fParent != nullptr) fParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == fParent) return;
    // Walks up from the new parent. Meeting this control there would close a loop, and walks such
    // as ClientOrigin and CanFocus would never end.
    for (TControl* p = AParent; p != nullptr; p = p->fParent)
        if (p == this) throw EHostError(u"A control cannot be its own parent");
    if (fParent != nullptr) fParent->RemoveControl(this);
    if (AParent != nullptr) AParent->InsertControl(this);
}

void TControl::ApplyConstraints(int32_t& AWidth, int32_t& AHeight) const noexcept {
    // Negative sizes become 0 before the constraints see them.
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    fConstraints->Constrain(AWidth, AHeight);
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    // Constrained before the comparison, so a request that is cut back to the present size counts
    // as no change.
    ApplyConstraints(AWidth, AHeight);
    if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return;
    // Taken before the fields change, since the area the control leaves must be repainted too.
    TRect old = BoundsRect();
    bool sized = AWidth != fWidth || AHeight != fHeight;
    fLeft = ALeft;
    fTop = ATop;
    fWidth = AWidth;
    fHeight = AHeight;
    if (fParent != nullptr && fVisible) {
        bool erase = !fControlStyle.Contains(csOpaque);
        // The old area is erased even for an opaque control, which no longer covers it; the new
        // area needs erasing only if the control does not fill it.
        fParent->InvalidateRect(&old, true);
        TRect now = BoundsRect();
        fParent->InvalidateRect(&now, erase);
    }
    if (sized) Resize();
}

TRect TControl::ClientRect() {
    return {0, 0, fWidth, fHeight};
}

// The parent's origin plus this control's position, repeated up the tree. With a parent at (100,
// 50), a control at (10, 5) starts at (110, 55).
TPoint TControl::ClientOrigin() {
    if (fParent == nullptr) return {fLeft, fTop};
    TPoint p = fParent->ClientOrigin();
    return {p.X + fLeft, p.Y + fTop};
}

TPoint TControl::ClientToScreen(TPoint p) {
    TPoint o = ClientOrigin();
    return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) {
    TPoint o = ClientOrigin();
    return {p.X - o.X, p.Y - o.Y};
}

void TControl::SetVisible(bool value) {
    if (value == fVisible) return;
    // Hiding has to invalidate while fVisible is still true, because a windowless control's
    // Invalidate does nothing once it is hidden.
    if (!value) Invalidate();
    fVisible = value;
    if (auto* w = dynamic_cast<TWinControl*>(this); w != nullptr && w->fHost) w->fHost->SetVisible(value);
    Perform(CM_VISIBLECHANGED, value ? 1 : 0);
}

void TControl::SetEnabled(bool value) {
    if (value == fEnabled) return;
    fEnabled = value;
    Perform(CM_ENABLEDCHANGED);
}

void TControl::SetColor(TColor value) {
    // Cleared even when the color is the same, since setting it explicitly ends following the
    // parent.
    fParentColor = false;
    if (value == fColor) return;
    fColor = value;
    Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
    fParentColor = value;
    if (value) ApplyParentColor();
}

// Writes fColor directly instead of calling SetColor, which would clear fParentColor. The early
// return on equal colors also stops the cascade at this control.
void TControl::ApplyParentColor() {
    if (fParent == nullptr || fParent->fColor == fColor) return;
    fColor = fParent->fColor;
    Perform(CM_COLORCHANGED);
}

void TControl::SetParentFont(bool value) {
    fParentFont = value;
    if (value) ApplyParentFont();
}

void TControl::ApplyParentFont() {
    if (fParent == nullptr) return;
    // Tells the font's change handler that this assignment comes from the parent. It is reset on
    // both ways out, or later direct changes would wrongly keep fParentFont set.
    fAssigningParentFont = true;
    try {
        fFont->Assign(&fParent->Font());
    } catch (...) {
        fAssigningParentFont = false;
        throw;
    }
    fAssigningParentFont = false;
}

void TControl::SetCursor(TCursor value) {
    if (value == fCursor) return;
    fCursor = value;
    Perform(CM_CURSORCHANGED);
}

void TControl::SetHint(const UnicodeString& value) {
    fHint = value;
    // The host gets an empty hint while hints are off, and fHint keeps the text for when they are
    // turned on again.
    if (auto* w = dynamic_cast<TWinControl*>(this); w != nullptr && w->fHost)
        w->fHost->SetHint(fShowHint ? fHint : u"");
}

void TControl::SetShowHint(bool value) {
    fParentShowHint = false;
    if (value == fShowHint) return;
    fShowHint = value;
    ShowHintChanged();
}

void TControl::ShowHintChanged() {
    // Sends the same text through SetHint again so that the host learns the new fShowHint.
    SetHint(fHint);
    Perform(CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool value) {
    fParentShowHint = value;
    if (value) ApplyParentShowHint();
}

void TControl::ApplyParentShowHint() {
    if (fParent == nullptr || fParent->fShowHint == fShowHint) return;
    fShowHint = fParent->fShowHint;
    ShowHintChanged();
}

void TControl::SetAlign(TAlign value) noexcept {
    if (value == fAlign) return;
    fAlign = value;
    // Replaces any anchors set earlier with those that suit the alignment.
    fAnchors = AnchorAlign(value);
}

void TControl::SetBiDiMode(TBiDiMode value) {
    fParentBiDiMode = false;
    if (value == fBiDiMode) return;
    fBiDiMode = value;
    Perform(CM_BIDIMODECHANGED);
}

void TControl::SetParentBiDiMode(bool value) {
    fParentBiDiMode = value;
    if (value) ApplyParentBiDiMode();
}

void TControl::ApplyParentBiDiMode() {
    if (fParent == nullptr || fParent->fBiDiMode == fBiDiMode) return;
    fBiDiMode = fParent->fBiDiMode;
    Perform(CM_BIDIMODECHANGED);
}

void TControl::SetPopupMenu(TPopupMenu* value) {
    if (value == fPopupMenu) return;
    // The old link is dropped before the new one is made, so a menu no longer in use does not go
    // on notifying this control.
    if (fPopupMenu != nullptr) fPopupMenu->RemoveFreeNotification(this);
    fPopupMenu = value;
    if (value != nullptr) value->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The menu is going away or leaving its owner, so the plain pointer is cleared before it can
    // dangle.
    if (Operation == opRemove && AComponent == fPopupMenu) fPopupMenu = nullptr;
}

bool TControl::MouseCapture() {
    if (auto* w = dynamic_cast<TWinControl*>(this)) return w->fHost && w->fHost->HasCapture();
    // The host knows only that the parent has the capture; fCaptureControl says which windowless
    // child it stands for.
    return fParent != nullptr && fParent->fCaptureControl == this;
}

void TControl::SetMouseCapture(bool value) {
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
        // Capturing creates the window if needed, while releasing uses an existing host and never
        // creates one.
        if (value)
            w->Handle().SetCapture();
        else if (w->fHost)
            w->fHost->ReleaseCapture();
        return;
    }
    if (fParent == nullptr) return;
    if (value) {
        fParent->fCaptureControl = this;
        fParent->Handle().SetCapture();
    } else if (fParent->fCaptureControl == this) {
        fParent->fCaptureControl = nullptr;
        if (fParent->fHost) fParent->fHost->ReleaseCapture();
    }
}

void TControl::Invalidate() {
    // Nothing of a hidden or parentless control is on screen, so there is no area to mark.
    if (fParent == nullptr || !fVisible) return;
    TRect r = BoundsRect();
    fParent->InvalidateRect(&r, !fControlStyle.Contains(csOpaque));
}

void TControl::Update() {
    if (fParent != nullptr) fParent->Update();
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

// Runs the message synchronously through the virtual WndProc, so overrides see it as they see host
// messages, and returns the Result they leave.
intptr_t TControl::Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
    TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    m.LParam = LParam;
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message) {
    Dispatch(Message);
}

void TControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        MouseMove(MouseShift(m, m.WParam), LParamX(m.LParam), LParamY(m.LParam));
        break;
    case WM_LBUTTONDOWN:
        HandleMouseButton(m, mbLeft, true, false);
        break;
    case WM_LBUTTONUP:
        HandleMouseButton(m, mbLeft, false, false);
        break;
    case WM_LBUTTONDBLCLK:
        HandleMouseButton(m, mbLeft, true, true);
        break;
    case WM_RBUTTONDOWN:
        HandleMouseButton(m, mbRight, true, false);
        break;
    case WM_RBUTTONUP:
        HandleMouseButton(m, mbRight, false, false);
        break;
    case WM_RBUTTONDBLCLK:
        HandleMouseButton(m, mbRight, true, true);
        break;
    case WM_MBUTTONDOWN:
        HandleMouseButton(m, mbMiddle, true, false);
        break;
    case WM_MBUTTONUP:
        HandleMouseButton(m, mbMiddle, false, false);
        break;
    case WM_MBUTTONDBLCLK:
        HandleMouseButton(m, mbMiddle, true, true);
        break;
    case WM_MOUSEWHEEL: {
        TShiftState shift = MouseShift(m, LoWord(m.WParam));
        // The high word is signed: 0xFF88 is -120, a turn in the opposite direction to 120.
        int delta = int16_t(HiWord(m.WParam));
        if (DoMouseWheel(shift, delta, {LParamX(m.LParam), LParamY(m.LParam)}))
            m.Result = 1;
        else if (fParent != nullptr)
            fParent->WndProc(m);
        break;
    }
    case WM_CONTEXTMENU:
        if (fPopupMenu != nullptr) {
            TPoint p{LParamX(m.LParam), LParamY(m.LParam)};
            // A position of (-1, -1) means that no mouse point is given, so the menu opens at the
            // control's top left corner.
            if (p.X == -1 && p.Y == -1) p = ClientToScreen({0, 0}); // from the keyboard
            // Set before Popup so that the menu's handlers can tell which control it was opened
            // for.
            fPopupMenu->SetPopupComponent(this);
            fPopupMenu->Popup(p.X, p.Y);
            m.Result = 1;
        } else {
            DefaultHandler(m);
        }
        break;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
        Invalidate();
        break;
    case CM_PARENTFONTCHANGED:
        // The parent sends these notices to each child; whether the child follows is decided here
        // by its own flag.
        if (fParentFont) ApplyParentFont();
        break;
    case CM_PARENTCOLORCHANGED:
        if (fParentColor) ApplyParentColor();
        break;
    case CM_PARENTSHOWHINTCHANGED:
        if (fParentShowHint) ApplyParentShowHint();
        break;
    case CM_PARENTBIDIMODECHANGED:
        if (fParentBiDiMode) ApplyParentBiDiMode();
        break;
    default:
        DefaultHandler(m);
        break;
    }
}

void TControl::DefaultHandler(TMessage& m) {
    // Unhandled context-menu requests go up to the parent, as the platform's default does.
    if (m.Msg == WM_CONTEXTMENU && fParent != nullptr) fParent->WndProc(m);
}

// A click needs a left press followed by a release inside the client area. Click comes before
// MouseUp on release, and DblClick before MouseDown on a double press.
void TControl::HandleMouseButton(TMessage& m, TMouseButton button, bool down, bool dbl) {
    TShiftState shift = MouseShift(m, m.WParam);
    int x = LParamX(m.LParam), y = LParamY(m.LParam);
    bool left = button == mbLeft;
    if (down) {
        // Captured before the handlers run, so that the release still arrives when the mouse has
        // left the control.
        if (left && fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
        if (dbl) {
            shift.Include(ssDouble);
            // fClicked is not set on a double press, so the release that follows does not raise
            // another Click.
            if (fControlStyle.Contains(csClickEvents)) DblClick();
        } else if (left && fControlStyle.Contains(csClickEvents)) {
            fClicked = true;
        }
        MouseDown(button, shift, x, y);
    } else {
        if (left && fControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
        if (left && fClicked) {
            // Cleared before Click runs, so a message handled during the click cannot repeat it.
            fClicked = false;
            // With a client width of 40, a release at x = 50 ends the press without a click.
            if (ClientRect().Contains({x, y})) Click();
        }
        MouseUp(button, shift, x, y);
    }
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    return handled;
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

void TControl::FontChanged() {
    Perform(CM_FONTCHANGED);
}

// ---- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // The window goes first, while the children are still linked and can have their own windows
    // destroyed.
    DestroyHandle();
    // Children are owned by their component owner, not by the parent. They are only unlinked, so
    // that their destructors do not call into this object.
    for (TControl* c : fControls) c->fParent = nullptr;
    fControls.clear();
    fTabList.clear();
    if (Screen().ActiveControl() == this) Screen().SetActiveControl(nullptr);
}

// The parent's window has to exist first. Creating it also creates its visible children, perhaps
// this one, so fHost is tested again before CreateHandle.
void TWinControl::HandleNeeded() {
    if (fHost) return;
    if (fParent != nullptr) fParent->HandleNeeded();
    if (!fHost) CreateHandle();
}

TWindowHost& TWinControl::Handle() {
    HandleNeeded();
    if (!fHost) throw EHostError(u"Error creating window");
    return *fHost;
}

// Describes the window from the current fields. ClientRect and ClientOrigin also call it while
// there is no host, so an override should only fill in Params.
void TWinControl::CreateParams(TCreateParams& Params) {
    Params.Style = WS_CLIPCHILDREN;
    if (fParent != nullptr) Params.Style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (fVisible) Params.Style |= WS_VISIBLE;
    if (!fEnabled) Params.Style |= WS_DISABLED;
    if (fTabStop) Params.Style |= WS_TABSTOP;
    Params.X = fLeft;
    Params.Y = fTop;
    Params.Width = fWidth;
    Params.Height = fHeight;
    Params.Parent = fParent;
}

void TWinControl::CreateHandle() {
    if (fHost) return;
    CreateWnd();
    // Iterates over a copy, because creating a child's window can run code that changes fControls.
    // Hidden children get no window here.
    for (TControl* c : std::vector<TControl*>(fControls))
        if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->fVisible) w->HandleNeeded();
}

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    fHost = HostBackEnd().Windows().CreateWindowHost(*this, params);
    // Cursor and hint are not part of the creation parameters, so they are handed over once the
    // host exists.
    fHost->SetControlCursor(fCursor);
    if (fShowHint) fHost->SetHint(fHint);
}

void TWinControl::DestroyHandle() {
    if (!fHost) return;
    // Children's windows go before the one that contains them.
    for (TControl* c : fControls)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
    DestroyWnd();
}

void TWinControl::DestroyWnd() {
    DestroyWindowHandle();
}

void TWinControl::DestroyWindowHandle() {
    // Focus and capture are given up before the host goes, so that neither names a control without
    // a window.
    if (Screen().ActiveControl() == this) Screen().SetActiveControl(nullptr);
    fCaptureControl = nullptr;
    fHost.reset();
}

// For changes that only CreateParams can express. A control without a window needs nothing, as the
// new values are read when one is created.
void TWinControl::RecreateWnd() {
    if (!fHost) return;
    DestroyHandle();
    HandleNeeded();
}

void TWinControl::SetParent(TWinControl* AParent) {
    if (AParent == Parent()) return;
    // The window was created for the old parent, so it is dropped; a new one is made at once only
    // if the new parent has a window and the control is visible.
    DestroyHandle();
    TControl::SetParent(AParent);
    if (AParent != nullptr && AParent->HandleAllocated() && Visible()) HandleNeeded();
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    ApplyConstraints(AWidth, AHeight);
    if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return;
    bool sized = AWidth != fWidth || AHeight != fHeight;
    fLeft = ALeft;
    fTop = ATop;
    fWidth = AWidth;
    fHeight = AHeight;
    // The host moves the window itself, so unlike a windowless control this one does not
    // invalidate areas of its parent.
    if (fHost) fHost->SetBounds(BoundsRect());
    if (sized) Resize();
}

TRect TWinControl::ClientRect() {
    if (fHost) return fHost->ClientRect();
    TCreateParams params;
    CreateParams(params);
    int32_t f = FrameWidth(params.Style, params.ExStyle);
    // Estimates the client area without a window: 100 by 20 with a client edge gives 96 by 16. A
    // frame wider than the control gives 0, not a negative size.
    return {0, 0, std::max(fWidth - 2 * f, 0), std::max(fHeight - 2 * f, 0)};
}

TPoint TWinControl::ClientOrigin() {
    if (fHost) return fHost->ClientOrigin();
    TCreateParams params;
    CreateParams(params);
    int32_t f = FrameWidth(params.Style, params.ExStyle);
    TPoint p = TControl::ClientOrigin();
    // The base result is the outer corner; the client area starts one frame width further in.
    return {p.X + f, p.Y + f};
}

void TWinControl::Invalidate() {
    InvalidateRect(nullptr, !fControlStyle.Contains(csOpaque));
}

void TWinControl::Update() {
    if (fHost) fHost->Update();
}

// A null rect means the whole client area. Without a window the call does nothing.
void TWinControl::InvalidateRect(const TRect* rect, bool erase) {
    if (fHost) fHost->Invalidate(rect, erase);
}

bool TWinControl::Focused() const {
    return fHost && fHost->Focused();
}

bool TWinControl::CanFocus() const {
    // One hidden or disabled ancestor is enough to keep the focus away.
    for (const TControl* c = this; c != nullptr; c = c->fParent)
        if (!c->fVisible || !c->fEnabled) return false;
    return true;
}

void TWinControl::SetFocus() {
    if (!CanFocus()) throw EHostError(u"Cannot focus a disabled or invisible window");
    Handle().SetFocus();
}

TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) throw EListError();
    return fControls[size_t(index)];
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled) const {
    // Later children are painted over earlier ones, so the search runs backwards and the topmost
    // match wins.
    for (auto it = fControls.rbegin(); it != fControls.rend(); ++it) {
        TControl* c = *it;
        if (c->fVisible && (allowDisabled || c->fEnabled) && c->BoundsRect().Contains(p)) return c;
    }
    return nullptr;
}

int32_t TWinControl::TabOrder() const noexcept {
    if (fParent == nullptr) return -1;
    auto& list = fParent->fTabList;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : int32_t(it - list.begin());
}

// Moves the control within its parent's tab list. Before there is a parent the wish is kept in
// fPendingTabOrder, which InsertControl uses once.
void TWinControl::SetTabOrder(int32_t value) {
    int32_t current = TabOrder();
    if (current < 0) {
        fPendingTabOrder = std::max(value, int32_t(-1));
        return;
    }
    auto& list = fParent->fTabList;
    // The control is in the list, so it has at least one entry and the upper limit is not below 0.
    value = std::clamp(value, int32_t(0), int32_t(list.size()) - 1);
    if (value == current) return;
    // Removed first, so value is the final position: in A, B, C, moving A to 2 leaves B, C and
    // then gives B, C, A.
    list.erase(list.begin() + current);
    list.insert(list.begin() + value, this);
}

void TWinControl::SetCtl3D(bool value) {
    fParentCtl3D = false;
    if (value == fCtl3D) return;
    fCtl3D = value;
    Perform(CM_CTL3DCHANGED);
}

void TWinControl::SetParentCtl3D(bool value) {
    fParentCtl3D = value;
    if (value) ApplyParentCtl3D();
}

void TWinControl::ApplyParentCtl3D() {
    if (fParent == nullptr || fParent->fCtl3D == fCtl3D) return;
    fCtl3D = fParent->fCtl3D;
    Perform(CM_CTL3DCHANGED);
}

// Links the child and then lets it take over each property for which it follows its parent.
// fParent must be set before that, since the ApplyParent methods read from it.
void TWinControl::InsertControl(TControl* control) {
    fControls.push_back(control);
    control->fParent = this;
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        // Taken and reset to -1 in one step, so a later move to another parent does not use the
        // old wish again.
        const int32_t wanted = std::exchange(w->fPendingTabOrder, -1);
        const auto at =
            wanted >= 0 && size_t(wanted) < fTabList.size() ? fTabList.begin() + wanted : fTabList.end();
        fTabList.insert(at, w);
        if (w->fParentCtl3D) w->ApplyParentCtl3D();
    }
    if (control->fParentFont) control->ApplyParentFont();
    if (control->fParentColor) control->ApplyParentColor();
    if (control->fParentShowHint) control->ApplyParentShowHint();
    if (control->fParentBiDiMode) control->ApplyParentBiDiMode();
    // A windowless child shows up only when the parent repaints its area; a windowed one gets its
    // window in SetParent.
    if (dynamic_cast<TWinControl*>(control) == nullptr) control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(fControls.begin(), fControls.end(), control);
    if (it == fControls.end()) return;
    // Has to come before the unlinking, as Invalidate works through fParent.
    if (dynamic_cast<TWinControl*>(control) == nullptr) control->Invalidate();
    if (fCaptureControl == control) fCaptureControl = nullptr;
    fControls.erase(it);
    // Searched by pointer without a cast: when ~TControl calls this, the object is no longer a
    // TWinControl and a dynamic_cast would fail.
    if (auto tab = std::find(fTabList.begin(), fTabList.end(), control); tab != fTabList.end())
        fTabList.erase(tab);
    control->fParent = nullptr;
}

bool TWinControl::ForwardMouseToChild(TMessage& m) {
    // A child with the capture gets the message wherever the mouse is, even outside its bounds.
    TControl* target = fCaptureControl;
    if (target == nullptr) {
        TControl* c = ControlAtPos({LParamX(m.LParam), LParamY(m.LParam)});
        // A windowed child on top is not a target and also hides windowless controls beneath it,
        // so the message stays with this control.
        if (c != nullptr && dynamic_cast<TWinControl*>(c) == nullptr) target = c;
    }
    if (target == nullptr) return false;
    TMessage cm = m;
    // Turns the point into the child's coordinates: (50, 30) over a child at (40, 20) becomes (10,
    // 10). The copy leaves the caller's message as it was.
    cm.LParam = MakeLParam(LParamX(m.LParam) - target->fLeft, LParamY(m.LParam) - target->fTop);
    target->WndProc(cm);
    m.Result = cm.Result;
    return true;
}

void TWinControl::WndProc(TMessage& Message) {
    if (IsButtonMessage(Message.Msg) && ForwardMouseToChild(Message)) return;
    TControl::WndProc(Message);
}

void TWinControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_PAINT:
        PaintHandler(m);
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // Passed to the handlers by reference, so they can replace the key or set it to 0 to stop
        // further handling.
        uint16_t key = CharCode(m);
        TShiftState shift = KeyDataToShiftState(KeyData(m), m.Shift);
        if (m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN)
            KeyDown(key, shift);
        else
            KeyUp(key, shift);
        if (key == 0) break; // suppressed by a handler
        m.WParam = key;
        DefaultHandler(m);
        break;
    }
    case WM_CHAR: {
        WideChar ch = WideChar(m.WParam);
        KeyPress(ch);
        if (ch == 0) break;
        m.WParam = ch;
        DefaultHandler(m);
        break;
    }
    case WM_SETFOCUS:
        Screen().SetActiveControl(this);
        DefaultHandler(m);
        break;
    case WM_KILLFOCUS:
        // Cleared only if this control is still the active one; another may have taken over
        // already.
        if (Screen().ActiveControl() == this) Screen().SetActiveControl(nullptr);
        DefaultHandler(m);
        break;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
    case CM_SHOWHINTCHANGED:
    case CM_BIDIMODECHANGED:
    case CM_CTL3DCHANGED: {
        // The control reacts first, then tells its children. A child that follows and changes
        // sends its own notice, which carries the change further down the tree.
        TControl::Dispatch(m);
        uint32_t notice = m.Msg == CM_FONTCHANGED       ? CM_PARENTFONTCHANGED
                          : m.Msg == CM_COLORCHANGED    ? CM_PARENTCOLORCHANGED
                          : m.Msg == CM_SHOWHINTCHANGED ? CM_PARENTSHOWHINTCHANGED
                          : m.Msg == CM_BIDIMODECHANGED ? CM_PARENTBIDIMODECHANGED
                                                        : CM_PARENTCTL3DCHANGED;
        // A copy is walked, because reacting to a notice may add or remove children.
        for (TControl* c : std::vector<TControl*>(fControls)) c->Perform(notice);
        break;
    }
    case CM_PARENTCTL3DCHANGED:
        if (fParentCtl3D) ApplyParentCtl3D();
        break;
    case CM_CURSORCHANGED:
        if (fHost) fHost->SetControlCursor(fCursor);
        break;
    default:
        TControl::Dispatch(m);
        break;
    }
}

void TWinControl::DefaultHandler(TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND:
        // Only the clip box is filled, as nothing outside it would show.
        if (auto* dc = reinterpret_cast<TDeviceContext*>(m.WParam)) dc->FillSolidRect(dc->ClipBox(), fColor);
        m.Result = 1;
        break;
    case WM_SETCURSOR:
        if (LoWord(uintptr_t(m.LParam)) == HTCLIENT && fHost) {
            // A cursor set for the whole screen overrides the control's own until it is crDefault
            // again.
            TCursor c = Screen().Cursor() != crDefault ? Screen().Cursor() : fCursor;
            fHost->SetCursorNow(c);
            m.Result = 1;
        }
        break;
    default:
        TControl::DefaultHandler(m);
        break;
    }
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(WideChar& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::PaintWindow(TDeviceContext*) {}

// Paints the windowless children into the parent's device in list order, so later ones cover
// earlier ones.
void TWinControl::PaintControls(TDeviceContext* dc) {
    TRect clip = dc->ClipBox();
    for (TControl* c : std::vector<TControl*>(fControls)) {
        // Windowed children paint through their own hosts.
        if (dynamic_cast<TWinControl*>(c) != nullptr || !c->fVisible) continue;
        if (IntersectRect(clip, c->BoundsRect()).IsEmpty()) continue;
        int saved = dc->SaveDC();
        TPoint origin = dc->ViewportOrigin();
        // Shifts the origin so that the child draws from (0, 0). This comes before the clipping,
        // whose rectangle is given in the child's coordinates.
        dc->SetViewportOrigin({origin.X + c->fLeft, origin.Y + c->fTop});
        dc->IntersectClipRect({0, 0, c->fWidth, c->fHeight});
        TMessage pm;
        pm.Msg = WM_PAINT;
        pm.WParam = reinterpret_cast<uintptr_t>(dc);
        try {
            c->WndProc(pm);
        } catch (...) {
            // Undone on the error path too, or the shifted origin and narrowed clip would stay in
            // the caller's device.
            dc->RestoreDC(saved);
            throw;
        }
        dc->RestoreDC(saved);
    }
}

void TWinControl::PaintHandler(TMessage& m) {
    // A device in WParam means painting into a surface someone else prepared, so there is no
    // BeginPaint, EndPaint or erasing.
    if (auto* dc = reinterpret_cast<TDeviceContext*>(m.WParam)) {
        PaintWindow(dc);
        PaintControls(dc);
        return;
    }
    if (!fHost) return;
    TWindowHost* host = fHost.get();
    TPaintInfo info = host->BeginPaint();
    // Pairs BeginPaint with EndPaint even when a paint handler throws.
    struct EndGuard {
        TWindowHost* host;
        ~EndGuard() { host->EndPaint(); }
    } guard{host};
    if (info.Erase) {
        TMessage erase;
        erase.Msg = WM_ERASEBKGND;
        erase.WParam = reinterpret_cast<uintptr_t>(info.Device);
        // Goes through WndProc, so a derived control can replace the background fill.
        WndProc(erase);
    }
    PaintWindow(info.Device);
    PaintControls(info.Device);
}

// ---- canvases, TCustomControl, TGraphicControl ------------------------------------------------

void TControlCanvas::CreateHandle() {
    // Outside painting, a windowed control draws on its window's device, creating the window if
    // needed. A windowless one gets no device here.
    if (auto* w = dynamic_cast<TWinControl*>(&fControl)) SetHandle(&w->Handle().WindowDC());
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), fCanvas(std::make_unique<TControlCanvas>(*this)) {}

TCustomControl::~TCustomControl() {
    // Called here because the base destructor would no longer reach this class's
    // DestroyWindowHandle, which needs fCanvas alive. The base's own call then finds no host.
    DestroyHandle();
}

void TCustomControl::PaintWindow(TDeviceContext* DC) {
    CanvasBinding binding(*fCanvas, DC);
    Paint();
}

void TCustomControl::DestroyWindowHandle() {
    // The canvas may hold the window's device, so it lets go before the host that supplies it is
    // destroyed.
    fCanvas->SetHandle(nullptr);
    TWinControl::DestroyWindowHandle();
}

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), fCanvas(std::make_unique<TControlCanvas>(*this)) {}

TGraphicControl::~TGraphicControl() = default;

// Paints only into the device its parent passes in WParam. A paint message without one is dropped,
// as the control has no window to paint.
void TGraphicControl::Dispatch(TMessage& m) {
    if (m.Msg == WM_PAINT) {
        if (auto* dc = reinterpret_cast<TDeviceContext*>(m.WParam)) {
            CanvasBinding binding(*fCanvas, dc);
            Paint();
        }
        return;
    }
    TControl::Dispatch(m);
}

} // namespace velin
