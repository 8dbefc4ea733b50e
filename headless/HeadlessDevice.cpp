// The recording, pixel-keeping headless device context.
#include "headless/HeadlessDevice.h"

#include "headless/HeadlessFont.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace velin::headless {

namespace {

// Joins with bare commas and no spaces: {10, -2} gives "10,-2". The element type is int64_t, so
// the int32_t coordinates passed in widen without loss.
std::string Nums(std::initializer_list<int64_t> values) {
    std::string s;
    for (int64_t v : values) {
        if (!s.empty()) s += ',';
        s += std::to_string(v);
    }
    return s;
}

std::string RectArgs(const TRect& r) {
    return Nums({r.Left, r.Top, r.Right, r.Bottom});
}

// Tells whether a brush paints its foreground at a device pixel. Lines repeat at each multiple of
// 8 of the device coordinate, not of the filled rectangle, so two fills that touch continue one
// pattern. A style without a hatch falls to the default and counts as on everywhere.
bool HatchOn(TBrushStyle style, int32_t x, int32_t y) {
    // C++ gives a negative remainder for negative operands, and x - y can be negative: -3 % 8 is
    // -3, then (-3 + 8) % 8 is 5. The second step keeps the result in 0..7.
    auto mod8 = [](int32_t v) { return ((v % 8) + 8) % 8; };
    bool h = mod8(y) == 0, v = mod8(x) == 0, f = mod8(x - y) == 0, b = mod8(x + y) == 0;
    switch (style) {
    case bsHorizontal:
        return h;
    case bsVertical:
        return v;
    case bsFDiagonal:
        return f;
    case bsBDiagonal:
        return b;
    case bsCross:
        return h || v;
    case bsDiagCross:
        return f || b;
    default:
        return true;
    }
}

// Appends what is left of a after b is cut out, as up to four rectangles that do not overlap. With
// a = 0,0,10,10 and b = 2,3,5,6 the pieces are 0,0,10,3 and 0,6,10,10 and 0,3,2,6 and 5,3,10,6,
// with 30 + 40 + 6 + 15 = 91 pixels, which is 100 less the 9 of b.
void SubtractRect(const TRect& a, const TRect& b, std::vector<TRect>& out) {
    // Working with the part of b inside a, not with b itself, keeps the pieces from reaching
    // outside a.
    TRect i = IntersectRect(a, b);
    if (i.IsEmpty()) {
        out.push_back(a);
        return;
    }
    // The bands above and below take the full width of a; the left and right pieces span just the
    // rows of the cut, so no pixel is listed twice.
    const TRect pieces[] = {{a.Left, a.Top, a.Right, i.Top},
                            {a.Left, i.Bottom, a.Right, a.Bottom},
                            {a.Left, i.Top, i.Left, i.Bottom},
                            {i.Right, i.Top, a.Right, i.Bottom}};
    for (const TRect& p : pieces)
        if (!p.IsEmpty()) out.push_back(p);
}

// Brings a colour into the form held in fPixels: system colours are resolved and the high byte is
// dropped. Both sides of a pixel comparison must go through this.
uint32_t Rgb(TColor c) {
    return uint32_t(ColorToRGB(c)) & 0xFFFFFF;
}

// Splits text into display lines for DrawText.
std::vector<UnicodeString> LayoutLines(const THeadlessFontModel& fonts, const TFontData& font,
                                       UnicodeStringView text, uint32_t format, int32_t width) {
    // A paragraph is pushed at each line break and once more after the loop, so empty text gives
    // one empty line and "a\r\n" gives "a" and an empty line. DrawText therefore counts at least
    // one line for its height.
    std::vector<UnicodeString> paragraphs;
    if (format & DT_SINGLELINE) {
        paragraphs.emplace_back(text);
    } else {
        UnicodeString current;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'\r' || c == u'\n') {
                paragraphs.push_back(current);
                current.clear();
                // A CR LF pair is one break; a CR or an LF alone is also one.
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            } else {
                current.push_back(c);
            }
        }
        paragraphs.push_back(current);
    }
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) return paragraphs;
    // Greedy wrapping. Each round takes the spaces before a word together with the word, and keeps
    // them if the line still fits. If "aa bb" measures 50 and "aa" 20, a width of 25 gives the
    // lines "aa" and "bb".
    std::vector<UnicodeString> lines;
    for (const UnicodeString& p : paragraphs) {
        UnicodeString line;
        size_t i = 0;
        bool any = false;
        while (i < p.size()) {
            size_t spaceEnd = i;
            while (spaceEnd < p.size() && p[spaceEnd] == u' ') ++spaceEnd;
            size_t wordEnd = spaceEnd;
            while (wordEnd < p.size() && p[wordEnd] != u' ') ++wordEnd;
            UnicodeString candidate = line + p.substr(i, wordEnd - i);
            // The any flag keeps the first word of a paragraph on its line even when it is too
            // wide by itself; without it an empty line would come out before that word. Words are
            // not split.
            if (any && fonts.Width(font, candidate) > width) {
                lines.push_back(line);
                line = p.substr(spaceEnd, wordEnd - spaceEnd); // spaces at the break are dropped
            } else {
                line = candidate;
            }
            any = true;
            i = wordEnd;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string FormatColor(TColor color) {
    // THeadlessDevice::Pixel returns -1 for a point off the surface, so this value has to be told
    // apart before the system colour test and the hex form.
    if (color == -1) return "-1";
    if (IsSystemColor(color) || color == clNone || color == clDefault)
        return Utf16ToUtf8(ColorToString(color));
    char buf[16];
    // The text is in red, green, blue order although TColor holds red in its low byte: 0x0000FF
    // prints as "#FF0000".
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
    return buf;
}

std::string FormatPen(const TPenData& pen, TRop2 rop) {
    return FormatColor(pen.Color) + "/" + std::to_string(pen.Width) + "/" + PenStyleName(pen.Style) + "/" +
           Rop2Name(rop);
}

std::string FormatBrush(const TBrushData& brush) {
    return FormatColor(brush.Color) + "/" + BrushStyleName(brush.Style);
}

std::string FormatFont(const TFontData& font) {
    std::string styles;
    // Indexed by the TFontStyle value itself, so the order here must match the enumeration from
    // fsBold to fsStrikeOut, and fsBold must be 0.
    static const char* const names[] = {"bold", "italic", "underline", "strikeout"};
    for (int s = fsBold; s <= fsStrikeOut; ++s)
        if (font.Style.Contains(TFontStyle(s))) styles += std::string(styles.empty() ? "" : ",") + names[s];
    return QuoteText(font.Name) + "," + std::to_string(font.Height) + ",[" + styles + "]";
}

std::string FormatTextAlign(uint32_t flags) {
    std::string s;
    // The alignment values share bits: TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE
    // that of TA_BOTTOM. Hence the masked field is compared as a whole; testing single bits would
    // report centred text as right aligned.
    uint32_t h = flags & TA_HORZ_MASK;
    s = h == TA_CENTER ? "center" : h == TA_RIGHT ? "right" : "left";
    uint32_t v = flags & TA_VERT_MASK;
    s += v == TA_BASELINE ? "|baseline" : v == TA_BOTTOM ? "|bottom" : "|top";
    if (flags & TA_UPDATECP) s += "|updatecp";
    return s;
}

// Puts text in quotes on a single record line. It escapes the UTF-8 bytes, so characters beyond
// ASCII pass through unchanged while line breaks and other control characters become visible.
std::string QuoteText(UnicodeStringView text) {
    std::string s = "\"";
    for (char c : Utf16ToUtf8(text)) {
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\t':
            s += "\\t";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\n':
            s += "\\n";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, count as less than 0x20 and be escaped.
            if (uint8_t(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(uint8_t(c)));
                s += buf;
            } else {
                s += c;
            }
        }
    }
    return s + "\"";
}

// Negative sizes become 0, and the surface starts out white. The pixel buffer is sized from the
// clamped members, so fWidth and fHeight must stay declared before fPixels, because members are
// initialised in declaration order.
THeadlessDevice::THeadlessDevice(int32_t width, int32_t height)
    : fWidth(std::max(width, 0)), fHeight(std::max(height, 0)),
      fPixels(size_t(fWidth) * size_t(fHeight), 0xFFFFFF) {
    TFontData font;
    font.Name = DefaultFontName;
    SetStateFont(font);
}

// Sets the font together with the advance and cell height derived from it. TextExtent and
// UnitWidthTable read these cached values, so a font written straight into fState.font would leave
// them measuring the old one. Since all three sit in State, SaveDC and RestoreDC keep them in
// step.
void THeadlessDevice::SetStateFont(const TFontData& font) {
    fState.font = font;
    fState.plainAdvance = THeadlessFontModel::PlainAdvance(font);
    fState.cellHeight = THeadlessFontModel::CellHeight(font);
}

// The two axes are checked separately: a value of zero or less leaves that axis as it was.
void THeadlessDevice::SetPixelsPerInch(int32_t x, int32_t y) noexcept {
    if (x > 0) fPpiX = x;
    if (y > 0) fPpiY = y;
}

// Restores the drawing state, the save stack and the justification. Pixels, text runs and the
// record are left as they are.
void THeadlessDevice::ResetState() {
    fState = State{};
    TFontData font;
    font.Name = DefaultFontName;
    // State{} alone does not carry the default font chosen here or the metrics that go with it, so
    // this has to follow the assignment above.
    SetStateFont(font);
    fSaved.clear();
    fJustifier = TTextJustifier{};
}

void THeadlessDevice::SetRecordLimit(size_t lines) {
    // The floor of 2 keeps fRecordLimit / 2 at 1 or more, so the trimming in Log leaves at least
    // the latest line.
    fRecordLimit = std::max<size_t>(lines, 2);
    if (fRecord.size() > fRecordLimit)
        fRecord.erase(fRecord.begin(), fRecord.end() - std::ptrdiff_t(fRecordLimit));
}

// Appends one line and, at the limit, first drops the oldest: with a limit of 1000 the 1001st call
// leaves the newest 500 and then adds its own. Right after this call fRecord.back() is the new
// line, which TextOut, TextOutAdvances, DrawText and MaskBlit use to append their results.
void THeadlessDevice::Log(std::string line) {
    // Dropping half at a time keeps the cost of a call constant on average.
    if (fRecord.size() >= fRecordLimit)
        fRecord.erase(fRecord.begin(), fRecord.end() - std::ptrdiff_t(fRecordLimit / 2));
    fRecord.push_back(std::move(line));
}

std::string THeadlessDevice::Record() const {
    std::string s;
    for (const std::string& line : fRecord) s += line + "\n";
    return s;
}

// Draws an area as text, one character per pixel and one line per row. The area is in device
// coordinates, so the viewport origin is not applied. A space marks a point off the surface and
// '?' a colour missing from the legend.
std::string THeadlessDevice::PixelArt(const TRect& area,
                                      const std::vector<std::pair<TColor, char>>& legend) const {
    std::string s;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        for (int32_t x = area.Left; x < area.Right; ++x) {
            char ch = ' ';
            if (x >= 0 && y >= 0 && x < fWidth && y < fHeight) {
                ch = '?';
                uint32_t p = fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
                // The search does not stop at a match, so when two legend entries resolve to the
                // same RGB the later one decides the character.
                for (const auto& [color, c] : legend)
                    if (Rgb(color) == p) ch = c;
            }
            s += ch;
        }
        s += '\n';
    }
    return s;
}

// Removes the runs whose cell touches the rectangle at all. DropCoveredTextRuns is the stricter
// test, which needs the whole visible part of a cell to be covered.
void THeadlessDevice::DropTextRuns(const TRect& deviceRect) {
    std::erase_if(fRuns,
                  [&](const THeadlessTextRun& r) { return !IntersectRect(r.Cell, deviceRect).IsEmpty(); });
}

void THeadlessDevice::DropCoveredTextRuns(const TRect& deviceRect) {
    // Under a clip the covered part is not a rectangle; the runs are then kept.
    if (fState.clipped) return;
    const TRect area = IntersectRect(deviceRect, {0, 0, fWidth, fHeight});
    // A cell that hangs over the edge is judged by its part on the surface: on a surface 100 wide,
    // a cell from 90 to 120 goes when the pixels from 90 to 100 are covered. A run covered in part
    // stays.
    std::erase_if(fRuns, [&](const THeadlessTextRun& r) {
        const TRect visible = IntersectRect(r.Cell, {0, 0, fWidth, fHeight});
        return IntersectRect(visible, area) == visible;
    });
}

// Moves the pixels of an area by dx, dy within that area, and the text runs with them. With rows 0
// to 9 and dy = 3, rows 3 to 9 receive old rows 0 to 6, while rows 0 to 2 keep their contents for
// the caller to repaint.
void THeadlessDevice::ScrollPixels(const TRect& deviceRect, int32_t dx, int32_t dy) {
    TRect area = IntersectRect(deviceRect, {0, 0, fWidth, fHeight});
    if (area.IsEmpty()) return;
    // Pixels whose source lies outside the area keep what they held. Rows are moved in the order
    // that reads each source row before it is overwritten; memmove copes with the overlap in a row.
    const int64_t left = std::max<int64_t>(area.Left, int64_t(area.Left) + dx);
    const int64_t right = std::min<int64_t>(area.Right, int64_t(area.Right) + dx);
    const int64_t top = std::max<int64_t>(area.Top, int64_t(area.Top) + dy);
    const int64_t bottom = std::min<int64_t>(area.Bottom, int64_t(area.Bottom) + dy);
    // A shift as large as the area leaves no overlap between source and target, so no pixel moves.
    if (left < right && top < bottom) {
        const size_t width = size_t(fWidth);
        const size_t count = size_t(right - left) * sizeof(uint32_t);
        auto moveRow = [&](int64_t y) {
            std::memmove(&fPixels[size_t(y) * width + size_t(left)],
                         &fPixels[size_t(y - dy) * width + size_t(left - dx)], count);
        };
        // Moving down works from the bottom row up: with dy = 3, row 9 reads row 6 before row 6 is
        // itself overwritten. Moving up needs the opposite order.
        if (dy > 0)
            for (int64_t y = bottom - 1; y >= top; --y) moveRow(y);
        else
            for (int64_t y = top; y < bottom; ++y) moveRow(y);
    }
    std::vector<THeadlessTextRun> kept;
    for (THeadlessTextRun& r : fRuns) {
        // A run that sticks out of the area was not moved as a whole, so it stays where it was
        // recorded.
        if (IntersectRect(r.Cell, area) != r.Cell) {
            kept.push_back(std::move(r));
            continue;
        }
        r.Cell = r.Cell.Offset(dx, dy);
        r.Baseline += dy;
        // A run pushed partly or wholly out of the area is dropped, since its cell no longer shows
        // the full text.
        if (IntersectRect(r.Cell, area) == r.Cell) kept.push_back(std::move(r));
    }
    fRuns = std::move(kept);
}

// ---- state ----

void THeadlessDevice::SelectFont(const TFontData& font) {
    SetStateFont(font);
    Log("SelectFont(" + FormatFont(font) + ")");
}

TTextMetric THeadlessDevice::TextMetrics() {
    return HeadlessFonts().Metrics(fState.font);
}

// Measures from the cached advance and cell height without looking the font up again. While the
// font model simulates a measuring failure the result is an empty size and *ok is false; ok may be
// null.
TSize THeadlessDevice::TextExtent(UnicodeStringView text, bool* ok) {
    const THeadlessFontModel& fonts = HeadlessFonts();
    if (fonts.MeasureFailure()) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    return {fonts.RunWidth(fState.plainAdvance, text), fState.cellHeight};
}

bool THeadlessDevice::CharWidths(char16_t first, char16_t last, int32_t* widths) {
    const THeadlessFontModel& fonts = HeadlessFonts();
    if (fonts.MeasureFailure() || last < first || widths == nullptr) return false;
    // The range includes last, so widths needs last - first + 1 entries. The counter is wider than
    // char16_t because with last = 0xFFFF a 16-bit one would wrap to 0 and the loop would not end.
    for (uint32_t c = first; c <= last; ++c) widths[c - first] = fonts.Advance(fState.font, char16_t(c));
    return true;
}

// Hands out a table of advances for the current font, or nullptr when measuring fails or advances
// may be negative; the caller then has to measure another way. The array belongs to the device,
// and a later call may refill it for another font.
const int32_t* THeadlessDevice::UnitWidthTable() {
    const THeadlessFontModel& fonts = HeadlessFonts();
    if (fonts.MeasureFailure() || !fonts.AdvancesNonNegative()) return nullptr;
    const TUnitWidths* last = fCurrentUnitWidths;
    // Both keys are compared, not the pointer alone: the slot may have been refilled since, and a
    // change in the font model shows as another version.
    if (last != nullptr && last->plainAdvance == fState.plainAdvance && last->version == fonts.Version())
        return last->widths.data();
    fCurrentUnitWidths = FindUnitWidths(fonts);
    return fCurrentUnitWidths->widths.data();
}

// Looks for a table with the same advance and font model version, and fills one if there is none.
// Tables of older versions are not purged; they fail the comparison and are reused in turn.
THeadlessDevice::TUnitWidths* THeadlessDevice::FindUnitWidths(const THeadlessFontModel& fonts) {
    for (TUnitWidths& t : fUnitWidths)
        if (t.plainAdvance == fState.plainAdvance && t.version == fonts.Version()) return &t;
    TUnitWidths* slot = nullptr;
    if (fUnitWidths.size() < MaxUnitWidthTables) {
        fUnitWidths.reserve(MaxUnitWidthTables); // tables handed out never move
        slot = &fUnitWidths.emplace_back();
    } else {
        // Once all slots are taken they are overwritten in rotation, which bounds the memory
        // however many fonts a test selects.
        slot = &fUnitWidths[fNextUnitWidths];
        fNextUnitWidths = (fNextUnitWidths + 1) % MaxUnitWidthTables;
    }
    slot->plainAdvance = fState.plainAdvance;
    slot->version = fonts.Version();
    fonts.UnitWidths(fState.plainAdvance, slot->widths.data(), UnitWidthTableSize);
    return slot;
}

uint32_t THeadlessDevice::SetTextAlign(uint32_t flags) {
    uint32_t old = fState.align;
    fState.align = flags;
    Log("SetTextAlign(" + FormatTextAlign(flags) + ")");
    return old;
}

void THeadlessDevice::SetTextJustification(int32_t extra, int32_t breakCount) {
    // A new justifier replaces the old one, so nothing carries over from text drawn earlier. It is
    // held outside State, and SaveDC does not store it.
    fJustifier = TTextJustifier(extra, breakCount);
    Log("SetTextJustification(" + Nums({extra, breakCount}) + ")");
}

TColor THeadlessDevice::SetTextColor(TColor color) {
    TColor old = fState.textColor;
    fState.textColor = color;
    Log("SetTextColor(" + FormatColor(color) + ")");
    return old;
}

TColor THeadlessDevice::SetBkColor(TColor color) {
    TColor old = fState.bkColor;
    fState.bkColor = color;
    Log("SetBkColor(" + FormatColor(color) + ")");
    return old;
}

int THeadlessDevice::SetBkMode(int mode) {
    int old = fState.bkMode;
    // Any value other than TRANSPARENT counts as OPAQUE, so the rest of the class has two modes to
    // deal with.
    fState.bkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE;
    Log(std::string("SetBkMode(") + (fState.bkMode == TRANSPARENT ? "transparent" : "opaque") + ")");
    return old;
}

TPoint THeadlessDevice::MoveTo(int32_t x, int32_t y) {
    TPoint old = fState.cp;
    fState.cp = {x, y};
    Log("MoveTo(" + Nums({x, y}) + ")");
    return old;
}

TPenData THeadlessDevice::SelectPen(const TPenData& pen) {
    TPenData old = fState.pen;
    fState.pen = pen;
    Log("SelectPen(" + FormatColor(pen.Color) + "/" + std::to_string(pen.Width) + "/" +
        PenStyleName(pen.Style) + ")");
    return old;
}

TRop2 THeadlessDevice::SetRop2(TRop2 mode) {
    TRop2 old = fState.rop;
    // A value outside the range R2_BLACK to R2_WHITE falls back to a plain copy, so the drawing
    // methods can hand fState.rop on unchecked.
    fState.rop = mode >= R2_BLACK && mode <= R2_WHITE ? mode : R2_COPYPEN;
    Log(std::string("SetRop2(") + Rop2Name(fState.rop) + ")");
    return old;
}

TBrushData THeadlessDevice::SelectBrush(const TBrushData& brush) {
    TBrushData old = fState.brush;
    fState.brush = brush;
    Log("SelectBrush(" + FormatBrush(brush) + ")");
    return old;
}

// Returns the depth after the push, so the first save is level 1. That number can be passed to
// RestoreDC.
int THeadlessDevice::SaveDC() {
    fSaved.push_back(fState);
    int level = int(fSaved.size());
    Log("SaveDC() = " + std::to_string(level));
    return level;
}

// A positive level names a save directly, a negative one counts back from the newest. With three
// saves, -1 gives index 2 and 2 gives index 1. The call is logged before the check, so a refused
// one also appears in the record.
bool THeadlessDevice::RestoreDC(int level) {
    Log("RestoreDC(" + std::to_string(level) + ")");
    int64_t index = level < 0 ? int64_t(fSaved.size()) + level : int64_t(level) - 1;
    if (level == 0 || index < 0 || index >= int64_t(fSaved.size())) return false;
    fState = fSaved[size_t(index)];
    // Drops the restored save and those made after it: restoring level 2 of 3 leaves one on the
    // stack.
    fSaved.resize(size_t(index));
    return true;
}

// The clip is a list of device rectangles that do not overlap, so a later change of the viewport
// origin does not move it. The first call starts from the whole surface; later ones cut each piece
// down.
void THeadlessDevice::IntersectClipRect(const TRect& rect) {
    Log("IntersectClipRect(" + RectArgs(rect) + ")");
    TRect d = ToDevice(rect);
    std::vector<TRect> next;
    if (!fState.clipped) {
        TRect r = IntersectRect(d, {0, 0, fWidth, fHeight});
        if (!r.IsEmpty()) next.push_back(r);
    } else {
        for (const TRect& c : fState.clip) {
            TRect r = IntersectRect(c, d);
            if (!r.IsEmpty()) next.push_back(r);
        }
    }
    // The flag is set even if no piece is left. A set flag with an empty list means that nothing
    // is visible, while a clear flag means no clip at all.
    fState.clipped = true;
    fState.clip = std::move(next);
}

void THeadlessDevice::ExcludeClipRect(const TRect& rect) {
    Log("ExcludeClipRect(" + RectArgs(rect) + ")");
    TRect d = ToDevice(rect);
    // Cutting a hole needs something to cut from, so a missing clip first becomes one rectangle
    // covering the surface.
    if (!fState.clipped) {
        fState.clipped = true;
        fState.clip = {{0, 0, fWidth, fHeight}};
    }
    std::vector<TRect> next;
    for (const TRect& c : fState.clip) SubtractRect(c, d, next);
    fState.clip = std::move(next);
}

void THeadlessDevice::ResetClip() {
    Log("ResetClip()");
    fState.clipped = false;
    fState.clip.clear();
}

// Returns the bounding box of the clip in logical coordinates, hence the shift back by the origin.
// It may include holes made by ExcludeClipRect. An empty clip gives an empty rectangle at zero,
// not one moved by the origin.
TRect THeadlessDevice::ClipBox() {
    TRect box;
    if (!fState.clipped) {
        box = {0, 0, fWidth, fHeight};
    } else {
        for (const TRect& c : fState.clip) box = UnionRect(box, c);
    }
    if (box.IsEmpty()) return {};
    return box.Offset(-fState.origin.X, -fState.origin.Y);
}

TPoint THeadlessDevice::SetViewportOrigin(TPoint origin) {
    TPoint old = fState.origin;
    fState.origin = origin;
    Log("SetViewportOrigin(" + Nums({origin.X, origin.Y}) + ")");
    return old;
}

// Keeps the common top left part of the picture and fills new room with white. The copy must run
// before fWidth and fHeight change, because the old width is the row stride of the old buffer.
void THeadlessDevice::Resize(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<uint32_t> next(size_t(width) * size_t(height), 0xFFFFFF);
    for (int32_t y = 0; y < std::min(height, fHeight); ++y)
        for (int32_t x = 0; x < std::min(width, fWidth); ++x)
            next[size_t(y) * size_t(width) + size_t(x)] = fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
    fPixels = std::move(next);
    fWidth = width;
    fHeight = height;
    Log("Resize(" + Nums({width, height}) + ")");
}

// ---- pixels ----

bool THeadlessDevice::PlainArea(TRect& Area) const noexcept {
    const TRect surface{0, 0, fWidth, fHeight};
    if (!fState.clipped) {
        Area = surface;
        return true;
    }
    if (fState.clip.size() != 1) return false;
    // The clip is not adjusted by Resize and may reach past a surface that has shrunk, so it is
    // cut to the surface again before rows are written through it.
    Area = IntersectRect(fState.clip.front(), surface);
    return true;
}

bool THeadlessDevice::Visible(int32_t dx, int32_t dy) const noexcept {
    if (dx < 0 || dy < 0 || dx >= fWidth || dy >= fHeight) return false;
    if (!fState.clipped) return true;
    for (const TRect& c : fState.clip)
        if (c.Contains({dx, dy})) return true;
    return false;
}

// Takes device coordinates and drops points outside the surface or the clip, so callers may pass
// points that lie outside.
void THeadlessDevice::Plot(int32_t dx, int32_t dy, uint32_t rgb, TRop2 rop) noexcept {
    if (!Visible(dx, dy)) return;
    uint32_t& p = fPixels[size_t(dy) * size_t(fWidth) + size_t(dx)];
    p = ApplyRop2(rop, rgb, p);
}

// Fills a device rectangle through the clip with the given raster operation. A clear brush or a
// brush without a colour leaves the pixels alone, including the gaps of a hatch.
void THeadlessDevice::FillDevice(const TRect& deviceRect, const TBrushData& brush, TRop2 rop) {
    if (brush.Style == bsClear || IsNoColor(brush.Color)) return;
    TRect r = IntersectRect(deviceRect, {0, 0, fWidth, fHeight});
    uint32_t fore = Rgb(brush.Color), back = Rgb(fState.bkColor);
    TRect plain;
    // Other raster operations depend on the pixel underneath and hatches on the position, so they
    // take the loop below.
    if (brush.Style == bsSolid && rop == R2_COPYPEN && PlainArea(plain)) {
        // The common case, row by row: the same pixels as plotting each one.
        r = IntersectRect(r, plain);
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            uint32_t* row = fPixels.data() + size_t(y) * size_t(fWidth);
            std::fill(row + r.Left, row + r.Right, fore);
        }
        return;
    }
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            // The gaps of a hatch get the background colour in OPAQUE mode; in TRANSPARENT mode
            // they keep what is there.
            if (brush.Style == bsSolid || HatchOn(brush.Style, x, y))
                Plot(x, y, fore, rop);
            else if (fState.bkMode == OPAQUE)
                Plot(x, y, back, rop);
        }
}

// Reads through the viewport origin but ignores the clip. Off the surface the answer is -1, which
// no stored 24-bit pixel can equal.
TColor THeadlessDevice::Pixel(int32_t x, int32_t y) {
    int32_t dx = x + fState.origin.X, dy = y + fState.origin.Y;
    if (dx < 0 || dy < 0 || dx >= fWidth || dy >= fHeight) return -1;
    return TColor(fPixels[size_t(dy) * size_t(fWidth) + size_t(dx)]);
}

void THeadlessDevice::SetPixel(int32_t x, int32_t y, TColor color) {
    Log("SetPixel(" + Nums({x, y}) + "," + FormatColor(color) + ")");
    if (IsNoColor(color)) return;
    Plot(x + fState.origin.X, y + fState.origin.Y, Rgb(color), R2_COPYPEN);
}

void THeadlessDevice::FillRect(const TRect& rect, const TBrushData& brush) {
    Log("FillRect(" + RectArgs(rect) + ") brush=" + FormatBrush(brush));
    // Filling copies the colour whatever SetRop2 has selected, and uses the brush passed in, not
    // the selected one.
    FillDevice(ToDevice(rect), brush, R2_COPYPEN);
    // A hatched brush may leave gaps that show the old text, so just a solid fill with a real
    // colour can hide runs.
    if (brush.Style == bsSolid && !IsNoColor(brush.Color)) DropCoveredTextRuns(ToDevice(rect));
}

void THeadlessDevice::InvertRect(const TRect& rect) {
    Log("InvertRect(" + RectArgs(rect) + ")");
    TRect r = IntersectRect(ToDevice(rect), {0, 0, fWidth, fHeight});
    // R2_NOT looks at the destination alone, so the colour 0 passed here has no effect.
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) Plot(x, y, 0, R2_NOT);
}

// Bresenham's algorithm in device coordinates, without the end point. From 0,0 to 3,1 the error
// starts at 3 - 1 = 2 and the pixels are 0,0 then 1,0 then 2,1. Leaving out the end lets connected
// lines share a corner without drawing it twice.
void THeadlessDevice::DrawLine(TPoint from, TPoint to) {
    const TPenData& pen = fState.pen;
    if (pen.Style == psClear || IsNoColor(pen.Color)) return;
    uint32_t rgb = Rgb(pen.Color);
    int32_t width = std::max(pen.Width, 1);
    std::vector<int> pattern = width == 1 ? PenDashPattern(pen.Style) : std::vector<int>{};
    // Widened before the origin is added, so coordinates near the int32_t limits do not overflow.
    int64_t x0 = int64_t(from.X) + fState.origin.X, y0 = int64_t(from.Y) + fState.origin.Y;
    int64_t x1 = int64_t(to.X) + fState.origin.X, y1 = int64_t(to.Y) + fState.origin.Y;
    ClipLongLine(x0, y0, x1, y1);
    int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    // The square stamps of neighbouring steps overlap, and with an inverting operation such as
    // R2_NOT a second touch would undo the first.
    std::set<std::pair<int64_t, int64_t>> stamped; // wide pens touch each pixel once
    int64_t step = 0;
    while (!(x0 == x1 && y0 == y1)) {
        if (DashPatternOn(pattern, step)) {
            if (width == 1) {
                Plot(int32_t(x0), int32_t(y0), rgb, fState.rop);
            } else {
                // The square is centred for odd widths and reaches one pixel further right and
                // down for even ones: width 3 covers -1 to 1, width 4 covers -1 to 2, as -3 / 2
                // truncates to -1.
                int64_t lo = -(width - 1) / 2;
                for (int64_t oy = lo; oy < lo + width; ++oy)
                    for (int64_t ox = lo; ox < lo + width; ++ox)
                        if (stamped.insert({x0 + ox, y0 + oy}).second)
                            Plot(int32_t(x0 + ox), int32_t(y0 + oy), rgb, fState.rop);
            }
        }
        // Counts the gaps as well as the drawn pixels; otherwise the dash pattern would stop at
        // its first gap.
        ++step;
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
}

void THeadlessDevice::LineTo(int32_t x, int32_t y) {
    Log("LineTo(" + Nums({x, y}) + ") pen=" + FormatPen(fState.pen, fState.rop));
    // Must run before the current position is updated, since that position is the start of the
    // line.
    DrawLine(fState.cp, {x, y});
    fState.cp = {x, y};
}

void THeadlessDevice::Rectangle(const TRect& rect) {
    Log("Rectangle(" + RectArgs(rect) + ") pen=" + FormatPen(fState.pen, fState.rop) +
        " brush=" + FormatBrush(fState.brush));
    if (rect.IsEmpty()) return;
    const TPenData& pen = fState.pen;
    bool outline = pen.Style != psClear && !IsNoColor(pen.Color);
    int32_t w = outline ? std::max(pen.Width, 1) : 0;
    // The outline lies within rect and the brush fills what remains. For 0,0,10,8 and width 1 that
    // is 1,1,9,7. Keeping the two areas apart means no pixel gets the raster operation from both
    // brush and pen.
    TRect inner{rect.Left + w, rect.Top + w, rect.Right - w, rect.Bottom - w};
    if (!inner.IsEmpty()) FillDevice(ToDevice(inner), fState.brush, fState.rop);
    if (!outline) return;
    if (w == 1) {
        // Right and bottom are exclusive, hence the - 1. Each side omits its last pixel, which the
        // next side draws as its first, so each corner is drawn once.
        TPoint corners[] = {{rect.Left, rect.Top},
                            {rect.Right - 1, rect.Top},
                            {rect.Right - 1, rect.Bottom - 1},
                            {rect.Left, rect.Bottom - 1},
                            {rect.Left, rect.Top}};
        // In a rectangle one pixel thick, opposite sides would fall on the same pixels, and a
        // single pixel would give four lines of no length that draw nothing. One fill covers both
        // cases.
        if (rect.Width() == 1 || rect.Height() == 1) {
            FillDevice(ToDevice(rect), {pen.Color, bsSolid}, fState.rop);
            return;
        }
        for (int i = 0; i < 4; ++i) DrawLine(corners[i], corners[i + 1]);
        return;
    }
    TRect d = IntersectRect(ToDevice(rect), {0, 0, fWidth, fHeight});
    TRect di = ToDevice(inner);
    uint32_t rgb = Rgb(pen.Color);
    for (int32_t y = d.Top; y < d.Bottom; ++y)
        for (int32_t x = d.Left; x < d.Right; ++x)
            if (!di.Contains({x, y})) Plot(x, y, rgb, fState.rop);
}

// ---- text ----

int32_t THeadlessDevice::PlaceText(int32_t x, int32_t y, UnicodeStringView text, int32_t width,
                                   std::string call) {
    TTextMetric tm = HeadlessFonts().Metrics(fState.font);
    bool updateCP = (fState.align & TA_UPDATECP) != 0;
    // Under TA_UPDATECP the x and y arguments are ignored and the current position is the
    // reference point.
    TPoint ref = updateCP ? fState.cp : TPoint{x, y};
    uint32_t h = fState.align & TA_HORZ_MASK, v = fState.align & TA_VERT_MASK;
    // At x = 100 with width 30, right alignment gives a cell from 70 to 100 and centring one from
    // 85 to 115.
    int32_t left = h == TA_CENTER ? ref.X - width / 2 : h == TA_RIGHT ? ref.X - width : ref.X;
    int32_t top = v == TA_BASELINE ? ref.Y - tm.Ascent : v == TA_BOTTOM ? ref.Y - tm.Height : ref.Y;
    TRect cell{left, top, left + width, top + tm.Height};
    bool opaque = fState.bkMode == OPAQUE;
    if (opaque) FillDevice(ToDevice(cell), {fState.bkColor, bsSolid}, R2_COPYPEN);
    THeadlessTextRun run;
    run.Cell = ToDevice(cell);
    run.Baseline = top + tm.Ascent + fState.origin.Y;
    run.Text = UnicodeString(text);
    run.Font = fState.font;
    run.Color = fState.textColor;
    run.Opaque = opaque;
    run.BkColor = fState.bkColor;
    fRuns.push_back(std::move(run));
    // The position moves to the far edge of the text, so the next run joins on: rightwards for
    // left alignment, leftwards for right alignment. Centred text leaves it where it was.
    if (updateCP) {
        if (h == TA_RIGHT)
            fState.cp.X -= width;
        else if (h != TA_CENTER)
            fState.cp.X += width;
    }
    // The line is left without its closing bracket. Callers finish it through fRecord.back(), so
    // nothing may be logged between this call and theirs.
    Log(call + "(" + Nums({ref.X, ref.Y}) + "," + QuoteText(text));
    return width;
}

void THeadlessDevice::TextOut(int32_t x, int32_t y, UnicodeStringView text) {
    int32_t width = HeadlessFonts().Width(fState.font, text);
    // The extra space enters the cell and the current position as part of the width. A text 11
    // wide with 3 extra is recorded with w=14 j=3.
    int32_t extra = fJustifier.Active() ? fJustifier.Consume(text) : 0;
    PlaceText(x, y, text, width + extra, "TextOut");
    fRecord.back() += ") w=" + std::to_string(width + extra);
    if (extra != 0) fRecord.back() += " j=" + std::to_string(extra);
}

void THeadlessDevice::TextOutAdvances(int32_t x, int32_t y, UnicodeStringView text, const int32_t* advances) {
    int64_t width = 0;
    std::string list;
    for (size_t i = 0; i < text.size(); ++i) {
        // One advance is expected per UTF-16 unit. A null array means the font's own advances,
        // which are listed in the record just the same.
        int32_t a = advances ? advances[i] : HeadlessFonts().Advance(fState.font, text[i]);
        width += a;
        list += (i ? "," : "") + std::to_string(a);
    }
    // The sum is kept in 64 bits and limited here, because a long run of large advances could
    // exceed int32_t.
    int32_t w = int32_t(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    PlaceText(x, y, text, w, "TextOutAdvances");
    fRecord.back() += ",[" + list + "]) w=" + std::to_string(w);
}

// Lays the text out in lines and either measures it or draws each line through PlaceText. Both
// ways return the height of all lines. The record gets one line for the call, followed by one
// indented entry for each drawn line.
int32_t THeadlessDevice::DrawText(UnicodeStringView text, TRect& rect, uint32_t format) {
    const THeadlessFontModel& fonts = HeadlessFonts();
    TTextMetric tm = fonts.Metrics(fState.font);
    std::vector<UnicodeString> lines = LayoutLines(fonts, fState.font, text, format, rect.Width());
    int32_t height = int32_t(lines.size()) * tm.Height;
    std::string flags;
    auto flag = [&](uint32_t bit, const char* name) {
        if (format & bit) flags += std::string(flags.empty() ? "" : "|") + name;
    };
    flags = (format & DT_CENTER) ? "center" : (format & DT_RIGHT) ? "right" : "left";
    flag(DT_VCENTER, "vcenter");
    flag(DT_BOTTOM, "bottom");
    flag(DT_WORDBREAK, "wordbreak");
    flag(DT_SINGLELINE, "singleline");
    flag(DT_NOCLIP, "noclip");
    flag(DT_CALCRECT, "calcrect");
    flag(DT_NOPREFIX, "noprefix");
    Log("DrawText(" + RectArgs(rect) + "," + QuoteText(text) + "," + flags + ") h=" + std::to_string(height));
    // Measuring changes rect and draws nothing. With DT_WORDBREAK the right edge stays unless a
    // word is too wide: in a width of 100, a widest line of 80 leaves 100 and one of 130 gives
    // 130. Without the flag the edge fits the widest line either way.
    if (format & DT_CALCRECT) {
        int32_t widest = 0;
        for (const UnicodeString& l : lines) widest = std::max(widest, fonts.Width(fState.font, l));
        if (!(format & DT_WORDBREAK) || widest > rect.Width()) rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + height;
        return height;
    }
    // The whole state is copied, so the clip and alignment set below end with this call.
    State saved = fState;
    if (!(format & DT_NOCLIP)) {
        // The record is swapped for an empty one while the clip is set, so the internal
        // IntersectClipRect does not show up as a call of the caller.
        std::vector<std::string> keep;
        keep.swap(fRecord);
        IntersectClipRect(rect);
        keep.swap(fRecord);
    }
    // Set directly and not through SetTextAlign, which would log. It also clears TA_UPDATECP, so
    // that the positions computed below are used and not the current position.
    fState.align = TA_LEFT | TA_TOP;
    int32_t top = rect.Top;
    // Vertical placement applies to single-line text; otherwise the lines start at the top. In a
    // rectangle 30 high, a cell of 13 starts (30 - 13) / 2 = 8 below the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect.Top + (rect.Height() - tm.Height) / 2;
        else if (format & DT_BOTTOM)
            top = rect.Bottom - tm.Height;
    }
    for (const UnicodeString& l : lines) {
        int32_t w = fonts.Width(fState.font, l);
        int32_t x = (format & DT_CENTER)  ? rect.Left + (rect.Width() - w) / 2
                    : (format & DT_RIGHT) ? rect.Right - w
                                          : rect.Left;
        PlaceText(x, top, l, w, "  line");
        fRecord.back() += ") w=" + std::to_string(w);
        top += tm.Height;
    }
    fState = saved;
    return height;
}

// ---- blits ----

bool THeadlessDevice::CopyFrom(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
                               int32_t sy, const uint32_t* transparent, std::string call) {
    auto* src = dynamic_cast<THeadlessDevice*>(&source);
    Log(call + "(" + Nums({x, y, w, h}) + " <- " + Nums({sx, sy}) + ")" + (src ? "" : " failed"));
    if (src == nullptr || w <= 0 || h <= 0) return src != nullptr;
    int32_t dx0 = x + fState.origin.X, dy0 = y + fState.origin.Y;
    int32_t sx0 = sx + src->fState.origin.X, sy0 = sy + src->fState.origin.Y;
    // Only the part that lands on this surface matters; read it first, so that a copy within one
    // device sees the pixels as they were.
    int64_t i0 = std::max<int64_t>(0, -int64_t(dx0)), i1 = std::min<int64_t>(w, int64_t(fWidth) - dx0);
    int64_t j0 = std::max<int64_t>(0, -int64_t(dy0)), j1 = std::min<int64_t>(h, int64_t(fHeight) - dy0);
    TRect plain;
    // Copying within one device is excluded because source and target may overlap, and a mask has
    // to be tested for each pixel.
    const bool fast = src != this && transparent == nullptr && PlainArea(plain);
    if (fast) {
        i0 = std::max<int64_t>(i0, int64_t(plain.Left) - dx0);
        i1 = std::min<int64_t>(i1, int64_t(plain.Right) - dx0);
        j0 = std::max<int64_t>(j0, int64_t(plain.Top) - dy0);
        j1 = std::min<int64_t>(j1, int64_t(plain.Bottom) - dy0);
    }
    // Direct row access needs the whole remaining block to lie on the source surface; otherwise
    // the path with a bounds test per pixel is taken.
    const bool inside = int64_t(sx0) + i0 >= 0 && int64_t(sy0) + j0 >= 0 &&
                        int64_t(sx0) + i1 <= src->fWidth && int64_t(sy0) + j1 <= src->fHeight;
    if (fast && !(i0 < i1 && j0 < j1)) {
        // Nothing lands inside the clip.
    } else if (fast && inside) {
        // A plain copy between two surfaces, row by row: the same pixels as plotting each one.
        for (int64_t j = j0; j < j1; ++j) {
            const uint32_t* from =
                src->fPixels.data() + size_t(sy0 + j) * size_t(src->fWidth) + size_t(sx0 + i0);
            std::copy(from, from + (i1 - i0),
                      fPixels.data() + size_t(dy0 + j) * size_t(fWidth) + size_t(dx0 + i0));
        }
    } else if (i0 < i1 && j0 < j1) {
        size_t bw = size_t(i1 - i0);
        // The elements are wider than a pixel so that -1 can mark places off the source. Those are
        // skipped later and leave the target as it was.
        std::vector<int64_t> block(bw * size_t(j1 - j0), -1);
        for (int64_t j = j0; j < j1; ++j)
            for (int64_t i = i0; i < i1; ++i) {
                int64_t px = int64_t(sx0) + i, py = int64_t(sy0) + j;
                if (px >= 0 && py >= 0 && px < src->fWidth && py < src->fHeight)
                    block[size_t(j - j0) * bw + size_t(i - i0)] =
                        src->fPixels[size_t(py) * size_t(src->fWidth) + size_t(px)];
            }
        for (int64_t j = j0; j < j1; ++j)
            for (int64_t i = i0; i < i1; ++i) {
                int64_t p = block[size_t(j - j0) * bw + size_t(i - i0)];
                if (p < 0 || (transparent != nullptr && uint32_t(p) == *transparent)) continue;
                Plot(int32_t(dx0 + i), int32_t(dy0 + j), uint32_t(p), R2_COPYPEN);
            }
    }
    TRect srcArea = Bounds(sx0, sy0, w, h);
    std::vector<THeadlessTextRun> copied;
    // A run that touches the source area is copied whole, even if part of its cell lies outside.
    // The runs are gathered in a separate list first, since the source may be this device and its
    // own list changes below.
    for (const THeadlessTextRun& run : src->fRuns)
        if (!IntersectRect(run.Cell, srcArea).IsEmpty()) {
            THeadlessTextRun moved = run;
            moved.Cell = run.Cell.Offset(dx0 - sx0, dy0 - sy0);
            moved.Baseline = run.Baseline + dy0 - sy0;
            copied.push_back(std::move(moved));
        }
    // Runs hidden by the copy go before the new ones are added, or the new ones would be removed
    // too. A masked copy lets old contents show through, so it drops none.
    if (transparent == nullptr) DropCoveredTextRuns(Bounds(dx0, dy0, w, h));
    fRuns.insert(fRuns.end(), copied.begin(), copied.end());
    return true;
}

bool THeadlessDevice::Blit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
                           int32_t sy) {
    return CopyFrom(x, y, w, h, source, sx, sy, nullptr, "Blit");
}

bool THeadlessDevice::MaskBlit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
                               int32_t sy, TColor transparent) {
    uint32_t key = Rgb(transparent);
    bool ok = CopyFrom(x, y, w, h, source, sx, sy, &key, "MaskBlit");
    // CopyFrom logs exactly one line, also on failure, so the last entry belongs to this call.
    fRecord.back() += " mask=" + FormatColor(transparent);
    return ok;
}

// Scales by picking the nearest lower source pixel, without blending. An empty rectangle or a
// target off the surface counts as success.
bool THeadlessDevice::StretchBlit(const TRect& dest, TDeviceContext& source, const TRect& srcRect) {
    auto* src = dynamic_cast<THeadlessDevice*>(&source);
    Log("StretchBlit(" + RectArgs(dest) + " <- " + RectArgs(srcRect) + ")" + (src ? "" : " failed"));
    if (src == nullptr) return false;
    if (dest.IsEmpty() || srcRect.IsEmpty()) return true;
    TRect d = ToDevice(dest);
    TRect visible = IntersectRect(d, {0, 0, fWidth, fHeight});
    if (visible.IsEmpty()) return true;
    size_t bw = size_t(visible.Width());
    // The source is read completely before anything is plotted, so stretching within one device
    // does not read its own output.
    std::vector<int64_t> block(bw * size_t(visible.Height()), -1);
    for (int32_t y = visible.Top; y < visible.Bottom; ++y)
        for (int32_t x = visible.Left; x < visible.Right; ++x) {
            int64_t i = x - d.Left, j = y - d.Top;
            // Multiplying before dividing keeps the fraction until the end: 2 source columns over
            // 4 target columns give 0, 0, 1, 1, and 4 over 2 give 0 and 2. The products are 64-bit
            // because i is.
            int64_t px = srcRect.Left + i * srcRect.Width() / dest.Width() + src->fState.origin.X;
            int64_t py = srcRect.Top + j * srcRect.Height() / dest.Height() + src->fState.origin.Y;
            if (px >= 0 && py >= 0 && px < src->fWidth && py < src->fHeight)
                block[size_t(y - visible.Top) * bw + size_t(x - visible.Left)] =
                    src->fPixels[size_t(py) * size_t(src->fWidth) + size_t(px)];
        }
    for (int32_t y = visible.Top; y < visible.Bottom; ++y)
        for (int32_t x = visible.Left; x < visible.Right; ++x) {
            int64_t p = block[size_t(y - visible.Top) * bw + size_t(x - visible.Left)];
            if (p >= 0) Plot(x, y, uint32_t(p), R2_COPYPEN);
        }
    return true;
}

} // namespace velin::headless
