// The headless device context: keeps the platform's device state (current position, alignment,
// justification, pens, raster modes, clip, saved states), real 32-bit pixels for fills, lines,
// rectangles, inversions and blits, the text drawn as recorded runs (never rasterised), and a
// record of every drawing or state-changing call, one readable line per call:
//   SelectFont("Sans Serif",-16,[bold])      SetTextAlign(left|baseline|updatecp)
//   TextOut(10,20,"abc") w=24                LineTo(5,5) pen=#FF0000/1/solid/copy
//   FillRect(0,0,10,10) brush=clWindow/solid  Blit(0,16,100,16 <- 0,0)
// Coordinates are the logical ones of the call; colours print as #RRGGBB, system colours by name.
// Queries (extents, metrics, pixels, clip box, current position) are not recorded. The record keeps
// the latest calls only: once it holds RecordLimit() lines the older half is dropped, so that a
// device measuring for a long run (an editor's measuring bitmap) stays bounded.
#pragma once

#include "platform/DeviceContext.h"

#include <array>
#include <string>
#include <vector>

namespace velin::headless {

class THeadlessFontModel;

// A run of text as drawn: cell rectangle and baseline in device pixels.
struct THeadlessTextRun {
    TRect Cell;
    int32_t Baseline = 0;
    UnicodeString Text;
    TFontData Font;
    TColor Color = clBlack;
    bool Opaque = false;
    TColor BkColor = clWhite;
};

class THeadlessDevice : public TBitmapDevice {
public:
    THeadlessDevice(int32_t width, int32_t height);

    // TDeviceContext
    void SelectFont(const TFontData& font) override;
    TTextMetric TextMetrics() override;
    TSize TextExtent(UnicodeStringView text, bool* ok = nullptr) override;
    bool CharWidths(char16_t first, char16_t last, int32_t* widths) override;
    const int32_t* UnitWidthTable() override;
    uint32_t SetTextAlign(uint32_t flags) override;
    uint32_t TextAlign() const override { return fState.align; }
    void SetTextJustification(int32_t extra, int32_t breakCount) override;
    TColor SetTextColor(TColor color) override;
    TColor SetBkColor(TColor color) override;
    int SetBkMode(int mode) override;
    void TextOut(int32_t x, int32_t y, UnicodeStringView text) override;
    void TextOutAdvances(int32_t x, int32_t y, UnicodeStringView text, const int32_t* advances) override;
    int32_t DrawText(UnicodeStringView text, TRect& rect, uint32_t format) override;
    TPoint MoveTo(int32_t x, int32_t y) override;
    TPoint CurrentPosition() const override { return fState.cp; }
    void LineTo(int32_t x, int32_t y) override;
    TPenData SelectPen(const TPenData& pen) override;
    TRop2 SetRop2(TRop2 mode) override;
    TBrushData SelectBrush(const TBrushData& brush) override;
    void FillRect(const TRect& rect, const TBrushData& brush) override;
    void InvertRect(const TRect& rect) override;
    void Rectangle(const TRect& rect) override;
    TColor Pixel(int32_t x, int32_t y) override;
    void SetPixel(int32_t x, int32_t y, TColor color) override;
    bool Blit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx,
              int32_t sy) override;
    bool StretchBlit(const TRect& dest, TDeviceContext& source, const TRect& src) override;
    bool MaskBlit(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx, int32_t sy,
                  TColor transparent) override;
    int SaveDC() override;
    bool RestoreDC(int level) override;
    void IntersectClipRect(const TRect& rect) override;
    void ExcludeClipRect(const TRect& rect) override;
    void ResetClip() override;
    TRect ClipBox() override;
    TPoint SetViewportOrigin(TPoint origin) override;
    TPoint ViewportOrigin() const override { return fState.origin; }
    int32_t PixelsPerInchX() const override { return fPpiX; }
    int32_t PixelsPerInchY() const override { return fPpiY; }

    // TBitmapDevice
    int32_t Width() const override { return fWidth; }
    int32_t Height() const override { return fHeight; }
    void Resize(int32_t width, int32_t height) override;

    // For tests and the window host.
    void SetPixelsPerInch(int32_t x, int32_t y) noexcept;
    // Back to a fresh device's state (default font, black pen, white brush, no clip, origin 0, no
    // saved states, no justification); pixels, runs and record stay.
    void ResetState();
    const std::vector<std::string>& RecordLines() const noexcept { return fRecord; }
    // The record as text, one call per line, each line ending in '\n'.
    std::string Record() const;
    void ClearRecord() { fRecord.clear(); }
    static constexpr size_t DefaultRecordLimit = size_t(1) << 16;
    size_t RecordLimit() const noexcept { return fRecordLimit; }
    // At least 2, so that the call just logged is always kept.
    void SetRecordLimit(size_t lines);
    const std::vector<THeadlessTextRun>& TextRuns() const noexcept { return fRuns; }
    void ClearTextRuns() { fRuns.clear(); }
    // Forgets the runs whose cells meet a device rectangle (they are about to be painted over).
    void DropTextRuns(const TRect& deviceRect);
    // Forgets the runs whose visible cells lie wholly inside a device rectangle that a solid fill
    // or a blit has just covered (nothing under a clip region).
    void DropCoveredTextRuns(const TRect& deviceRect);
    // Moves the pixels (and the runs lying wholly) inside a device rectangle by (dx, dy), clipped to
    // it; the uncovered pixels keep their old values. Not recorded: the window host's scrolling.
    void ScrollPixels(const TRect& deviceRect, int32_t dx, int32_t dy);
    // Pixels as 0x00BBGGRR, row by row.
    const std::vector<uint32_t>& Pixels() const noexcept { return fPixels; }
    // A compact picture of a pixel area: one line per row, one character per pixel chosen by `legend`
    // (colour -> character; '?' for colours not in it).
    std::string PixelArt(const TRect& area, const std::vector<std::pair<TColor, char>>& legend) const;

private:
    struct State {
        TFontData font;
        int32_t plainAdvance = 0; // of font, worked out when it is selected
        int32_t cellHeight = 0;   // of font
        TPenData pen;
        TBrushData brush;
        TColor textColor = clBlack;
        TColor bkColor = clWhite;
        int bkMode = OPAQUE;
        uint32_t align = TA_LEFT | TA_TOP;
        TPoint cp;
        TRop2 rop = R2_COPYPEN;
        TPoint origin;
        bool clipped = false;
        std::vector<TRect> clip; // device coordinates, disjoint; meaningful when clipped
    };

    void Log(std::string line);
    void SetStateFont(const TFontData& font);
    struct TUnitWidths;
    TUnitWidths* FindUnitWidths(const THeadlessFontModel& fonts); // filled for fState's font
    bool Visible(int32_t dx, int32_t dy) const noexcept;          // device coordinates
    // The surface, or its single clip rectangle: where plain fills and copies may write whole rows.
    bool PlainArea(TRect& Area) const noexcept;
    void Plot(int32_t dx, int32_t dy, uint32_t rgb, TRop2 rop) noexcept;
    void FillDevice(const TRect& deviceRect, const TBrushData& brush, TRop2 rop);
    void DrawLine(TPoint from, TPoint to); // logical coordinates, end point excluded
    bool CopyFrom(int32_t x, int32_t y, int32_t w, int32_t h, TDeviceContext& source, int32_t sx, int32_t sy,
                  const uint32_t* transparent, std::string call);
    int32_t PlaceText(int32_t x, int32_t y, UnicodeStringView text, int32_t width, std::string call);
    TRect ToDevice(const TRect& r) const noexcept { return r.Offset(fState.origin.X, fState.origin.Y); }

    int32_t fWidth;
    int32_t fHeight;
    int32_t fPpiX = 96;
    int32_t fPpiY = 96;
    std::vector<uint32_t> fPixels;
    State fState;
    std::vector<State> fSaved;
    TTextJustifier fJustifier;
    // Tables of unit advances handed out, for the plain advances of the fonts last selected.
    struct TUnitWidths {
        int32_t plainAdvance = 0;
        uint64_t version = 0; // of the font model the table was filled from
        std::array<int32_t, UnitWidthTableSize> widths{};
    };
    std::vector<TUnitWidths> fUnitWidths;      // at most MaxUnitWidthTables
    size_t fNextUnitWidths = 0;                // the slot refilled next once all are used
    TUnitWidths* fCurrentUnitWidths = nullptr; // the table last handed out (null: none yet)
    static constexpr size_t MaxUnitWidthTables = 4;
    std::vector<std::string> fRecord; // at most fRecordLimit lines
    size_t fRecordLimit = DefaultRecordLimit;
    std::vector<THeadlessTextRun> fRuns;
};

// Text for the record: colours, pens, brushes, fonts, alignment flags, quoted strings.
std::string FormatColor(TColor color);
std::string FormatPen(const TPenData& pen, TRop2 rop);
std::string FormatBrush(const TBrushData& brush);
std::string FormatFont(const TFontData& font);
std::string FormatTextAlign(uint32_t flags);
std::string QuoteText(UnicodeStringView text);

} // namespace velin::headless
