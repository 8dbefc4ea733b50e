// The window behind a windowed control: geometry, invalidation and painting, scrolling, scroll
// bars, caret, focus, capture, cursors, hints, timers, drops and the input method. One per window; the
// back end creates it (TWindowService) and sends the control its messages through Perform.
#pragma once

#include "platform/Cursors.h"
#include "platform/DeviceContext.h"
#include "platform/DragDrop.h"
#include "platform/Geometry.h"
#include "platform/Graphics.h"
#include "platform/ImeComposition.h"

#include <algorithm>
#include <cstdint>

namespace velin {

// A scroll bar's state: positions Min..Max, a page of Page positions, the thumb at Pos.
struct TScrollInfo {
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Page = 0;
    int32_t Pos = 0;
    bool operator==(const TScrollInfo&) const = default;
};

// Info as a scroll bar holds it: Max at least Min, Page within the range, Pos within the positions
// the page leaves.
inline TScrollInfo ClampedScrollInfo(TScrollInfo Info) noexcept {
    if (Info.Max < Info.Min) Info.Max = Info.Min;
    const int64_t range = int64_t(Info.Max) - Info.Min + 1;
    Info.Page = int32_t(std::clamp<int64_t>(Info.Page, 0, range));
    const int64_t top = std::max<int64_t>(Info.Min, int64_t(Info.Max) - std::max(Info.Page - 1, 0));
    Info.Pos = int32_t(std::clamp<int64_t>(Info.Pos, Info.Min, top));
    return Info;
}

// Whether a bar holding Info has anywhere to scroll (and is shown).
inline bool ScrollBarNeeded(const TScrollInfo& Info) noexcept {
    const int64_t range = int64_t(Info.Max) - Info.Min + 1;
    return Info.Page == 0 ? Info.Max > Info.Min : Info.Page < range;
}

// What BeginPaint hands out: the device to draw on (clipped to Rect) and the part to paint.
struct TPaintInfo {
    TDeviceContext* Device = nullptr;
    TRect Rect;         // client coordinates
    bool Erase = false; // the invalidation asked for the background to be erased
};

class TWindowHost {
public:
    TWindowHost() = default;
    TWindowHost(const TWindowHost&) = delete;
    TWindowHost& operator=(const TWindowHost&) = delete;
    virtual ~TWindowHost() = default;

    // Geometry. Bounds are in the parent's client coordinates (screen coordinates for a window
    // without parent); the client rectangle is (0, 0, w, h) inside the frame.
    virtual void SetBounds(const TRect& bounds) = 0;
    virtual TRect ClientRect() const = 0;
    virtual TPoint ClientOrigin() const = 0; // screen position of client (0, 0)
    virtual void SetVisible(bool visible) = 0;

    // Painting. Invalidate(nullptr, ...) invalidates the whole client. Update paints the invalid
    // part now (the control receives WM_PAINT and calls BeginPaint/EndPaint); nothing happens when
    // nothing is invalid.
    virtual void Invalidate(const TRect* rect, bool erase) = 0;
    virtual void Update() = 0;
    virtual TPaintInfo BeginPaint() = 0;
    virtual void EndPaint() = 0;
    // A device that draws on the window outside painting (XOR drag lines and the like).
    virtual TDeviceContext& WindowDC() = 0;
    // Moves the pixels of rect (the whole client when null) by (dx, dy) and invalidates the exposed part.
    virtual void Scroll(int32_t dx, int32_t dy, const TRect* rect) = 0;

    // Scroll bars (SB_HORZ / SB_VERT). A bar the window was created with is shown while its page is
    // smaller than its range (Max - Min + 1), unless ShowScrollBar overrides that.
    virtual void SetScrollInfo(int bar, const TScrollInfo& info, bool redraw) = 0;
    virtual TScrollInfo ScrollInfo(int bar) const = 0;
    virtual void SetScrollPos(int bar, int32_t pos, bool redraw) = 0;
    virtual void ShowScrollBar(int bar, bool show) = 0;
    virtual bool ScrollBarVisible(int bar) const = 0;

    // Caret (drawn by the host as an inverted rectangle). Exists between Create and Destroy; hidden
    // after Create until ShowCaret.
    virtual void CreateCaret(int32_t width, int32_t height) = 0;
    virtual void DestroyCaret() = 0;
    virtual void ShowCaret() = 0;
    virtual void HideCaret() = 0;
    virtual void SetCaretPos(int32_t x, int32_t y) = 0;

    // Focus moves with WM_KILLFOCUS to the old window and WM_SETFOCUS to this one.
    virtual void SetFocus() = 0;
    virtual bool Focused() const = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual bool HasCapture() const = 0;
    // The cursor shown while the pointer is over the window, and a cursor shown at once.
    virtual void SetControlCursor(TCursor cursor) = 0;
    virtual void SetCursorNow(TCursor cursor) = 0;
    virtual void SetHint(const UnicodeString& hint) = 0;
    // Places the input-method composition window at a client point (with a font when given);
    // false when no input method is available.
    virtual bool SetImeCompositionPos(TPoint point, const TFontData* font) = 0;
    // The composition in progress, readable while the control handles the composition messages.
    virtual const TImeComposition& Composition() const = 0;

    // Timers: WM_TIMER (WParam = id) each time `elapse` ms have passed, until KillTimer. Setting an
    // id that runs restarts it with the new interval; an elapse of 0 counts as 1 ms. Ticks missed
    // while the control was busy give one WM_TIMER, not one per interval.
    virtual void SetTimer(uintptr_t id, uint32_t elapse) = 0;
    virtual void KillTimer(uintptr_t id) = 0;

    // The target of drags over the window (not owned; nullptr: the window takes no drops).
    virtual void SetDropTarget(TDropTarget* target) = 0;
};

} // namespace velin
