// Controls: TControl (bounds, colours, font, mouse, messages), TWinControl (a window through the
// host, focus, keys, children), TCustomControl (a window with its own canvas and Paint) and
// TGraphicControl (no window; paints on its parent).
//
// Messages: Perform builds or takes a TMessage and calls WndProc. WndProc (overridable, e.g. to
// count nesting or to watch every message) calls Dispatch. A class handles messages by overriding
// Dispatch: it handles the numbers it knows and passes the rest to its base's Dispatch; calling
// the base's Dispatch from a handler is the "inherited" handling of that message. TControl's
// Dispatch ends in DefaultHandler, the window's default processing.
#pragma once

#include "platform/Canvas.h"
#include "platform/Classes.h"
#include "platform/Cursors.h"
#include "platform/Graphics.h"
#include "platform/Messages.h"
#include "platform/Set.h"
#include "platform/SizeConstraints.h"
#include "platform/WindowHost.h"

#include <functional>
#include <memory>
#include <vector>

namespace velin {

class TWinControl;
class TPopupMenu;

enum TControlStyleItem {
    csAcceptsControls,
    csCaptureMouse,
    csDesignInteractive,
    csClickEvents,
    csFramed,
    csSetCaption,
    csOpaque,
    csDoubleClicks,
    csFixedWidth,
    csFixedHeight,
    csNoDesignVisible,
    csReplicatable,
    csNoStdEvents,
    csDisplayDragImage,
    csReflector,
    csActionClient,
    csMenuEvents,
    csNeedsBorderPaint,
    csParentBackground
};
using TControlStyle = TSet<TControlStyleItem, csParentBackground>;

// Where a control sits in its parent, and which parent edges it keeps its distance to. The host
// layer keeps these as state; it does not lay children out by them.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind, akBottom>;
// The anchors an alignment implies (setting Align sets them).
TAnchors AnchorAlign(TAlign Align) noexcept;

enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum TDragKind { dkDrag, dkDock };
enum TDragMode { dmManual, dmAutomatic };
enum TImeMode {
    imDisable,
    imClose,
    imOpen,
    imDontCare,
    imSAlpha,
    imAlpha,
    imHira,
    imSKata,
    imKata,
    imChinese,
    imSHanguel,
    imHanguel
};

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, WideChar& Key)>;

// Window styles and extended styles, numbered as the platform numbers them.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_DISABLED = 0x08000000u;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr uint32_t WS_HSCROLL = 0x00100000u;
inline constexpr uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200u;

struct TCreateParams {
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TWinControl* Parent = nullptr;
};

// The frame a window with these styles has on every side: 2 px for the client edge (a sunken
// 3-D frame), 1 px for a plain border, else 0. Back ends use it so that client rectangles agree.
int32_t FrameWidth(uint32_t style, uint32_t exStyle) noexcept;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const noexcept { return fParent; }
    virtual void SetParent(TWinControl* AParent);

    int32_t Left() const noexcept { return fLeft; }
    int32_t Top() const noexcept { return fTop; }
    int32_t Width() const noexcept { return fWidth; }
    int32_t Height() const noexcept { return fHeight; }
    void SetLeft(int32_t v) { SetBounds(v, fTop, fWidth, fHeight); }
    void SetTop(int32_t v) { SetBounds(fLeft, v, fWidth, fHeight); }
    void SetWidth(int32_t v) { SetBounds(fLeft, fTop, v, fHeight); }
    void SetHeight(int32_t v) { SetBounds(fLeft, fTop, fWidth, v); }
    // Negative sizes are taken as 0. Calls Resize when the size changed.
    virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    TRect BoundsRect() const noexcept { return Bounds(fLeft, fTop, fWidth, fHeight); }

    virtual TRect ClientRect();
    int32_t ClientWidth() { return ClientRect().Width(); }
    int32_t ClientHeight() { return ClientRect().Height(); }
    // Screen position of the client area's top-left corner.
    virtual TPoint ClientOrigin();
    TPoint ClientToScreen(TPoint p);
    TPoint ScreenToClient(TPoint p);

    bool Visible() const noexcept { return fVisible; }
    void SetVisible(bool value);
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool value);
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor value);
    bool ParentColor() const noexcept { return fParentColor; }
    void SetParentColor(bool value);
    TFont& Font() noexcept { return *fFont; }
    void SetFont(TFont& value) { fFont->Assign(&value); }
    bool ParentFont() const noexcept { return fParentFont; }
    void SetParentFont(bool value);
    TCursor Cursor() const noexcept { return fCursor; }
    void SetCursor(TCursor value);
    const UnicodeString& Hint() const noexcept { return fHint; }
    void SetHint(const UnicodeString& value);
    bool ShowHint() const noexcept { return fShowHint; }
    void SetShowHint(bool value);
    // Follows the parent's ShowHint while on; setting ShowHint turns it off.
    bool ParentShowHint() const noexcept { return fParentShowHint; }
    void SetParentShowHint(bool value);
    TPopupMenu* PopupMenu() const noexcept { return fPopupMenu; }
    void SetPopupMenu(TPopupMenu* value);

    TAlign Align() const noexcept { return fAlign; }
    void SetAlign(TAlign value) noexcept;
    TAnchors Anchors() const noexcept { return fAnchors; }
    void SetAnchors(TAnchors value) noexcept { fAnchors = value; }
    // Non-zero bounds are applied by every SetBounds, and again when they change.
    TSizeConstraints& Constraints() noexcept { return *fConstraints; }
    void SetConstraints(TSizeConstraints& value) { fConstraints->Assign(&value); }
    TBiDiMode BiDiMode() const noexcept { return fBiDiMode; }
    // Turns ParentBiDiMode off.
    void SetBiDiMode(TBiDiMode value);
    bool ParentBiDiMode() const noexcept { return fParentBiDiMode; }
    void SetParentBiDiMode(bool value);
    TCursor DragCursor() const noexcept { return fDragCursor; }
    void SetDragCursor(TCursor value) noexcept { fDragCursor = value; }
    TDragKind DragKind() const noexcept { return fDragKind; }
    void SetDragKind(TDragKind value) noexcept { fDragKind = value; }
    TDragMode DragMode() const noexcept { return fDragMode; }
    void SetDragMode(TDragMode value) noexcept { fDragMode = value; }
    TControlStyle ControlStyle() const noexcept { return fControlStyle; }
    void SetControlStyle(TControlStyle value) noexcept { fControlStyle = value; }
    bool MouseCapture();
    void SetMouseCapture(bool value);

    // Schedules a repaint (erasing unless csOpaque); Update paints what is invalid now; Repaint both.
    virtual void Invalidate();
    virtual void Update();
    void Repaint();

    intptr_t Perform(uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
    void Perform(TMessage& Message) { WndProc(Message); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;

protected:
    virtual void WndProc(TMessage& Message);
    virtual void Dispatch(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);

    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();
    // True when the wheel movement was handled (it then stops here).
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    virtual void Resize();
    // The font changed: sends CM_FONTCHANGED.
    virtual void FontChanged();
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TWinControl;
    void HandleMouseButton(TMessage& m, TMouseButton button, bool down, bool dbl);
    void ApplyParentFont();
    void ApplyParentColor();
    void ApplyParentShowHint();
    void ApplyParentBiDiMode();
    void ShowHintChanged();
    void ApplyConstraints(int32_t& AWidth, int32_t& AHeight) const noexcept;

    TWinControl* fParent = nullptr;
    int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
    bool fVisible = true;
    bool fEnabled = true;
    TColor fColor = clWindow;
    bool fParentColor = false;
    std::unique_ptr<TFont> fFont;
    bool fParentFont = false;
    bool fAssigningParentFont = false;
    TCursor fCursor = crDefault;
    UnicodeString fHint;
    bool fShowHint = false;
    bool fParentShowHint = true;
    TPopupMenu* fPopupMenu = nullptr; // not owned; cleared by free notification
    TAlign fAlign = alNone;
    TAnchors fAnchors{akLeft, akTop};
    std::unique_ptr<TSizeConstraints> fConstraints;
    TBiDiMode fBiDiMode = bdLeftToRight;
    bool fParentBiDiMode = true;
    TCursor fDragCursor = crDrag;
    TDragKind fDragKind = dkDrag;
    TDragMode fDragMode = dmManual;
    TControlStyle fControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks};
    bool fClicked = false; // a left press that may end in Click
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    // Destroys the window (without calling overrides of DestroyWindowHandle: a class overriding it
    // calls DestroyHandle in its own destructor) and detaches the children, which stay alive.
    ~TWinControl() override;

    bool HandleAllocated() const noexcept { return fHost != nullptr; }
    // Creates the window (and the parent's first) if there is none yet.
    void HandleNeeded();
    // The window, created when needed.
    TWindowHost& Handle();
    void DestroyHandle();
    // Destroys and creates the window again, when it exists.
    void RecreateWnd();

    // A window moving to another parent is destroyed, and created again at once when the new
    // parent has its window.
    void SetParent(TWinControl* AParent) override;
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    TRect ClientRect() override;
    TPoint ClientOrigin() override;
    void Invalidate() override;
    void Update() override;
    // Invalidates a client rectangle (all when null) when the window exists.
    void InvalidateRect(const TRect* rect, bool erase);

    bool Focused() const;
    // Raises EHostError "Cannot focus a disabled or invisible window" when CanFocus is false.
    void SetFocus();
    bool CanFocus() const;
    bool TabStop() const noexcept { return fTabStop; }
    void SetTabStop(bool value) noexcept { fTabStop = value; }
    // The position among the parent's windowed children in tab order, -1 without a parent.
    // Setting it moves the control there (clamped to the list) and renumbers the siblings between;
    // a position set without a parent is taken when the control gets one.
    int32_t TabOrder() const noexcept;
    void SetTabOrder(int32_t value);
    // The 3-D look. Turns ParentCtl3D off.
    bool Ctl3D() const noexcept { return fCtl3D; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const noexcept { return fParentCtl3D; }
    void SetParentCtl3D(bool value);
    TImeMode ImeMode() const noexcept { return fImeMode; }
    void SetImeMode(TImeMode value) noexcept { fImeMode = value; }
    const UnicodeString& ImeName() const noexcept { return fImeName; }
    void SetImeName(const UnicodeString& value) { fImeName = value; }

    int ControlCount() const noexcept { return int(fControls.size()); }
    // Raises EListError on a bad index.
    TControl* Controls(int index) const;
    // The child (not windowed or windowed) whose bounds contain p, the topmost; nullptr when none.
    TControl* ControlAtPos(TPoint p, bool allowDisabled = false) const;

    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

protected:
    virtual void CreateParams(TCreateParams& Params);
    virtual void CreateHandle();
    virtual void CreateWnd();
    virtual void DestroyWnd();
    virtual void DestroyWindowHandle();
    void WndProc(TMessage& Message) override;
    void Dispatch(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;

    virtual void KeyDown(uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(uint16_t& Key, TShiftState Shift);
    virtual void KeyPress(WideChar& Key);
    // Paints the window's own content on dc (the base paints nothing), then the graphic children.
    virtual void PaintWindow(TDeviceContext* DC);
    void PaintControls(TDeviceContext* DC);
    void PaintHandler(TMessage& Message);

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    bool ForwardMouseToChild(TMessage& m);
    void ApplyParentCtl3D();

    std::unique_ptr<TWindowHost> fHost;
    std::vector<TControl*> fControls;    // children in z-order, bottom first; not owned
    std::vector<TWinControl*> fTabList;  // the windowed children of fControls, in tab order
    TControl* fCaptureControl = nullptr; // graphic child holding the mouse while a button is down
    bool fTabStop = false;
    int32_t fPendingTabOrder = -1; // set without a parent; taken on insertion, then -1
    bool fCtl3D = true;
    bool fParentCtl3D = true;
    TImeMode fImeMode = imDontCare;
    UnicodeString fImeName;
};

// A canvas on a control: the control's window outside painting; the paint device while painting.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl& control) : fControl(control) {}

protected:
    void CreateHandle() override;

private:
    TControl& fControl;
};

class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas& Canvas() noexcept { return *fCanvas; }

protected:
    virtual void Paint() {}
    void PaintWindow(TDeviceContext* DC) override;
    void DestroyWindowHandle() override;

private:
    std::unique_ptr<TControlCanvas> fCanvas;
};

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    // Drawable while painting (WM_PAINT from the parent carries the device, with the origin moved
    // to this control's corner and the clip set to its bounds).
    TCanvas& Canvas() noexcept { return *fCanvas; }

protected:
    virtual void Paint() {}
    void Dispatch(TMessage& Message) override;

private:
    std::unique_ptr<TControlCanvas> fCanvas;
};

} // namespace velin
