// The Qt window behind a host-layer control: a frame widget (the window's bounds, its sunken edge
// and its QScrollBars) around a client widget that turns Qt's events into the control's messages
// (paint, keys as virtual keys, shift states and characters, mouse buttons, double clicks, moves,
// the wheel, focus, the cursor, input-method composition, drags and drops, timers) and draws what
// the control painted.
//
// The client keeps a backing image at the widget's device pixel ratio: the control paints into it
// (BeginPaint hands it out, clipped to the invalid part), WindowDC draws on it outside painting,
// and the widget shows it with the caret and the composition string on top. Every event handler
// catches what the control raises and shows it through Application().ShowException, so no
// exception unwinds through Qt's event loop. A window without a parent control is a top-level
// widget created hidden: the application shows it (QtWidget(control)->show()) or places it in
// its own layout.
#pragma once

#include "platform/Controls.h"
#include "platform/WindowHost.h"
#include "qt/QtDevice.h"

#include <QPointer>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class QScrollBar;

namespace velin::qt {

class TQtClientWidget;
class TQtFrameWidget;

struct TQtCaret {
    bool Exists = false;
    bool Visible = false;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TQtCaret&) const = default;
};

class TQtWindowHost : public TWindowHost {
public:
    TQtWindowHost(TWinControl& control, const TCreateParams& params);
    ~TQtWindowHost() override;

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
    void SetDropTarget(TDropTarget* target) override;

    TWinControl& Control() const noexcept { return fControl; }
    // The window's widget (frame, scroll bars, client) and the widget receiving the events.
    QWidget* Widget() const noexcept;
    QWidget* ClientWidget() const noexcept;
    QScrollBar* ScrollBar(int bar) const noexcept;
    // The backing image the control paints into.
    TQtImageDevice& Surface() noexcept { return fSurface; }
    const TQtCaret& Caret() const noexcept { return fCaret; }
    bool Composing() const noexcept { return fComposition.Composing(); }
    // Running timers: id -> interval in ms.
    std::map<uintptr_t, int> Timers() const;
    TCursor ControlCursor() const noexcept { return fControlCursor; }
    // Paints the invalid part now, through the control's WM_PAINT, whether or not the widget is
    // shown (an unshown widget gets no paint events).
    void PaintInvalid();
    // The part the control still has to paint.
    const QRegion& InvalidRegion() const noexcept { return fInvalid; }

private:
    friend class TQtClientWidget;
    friend class TQtFrameWidget;
    void Layout();
    // The frame widget's geometry changed, by the control or by Qt.
    void FrameMoved();
    void CaretRectChanged();
    QRect CaretRect() const;
    void ScrollBarAction(int bar, int action);
    void AddInvalid(const QRegion& region, bool erase);

    TWinControl& fControl;
    TCreateParams fParams;
    int32_t fFrame;
    QPointer<QWidget> fFrameWidget;     // a TQtFrameWidget; Qt may delete it with a parent widget
    TQtClientWidget* fClient = nullptr; // child of the frame widget
    QScrollBar* fBars[2] = {nullptr, nullptr};
    bool fHasBar[2] = {false, false}; // created with the bar's style
    bool fBarShown[2] = {false, false};
    TScrollInfo fScroll[2];
    TQtImageDevice fSurface;
    QRegion fInvalid; // client coordinates
    bool fErase = false;
    bool fPainting = false;
    TQtCaret fCaret;
    bool fCaretOn = true; // the blink phase
    QTimer fBlink;
    bool fCapture = false;
    TCursor fControlCursor = crDefault;
    bool fHasImePos = false;
    TPoint fImePos;
    QFont fImeFont;
    TImeComposition fComposition;
    std::map<uintptr_t, QTimer*> fTimers; // owned; deleted later, they may be firing
    TDropTarget* fDropTarget = nullptr;
};

// The Qt window of a control (created when needed); raises EInvalidCast for a control hosted by
// another back end.
TQtWindowHost& QtHost(TWinControl& control);
inline QWidget* QtWidget(TWinControl& control) {
    return QtHost(control).Widget();
}

// Runs f, showing whatever it raises through the application's exception display.
template <class F>
void Guarded(F&& f) noexcept;

} // namespace velin::qt

#include "platform/Threads.h"

template <class F>
void velin::qt::Guarded(F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        Application().ShowException(e);
    } catch (...) {
        Application().ShowException(Exception(u"An unknown exception was raised"));
    }
}
