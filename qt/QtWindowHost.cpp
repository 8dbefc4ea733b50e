// The Qt window host and its widgets.
#include "qt/QtWindowHost.h"

#include "platform/Exceptions.h"
#include "platform/Screen.h"
#include "qt/QtConvert.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace velin::qt {

namespace {

// Hosts a control in two nested Qt widgets: a frame that draws the edge and holds the scroll bars,
// and a client widget that turns Qt events into Windows-style messages for the control. Painting
// goes through a backing surface: invalid areas gather in a region, WM_PAINT lets the control
// redraw them, and the client copies the surface to the screen with the caret and composition text
// on top. Either the host or its widgets may go first, so each side clears the other's pointer,
// and Send does nothing once the host is gone.
int BarIndex(int bar) {
    return bar == SB_HORZ ? 0 : bar == SB_VERT ? 1 : -1;
}

// Built from a width and height because QRect's right() and bottom() name the last pixel inside,
// while a TRect's Right and Bottom lie one past it.
QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// A button's down, up and double-click messages have consecutive values, so kind is simply added:
// WM_LBUTTONDOWN (0x0201) plus 1 is WM_LBUTTONUP (0x0202). The back and forward buttons share one
// message, and MouseButton adds which of them it was. 0 means that no message exists for the
// button.
uint32_t ButtonMessage(Qt::MouseButton button, int kind /* 0 down, 1 up, 2 double */) {
    switch (button) {
    case Qt::LeftButton:
        return WM_LBUTTONDOWN + uint32_t(kind);
    case Qt::RightButton:
        return WM_RBUTTONDOWN + uint32_t(kind);
    case Qt::MiddleButton:
        return WM_MBUTTONDOWN + uint32_t(kind);
    case Qt::BackButton:
    case Qt::ForwardButton:
        return WM_XBUTTONDOWN + uint32_t(kind);
    default:
        return 0;
    }
}

TDropData DropDataFromQt(const QMimeData* mime) {
    TDropData data;
    if (mime == nullptr) return data;
    // URLs that are not local files are skipped, so a dragged web link leaves Files empty and is
    // delivered as text below.
    if (mime->hasUrls())
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) data.Files.push_back(FromQString(url.toLocalFile()));
    // A file manager's drop carries its paths as text too; the files are what it means.
    if (mime->hasText() && data.Files.empty()) {
        data.HasText = true;
        data.Text = FromQString(mime->text());
    }
    return data;
}

Qt::DropAction ToQtAction(TDropEffect effect) {
    switch (effect) {
    case deCopy:
        return Qt::CopyAction;
    case deMove:
        return Qt::MoveAction;
    case deLink:
        return Qt::LinkAction;
    default:
        return Qt::IgnoreAction;
    }
}

} // namespace

// The frame: the window's bounds, painted with a sunken edge when the style asks for one.
class TQtFrameWidget : public QWidget {
public:
    TQtFrameWidget(TQtWindowHost* host, QWidget* parent) : QWidget(parent), fHost(host) {}
    // Deleted by Qt with a parent widget while the control lives on: the host forgets the children
    // going with it.
    ~TQtFrameWidget() override {
        // The client and the scroll bars are children of this frame and are destroyed with it, so
        // the host must not keep its raw pointers to them. When the host went first, its
        // destructor has already cleared fHost.
        if (!fHost) return;
        fHost->fClient = nullptr;
        fHost->fBars[0] = fHost->fBars[1] = nullptr;
    }
    TQtWindowHost* fHost; // null once the host is gone

protected:
    void resizeEvent(QResizeEvent*) override {
        if (fHost) fHost->FrameMoved();
    }
    void moveEvent(QMoveEvent*) override {
        if (fHost) fHost->FrameMoved();
    }
    void paintEvent(QPaintEvent*) override {
        if (!fHost || fHost->fFrame == 0) return;
        QPainter p(this);
        QRect r = rect();
        QColor dark = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
        // Dark lines at the top and left and light ones at the bottom and right make the edge look
        // sunken.
        p.setPen(dark);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(light);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        // An edge thicker than one pixel gets a second ring, one pixel further in.
        if (fHost->fFrame > 1) {
            p.setPen(palette().color(QPalette::Shadow));
            p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
            p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
            p.setPen(palette().color(QPalette::Midlight));
            p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
            p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
        }
    }
};

// The client area: every event becomes the control's message.
class TQtClientWidget : public QWidget {
public:
    TQtClientWidget(TQtWindowHost* host, QWidget* parent) : QWidget(parent), fHost(host) {
        // The client covers its whole area from the surface, so Qt need not clear the background
        // first, which would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_InputMethodEnabled);
        // Without compression each key press arrives as an event of its own, so the control gets
        // its own key-down for it.
        setAttribute(Qt::WA_KeyCompression, false);
        // Moves are reported without a pressed button too; the control needs them for its cursor.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    TQtWindowHost* fHost; // null once the host is gone

    // The message is held by value, so its result can still be read when handling it has destroyed
    // the host. This widget itself survives that, because the host deletes its widgets later.
    intptr_t Send(TMessage m) {
        if (!fHost) return 0;
        fHost->fControl.Perform(m);
        return m.Result;
    }
    intptr_t Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0, TShiftState shift = {}) {
        TMessage m;
        m.Msg = msg;
        m.WParam = wParam;
        m.LParam = lParam;
        m.Shift = shift;
        return Send(m);
    }

protected:
    bool focusNextPrevChild(bool next) override {
        // Tab stays with a control that asks for it.
        bool wantsTab = false;
        // Returning false makes Qt hand the Tab key to keyPressEvent instead of moving the focus.
        Guarded([&] { wantsTab = (Send(WM_GETDLGCODE) & DLGC_WANTTAB) != 0; });
        if (wantsTab) return false;
        return QWidget::focusNextPrevChild(next);
    }

    void paintEvent(QPaintEvent* e) override {
        Guarded([&] {
            if (!fHost) return;
            // The ratio changes when the window moves to a screen with another scale. A new ratio
            // leaves the surface white, so the whole client is invalidated before the test below,
            // and this same paint event redraws it.
            if (std::abs(devicePixelRatioF() - fHost->fSurface.PixelRatio()) > 1e-9) {
                fHost->fSurface.SetPixelRatio(devicePixelRatioF());
                fHost->AddInvalid(QRegion(rect()), true);
            }
            // The control is asked to paint when the exposed area overlaps the invalid one. A
            // caret blink exposes just the caret's rectangle, and normally the finished surface is
            // simply copied again.
            if (fHost->fInvalid.intersects(e->region())) fHost->PaintInvalid();
            // The control may have destroyed its window while painting.
            if (!fHost) return;
            QPainter p(this);
            p.drawImage(QPointF(0, 0), fHost->fSurface.Image());
            const TQtCaret& c = fHost->fCaret;
            if (c.Exists && c.Visible && fHost->fCaretOn && c.Width > 0 && c.Height > 0) {
                // Difference with white inverts what lies below: a channel of 200 becomes 255 -
                // 200 = 55, so the caret shows on light and dark backgrounds. It is drawn on the
                // widget and not on the surface, so hiding it takes no repaint by the control.
                p.setCompositionMode(QPainter::CompositionMode_Difference);
                p.fillRect(fHost->CaretRect(), Qt::white);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            const QString preedit = ToQString(fHost->fComposition.Preedit());
            if (!preedit.isEmpty()) {
                // The composition string at the composition position, as an input method's window.
                QFont font = fHost->fImeFont;
                font.setUnderline(true);
                QFontMetrics m(font, this);
                QPoint at = fHost->CaretRect().topLeft();
                // Two pixels wider than the text, which is drawn one pixel in, for a margin of one
                // pixel on either side.
                QRect box(at, QSize(m.horizontalAdvance(preedit) + 2, m.height()));
                p.fillRect(box, palette().color(QPalette::Base));
                p.setPen(palette().color(QPalette::Text));
                p.setFont(font);
                p.drawText(box.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, preedit);
            }
        });
    }

    // Nothing to do here: Layout sets this widget's geometry, and it also resizes the surface and
    // sends WM_SIZE.
    void resizeEvent(QResizeEvent*) override {}

    void keyPressEvent(QKeyEvent* e) override {
        e->accept();
        Guarded([&] {
            TShiftState shift = ShiftFromQt(e->modifiers(), QGuiApplication::mouseButtons());
            // Alt by itself makes a system key. Ctrl with Alt, which is how AltGr can arrive,
            // stays an ordinary key, so the characters typed with it come as WM_CHAR.
            bool alt = shift.Contains(ssAlt) && !shift.Contains(ssCtrl);
            uint16_t vk = VirtualKeyFromQt(e->key(), e->modifiers());
            if (vk != 0) {
                TMessage m = KeyMessage(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, shift);
                // The scan code goes into bits 16 to 23: 0x1E becomes 0x001E0000. Bit 30, set
                // below for a repeat, says that the key was already down.
                m.LParam |= intptr_t((e->nativeScanCode() & 0xFF) << 16);
                if (e->isAutoRepeat()) m.LParam |= intptr_t(1) << 30;
                Send(m);
            }
            char16_t synthesized = SynthesizedChar(e->key(), e->modifiers());
            bool ctrlLetter = shift.Contains(ssCtrl) && !shift.Contains(ssAlt) && e->key() >= Qt::Key_A &&
                              e->key() <= Qt::Key_Z;
            QString text = e->text();
            // The synthesized character replaces Qt's text when Qt supplies none, for Ctrl with a
            // letter, and when it is a control code or 127. Otherwise Qt's text stands, since it
            // follows the keyboard layout and dead keys.
            if (synthesized != 0 &&
                (text.isEmpty() || ctrlLetter || synthesized < 0x20 || synthesized == 127))
                text = QString(QChar(synthesized));
            // The text goes out in UTF-16 units, so a character outside the basic plane arrives as
            // two messages. The host is checked on each round because a key or character may close
            // the window.
            for (QChar c : text) {
                if (!fHost) return;
                TMessage m = KeyMessage(alt ? WM_SYSCHAR : WM_CHAR, c.unicode(), shift);
                Send(m);
            }
        });
    }

    void keyReleaseEvent(QKeyEvent* e) override {
        e->accept();
        if (e->isAutoRepeat()) return; // a held key repeats its key-down only
        Guarded([&] {
            TShiftState shift = ShiftFromQt(e->modifiers(), QGuiApplication::mouseButtons());
            // Releasing Alt itself still reads as a system key.
            bool alt = (shift.Contains(ssAlt) || e->key() == Qt::Key_Alt) && !shift.Contains(ssCtrl);
            uint16_t vk = VirtualKeyFromQt(e->key(), e->modifiers());
            if (vk == 0) return;
            TMessage m = KeyMessage(alt ? WM_SYSKEYUP : WM_KEYUP, vk, shift);
            m.LParam |= intptr_t((e->nativeScanCode() & 0xFF) << 16);
            Send(m);
        });
    }

    void MouseButton(QMouseEvent* e, int kind) {
        e->accept();
        Guarded([&] {
            uint32_t msg = ButtonMessage(e->button(), kind);
            if (msg == 0) return;
            QPoint p = e->position().toPoint();
            TMessage m = MouseMessage(msg, p.x(), p.y(), ShiftFromQt(e->modifiers(), e->buttons()));
            // The high word tells the extra buttons apart, 1 for back and 2 for forward. The
            // comparison works because the extra buttons' messages are numbered above those of the
            // other buttons.
            if (msg >= WM_XBUTTONDOWN) m.WParam |= uintptr_t(e->button() == Qt::BackButton ? 1 : 2) << 16;
            Send(m);
        });
    }
    void mousePressEvent(QMouseEvent* e) override { MouseButton(e, 0); }
    void mouseReleaseEvent(QMouseEvent* e) override { MouseButton(e, 1); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { MouseButton(e, 2); }

    // The control gets WM_SETCURSOR first and then the move. A nonzero answer means that it has
    // dealt with the cursor, so a shape it set through SetCursorNow stays; on 0 the cursor given
    // to SetControlCursor is put back.
    void mouseMoveEvent(QMouseEvent* e) override {
        e->accept();
        Guarded([&] {
            QPoint p = e->position().toPoint();
            TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
            // The platform asks for the cursor before every move over the client area.
            if (Send(WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE), shift) == 0 && fHost)
                setCursor(CursorShape(fHost->fControlCursor));
            Send(MouseMessage(WM_MOUSEMOVE, p.x(), p.y(), shift));
        });
    }

    void wheelEvent(QWheelEvent* e) override {
        e->accept();
        Guarded([&] {
            // Wheel messages carry screen coordinates, unlike the button and move messages, whose
            // positions are relative to the client area.
            QPoint g = e->globalPosition().toPoint();
            TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
            // Qt's delta is passed on unscaled: one notch of an ordinary wheel is 120 in Qt and in
            // the Windows message alike. An event that moves both ways sends two messages.
            if (e->angleDelta().y() != 0) Send(WheelMessage(e->angleDelta().y(), g.x(), g.y(), shift));
            if (e->angleDelta().x() != 0 && fHost) {
                TMessage m = WheelMessage(e->angleDelta().x(), g.x(), g.y(), shift);
                m.Msg = WM_MOUSEHWHEEL;
                Send(m);
            }
        });
    }

    void contextMenuEvent(QContextMenuEvent* e) override {
        e->accept();
        // The keyboard's menu key reaches the control as VK_APPS; only the mouse's request is passed on.
        if (e->reason() != QContextMenuEvent::Mouse) return;
        Guarded([&] { Send(WM_CONTEXTMENU, 0, MakeLParam(e->globalPos().x(), e->globalPos().y())); });
    }

    void enterEvent(QEnterEvent*) override {
        Guarded([&] { Send(CM_MOUSEENTER); });
    }
    void leaveEvent(QEvent*) override {
        Guarded([&] { Send(CM_MOUSELEAVE); });
    }

    void focusInEvent(QFocusEvent* e) override {
        QWidget::focusInEvent(e);
        if (e->reason() == Qt::PopupFocusReason) return; // back from a menu: the focus never left
        Guarded([&] { Send(WM_SETFOCUS); });
    }
    void focusOutEvent(QFocusEvent* e) override {
        QWidget::focusOutEvent(e);
        if (e->reason() == Qt::PopupFocusReason) return;
        Guarded([&] {
            // A composition does not follow the focus: the control hears that it ended.
            if (fHost && fHost->fComposition.Composing()) fHost->fComposition.Cancel(Sender());
            Send(WM_KILLFOCUS);
        });
    }

    // Performs a message and reports whether the host survived it. The composition is a member of
    // the host, so after a false answer it must not touch its own state again.
    TImeComposition::TSender Sender() {
        return [this](TMessage& m) {
            if (!fHost) return false;
            fHost->fControl.Perform(m);
            return fHost != nullptr;
        };
    }

    void inputMethodEvent(QInputMethodEvent* e) override {
        e->accept();
        Guarded([&] {
            if (!fHost) return;
            const QString preedit = e->preeditString();
            // The cursor is at the end of the composition string unless the input method gives a
            // position.
            int cursor = int(preedit.size());
            for (const QInputMethodEvent::Attribute& a : e->attributes())
                if (a.type == QInputMethodEvent::Cursor) cursor = a.start;
            fHost->fComposition.Report(FromQString(preedit), cursor, FromQString(e->commitString()),
                                       Sender());
            // The composition string is drawn by paintEvent, so a change to it needs a repaint
            // even when the control has drawn nothing.
            if (fHost) update();
        });
    }

    void DragOver(QDragMoveEvent* e, bool entering) {
        // Refused from the start, so that each early return below leaves the drag refused.
        e->ignore();
        Guarded([&] {
            if (!fHost || !fHost->fDropTarget) return;
            TDropData data = DropDataFromQt(e->mimeData());
            if (data.Empty()) return;
            QPoint p = e->position().toPoint();
            TDropEffect effect = fHost->fDropTarget->DragOver(
                data, {p.x(), p.y()}, ShiftFromQt(e->modifiers(), e->buttons()), entering);
            Qt::DropAction action = ToQtAction(effect);
            // The target's effect must also be one the source permits: a move is refused when the
            // source offers just a copy.
            if (action == Qt::IgnoreAction || !(e->possibleActions() & action)) return;
            e->setDropAction(action);
            e->accept();
        });
    }
    void dragEnterEvent(QDragEnterEvent* e) override { DragOver(e, true); }
    void dragMoveEvent(QDragMoveEvent* e) override { DragOver(e, false); }
    void dragLeaveEvent(QDragLeaveEvent* e) override {
        e->accept();
        Guarded([&] {
            if (fHost && fHost->fDropTarget) fHost->fDropTarget->DragLeave();
        });
    }
    void dropEvent(QDropEvent* e) override {
        e->ignore();
        Guarded([&] {
            if (!fHost || !fHost->fDropTarget) return;
            TDropData data = DropDataFromQt(e->mimeData());
            QPoint p = e->position().toPoint();
            TDropEffect effect = data.Empty()
                                     ? deNone
                                     : fHost->fDropTarget->Drop(data, {p.x(), p.y()},
                                                                ShiftFromQt(e->modifiers(), e->buttons()));
            Qt::DropAction action = ToQtAction(effect);
            if (action == Qt::IgnoreAction) return;
            // This tells the source what was done with its data; after a move it may remove the
            // original.
            e->setDropAction(action);
            e->accept();
        });
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        if (!fHost) return QWidget::inputMethodQuery(query);
        switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return fHost->CaretRect();
        case Qt::ImFont:
            return fHost->fImeFont;
        // A cursor at 0 and empty surrounding text tell the input method nothing about the
        // document, so it works with its own composition string alone.
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            return 0;
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
            return QString();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QWidget::inputMethodQuery(query);
        }
    }
};

// ---- the host ----

TQtWindowHost::TQtWindowHost(TWinControl& control, const TCreateParams& params)
    : fControl(control), fParams(params), fFrame(FrameWidth(params.Style, params.ExStyle)), fSurface(0, 0) {
    QWidget* parent = nullptr;
    // Child windows go inside the parent's client widget, so their bounds are relative to its
    // client area. QtHost throws when the parent's window is not hosted by this class.
    if (params.Parent != nullptr) parent = QtHost(*params.Parent).ClientWidget();
    auto* frame = new TQtFrameWidget(this, parent);
    fFrameWidget = frame;
    fClient = new TQtClientWidget(this, frame);
    // An application focusing the window it placed in its layout means the client.
    frame->setFocusProxy(fClient);
    fSurface.SetPixelRatio(fClient->devicePixelRatioF());
    // Drawing outside a paint cycle must still reach the screen, so it schedules a copy of the
    // surface. Between BeginPaint and EndPaint that is left out, because EndPaint schedules one
    // update for the whole cycle.
    fSurface.OnTouched = [this] {
        if (!fPainting && fClient != nullptr) fClient->update();
    };
    for (int i = 0; i < 2; ++i) {
        fHasBar[i] = (params.Style & (i == 0 ? WS_HSCROLL : WS_VSCROLL)) != 0;
        if (!fHasBar[i]) continue;
        fBars[i] = new QScrollBar(i == 0 ? Qt::Horizontal : Qt::Vertical, frame);
        // A click on a bar must not take the keyboard focus away from the control.
        fBars[i]->setFocusPolicy(Qt::NoFocus);
        fScroll[i] = {0, 100, 0, 0};
        fBarShown[i] = true;
        int bar = i == 0 ? SB_HORZ : SB_VERT;
        // Qt emits this signal when the slider position has moved but the bar's value has not yet
        // followed, which lets ScrollBarAction still correct the position.
        QObject::connect(fBars[i], &QScrollBar::actionTriggered, frame,
                         [this, bar](int action) { ScrollBarAction(bar, action); });
        QObject::connect(fBars[i], &QScrollBar::sliderReleased, frame, [this, bar] {
            Guarded([&] {
                TMessage m = ScrollMessage(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, SB_THUMBPOSITION,
                                           uint16_t(fBars[BarIndex(bar)]->sliderPosition()));
                fClient->Send(m);
                fClient->Send(ScrollMessage(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, SB_ENDSCROLL));
            });
        });
    }
    fBlink.setParent(nullptr);
    int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0) {
        // The flash time covers a full cycle of on and off, so a phase lasts half of it: 1000 ms
        // gives a timer of 500 ms. With a time of 0 the interval stays 0, ShowCaret does not start
        // the timer, and the caret stays on.
        fBlink.setInterval(flash / 2);
        QObject::connect(&fBlink, &QTimer::timeout, frame, [this] {
            fCaretOn = !fCaretOn;
            if (fCaret.Exists && fCaret.Visible) fClient->update(CaretRect());
        });
    }
    TFont defaultFont;
    fImeFont = ToQFont(defaultFont.Data(), fClient);
    frame->setGeometry(params.X, params.Y, std::max(params.Width, 0), std::max(params.Height, 0));
    // Qt holds back resize events while a widget is hidden, so the client and the surface get
    // their sizes here rather than through FrameMoved.
    Layout();
    fInvalid = QRegion(0, 0, fSurface.Width(), fSurface.Height());
    fErase = true;
    // A window without a parent is left hidden whatever its style says; the application shows it
    // once it has placed it.
    if (parent != nullptr && (params.Style & WS_VISIBLE)) frame->show();
}

TQtWindowHost::~TQtWindowHost() {
    fBlink.stop();
    // The host may be going from inside a timer's own message, so the timers are not deleted on
    // the spot. Disconnecting them keeps their handlers, which hold a pointer to this host, from
    // running again.
    for (auto& [id, timer] : fTimers) {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    }
    if (fClient != nullptr) fClient->fHost = nullptr;
    if (fFrameWidget) {
        // Cleared so that the frame's destructor, which runs later, does not write to a host that
        // is gone.
        static_cast<TQtFrameWidget*>(fFrameWidget.data())->fHost = nullptr;
        fFrameWidget->hide();
        // Deleted later: the host may go from inside one of its widget's own event handlers.
        fFrameWidget->setParent(nullptr);
        fFrameWidget->deleteLater();
    }
}

QWidget* TQtWindowHost::Widget() const noexcept {
    return fFrameWidget.data();
}
QWidget* TQtWindowHost::ClientWidget() const noexcept {
    return fClient;
}
QScrollBar* TQtWindowHost::ScrollBar(int bar) const noexcept {
    int i = BarIndex(bar);
    return i < 0 ? nullptr : fBars[i];
}

void TQtWindowHost::Layout() {
    if (!fFrameWidget || fClient == nullptr) return;
    QSize outer = fFrameWidget->size();
    int extent = fFrameWidget->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bool h = fBars[0] != nullptr && fBarShown[0], v = fBars[1] != nullptr && fBarShown[1];
    // A frame 200 wide and 100 high with an edge of 2 and a vertical bar of 16 leaves a client of
    // 180 by 96, with the bar at x = 182. Sizes stop at 0 when the frame is smaller than its edge
    // and bars.
    int w = std::max(outer.width() - 2 * fFrame - (v ? extent : 0), 0);
    int ht = std::max(outer.height() - 2 * fFrame - (h ? extent : 0), 0);
    fClient->setGeometry(fFrame, fFrame, w, ht);
    if (fBars[0] != nullptr) {
        fBars[0]->setGeometry(fFrame, fFrame + ht, w, extent);
        fBars[0]->setVisible(h);
    }
    if (fBars[1] != nullptr) {
        fBars[1]->setGeometry(fFrame + w, fFrame, extent, ht);
        fBars[1]->setVisible(v);
    }
    if (w != fSurface.Width() || ht != fSurface.Height()) {
        int oldW = fSurface.Width(), oldH = fSurface.Height();
        // The surface takes its new size before WM_SIZE goes out, so the control already reads the
        // new ClientRect while handling it. If the handler changes the scroll bars and so enters
        // Layout again, the inner call compares against sizes that are up to date.
        fSurface.Resize(w, ht);
        fInvalid &= QRegion(0, 0, w, ht);
        AddInvalid(QRegion(0, 0, w, ht), true);
        if (oldW != 0 || oldH != 0 || w != 0 || ht != 0)
            Guarded([&] { fClient->Send(WM_SIZE, 0, MakeLParam(w, ht)); });
    }
}

void TQtWindowHost::FrameMoved() {
    if (!fFrameWidget) return;
    // Qt placed the window (a layout, the window manager, the application's own resize): the
    // control's bounds follow before it hears WM_SIZE, as if it had been given them. Its
    // SetBounds comes back here with the same geometry, which Qt does not report again.
    const QRect g = fFrameWidget->geometry();
    const TRect bounds = fControl.BoundsRect();
    if (g != ToQRect(bounds)) Guarded([&] { fControl.SetBounds(g.x(), g.y(), g.width(), g.height()); });
    Layout();
}

void TQtWindowHost::SetBounds(const TRect& bounds) {
    if (!fFrameWidget) return;
    fFrameWidget->setGeometry(bounds.Left, bounds.Top, std::max(bounds.Width(), 0),
                              std::max(bounds.Height(), 0));
    // Called directly because a hidden frame gets no resize event yet. If the event has already
    // run Layout, the sizes agree and no second WM_SIZE is sent.
    Layout();
}

TRect TQtWindowHost::ClientRect() const {
    return {0, 0, fSurface.Width(), fSurface.Height()};
}

TPoint TQtWindowHost::ClientOrigin() const {
    if (fClient == nullptr) return {};
    QPoint p = fClient->mapToGlobal(QPoint(0, 0));
    return {p.x(), p.y()};
}

void TQtWindowHost::SetVisible(bool visible) {
    if (fFrameWidget) fFrameWidget->setVisible(visible);
}

// Keeps fInvalid within the surface, so the rectangle BeginPaint hands out never reaches past the
// pixels. The erase flag is sticky: one request to erase holds for the whole region until the next
// paint.
void TQtWindowHost::AddInvalid(const QRegion& region, bool erase) {
    QRegion r = region & QRegion(0, 0, fSurface.Width(), fSurface.Height());
    if (r.isEmpty()) return;
    fInvalid += r;
    fErase = fErase || erase;
    if (fClient != nullptr) fClient->update(r);
}

void TQtWindowHost::Invalidate(const TRect* rect, bool erase) {
    AddInvalid(rect ? QRegion(ToQRect(*rect)) : QRegion(0, 0, fSurface.Width(), fSurface.Height()), erase);
}

void TQtWindowHost::Update() {
    if (fInvalid.isEmpty() || fPainting) return;
    // A visible client repaints at once through paintEvent, which also brings the result to the
    // screen. If the window is hidden, or Qt's repaint leaves something invalid, the control still
    // paints into the surface below.
    if (fClient != nullptr && fClient->isVisible()) {
        fClient->repaint(fInvalid);
        if (fInvalid.isEmpty()) return;
    }
    PaintInvalid();
}

void TQtWindowHost::PaintInvalid() {
    // A control that calls Update while it paints must not receive a nested WM_PAINT.
    if (fInvalid.isEmpty() || fPainting) return;
    // BeginPaint empties the region, so finding it unchanged after WM_PAINT shows that the control
    // did not paint. If it stayed invalid, the control would be asked again at each paint event.
    QRegion before = fInvalid;
    TMessage m;
    m.Msg = WM_PAINT;
    fControl.Perform(m);
    // A control that does not paint still validates its window, as the default handling does.
    if (fInvalid == before) {
        fInvalid = QRegion();
        fErase = false;
    }
}

TPaintInfo TQtWindowHost::BeginPaint() {
    TPaintInfo info;
    // With nothing invalid the whole client is painted. Otherwise it is the bounding box, so two
    // narrow strips at opposite edges also bring in the area between them.
    QRect box =
        fInvalid.isEmpty() ? QRect(0, 0, fSurface.Width(), fSurface.Height()) : fInvalid.boundingRect();
    // QRect's edges are inclusive: a box over columns 0 to 9 has right() 9 and becomes Right 10.
    info.Rect = {box.left(), box.top(), box.right() + 1, box.bottom() + 1};
    info.Erase = fErase;
    info.Device = &fSurface;
    // Emptied before the control draws, so what it invalidates while painting is kept for the next
    // cycle.
    fInvalid = QRegion();
    fErase = false;
    fPainting = true;
    fSurface.ResetState();
    fSurface.IntersectClipRect(info.Rect);
    return info;
}

// Must follow each BeginPaint: until it runs, Update and PaintInvalid return at once and the
// control gets no further WM_PAINT. The state is reset so that the clip of this cycle does not
// limit drawing done between cycles.
void TQtWindowHost::EndPaint() {
    fSurface.ResetState();
    fSurface.EndPainter();
    fPainting = false;
    if (fClient != nullptr) fClient->update();
}

void TQtWindowHost::Scroll(int32_t dx, int32_t dy, const TRect* rect) {
    TRect client = ClientRect();
    TRect area = rect ? IntersectRect(*rect, client) : client;
    if (area.IsEmpty() || (dx == 0 && dy == 0)) return;
    fSurface.ScrollPixels(area, dx, dy);
    QRegion qa(ToQRect(area));
    // What was still to be painted moves with the pixels.
    QRegion moved = (fInvalid & qa).translated(dx, dy) & qa;
    // The invalid part inside the area is shifted and cut to the area, while the part outside
    // stays. With dy = -20, invalid rows 50 to 59 become rows 30 to 39.
    fInvalid = (fInvalid - qa) + moved;
    // Shifted by its full size or more, the area keeps none of its old pixels. Widening to 64 bits
    // keeps abs from overflowing for the smallest 32-bit value.
    if (std::abs(int64_t(dx)) >= area.Width() || std::abs(int64_t(dy)) >= area.Height()) {
        AddInvalid(qa, true);
    } else {
        // The strips that the shift uncovers: for an area 100 high starting at 0, dy = -20
        // uncovers rows 80 to 99. A diagonal shift adds one strip per direction, and the region
        // merges their overlap.
        QRegion exposed;
        if (dy > 0) exposed += QRect(area.Left, area.Top, area.Width(), dy);
        if (dy < 0) exposed += QRect(area.Left, area.Bottom + dy, area.Width(), -dy);
        if (dx > 0) exposed += QRect(area.Left, area.Top, dx, area.Height());
        if (dx < 0) exposed += QRect(area.Right + dx, area.Top, -dx, area.Height());
        AddInvalid(exposed, true);
    }
    // The whole area goes to the screen again because its pixels have moved, though the control
    // has to repaint just the invalid part.
    if (fClient != nullptr) fClient->update(qa);
}

void TQtWindowHost::SetScrollInfo(int bar, const TScrollInfo& info, bool) {
    int i = BarIndex(bar);
    if (i < 0) return;
    fScroll[i] = ClampedScrollInfo(info);
    const TScrollInfo& s = fScroll[i];
    if (fBars[i] != nullptr) {
        // Without the block, the bar's signals for this change could come back through
        // ScrollBarAction as if the user had scrolled.
        QSignalBlocker block(fBars[i]);
        // Max counts the last unit of the document, while Qt's maximum is the last position of the
        // thumb. A range of 0 to 99 with a page of 10 gives a Qt maximum of 90; a page larger than
        // the range gives Min.
        fBars[i]->setRange(s.Min, std::max(s.Min, s.Max - std::max(s.Page - 1, 0)));
        fBars[i]->setPageStep(std::max(s.Page, 1));
        fBars[i]->setValue(s.Pos);
    }
    bool shown = fHasBar[i] && ScrollBarNeeded(s);
    if (shown != fBarShown[i]) {
        // Stored before Layout, because the WM_SIZE it may send can bring the control back here,
        // and that call must compare with the new state.
        fBarShown[i] = shown;
        Layout();
    }
}

TScrollInfo TQtWindowHost::ScrollInfo(int bar) const {
    int i = BarIndex(bar);
    return i < 0 ? TScrollInfo{} : fScroll[i];
}

// Moves the thumb to the clamped position. Page and range stay as they are, so the bar is neither
// shown nor hidden here.
void TQtWindowHost::SetScrollPos(int bar, int32_t pos, bool) {
    int i = BarIndex(bar);
    if (i < 0) return;
    TScrollInfo s = fScroll[i];
    s.Pos = pos;
    fScroll[i] = ClampedScrollInfo(s);
    if (fBars[i] != nullptr) {
        QSignalBlocker block(fBars[i]);
        fBars[i]->setValue(fScroll[i].Pos);
        fBars[i]->setSliderPosition(fScroll[i].Pos);
    }
}

// Holds until the next SetScrollInfo, which decides again from the range and page whether the bar
// is needed. A bar that the window's style did not ask for is not created.
void TQtWindowHost::ShowScrollBar(int bar, bool show) {
    bool changed = false;
    for (int i = 0; i < 2; ++i)
        if ((bar == SB_BOTH || BarIndex(bar) == i) && fBars[i] != nullptr && fBarShown[i] != show) {
            fBarShown[i] = show;
            changed = true;
        }
    if (changed) Layout();
}

bool TQtWindowHost::ScrollBarVisible(int bar) const {
    int i = BarIndex(bar);
    return i >= 0 && fBars[i] != nullptr && fBarShown[i];
}

// One table serves both bars, because the horizontal codes have the same values as the vertical
// ones: SB_LINERIGHT equals SB_LINEDOWN.
void TQtWindowHost::ScrollBarAction(int bar, int action) {
    Guarded([&] {
        uint16_t code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        default:
            return;
        }
        // The slider has already moved when this runs. From 10 with a page step of 5 it stands at
        // 15, and that is sent; if the control keeps its position at 10, the slider goes back to
        // 10 below. During a thumb drag it is left alone, so that it follows the mouse.
        QScrollBar* sb = fBars[BarIndex(bar)];
        uint16_t pos = uint16_t(sb->sliderPosition());
        fClient->Send(ScrollMessage(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, code, pos));
        // The control moves the thumb (SetScrollPos); the bar does not move it by itself.
        if (fClient->fHost != nullptr && code != SB_THUMBTRACK)
            sb->setSliderPosition(fScroll[BarIndex(bar)].Pos);
    });
}

// ---- caret, focus, capture, cursors ----

QRect TQtWindowHost::CaretRect() const {
    // The composition position takes over while composing, or when the control has no system caret
    // of its own. The size is at least 1 by 1, so Qt gets a rectangle that is not empty.
    if (fHasImePos && (fComposition.Composing() || !fCaret.Exists))
        return QRect(fImePos.X, fImePos.Y, std::max(fCaret.Width, 1), std::max(fCaret.Height, 1));
    return QRect(fCaret.X, fCaret.Y, std::max(fCaret.Width, 1), std::max(fCaret.Height, 1));
}

void TQtWindowHost::CaretRectChanged() {
    if (fClient == nullptr) return;
    // The whole client is updated because the caret's old place must be cleaned as well as the new
    // one drawn.
    fClient->update();
    if (fClient->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void TQtWindowHost::CreateCaret(int32_t width, int32_t height) {
    fCaret.Exists = true;
    // A new caret starts hidden, and ShowCaret has to follow before it is drawn.
    fCaret.Visible = false;
    fCaret.Width = width;
    fCaret.Height = height;
    CaretRectChanged();
}

void TQtWindowHost::DestroyCaret() {
    fCaret.Exists = false;
    fCaret.Visible = false;
    fBlink.stop();
    CaretRectChanged();
}

void TQtWindowHost::ShowCaret() {
    if (!fCaret.Exists) return;
    fCaret.Visible = true;
    // Starts in the visible phase, and starting the timer again gives that phase its full length.
    fCaretOn = true;
    if (fBlink.interval() > 0) fBlink.start();
    CaretRectChanged();
}

void TQtWindowHost::HideCaret() {
    fCaret.Visible = false;
    fBlink.stop();
    CaretRectChanged();
}

void TQtWindowHost::SetCaretPos(int32_t x, int32_t y) {
    fCaret.X = x;
    fCaret.Y = y;
    // A moved caret shows at once, so it does not vanish while the user types or holds an arrow
    // key.
    fCaretOn = true;
    CaretRectChanged();
}

void TQtWindowHost::SetFocus() {
    if (fClient != nullptr) fClient->setFocus(Qt::OtherFocusReason);
}

bool TQtWindowHost::Focused() const {
    return fClient != nullptr && fClient->hasFocus();
}

void TQtWindowHost::SetCapture() {
    if (fClient == nullptr) return;
    // Qt's implicit grab keeps the moves coming while a button is held, outside the window too.
    fCapture = true;
}

void TQtWindowHost::ReleaseCapture() {
    if (!fCapture || fClient == nullptr) return;
    fCapture = false;
}

bool TQtWindowHost::HasCapture() const {
    return fCapture;
}

void TQtWindowHost::SetControlCursor(TCursor cursor) {
    fControlCursor = cursor;
    if (fClient != nullptr) fClient->setCursor(CursorShape(cursor));
}

// Leaves fControlCursor as it is, so the shape lasts until a mouse move for which the control does
// not answer WM_SETCURSOR.
void TQtWindowHost::SetCursorNow(TCursor cursor) {
    if (fClient != nullptr) fClient->setCursor(CursorShape(cursor));
}

void TQtWindowHost::SetHint(const UnicodeString& hint) {
    if (fClient != nullptr) fClient->setToolTip(ToQString(hint));
}

// Places the composition string and the input method's window. A null font keeps the one set
// before. The client is repainted when a composition string is showing, since that is drawn at
// this position.
bool TQtWindowHost::SetImeCompositionPos(TPoint point, const TFontData* font) {
    fHasImePos = true;
    fImePos = point;
    if (font != nullptr && fClient != nullptr) fImeFont = ToQFont(*font, fClient);
    if (fClient != nullptr && fClient->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImFont);
    if (fClient != nullptr && !fComposition.Preedit().empty()) fClient->update();
    return true;
}

// ---- timers, drops ----

void TQtWindowHost::SetTimer(uintptr_t id, uint32_t elapse) {
    // An unknown id creates an empty entry that is filled below; a known id keeps its timer and
    // starts again with the new interval.
    QTimer*& timer = fTimers[id];
    if (timer == nullptr) {
        timer = new QTimer();
        QObject::connect(timer, &QTimer::timeout, timer, [this, id] {
            if (fClient != nullptr) Guarded([&] { fClient->Send(WM_TIMER, id); });
        });
    }
    // 0 becomes 1 ms, because a Qt timer of interval 0 fires on each pass of the event loop.
    // Values beyond int's range are cut to its maximum.
    timer->setInterval(int(std::clamp<uint32_t>(elapse, 1, uint32_t(std::numeric_limits<int>::max()))));
    timer->start();
}

// The control may kill a timer while handling that timer's own WM_TIMER, so the object is deleted
// later and not under its running signal. An unknown id is ignored.
void TQtWindowHost::KillTimer(uintptr_t id) {
    auto it = fTimers.find(id);
    if (it == fTimers.end()) return;
    QTimer* timer = it->second;
    fTimers.erase(it);
    timer->stop();
    timer->disconnect();
    timer->deleteLater();
}

std::map<uintptr_t, int> TQtWindowHost::Timers() const {
    std::map<uintptr_t, int> out;
    for (const auto& [id, timer] : fTimers) out[id] = timer->interval();
    return out;
}

void TQtWindowHost::SetDropTarget(TDropTarget* target) {
    fDropTarget = target;
    // Qt sends drag events just to widgets that accept drops, so a null target turns them off.
    if (fClient != nullptr) fClient->setAcceptDrops(target != nullptr);
}

// Throws rather than returning null when the control's window belongs to another kind of host, so
// callers can use the result unchecked.
TQtWindowHost& QtHost(TWinControl& control) {
    auto* host = dynamic_cast<TQtWindowHost*>(&control.Handle());
    if (host == nullptr) throw EInvalidCast();
    return *host;
}

} // namespace velin::qt
