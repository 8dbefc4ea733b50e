// The headless window: a pixel surface the size of the client area, and a readable log of what
// the control asked of its window (invalidations, scrolling, scroll bars, caret, capture, cursors,
// hints, input-method position, timers, drop target). Tests send messages through it, ask for paints,
// and script what a user or the system would do: compositions, drags and drops, timers falling due
// on the injectable tick clock.
#pragma once

#include "headless/HeadlessDevice.h"
#include "platform/Controls.h"
#include "platform/WindowHost.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velin::headless {

class THeadlessWindows;

struct THeadlessCaret {
    bool Exists = false;
    bool Visible = false;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const THeadlessCaret&) const = default;
};

class THeadlessWindowHost : public TWindowHost {
public:
    // The longest side a headless window takes (the largest displays' side, rounded up): a
    // control asking for more (a size constraint read from a stream, say) gets a window this long,
    // as a window system caps it, and the pixel surface behind it stays small enough to allocate.
    static constexpr int32_t MaxWindowSide = 8192;

    THeadlessWindowHost(THeadlessWindows& windows, TWinControl& control, const TCreateParams& params);
    ~THeadlessWindowHost() override;

    // TWindowHost
    void SetBounds(const TRect& bounds) override;
    TRect ClientRect() const override;
    TPoint ClientOrigin() const override;
    void SetVisible(bool visible) override;
    void Invalidate(const TRect* rect, bool erase) override;
    void Update() override;
    TPaintInfo BeginPaint() override;
    void EndPaint() override;
    TDeviceContext& WindowDC() override { return fSurface; }
    void Scroll(int32_t dx, int32_t dy, const TRect* rect) override;
    void SetScrollInfo(int bar, const TScrollInfo& info, bool redraw) override;
    TScrollInfo ScrollInfo(int bar) const override;
    void SetScrollPos(int bar, int32_t pos, bool redraw) override;
    void ShowScrollBar(int bar, bool show) override;
    bool ScrollBarVisible(int bar) const override;
    void CreateCaret(int32_t width, int32_t height) override;
    void DestroyCaret() override;
    void ShowCaret() override;
    void HideCaret() override;
    void SetCaretPos(int32_t x, int32_t y) override;
    void SetFocus() override;
    bool Focused() const override;
    void SetCapture() override;
    void ReleaseCapture() override;
    bool HasCapture() const override;
    void SetControlCursor(TCursor cursor) override;
    void SetCursorNow(TCursor cursor) override;
    void SetHint(const UnicodeString& hint) override;
    bool SetImeCompositionPos(TPoint point, const TFontData* font) override;
    const TImeComposition& Composition() const override { return fComposition; }
    void SetTimer(uintptr_t id, uint32_t elapse) override;
    void KillTimer(uintptr_t id) override;
    void SetDropTarget(TDropTarget* target) override { fDropTarget = target; }

    // For tests.
    TWinControl& Control() const noexcept { return fControl; }
    const TCreateParams& Params() const noexcept { return fParams; }
    // Sends a message to the control (through its WndProc) and returns the result.
    intptr_t Send(TMessage message);
    intptr_t Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    // A double click as the platform delivers it: down, up, double-click message, up.
    void DoubleClick(int32_t x, int32_t y, TShiftState shift = {});
    // Invalidates the whole client and paints it now; returns the device record of that paint.
    std::string Paint(bool erase = false);
    // The device record of the last BeginPaint..EndPaint, and the surface painted on.
    const std::string& LastPaintRecord() const noexcept { return fLastPaint; }
    THeadlessDevice& Surface() noexcept { return fSurface; }
    // The invalid part not yet painted (bounding rectangle; empty when none) and its erase flag.
    TRect InvalidRect() const noexcept { return fInvalid; }
    bool InvalidErase() const noexcept { return fErase; }
    int PaintCount() const noexcept { return fPaintCount; }
    const THeadlessCaret& Caret() const noexcept { return fCaret; }
    TCursor ControlCursor() const noexcept { return fControlCursor; }
    std::optional<TCursor> LastCursorNow() const noexcept { return fCursorNow; }
    const UnicodeString& Hint() const noexcept { return fHint; }
    std::optional<TPoint> ImePosition() const noexcept { return fImePos; }
    bool Visible() const noexcept { return fVisible; }

    // Input method: one report of the input method (pre-edit, its cursor, committed text) as the
    // control's composition messages, and a composition abandoned.
    void Compose(const UnicodeString& preedit, int32_t cursor = -1, const UnicodeString& commit = {});
    void CancelComposition();

    // Timers, on GetTickCount(): sends WM_TIMER once for every timer whose time has come (ids in
    // ascending order) and schedules each one interval after now; returns how many were sent.
    int FireDueTimers();
    // Running timers: id -> interval in ms.
    std::map<uintptr_t, uint32_t> Timers() const;

    // Drags as the platform reports them to the drop target; deNone without a target. Drop and
    // DragLeave end the drag; a move or drop without an enter before it reports an entering drag.
    TDropEffect DragEnter(const TDropData& data, TPoint point, TShiftState shift = {});
    TDropEffect DragMove(const TDropData& data, TPoint point, TShiftState shift = {});
    void DragLeave();
    TDropEffect Drop(const TDropData& data, TPoint point, TShiftState shift = {});
    TDropTarget* DropTarget() const noexcept { return fDropTarget; }
    // The log: one line per request, such as "Invalidate(0,0,100,16,erase)", "Scroll(0,-16,all)",
    // "SetScrollInfo(vert,0..99,page=10,pos=0)", "CreateCaret(2,16)", "SetCursorNow(crIBeam)".
    const std::vector<std::string>& Log() const noexcept { return fLog; }
    std::string LogText() const;
    void ClearLog() { fLog.clear(); }

private:
    void AddInvalid(const TRect& clientRect, bool erase);
    void Note(std::string line) { fLog.push_back(std::move(line)); }
    int32_t Frame() const noexcept;

    THeadlessWindows& fWindows;
    TWinControl& fControl;
    TCreateParams fParams;
    TRect fBounds;
    bool fVisible;
    THeadlessDevice fSurface;
    TRect fInvalid;
    bool fErase = false;
    bool fPainting = false;
    int fPaintCount = 0;
    std::string fLastPaint;
    TScrollInfo fScroll[2];
    bool fBarVisible[2] = {false, false};
    THeadlessCaret fCaret;
    TCursor fControlCursor = crDefault;
    std::optional<TCursor> fCursorNow;
    UnicodeString fHint;
    std::optional<TPoint> fImePos;
    std::vector<std::string> fLog;
    TImeComposition fComposition;
    struct TTimer {
        uint32_t Interval;
        uint32_t Due; // tick count
    };
    std::map<uintptr_t, TTimer> fTimers;
    TDropTarget* fDropTarget = nullptr;
    bool fDragInside = false;
    // Cleared by the destructor: a handler that destroys the window stops the sending.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    TImeComposition::TSender Sender();
};

// The headless window of a control (created when needed); raises EInvalidCast for a control hosted
// by another back end.
THeadlessWindowHost& HeadlessHost(TWinControl& control);

} // namespace velin::headless
