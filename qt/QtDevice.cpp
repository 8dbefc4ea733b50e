// The QPainter device context.
#include "qt/QtDevice.h"

#include "qt/QtConvert.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velin::qt {

namespace {

// Draws text, lines, shapes and blits through a QPainter while the drawing state (font, pen,
// brush, colours, origin, clip, current position) lives in fState, so that state can change while
// no painter is active. Drawing methods ask Painter() for an active painter, which ApplyState has
// brought in line with fState, and call Touched() once they have drawn. Text is measured with a
// cached font and metrics, dropped whenever the font or resolution changes. Raster operations go
// through PrepareRop, whose callers put source-over back. The image device at the end owns a
// QImage and ends the painter before it replaces, scrolls or hands out the pixels.
Qt::BrushStyle HatchStyle(TBrushStyle style) {
    switch (style) {
    case bsHorizontal:
        return Qt::HorPattern;
    case bsVertical:
        return Qt::VerPattern;
    case bsFDiagonal:
        return Qt::FDiagPattern;
    case bsBDiagonal:
        return Qt::BDiagPattern;
    case bsCross:
        return Qt::CrossPattern;
    case bsDiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// The right and bottom edges of a TRect are exclusive, so the conversion goes by width and height:
// Left 2 and Right 5 give x 2 and width 3, whose inclusive QRect::right() is 4.
QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// A run of text split into pieces drawn at offsets from its left end.
struct Piece {
    int32_t offset;
    QString text;
};

} // namespace

template <class Base>
TQtDeviceT<Base>::TQtDeviceT() {
    fState.font.Name = DefaultFontName;
}

template <class Base>
TQtDeviceT<Base>::~TQtDeviceT() {
    if (fPainter.isActive()) fPainter.end();
}

// Returns the running painter or starts one on Target(). Null means that nothing can be drawn now
// (no start on demand, no target, an empty surface or a failed begin), and callers then skip their
// drawing but still do their bookkeeping, such as moving the current position.
template <class Base>
QPainter* TQtDeviceT<Base>::Painter() {
    if (fPainter.isActive()) return &fPainter;
    if (!BeginsOnDemand()) return nullptr;
    QPaintDevice* target = Target();
    if (target == nullptr || SurfaceSize().isEmpty()) return nullptr;
    if (!fPainter.begin(target)) return nullptr;
    // A fresh QPainter starts with Qt's defaults, so the origin and clip set while no painter was
    // active are installed here.
    ApplyState(fPainter);
    return &fPainter;
}

// Starts painting on a given device without asking BeginsOnDemand(). While a painter is active the
// argument is ignored and the current target stays.
template <class Base>
bool TQtDeviceT<Base>::BeginOn(QPaintDevice* device) {
    if (fPainter.isActive()) return true;
    if (device == nullptr || !fPainter.begin(device)) return false;
    ApplyState(fPainter);
    return true;
}

template <class Base>
void TQtDeviceT<Base>::EndPainter() {
    if (fPainter.isActive()) fPainter.end();
}

// Pushes onto the painter only what stays installed between drawing calls: hints, composition
// mode, origin and clip. Pens, fonts and colours are read from fState by each drawing method when
// it needs them.
template <class Base>
void TQtDeviceT<Base>::ApplyState(QPainter& p) {
    // With antialiasing off, a filled rectangle covers whole pixels, which the run and stamp fills
    // in DrawLine count on.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setWorldTransform(QTransform::fromTranslate(fState.origin.X, fState.origin.Y));
    ApplyClip(p);
}

// fState.clip is held in device coordinates, but QPainter takes a region in logical ones, so the
// origin is subtracted: with origin X 10, a clip starting at device 25 is passed as 15. The world
// transform must therefore be set before this runs.
template <class Base>
void TQtDeviceT<Base>::ApplyClip(QPainter& p) {
    if (fState.clipped)
        p.setClipRegion(fState.clip.translated(-fState.origin.X, -fState.origin.Y));
    else
        p.setClipping(false);
}

// Returns to the state of a new device, dropping the saved levels, the justification and the
// cached metrics. A running painter goes on with the defaults.
template <class Base>
void TQtDeviceT<Base>::ResetState() {
    fState = State{};
    fState.font.Name = DefaultFontName;
    fSaved.clear();
    fJustifier = TTextJustifier{};
    fMetrics.reset();
    if (fPainter.isActive()) ApplyState(fPainter);
}

// ---- fonts and measuring ----

template <class Base>
const typename TQtDeviceT<Base>::Metrics& TQtDeviceT<Base>::FontMetrics() {
    if (!fMetrics) {
        QPaintDevice* target = Target();
        QFont font = ToQFont(fState.font, target);
        QFontMetricsF m = target != nullptr ? QFontMetricsF(font, target) : QFontMetricsF(font);
        TTextMetric tm;
        // Ascent and descent are rounded first and then added, so Height is exactly their sum and
        // baseline placement agrees with the background box. Ascent 12.6 and descent 3.4 give 13 +
        // 3 = 16; with a pixel size of 13 the internal leading is 3.
        tm.Ascent = int32_t(std::lround(m.ascent()));
        tm.Descent = int32_t(std::lround(m.descent()));
        tm.Height = tm.Ascent + tm.Descent;
        tm.InternalLeading = std::max(0, tm.Height - font.pixelSize());
        tm.ExternalLeading = std::max(0, int32_t(std::lround(m.leading())));
        tm.AveCharWidth = int32_t(std::lround(m.averageCharWidth()));
        tm.MaxCharWidth = int32_t(std::ceil(m.maxWidth()));
        fMetrics.emplace(Metrics{font, m, tm});
    }
    return *fMetrics;
}

template <class Base>
const QFont& TQtDeviceT<Base>::CurrentQFont() {
    return FontMetrics().font;
}

// Selecting an equal font keeps the cache, which spares callers that reselect the same font before
// each string.
template <class Base>
void TQtDeviceT<Base>::SelectFont(const TFontData& font) {
    if (font == fState.font) return;
    fState.font = font;
    fMetrics.reset();
}

template <class Base>
TTextMetric TQtDeviceT<Base>::TextMetrics() {
    return FontMetrics().tm;
}

// Measures the string as a whole and rounds once, so kerning counts and the result can differ from
// the sum of the rounded single widths.
template <class Base>
int32_t TQtDeviceT<Base>::Measure(const QString& text) {
    if (text.isEmpty()) return 0;
    return int32_t(std::lround(FontMetrics().metrics.horizontalAdvance(text)));
}

// Empty text has width 0 but still the full font height. Justification set by SetTextJustification
// is not included.
template <class Base>
TSize TQtDeviceT<Base>::TextExtent(UnicodeStringView text, bool* ok) {
    if (ok) *ok = true;
    return {Measure(ToQString(text)), FontMetrics().tm.Height};
}

// Writes last - first + 1 entries, both ends included, so the caller's array must hold that many.
template <class Base>
bool TQtDeviceT<Base>::CharWidths(char16_t first, char16_t last, int32_t* widths) {
    if (last < first || widths == nullptr) return false;
    const QFontMetricsF& m = FontMetrics().metrics;
    // The counter is wider than char16_t because with last at 0xFFFF a 16-bit counter would wrap
    // to 0 and the loop would not end.
    for (uint32_t c = first; c <= last; ++c)
        widths[c - first] = int32_t(std::lround(m.horizontalAdvance(QChar(char16_t(c)))));
    return true;
}

// ---- text ----

template <class Base>
uint32_t TQtDeviceT<Base>::SetTextAlign(uint32_t flags) {
    uint32_t old = fState.align;
    fState.align = flags;
    return old;
}

// The justifier is kept outside fState, so SaveDC and RestoreDC leave it alone while ResetState
// clears it.
template <class Base>
void TQtDeviceT<Base>::SetTextJustification(int32_t extra, int32_t breakCount) {
    fJustifier = TTextJustifier(extra, breakCount);
}

template <class Base>
TColor TQtDeviceT<Base>::SetTextColor(TColor color) {
    TColor old = fState.textColor;
    fState.textColor = color;
    return old;
}

template <class Base>
TColor TQtDeviceT<Base>::SetBkColor(TColor color) {
    TColor old = fState.bkColor;
    fState.bkColor = color;
    return old;
}

// Any value other than TRANSPARENT is stored as OPAQUE, so the drawing code has just two modes to
// tell apart.
template <class Base>
int TQtDeviceT<Base>::SetBkMode(int mode) {
    int old = fState.bkMode;
    fState.bkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE;
    return old;
}

// Common end of the text output methods: finds the box from the alignment, fills the background,
// draws the text and moves the current position. The width comes from the caller because justified
// or explicitly spaced text is not as wide as its plain measure; offsets, when given, needs one
// entry per UTF-16 unit.
template <class Base>
void TQtDeviceT<Base>::PlaceText(int32_t x, int32_t y, UnicodeStringView text, int32_t width,
                                 const std::vector<int32_t>* offsets) {
    const Metrics& fm = FontMetrics();
    const TTextMetric& tm = fm.tm;
    bool updateCP = (fState.align & TA_UPDATECP) != 0;
    // With TA_UPDATECP the current position replaces x and y altogether.
    TPoint ref = updateCP ? fState.cp : TPoint{x, y};
    uint32_t h = fState.align & TA_HORZ_MASK, v = fState.align & TA_VERT_MASK;
    // For a reference X of 100 and width 30, left is 100, 85 when centred and 70 when
    // right-aligned. For a reference Y of 50 with ascent 13, baseline alignment puts the top at
    // 37.
    int32_t left = h == TA_CENTER ? ref.X - width / 2 : h == TA_RIGHT ? ref.X - width : ref.X;
    int32_t top = v == TA_BASELINE ? ref.Y - tm.Ascent : v == TA_BOTTOM ? ref.Y - tm.Height : ref.Y;
    if (QPainter* p = Painter()) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (fState.bkMode == OPAQUE && !IsNoColor(fState.bkColor) && width > 0)
            p->fillRect(QRect(left, top, width, tm.Height), ToQColor(fState.bkColor));
        QColor color = ToQColor(fState.textColor);
        if (color.isValid() && !text.empty()) {
            p->setFont(fm.font);
            p->setPen(color);
            // QPainter::drawText with a point takes the baseline, not the top of the box.
            int32_t baseline = top + tm.Ascent;
            if (offsets == nullptr) {
                p->drawText(QPointF(left, baseline), ToQString(text));
            } else {
                // offsets[i] is where unit i starts; a surrogate pair is drawn whole at its first unit.
                for (size_t i = 0; i < text.size(); ++i) {
                    size_t n = (i + 1 < text.size() && QChar::isHighSurrogate(text[i]) &&
                                QChar::isLowSurrogate(text[i + 1]))
                                   ? 2
                                   : 1;
                    p->drawText(QPointF(left + (*offsets)[i], baseline), ToQString(text.substr(i, n)));
                    // The loop's own increment skips one unit, so this adds 1 only for a surrogate
                    // pair and the low half is not drawn again.
                    i += n - 1;
                }
            }
        }
        Touched();
    }
    // Moves the position even when no painter was available, so a following string is placed the
    // same way. Right-aligned text moves it left by the width, left-aligned text right, and
    // centred text leaves it.
    if (updateCP) {
        if (h == TA_RIGHT)
            fState.cp.X -= width;
        else if (h != TA_CENTER)
            fState.cp.X += width;
    }
}

// Plain text is drawn in one call. Justified text gets a start offset for each unit, because the
// space added at breaks has to shift all that follows.
template <class Base>
void TQtDeviceT<Base>::TextOut(int32_t x, int32_t y, UnicodeStringView text) {
    QString qs = ToQString(text);
    if (!fJustifier.Active()) {
        PlaceText(x, y, text, Measure(qs), nullptr);
        return;
    }
    // Justified: each piece up to and including a space is measured, and the space's share added.
    std::vector<int32_t> offsets(text.size(), 0);
    int32_t pos = 0;
    size_t start = 0;
    // Runs one step past the last unit so that the text after the final break is closed like the
    // other pieces. If the text ends in a break, that last piece is empty and leaves pos
    // unchanged.
    for (size_t i = 0; i <= text.size(); ++i) {
        bool end = i == text.size();
        if (!end && !TTextJustifier::IsBreakChar(text[i])) continue;
        size_t stop = end ? i : i + 1;
        int32_t base = pos;
        // Offsets are measured from the start of the piece rather than summed per character, so
        // rounding errors don't build up. With "a b", widths 6, 3 and 6 and a share of 4, the
        // offsets are 0, 6 and 13 and the total is 19.
        for (size_t k = start; k < stop; ++k)
            offsets[k] = base + Measure(qs.mid(qsizetype(start), qsizetype(k - start)));
        pos = base + Measure(qs.mid(qsizetype(start), qsizetype(stop - start)));
        if (!end && fJustifier.Active()) pos += fJustifier.NextBreak();
        start = stop;
    }
    PlaceText(x, y, text, pos, &offsets);
}

// Places each unit at the sum of the advances before it, so {5, 7} gives offsets 0 and 5 and a
// width of 12. With null advances the font's rounded widths are used.
template <class Base>
void TQtDeviceT<Base>::TextOutAdvances(int32_t x, int32_t y, UnicodeStringView text,
                                       const int32_t* advances) {
    std::vector<int32_t> offsets(text.size(), 0);
    // Summed in 64 bits and clamped when stored, since caller-supplied advances could overflow a
    // 32-bit total.
    int64_t pos = 0;
    const QFontMetricsF& m = FontMetrics().metrics;
    for (size_t i = 0; i < text.size(); ++i) {
        offsets[i] = int32_t(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX));
        pos += advances ? advances[i] : int32_t(std::lround(m.horizontalAdvance(QChar(text[i]))));
    }
    PlaceText(x, y, text, int32_t(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX)), &offsets);
}

// Lays text out inside a rectangle with Qt's own layout and returns the height of the laid-out
// text. Text alignment flags and the current position play no part here.
template <class Base>
int32_t TQtDeviceT<Base>::DrawText(UnicodeStringView text, TRect& rect, uint32_t format) {
    const Metrics& fm = FontMetrics();
    int flags = (format & DT_CENTER)  ? Qt::AlignHCenter
                : (format & DT_RIGHT) ? Qt::AlignRight
                                      : Qt::AlignLeft;
    // Vertical centring and bottom alignment count only for a single line; multi-line text starts
    // at the top, and only there does word wrapping apply.
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
    QString qs = ToQString(text);
    QRectF area(rect.Left, rect.Top, rect.Width(), rect.Height());
    QRectF bounds = fm.metrics.boundingRect(area, flags, qs);
    int32_t height = int32_t(std::ceil(bounds.height()));
    // Measuring only adjusts rect and returns before Painter() is called, so it starts no painter
    // and marks nothing as touched.
    if (format & DT_CALCRECT) {
        int32_t widest = int32_t(std::ceil(bounds.width()));
        // Wrapped text keeps the given width unless something in it is wider: in a rectangle 100
        // wide, a widest line of 80 leaves Right alone, while an unbreakable word of 120 moves it
        // to Left + 120.
        if (!(format & DT_WORDBREAK) || widest > rect.Width()) rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + height;
        return height;
    }
    if (QPainter* p = Painter()) {
        // The temporary clip is undone by restore(), which brings back the clip that ApplyClip
        // installed.
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Intersecting keeps the device's own clip in force; replacing it would let text draw
        // outside that region.
        if (!(format & DT_NOCLIP)) p->setClipRect(ToQRect(rect), Qt::IntersectClip);
        if (fState.bkMode == OPAQUE && !IsNoColor(fState.bkColor))
            p->fillRect(bounds.toAlignedRect(), ToQColor(fState.bkColor));
        QColor color = ToQColor(fState.textColor);
        if (color.isValid()) {
            p->setFont(fm.font);
            p->setPen(color);
            p->drawText(area, flags, qs);
        }
        p->restore();
        Touched();
    }
    return height;
}

// ---- lines, fills, shapes ----

template <class Base>
TPoint TQtDeviceT<Base>::MoveTo(int32_t x, int32_t y) {
    TPoint old = fState.cp;
    fState.cp = {x, y};
    return old;
}

template <class Base>
TPenData TQtDeviceT<Base>::SelectPen(const TPenData& pen) {
    TPenData old = fState.pen;
    fState.pen = pen;
    return old;
}

// Modes outside R2_BLACK to R2_WHITE are stored as R2_COPYPEN, so PrepareRop gets a known
// operation from fState.
template <class Base>
TRop2 TQtDeviceT<Base>::SetRop2(TRop2 mode) {
    TRop2 old = fState.rop;
    fState.rop = mode >= R2_BLACK && mode <= R2_WHITE ? mode : R2_COPYPEN;
    return old;
}

template <class Base>
TBrushData TQtDeviceT<Base>::SelectBrush(const TBrushData& brush) {
    TBrushData old = fState.brush;
    fState.brush = brush;
    return old;
}

// Sets the painter up for a raster operation and may rewrite color. False means the caller must
// draw nothing: the operation is a no-op, or it needs the destination's pixels and the device has
// no raster operations. After true, the caller must set source-over again when done.
template <class Base>
bool TQtDeviceT<Base>::PrepareRop(QPainter& p, TRop2 rop, QColor& color) {
    using M = QPainter::CompositionMode;
    M mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case R2_NOP:
        return false;
    // Black, white and the inverted pen depend on the source alone, so they are done by changing
    // the colour and also work on devices without raster operations. Inverting (10, 20, 30) gives
    // (245, 235, 225).
    case R2_BLACK:
        color = Qt::black;
        break;
    case R2_WHITE:
        color = Qt::white;
        break;
    case R2_COPYPEN:
        break;
    case R2_NOTCOPYPEN:
        color = QColor(255 - color.red(), 255 - color.green(), 255 - color.blue());
        break;
    case R2_NOTMERGEPEN:
        mode = QPainter::RasterOp_NotSourceAndNotDestination;
        break;
    case R2_MASKNOTPEN:
        mode = QPainter::RasterOp_NotSourceAndDestination;
        break;
    case R2_MASKPENNOT:
        mode = QPainter::RasterOp_SourceAndNotDestination;
        break;
    case R2_NOT:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case R2_XORPEN:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case R2_NOTMASKPEN:
        mode = QPainter::RasterOp_NotSourceOrNotDestination;
        break;
    case R2_MASKPEN:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case R2_NOTXORPEN:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break;
    case R2_MERGENOTPEN:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        break;
    case R2_MERGEPENNOT:
        mode = QPainter::RasterOp_SourceOrNotDestination;
        break;
    case R2_MERGEPEN:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    }
    if (mode != QPainter::CompositionMode_SourceOver && !RasterOps()) return false;
    p.setCompositionMode(mode);
    return true;
}

// Walks the line pixel by pixel with Bresenham's algorithm and leaves out the end point, so joined
// segments don't paint their shared pixel twice, which would cancel out under XOR. A line whose
// ends coincide draws nothing.
template <class Base>
void TQtDeviceT<Base>::DrawLine(TPoint from, TPoint to) {
    const TPenData& pen = fState.pen;
    if (pen.Style == psClear || IsNoColor(pen.Color)) return;
    QPainter* p = Painter();
    if (p == nullptr) return;
    QColor color = ToQColor(pen.Color);
    if (!PrepareRop(*p, fState.rop, color)) return;
    int32_t width = std::max(pen.Width, 1);
    // Dash patterns apply only to one-pixel pens; wider ones get an empty pattern.
    std::vector<int> pattern = width == 1 ? PenDashPattern(pen.Style) : std::vector<int>{};
    int64_t x0 = from.X, y0 = from.Y, x1 = to.X, y1 = to.Y;
    ClipLongLine(x0, y0, x1, y1);
    // dy is kept negative, so err = dx + dy holds both error terms. From (0,0) to (4,2) the walk
    // visits (0,0), (1,1), (2,1) and (3,2), then stops at (4,2) without painting it.
    int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    // Each pixel of the walk is visited once; one-pixel pens merge runs along a row, wider pens
    // stamp squares whose union is filled once.
    QRegion stamps;
    bool haveRun = false;
    int64_t runY = 0, runLo = 0, runHi = 0;
    auto flush = [&] {
        if (haveRun) p->fillRect(QRect(int(runLo), int(runY), int(runHi - runLo + 1), 1), color);
        haveRun = false;
    };
    int64_t step = 0;
    while (!(x0 == x1 && y0 == y1)) {
        if (DashPatternOn(pattern, step)) {
            if (width == 1) {
                // A run grows at either end because the walk may go left or right. A new row or a
                // gap in the dashes flushes it.
                if (haveRun && y0 == runY && (x0 == runHi + 1 || x0 == runLo - 1)) {
                    runLo = std::min(runLo, x0);
                    runHi = std::max(runHi, x0);
                } else {
                    flush();
                    haveRun = true;
                    runY = y0;
                    runLo = runHi = x0;
                }
            } else {
                // Centres the stamp on the pixel, with the odd pixel of even widths going right
                // and down: width 3 covers -1 to 1, width 4 covers -1 to 2.
                int64_t lo = -(width - 1) / 2;
                stamps += QRect(int(x0 + lo), int(y0 + lo), width, width);
            }
        } else {
            flush();
        }
        ++step;
        // Both tests use the same e2, taken before err changes, so one step can move in x and y
        // together, as a diagonal needs.
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    flush();
    for (const QRect& r : stamps) p->fillRect(r, color);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Touched();
}

template <class Base>
void TQtDeviceT<Base>::LineTo(int32_t x, int32_t y) {
    DrawLine(fState.cp, {x, y});
    fState.cp = {x, y};
}

// Shared by FillRect, which passes R2_COPYPEN, and Rectangle, which passes the current operation.
// Clear brushes, missing colours and empty rectangles return before a painter is asked for.
template <class Base>
void TQtDeviceT<Base>::FillWithBrush(const TRect& rect, const TBrushData& brush, TRop2 rop) {
    if (brush.Style == bsClear || IsNoColor(brush.Color) || rect.IsEmpty()) return;
    QPainter* p = Painter();
    if (p == nullptr) return;
    QColor color = ToQColor(brush.Color);
    QColor back = ToQColor(fState.bkColor);
    if (!PrepareRop(*p, rop, color)) return;
    QRect r = ToQRect(rect);
    if (brush.Style == bsSolid) {
        p->fillRect(r, color);
    } else {
        if (fState.bkMode == OPAQUE && back.isValid()) {
            // PrepareRop has changed only the brush colour, so the background between the hatch
            // lines is inverted here to match.
            if (rop == R2_NOTCOPYPEN) back = QColor(255 - back.red(), 255 - back.green(), 255 - back.blue());
            p->fillRect(r, back);
        }
        p->setBrushOrigin(-fState.origin.X, -fState.origin.Y); // hatches line up across fills
        p->fillRect(r, QBrush(color, HatchStyle(brush.Style)));
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Touched();
}

template <class Base>
void TQtDeviceT<Base>::FillRect(const TRect& rect, const TBrushData& brush) {
    FillWithBrush(rect, brush, R2_COPYPEN);
}

// Does nothing on devices without raster operations. The black passed to fillRect has no effect on
// the result, as NotDestination ignores the source.
template <class Base>
void TQtDeviceT<Base>::InvertRect(const TRect& rect) {
    if (rect.IsEmpty() || !RasterOps()) return;
    QPainter* p = Painter();
    if (p == nullptr) return;
    p->setCompositionMode(QPainter::RasterOp_NotDestination);
    p->fillRect(ToQRect(rect), Qt::black);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Touched();
}

// Draws the outline inside rect and fills only what is left within it, so fill and outline share
// no pixel and operations such as XOR hit each pixel once. A 10 by 10 rectangle with a 3-wide pen
// leaves a 4 by 4 interior; at 6 by 6 nothing is left and the frame covers it all.
template <class Base>
void TQtDeviceT<Base>::Rectangle(const TRect& rect) {
    if (rect.IsEmpty()) return;
    const TPenData& pen = fState.pen;
    bool outline = pen.Style != psClear && !IsNoColor(pen.Color);
    int32_t w = outline ? std::max(pen.Width, 1) : 0;
    TRect inner{rect.Left + w, rect.Top + w, rect.Right - w, rect.Bottom - w};
    if (!inner.IsEmpty()) FillWithBrush(inner, fState.brush, fState.rop);
    if (!outline) return;
    // One-pixel frames go through DrawLine to get their dashes. Rectangles only one pixel wide or
    // high take the ring path, since there the opposite sides would cover the same pixels.
    if (w == 1 && rect.Width() > 1 && rect.Height() > 1) {
        TPoint corners[] = {{rect.Left, rect.Top},
                            {rect.Right - 1, rect.Top},
                            {rect.Right - 1, rect.Bottom - 1},
                            {rect.Left, rect.Bottom - 1},
                            {rect.Left, rect.Top}};
        // Each side omits its end point, which the next side paints as its start, so each corner
        // is painted once.
        for (int i = 0; i < 4; ++i) DrawLine(corners[i], corners[i + 1]);
        return;
    }
    // A wide (or one-pixel-thin) frame: the ring between rect and inner, each pixel once.
    QRegion ring = QRegion(ToQRect(rect)).subtracted(inner.IsEmpty() ? QRegion() : QRegion(ToQRect(inner)));
    QPainter* p = Painter();
    if (p == nullptr) return;
    QColor color = ToQColor(pen.Color);
    if (!PrepareRop(*p, fState.rop, color)) return;
    for (const QRect& r : ring) p->fillRect(r, color);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Touched();
}

// Returns -1 when the device has no readable image or the point lies outside the surface. The
// origin is added in 64 bits so that extreme coordinates can't overflow before the range check.
template <class Base>
TColor TQtDeviceT<Base>::Pixel(int32_t x, int32_t y) {
    const QImage* image = SourceImage();
    if (image == nullptr) return -1;
    QSize size = SurfaceSize();
    int64_t dx = int64_t(x) + fState.origin.X, dy = int64_t(y) + fState.origin.Y;
    if (dx < 0 || dy < 0 || dx >= size.width() || dy >= size.height()) return -1;
    // Surface sizes are logical while the image is stored in physical pixels: at ratio 2, logical
    // 3 reads physical pixel 6.
    double ratio = image->devicePixelRatio();
    QRgb rgb = image->pixel(int(dx * ratio), int(dy * ratio));
    return RGB(uint8_t(qRed(rgb)), uint8_t(qGreen(rgb)), uint8_t(qBlue(rgb)));
}

// Paints with plain source-over, whatever operation SetRop2 has chosen.
template <class Base>
void TQtDeviceT<Base>::SetPixel(int32_t x, int32_t y, TColor color) {
    if (IsNoColor(color)) return;
    QPainter* p = Painter();
    if (p == nullptr) return;
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
    Touched();
}

// ---- blits ----

template <class Base>
bool TQtDeviceT<Base>::CopyPixels(const QRectF& dest, TDeviceContext& source, const TRect& src,
                                  const std::optional<TColor>& key) {
    auto* device = dynamic_cast<TQtDeviceT<TBitmapDevice>*>(&source);
    const QImage* image = device != nullptr ? device->SourceImage() : nullptr;
    if (image == nullptr) return false;
    if (dest.isEmpty() || src.IsEmpty()) return true;
    QPainter* p = Painter();
    if (p == nullptr) return true;
    double ratio = image->devicePixelRatio();
    TPoint so = source.ViewportOrigin();
    // Only the part of the source inside its image is copied; the destination shrinks with it.
    QRectF wanted((src.Left + so.X) * ratio, (src.Top + so.Y) * ratio, src.Width() * ratio,
                  src.Height() * ratio);
    QRectF have = wanted.intersected(QRectF(image->rect()));
    if (have.isEmpty()) return true;
    // The scale is taken from the full request, so cutting the source doesn't change the
    // magnification. If source X runs from -10 to 10 and goes to 0 to 40, the scale is 2 and the
    // usable half from 0 to 10 lands on 20 to 40.
    double sxScale = dest.width() / wanted.width(), syScale = dest.height() / wanted.height();
    QRectF target(dest.left() + (have.left() - wanted.left()) * sxScale,
                  dest.top() + (have.top() - wanted.top()) * syScale, have.width() * sxScale,
                  have.height() * syScale);
    QImage piece = image->copy(have.toAlignedRect()); // a copy, so that a device may copy onto itself
    if (key) {
        piece = piece.convertToFormat(QImage::Format_ARGB32);
        // Colours are compared without alpha, as the source's alpha byte says nothing about the
        // key. Matching pixels become fully transparent and the others are forced opaque, so
        // source-over skips just the former.
        QRgb k = ToQColor(*key).rgb() & 0xFFFFFF;
        for (int yy = 0; yy < piece.height(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(piece.scanLine(yy));
            for (int xx = 0; xx < piece.width(); ++xx)
                line[xx] = (line[xx] & 0xFFFFFF) == k ? 0 : (line[xx] | 0xFF000000u);
        }
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p->setCompositionMode(QPainter::CompositionMode_Source);
    }
    p->drawImage(target, piece);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Touched();
    return true;
}

template <class Base>
bool TQtDeviceT<Base>::Blit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
                            int32_t sy) {
    return CopyPixels(QRectF(x, y, w, h), source, Bounds(sx, sy, w, h), std::nullopt);
}

template <class Base>
bool TQtDeviceT<Base>::StretchBlit(const TRect& dest, TDeviceContext& source, const TRect& src) {
    return CopyPixels(QRectF(dest.Left, dest.Top, dest.Width(), dest.Height()), source, src, std::nullopt);
}

template <class Base>
bool TQtDeviceT<Base>::MaskBlit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source,
                                int32_t sx, int32_t sy, TColor transparent) {
    return CopyPixels(QRectF(x, y, w, h), source, Bounds(sx, sy, w, h), transparent);
}

// ---- state, clip, origin ----

template <class Base>
int TQtDeviceT<Base>::SaveDC() {
    fSaved.push_back(fState);
    return int(fSaved.size());
}

// A positive level is absolute and a negative one counts back from the newest. With three saved
// states, -1 and 3 both pick the last one, and 1 picks the first and discards all three. Level 0
// or one out of range changes nothing and returns false.
template <class Base>
bool TQtDeviceT<Base>::RestoreDC(int level) {
    int64_t index = level < 0 ? int64_t(fSaved.size()) + level : int64_t(level) - 1;
    if (level == 0 || index < 0 || index >= int64_t(fSaved.size())) return false;
    // Compared before fState is overwritten, so the metrics are rebuilt only if the font really
    // differs.
    bool fontChanged = !(fSaved[size_t(index)].font == fState.font);
    fState = fSaved[size_t(index)];
    fSaved.resize(size_t(index));
    if (fontChanged) fMetrics.reset();
    if (fPainter.isActive()) ApplyState(fPainter);
    return true;
}

// The rectangle is moved to device coordinates, so later origin changes leave the clip over the
// same pixels. The first restriction starts from the whole surface.
template <class Base>
void TQtDeviceT<Base>::IntersectClipRect(const TRect& rect) {
    QRect d = ToQRect(rect.Offset(fState.origin.X, fState.origin.Y));
    if (!fState.clipped) fState.clip = QRegion(QRect(QPoint(0, 0), SurfaceSize()));
    fState.clip = fState.clip.intersected(d);
    fState.clipped = true;
    if (fPainter.isActive()) ApplyClip(fPainter);
}

// Unlike an intersection, a subtraction needs a region to start from, so an unclipped state first
// becomes the full surface.
template <class Base>
void TQtDeviceT<Base>::ExcludeClipRect(const TRect& rect) {
    QRect d = ToQRect(rect.Offset(fState.origin.X, fState.origin.Y));
    if (!fState.clipped) fState.clip = QRegion(QRect(QPoint(0, 0), SurfaceSize()));
    fState.clip = fState.clip.subtracted(d);
    fState.clipped = true;
    if (fPainter.isActive()) ApplyClip(fPainter);
}

template <class Base>
void TQtDeviceT<Base>::ResetClip() {
    fState.clipped = false;
    fState.clip = QRegion();
    if (fPainter.isActive()) ApplyClip(fPainter);
}

// Gives the clip's bounds, or the whole surface when unclipped, in logical coordinates. QRect's
// right and bottom are inclusive, hence the + 1: a box from 0 with width 10 has right() 9 and
// yields Right 10.
template <class Base>
TRect TQtDeviceT<Base>::ClipBox() {
    QRect box = fState.clipped ? fState.clip.boundingRect() : QRect(QPoint(0, 0), SurfaceSize());
    if (box.isEmpty()) return {};
    return TRect{box.left(), box.top(), box.right() + 1, box.bottom() + 1}.Offset(-fState.origin.X,
                                                                                  -fState.origin.Y);
}

template <class Base>
TPoint TQtDeviceT<Base>::SetViewportOrigin(TPoint origin) {
    TPoint old = fState.origin;
    fState.origin = origin;
    if (fPainter.isActive()) {
        fPainter.setWorldTransform(QTransform::fromTranslate(origin.X, origin.Y));
        ApplyClip(fPainter);
    }
    return old;
}

// Falls back to 96 when there is no target or it reports no usable resolution, so callers can
// divide by the result.
template <class Base>
int32_t TQtDeviceT<Base>::PixelsPerInchX() const {
    QPaintDevice* target = Target();
    return target != nullptr && target->logicalDpiX() > 0 ? target->logicalDpiX() : 96;
}

template <class Base>
int32_t TQtDeviceT<Base>::PixelsPerInchY() const {
    QPaintDevice* target = Target();
    return target != nullptr && target->logicalDpiY() > 0 ? target->logicalDpiY() : 96;
}

// The member bodies are in a .cpp file, so other units can link only against the bases
// instantiated here. A further base needs its own line.
template class TQtDeviceT<TDeviceContext>;
template class TQtDeviceT<TBitmapDevice>;

// ---- images ----

TQtImageDevice::TQtImageDevice(int32_t width, int32_t height, double pixelRatio)
    : fWidth(std::max(width, 0)), fHeight(std::max(height, 0)), fRatio(pixelRatio > 0 ? pixelRatio : 1.0) {
    fImage = MakeImage(fWidth, fHeight);
}

// Base destructors run after this class's members are gone, so the painter must end here, while
// fImage still exists.
TQtImageDevice::~TQtImageDevice() {
    EndPainter();
}

// Sizes are rounded up so that a fractional ratio still covers the last logical pixel: 5 at ratio
// 1.25 gives 7 physical pixels. A zero or negative size gives a null image.
QImage TQtImageDevice::MakeImage(int32_t width, int32_t height) const {
    if (width <= 0 || height <= 0) return {};
    QImage image(int(std::ceil(width * fRatio)), int(std::ceil(height * fRatio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(fRatio);
    image.fill(Qt::white);
    return image;
}

// Keeps the old picture at the top left and leaves newly gained area white. An unchanged size
// returns early and leaves a running painter alone.
void TQtImageDevice::Resize(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == fWidth && height == fHeight) return;
    // The painter must let go of fImage before that image is replaced.
    EndPainter();
    QImage next = MakeImage(width, height);
    if (!next.isNull() && !fImage.isNull()) {
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(0, 0), fImage);
    }
    fImage = std::move(next);
    fWidth = width;
    fHeight = height;
    if (fImage.isNull()) return;
    Touched();
}

// The picture is not carried over: the new image starts out white. The font metrics go too, as
// they were built for the old target.
void TQtImageDevice::SetPixelRatio(double ratio) {
    if (ratio <= 0 || ratio == fRatio) return;
    EndPainter();
    fRatio = ratio;
    fImage = MakeImage(fWidth, fHeight);
    ForgetFontMetrics();
}

// Moves the pixels of area by (dx, dy) and clips the result to area. Scrolling a 100-high area by
// dy -10 puts rows 10 to 99 at 0 to 89; rows 90 to 99 keep their old pixels until the caller
// repaints them.
void TQtImageDevice::ScrollPixels(const TRect& area, int32_t dx, int32_t dy) {
    TRect r = IntersectRect(area, {0, 0, fWidth, fHeight});
    if (r.IsEmpty() || (dx == 0 && dy == 0)) return;
    // A paint device takes one painter at a time, so the shared one ends before the local one
    // begins.
    EndPainter();
    QRectF source(r.Left * fRatio, r.Top * fRatio, r.Width() * fRatio, r.Height() * fRatio);
    // Source and destination overlap, so the pixels are copied out before they are drawn back.
    QImage piece = fImage.copy(source.toAlignedRect());
    QPainter p(&fImage);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
    p.drawImage(QRectF(r.Left + dx, r.Top + dy, r.Width(), r.Height()), piece);
}

// Ends the painter first so that the image is complete and free for use. The reference is to the
// device's own image, which later drawing or resizing changes.
const QImage& TQtImageDevice::Image() {
    EndPainter();
    return fImage;
}

// ---- paged devices ----

TQtPagedDevice::~TQtPagedDevice() {
    EndPainter();
}

QSize TQtPagedDevice::SurfaceSize() const {
    return {fDevice.width(), fDevice.height()};
}

} // namespace velin::qt
