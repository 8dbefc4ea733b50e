// The headless window.
#include "headless/HeadlessWindowHost.h"

#include "headless/HeadlessBackEnd.h"
#include "platform/Clock.h"
#include "platform/Screen.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace velin::headless {

namespace {

// Simulates a window in memory, keeping its state in fields and logging most changes through Note.
// AddInvalid gathers damage into one rectangle, Update sends WM_PAINT to the control, and
// BeginPaint and EndPaint bracket the drawing on fSurface and save its record in fLastPaint.
// Simulated input reaches the control through Send, while compositions go through Sender. Focus
// and capture are held in the shared THeadlessWindows, so one host at a time has each. A handler
// may destroy the host, which is why Sender and FireDueTimers hold their own reference to the
// fAlive flag.
std::string RectText(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// Anything but the two single bars gives -1, SB_BOTH included, so callers must test the result
// before indexing the arrays.
int BarIndex(int bar) {
    return bar == SB_HORZ ? 0 : bar == SB_VERT ? 1 : -1;
}
const char* BarName(int index) {
    return index == 0 ? "horz" : "vert";
}
int32_t WindowSide(int32_t Side) noexcept {
    return std::clamp(Side, 0, THeadlessWindowHost::MaxWindowSide);
}

std::string CursorText(TCursor c) {
    return Utf16ToUtf8(Screen().CursorName(c));
}

} // namespace

THeadlessWindowHost::THeadlessWindowHost(THeadlessWindows& windows, TWinControl& control,
                                         const TCreateParams& params)
    : fWindows(windows), fControl(control), fParams(params),
      fBounds(Bounds(params.X, params.Y, WindowSide(params.Width), WindowSide(params.Height))),
      fVisible((params.Style & WS_VISIBLE) != 0),
      fSurface(std::max(fBounds.Width() - 2 * FrameWidth(params.Style, params.ExStyle), 0),
               std::max(fBounds.Height() - 2 * FrameWidth(params.Style, params.ExStyle), 0)) {
    if (params.Style & WS_HSCROLL) {
        fScroll[0] = {0, 100, 0, 0};
        fBarVisible[0] = true;
    }
    if (params.Style & WS_VSCROLL) {
        fScroll[1] = {0, 100, 0, 0};
        fBarVisible[1] = true;
    }
    fWindows.fHosts.push_back(this);
    Note("Create(" + RectText(fBounds) + ")");
    // The whole client area starts out invalid, so the first Update paints all of it.
    AddInvalid(ClientRect(), true);
}

// The flag is shared with the senders and timer loops that copied it; clearing it tells them not
// to touch this object again.
THeadlessWindowHost::~THeadlessWindowHost() {
    *fAlive = false;
    fWindows.Forget(this);
}

int32_t THeadlessWindowHost::Frame() const noexcept {
    return FrameWidth(fParams.Style, fParams.ExStyle);
}

std::string THeadlessWindowHost::LogText() const {
    std::string s;
    for (const std::string& line : fLog) s += line + "\n";
    return s;
}

void THeadlessWindowHost::SetBounds(const TRect& bounds) {
    TRect oldClient = ClientRect();
    fBounds = Bounds(bounds.Left, bounds.Top, WindowSide(bounds.Width()), WindowSide(bounds.Height()));
    Note("SetBounds(" + RectText(fBounds) + ")");
    TRect client = ClientRect();
    // Only a change of client size resizes the surface and invalidates it; a plain move keeps the
    // pixels and any pending damage as they are.
    if (client.Width() != oldClient.Width() || client.Height() != oldClient.Height()) {
        fSurface.Resize(client.Width(), client.Height());
        fSurface.ClearRecord();
        // Trimming comes before the union in AddInvalid, which can only grow the area. After
        // shrinking from 100x100 to 50x50, damage of the old size would otherwise still reach
        // outside the client.
        fInvalid = IntersectRect(fInvalid, client);
        AddInvalid(client, true);
    }
}

TRect THeadlessWindowHost::ClientRect() const {
    int32_t f = Frame();
    // The frame is taken off both sides: a width of 100 with a frame of 2 leaves 96. A window
    // narrower than its frames gets an empty client, not a negative one.
    return {0, 0, std::max(fBounds.Width() - 2 * f, 0), std::max(fBounds.Height() - 2 * f, 0)};
}

TPoint THeadlessWindowHost::ClientOrigin() const {
    int32_t f = Frame();
    TPoint base{0, 0};
    // Bounds are relative to the parent's client area, so the origin is summed up the parent
    // chain. A parent origin of 10, a left of 5 and a frame of 1 give 16.
    if (fParams.Parent != nullptr) base = fParams.Parent->ClientOrigin();
    return {base.X + fBounds.Left + f, base.Y + fBounds.Top + f};
}

void THeadlessWindowHost::SetVisible(bool visible) {
    fVisible = visible;
    Note(visible ? "Show" : "Hide");
}

void THeadlessWindowHost::AddInvalid(const TRect& clientRect, bool erase) {
    TRect r = IntersectRect(clientRect, ClientRect());
    if (r.IsEmpty()) return;
    // Damage is a single bounding rectangle: (0,0,10,10) and (90,90,100,100) together invalidate
    // (0,0,100,100). An erase request sticks until the damage is taken by a paint or validated.
    fInvalid = UnionRect(fInvalid, r);
    fErase = fErase || erase;
}

void THeadlessWindowHost::Invalidate(const TRect* rect, bool erase) {
    Note("Invalidate(" + (rect ? RectText(*rect) : std::string("all")) + (erase ? ",erase)" : ")"));
    AddInvalid(rect ? *rect : ClientRect(), erase);
}

void THeadlessWindowHost::Update() {
    // fPainting keeps an Update called from within a paint handler from starting a nested paint.
    if (fInvalid.IsEmpty() || fPainting) return;
    // BeginPaint raises this count, so an unchanged value after the message shows that the control
    // did not paint.
    int before = fPaintCount;
    TMessage m;
    m.Msg = WM_PAINT;
    fControl.Perform(m);
    // A control that does not paint still validates its window, as the default handling does.
    if (fPaintCount == before) {
        fInvalid = {};
        fErase = false;
    }
}

TPaintInfo THeadlessWindowHost::BeginPaint() {
    TPaintInfo info;
    // A paint begun with nothing invalid covers the whole client area.
    info.Rect = fInvalid.IsEmpty() ? ClientRect() : fInvalid;
    info.Erase = fErase;
    info.Device = &fSurface;
    // The damage is cleared before the control draws, so whatever is invalidated during the paint
    // stays pending for the next Update.
    fInvalid = {};
    fErase = false;
    fPainting = true;
    ++fPaintCount;
    // The reset must come before the clip, since it would remove it. The record is cleared after
    // both, so that it holds the control's own calls only.
    fSurface.ResetState();
    fSurface.IntersectClipRect(info.Rect);
    fSurface.ClearRecord();
    fSurface.DropTextRuns(info.Rect);
    return info;
}

void THeadlessWindowHost::EndPaint() {
    fLastPaint = fSurface.Record();
    // Dropping the clip and other paint state lets later drawing outside a paint reach the whole
    // surface.
    fSurface.ResetState();
    fPainting = false;
}

void THeadlessWindowHost::Scroll(int32_t dx, int32_t dy, const TRect* rect) {
    Note("Scroll(" + std::to_string(dx) + "," + std::to_string(dy) + "," + (rect ? RectText(*rect) : "all") +
         ")");
    TRect area = rect ? IntersectRect(*rect, ClientRect()) : ClientRect();
    if (area.IsEmpty() || (dx == 0 && dy == 0)) return;
    fSurface.ScrollPixels(area, dx, dy);
    // Pending damage moves with the pixels it describes. Its old place stays invalid as well,
    // because AddInvalid only adds.
    if (!fInvalid.IsEmpty()) AddInvalid(IntersectRect(fInvalid.Offset(dx, dy), area), fErase);
    // A shift by the full width or height or more leaves no old pixels in the area, so all of it
    // is repainted. The 64-bit step keeps the absolute value of INT32_MIN from overflowing.
    if (int64_t(std::abs(int64_t(dx))) >= area.Width() || int64_t(std::abs(int64_t(dy))) >= area.Height()) {
        AddInvalid(area, true);
        return;
    }
    // The strips that the shift uncovers need painting: in an area (0,0,100,50), dy = -10
    // invalidates (0,40,100,50). A diagonal scroll adds two strips, whose bounding rectangle is
    // the whole area.
    if (dy > 0) AddInvalid({area.Left, area.Top, area.Right, area.Top + dy}, true);
    if (dy < 0) AddInvalid({area.Left, area.Bottom + dy, area.Right, area.Bottom}, true);
    if (dx > 0) AddInvalid({area.Left, area.Top, area.Left + dx, area.Bottom}, true);
    if (dx < 0) AddInvalid({area.Right + dx, area.Top, area.Right, area.Bottom}, true);
}

void THeadlessWindowHost::SetScrollInfo(int bar, const TScrollInfo& info, bool redraw) {
    int i = BarIndex(bar);
    if (i < 0) return;
    fScroll[i] = ClampedScrollInfo(info);
    // Visibility is worked out afresh from the new range, overriding an earlier ShowScrollBar.
    fBarVisible[i] = ScrollBarNeeded(fScroll[i]);
    const TScrollInfo& s = fScroll[i];
    Note(std::string("SetScrollInfo(") + BarName(i) + "," + std::to_string(s.Min) + ".." +
         std::to_string(s.Max) + ",page=" + std::to_string(s.Page) + ",pos=" + std::to_string(s.Pos) +
         (redraw ? ",redraw" : "") + ")" + (fBarVisible[i] ? " shown" : " hidden"));
}

TScrollInfo THeadlessWindowHost::ScrollInfo(int bar) const {
    int i = BarIndex(bar);
    return i < 0 ? TScrollInfo{} : fScroll[i];
}

void THeadlessWindowHost::SetScrollPos(int bar, int32_t pos, bool redraw) {
    int i = BarIndex(bar);
    if (i < 0) return;
    // The new position is clamped against the stored range and page. Unlike SetScrollInfo, this
    // leaves the bar's visibility alone.
    TScrollInfo s = fScroll[i];
    s.Pos = pos;
    fScroll[i] = ClampedScrollInfo(s);
    Note(std::string("SetScrollPos(") + BarName(i) + "," + std::to_string(fScroll[i].Pos) +
         (redraw ? ",redraw)" : ")"));
}

void THeadlessWindowHost::ShowScrollBar(int bar, bool show) {
    for (int i = 0; i < 2; ++i)
        if (bar == SB_BOTH || BarIndex(bar) == i) {
            fBarVisible[i] = show;
            Note(std::string("ShowScrollBar(") + BarName(i) + (show ? ",show)" : ",hide)"));
        }
}

bool THeadlessWindowHost::ScrollBarVisible(int bar) const {
    int i = BarIndex(bar);
    return i >= 0 && fBarVisible[i];
}

// A new caret starts hidden and keeps the last position set; it appears only after ShowCaret.
void THeadlessWindowHost::CreateCaret(int32_t width, int32_t height) {
    fCaret.Exists = true;
    fCaret.Visible = false;
    fCaret.Width = width;
    fCaret.Height = height;
    Note("CreateCaret(" + std::to_string(width) + "," + std::to_string(height) + ")");
}

void THeadlessWindowHost::DestroyCaret() {
    fCaret.Exists = false;
    fCaret.Visible = false;
    Note("DestroyCaret");
}

void THeadlessWindowHost::ShowCaret() {
    // Visibility is a flag, not a count, so one ShowCaret undoes several HideCaret calls. Without
    // a caret the call is only logged.
    if (fCaret.Exists) fCaret.Visible = true;
    Note("ShowCaret");
}

void THeadlessWindowHost::HideCaret() {
    fCaret.Visible = false;
    Note("HideCaret");
}

void THeadlessWindowHost::SetCaretPos(int32_t x, int32_t y) {
    fCaret.X = x;
    fCaret.Y = y;
    Note("SetCaretPos(" + std::to_string(x) + "," + std::to_string(y) + ")");
}

void THeadlessWindowHost::SetFocus() {
    THeadlessWindowHost* old = fWindows.fFocused;
    if (old == this) return;
    Note("SetFocus");
    // The new owner is stored before either message goes out, so Focused() already answers for the
    // new state inside the handlers.
    fWindows.fFocused = this;
    if (old != nullptr) old->fControl.Perform(WM_KILLFOCUS);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere; this window then must not be
    // told that it has it.
    if (fWindows.fFocused == this) fControl.Perform(WM_SETFOCUS);
}

bool THeadlessWindowHost::Focused() const {
    return fWindows.fFocused == this;
}

void THeadlessWindowHost::SetCapture() {
    // The previous holder is replaced without any message being sent to it.
    fWindows.fCapture = this;
    Note("SetCapture");
}

void THeadlessWindowHost::ReleaseCapture() {
    // Only the holder can give up the capture; a call on another host is logged but changes
    // nothing.
    if (fWindows.fCapture == this) fWindows.fCapture = nullptr;
    Note("ReleaseCapture");
}

bool THeadlessWindowHost::HasCapture() const {
    return fWindows.fCapture == this;
}

void THeadlessWindowHost::SetControlCursor(TCursor cursor) {
    fControlCursor = cursor;
    Note("SetControlCursor(" + CursorText(cursor) + ")");
}

void THeadlessWindowHost::SetCursorNow(TCursor cursor) {
    fCursorNow = cursor;
    Note("SetCursorNow(" + CursorText(cursor) + ")");
}

void THeadlessWindowHost::SetHint(const UnicodeString& hint) {
    fHint = hint;
    Note("SetHint(" + QuoteText(hint) + ")");
}

bool THeadlessWindowHost::SetImeCompositionPos(TPoint point, const TFontData* font) {
    fImePos = point;
    std::string note = "SetImeCompositionPos(" + std::to_string(point.X) + "," + std::to_string(point.Y);
    if (font) note.append(",").append(FormatFont(*font));
    Note(note + ")");
    return true;
}

intptr_t THeadlessWindowHost::Send(TMessage message) {
    // The parameter is a private copy that receives the control's result, so the caller's message
    // stays unchanged.
    fControl.Perform(message);
    return message.Result;
}

intptr_t THeadlessWindowHost::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    return Send(m);
}

// Sends the sequence Windows uses, in which the second press arrives as WM_LBUTTONDBLCLK instead
// of another WM_LBUTTONDOWN. ssLeft is added for the presses only, since the button is already up
// when a release is reported.
void THeadlessWindowHost::DoubleClick(int32_t x, int32_t y, TShiftState shift) {
    TShiftState down = shift;
    down.Include(ssLeft);
    Send(MouseMessage(WM_LBUTTONDOWN, x, y, down));
    Send(MouseMessage(WM_LBUTTONUP, x, y, shift));
    Send(MouseMessage(WM_LBUTTONDBLCLK, x, y, down));
    Send(MouseMessage(WM_LBUTTONUP, x, y, shift));
}

// Invalidates the whole client area and paints at once; the text returned is the record saved by
// the latest EndPaint.
std::string THeadlessWindowHost::Paint(bool erase) {
    Invalidate(nullptr, erase);
    Update();
    return fLastPaint;
}

THeadlessWindowHost& HeadlessHost(TWinControl& control) {
    // Casting the pointer yields null for another kind of host, which is then reported as the
    // library's own EInvalidCast.
    auto* host = dynamic_cast<THeadlessWindowHost*>(&control.Handle());
    if (host == nullptr) throw EInvalidCast();
    return *host;
}

// ---- input method, timers, drops ----

TImeComposition::TSender THeadlessWindowHost::Sender() {
    // The lambda owns a reference to the flag, so it can test it even after the host is gone,
    // before touching fControl. The result tells the caller whether the host still exists after
    // the message.
    return [this, alive = fAlive](TMessage& m) {
        if (!*alive) return false;
        fControl.Perform(m);
        return *alive;
    };
}

void THeadlessWindowHost::Compose(const UnicodeString& preedit, int32_t cursor, const UnicodeString& commit) {
    // A negative cursor means the end of the preedit text.
    fComposition.Report(preedit, cursor < 0 ? int32_t(preedit.size()) : cursor, commit, Sender());
}

void THeadlessWindowHost::CancelComposition() {
    fComposition.Cancel(Sender());
}

void THeadlessWindowHost::SetTimer(uintptr_t id, uint32_t elapse) {
    elapse = std::max<uint32_t>(elapse, 1);
    // Setting an id already in use replaces its interval and restarts its wait. An elapse of 50 at
    // tick 1000 falls due at 1050.
    fTimers[id] = {elapse, GetTickCount() + elapse};
    Note("SetTimer(" + std::to_string(id) + "," + std::to_string(elapse) + ")");
}

void THeadlessWindowHost::KillTimer(uintptr_t id) {
    if (fTimers.erase(id) != 0) Note("KillTimer(" + std::to_string(id) + ")");
}

std::map<uintptr_t, uint32_t> THeadlessWindowHost::Timers() const {
    std::map<uintptr_t, uint32_t> out;
    for (const auto& [id, t] : fTimers) out[id] = t.Interval;
    return out;
}

int THeadlessWindowHost::FireDueTimers() {
    const uint32_t now = GetTickCount();
    // The due ids are collected first because handlers may add or remove timers, which would upset
    // a loop over the map itself. Each id is sent at most once per call, however late it is.
    std::vector<uintptr_t> due;
    for (const auto& [id, t] : fTimers)
        if (TickReached(now, t.Due)) due.push_back(id);
    int sent = 0;
    auto alive = fAlive;
    for (uintptr_t id : due) {
        // A handler before this one may have killed or restarted it.
        auto it = fTimers.find(id);
        if (it == fTimers.end() || !TickReached(now, it->second.Due)) continue;
        // Rescheduling before the send lets a SetTimer or KillTimer in the handler have the last
        // word. Time missed is not made up: with an interval of 10, a timer due at 100 and fired
        // at 135 is next due at 145.
        it->second.Due = now + it->second.Interval;
        Send(WM_TIMER, id);
        ++sent;
        // Once a handler has destroyed the host, fTimers is gone too, so only locals may be used
        // from here.
        if (!*alive) break;
    }
    return sent;
}

TDropEffect THeadlessWindowHost::DragEnter(const TDropData& data, TPoint point, TShiftState shift) {
    fDragInside = true;
    return fDropTarget ? fDropTarget->DragOver(data, point, shift, true) : deNone;
}

TDropEffect THeadlessWindowHost::DragMove(const TDropData& data, TPoint point, TShiftState shift) {
    // A move without a DragEnter before it counts as the entry, so the target still gets its
    // entering call.
    const bool entering = !fDragInside;
    fDragInside = true;
    return fDropTarget ? fDropTarget->DragOver(data, point, shift, entering) : deNone;
}

void THeadlessWindowHost::DragLeave() {
    const bool inside = fDragInside;
    fDragInside = false;
    // The target hears of a leave only if the drag was inside, so a repeated leave is not passed
    // on.
    if (inside && fDropTarget) fDropTarget->DragLeave();
}

TDropEffect THeadlessWindowHost::Drop(const TDropData& data, TPoint point, TShiftState shift) {
    if (!fDropTarget) {
        fDragInside = false;
        return deNone;
    }
    // A drop that comes without an earlier enter or move is first offered to the target as an
    // entry; if it answers deNone, nothing is dropped.
    if (!fDragInside && fDropTarget->DragOver(data, point, shift, true) == deNone) return deNone;
    // Cleared before the target runs, so that a DragLeave following the drop is not forwarded.
    fDragInside = false;
    return fDropTarget->Drop(data, point, shift);
}

} // namespace velin::headless
