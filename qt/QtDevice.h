// The device context on QPainter: one implementation of the host layer's device state model
// (current position, alignment, justification, pens with raster modes, brushes, clip region,
// viewport origin, saved states) for any Qt paint device, with the two kinds the library uses:
// images (bitmaps, the editor's line bitmap, a window's backing store; device pixel ratios above 1
// drawn sharp) and paged devices (PDF files and printers, see QtPrinter.h).
//
// Coordinates are the device's logical pixels (an image of ratio 2 has twice as many pixels each
// way). Fonts are realised with QFont at pixel sizes and measured with QFontMetricsF on the device:
// ascent and descent are rounded to whole pixels and Height = Ascent + Descent; internal leading is
// Height minus the pixel size. A run's extent is its advance rounded to a whole pixel; text is drawn
// as a whole run at its position, so painted and measured widths agree. One-pixel lines and all
// fills are drawn as whole logical pixels, so raster modes touch each pixel once; raster modes other
// than the plain copies work on images only (a paged device draws the copies and skips the rest).
#pragma once

#include "platform/DeviceContext.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <functional>
#include <optional>
#include <vector>

class QPaintDevice;

namespace velin::qt {

template <class Base>
class TQtDeviceT : public Base {
public:
    TQtDeviceT();
    ~TQtDeviceT() override;

    void SelectFont(const TFontData& font) override;
    TTextMetric TextMetrics() override;
    TSize TextExtent(UnicodeStringView text, bool* ok = nullptr) override;
    bool CharWidths(char16_t first, char16_t last, int32_t* widths) override;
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
    int32_t PixelsPerInchX() const override;
    int32_t PixelsPerInchY() const override;

    // Back to a fresh device's state (default font, black pen, white brush, no clip, origin 0, no
    // saved states, no justification); the pixels stay.
    void ResetState();
    // The selected font as Qt realises it on this device.
    const QFont& CurrentQFont();
    // Ends the painter (state is kept and applied again when drawing resumes).
    void EndPainter();
    // An image device's image (blit source, pixel reads); null for other devices.
    virtual const QImage* SourceImage() const { return nullptr; }

protected:
    // The paint device; null when there is none yet.
    virtual QPaintDevice* Target() const = 0;
    // The logical size of the surface (for the clip box of an unclipped device).
    virtual QSize SurfaceSize() const = 0;
    // Whether the painter may be begun on demand (images) or only from outside (paged devices).
    virtual bool BeginsOnDemand() const { return true; }
    // Raster modes other than copies are possible.
    virtual bool RasterOps() const { return true; }
    // Drawing has changed pixels (a window's device repaints itself).
    virtual void Touched() {}
    // The painter, begun on the target with the state applied; null when drawing is not possible.
    QPainter* Painter();
    // Begins the painter on an already-started paged device (QtPrinter).
    bool BeginOn(QPaintDevice* device);
    void ForgetFontMetrics() { fMetrics.reset(); }

private:
    struct State {
        TFontData font;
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
        QRegion clip; // surface coordinates (without the origin); meaningful when clipped
    };
    struct Metrics {
        QFont font;
        QFontMetricsF metrics;
        TTextMetric tm;
    };

    const Metrics& FontMetrics();
    void ApplyState(QPainter& p);
    void ApplyClip(QPainter& p);
    // Sets the composition for a raster mode; false when nothing is to be drawn. colour is the
    // pen or brush colour, replaced for the modes that draw a fixed colour.
    bool PrepareRop(QPainter& p, TRop2 rop, QColor& color);
    void FillPixels(QPainter& p, const QRect& r, const QColor& c) { p.fillRect(r, c); }
    void DrawLine(TPoint from, TPoint to);
    void FillWithBrush(const TRect& rect, const TBrushData& brush, TRop2 rop);
    int32_t Measure(const QString& text);
    void PlaceText(int32_t x, int32_t y, UnicodeStringView text, int32_t width,
                   const std::vector<int32_t>* positions);
    bool CopyPixels(const QRectF& dest, TDeviceContext& source, const TRect& src,
                    const std::optional<TColor>& key);

    QPainter fPainter;
    State fState;
    std::vector<State> fSaved;
    TTextJustifier fJustifier;
    std::optional<Metrics> fMetrics; // of fState.font on the target
};

extern template class TQtDeviceT<TDeviceContext>;
extern template class TQtDeviceT<TBitmapDevice>;

// A bitmap: a QImage (RGB32) of Width x Height logical pixels at a device pixel ratio.
class TQtImageDevice : public TQtDeviceT<TBitmapDevice> {
public:
    TQtImageDevice(int32_t width, int32_t height, double pixelRatio = 1.0);
    ~TQtImageDevice() override;

    int32_t Width() const override { return fWidth; }
    int32_t Height() const override { return fHeight; }
    void Resize(int32_t width, int32_t height) override;

    double PixelRatio() const noexcept { return fRatio; }
    // Starts again at another ratio, keeping the size; the pixels become white.
    void SetPixelRatio(double ratio);
    // The pixels (the painter is ended first, so that they are complete).
    const QImage& Image();
    // Moves the pixels inside a rectangle by (dx, dy), clipped to it; uncovered pixels stay.
    void ScrollPixels(const TRect& area, int32_t dx, int32_t dy);
    // Called after each drawing call (not after state changes or queries).
    std::function<void()> OnTouched;

protected:
    QPaintDevice* Target() const override { return const_cast<QImage*>(&fImage); }
    QSize SurfaceSize() const override { return {fWidth, fHeight}; }
    void Touched() override {
        if (OnTouched) OnTouched();
    }

public:
    const QImage* SourceImage() const override { return &fImage; }

private:
    QImage MakeImage(int32_t width, int32_t height) const;
    int32_t fWidth;
    int32_t fHeight;
    double fRatio;
    QImage fImage;
};

// A device on another Qt paint device whose painter the owner begins and ends (PDF, printers).
class TQtPagedDevice : public TQtDeviceT<TDeviceContext> {
public:
    explicit TQtPagedDevice(QPaintDevice& device) : fDevice(device) {}
    ~TQtPagedDevice() override;
    bool Begin() { return BeginOn(&fDevice); }
    void End() { EndPainter(); }
    QPainter* ActivePainter() { return Painter(); }

protected:
    QPaintDevice* Target() const override { return &fDevice; }
    QSize SurfaceSize() const override;
    bool BeginsOnDemand() const override { return false; }
    bool RasterOps() const override { return false; }

private:
    QPaintDevice& fDevice;
};

} // namespace velin::qt
