// TCanvas (a device context with Font, Pen and Brush objects selected lazily) and the graphics a
// canvas draws: TGraphic, TBitmap, TPicture, TImageList.
#pragma once

#include "platform/Classes.h"
#include "platform/DeviceContext.h"
#include "platform/Graphics.h"

#include <memory>
#include <vector>

namespace velin {

class TGraphic;

// A canvas draws on a device it does not own (Handle). Its Font, Pen and Brush are selected into
// the device only when an operation needs them, and again after they change or the device changes.
// The brush also sets the background: solid = opaque with the brush colour, otherwise transparent.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;

    // The device; a canvas without one asks CreateHandle, and raises EHostError when there is still none.
    TDeviceContext* Handle();
    void SetHandle(TDeviceContext* device);
    bool HandleAllocated() const noexcept { return fDevice != nullptr; }

    TFont& Font() noexcept { return fFont; }
    TPen& Pen() noexcept { return fPen; }
    TBrush& Brush() noexcept { return fBrush; }
    void SetFont(TFont& value) { fFont.Assign(&value); }
    void SetPen(TPen& value) { fPen.Assign(&value); }
    void SetBrush(TBrush& value) { fBrush.Assign(&value); }

    // The device with the font selected into it, for measuring through the device directly.
    TDeviceContext& FontHandle() {
        RequireFont();
        return *fDevice;
    }
    TSize TextExtent(UnicodeStringView text);
    int32_t TextWidth(UnicodeStringView text) { return TextExtent(text).cx; }
    int32_t TextHeight(UnicodeStringView text) { return TextExtent(text).cy; }
    // Draws at (x, y) under the device's alignment; the pen position moves to (x + width, y).
    void TextOut(int32_t x, int32_t y, UnicodeStringView text);
    // Text clipped to rect, its background (with a solid brush) filling the rect.
    void TextRect(const TRect& rect, int32_t x, int32_t y, UnicodeStringView text);
    void FillRect(const TRect& rect);
    void FrameRect(const TRect& rect);
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    // Draws the graphic with its top-left corner at (x, y); a null or empty graphic draws nothing.
    void Draw(int32_t x, int32_t y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // Copies source's pixels from sourceRect to dest (scaled when the sizes differ).
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    TRect ClipRect();
    TPoint PenPos();
    void SetPenPos(TPoint p) { MoveTo(p.X, p.Y); }
    TColor Pixels(int32_t x, int32_t y);
    void SetPixels(int32_t x, int32_t y, TColor color);

    // Fired after each drawing operation.
    TNotifyEvent OnChange;

protected:
    // Called when Handle is needed and none is set; a control canvas obtains its window's device.
    virtual void CreateHandle() {}
    void Changed();

private:
    enum : unsigned { kFontValid = 1, kPenValid = 2, kBrushValid = 4 };
    void RequireFont();
    void RequirePen();
    void RequireBrush();

    TDeviceContext* fDevice = nullptr; // not owned
    unsigned fState = 0;               // which objects are selected into fDevice as they are now
    TFont fFont;
    TPen fPen;
    TBrush fBrush;
};

// Something that can draw itself on a canvas: bitmaps (and, in the Qt back end, other images).
class TGraphic : public TPersistent {
public:
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    // The image as the bytes a picture's "Data" stores after the graphic's class name, and back.
    // LoadData raises EReadError on data of the wrong size or shape and then changes nothing.
    virtual std::vector<uint8_t> SaveData() = 0;
    virtual void LoadData(const uint8_t* Data, size_t Count) = 0;

    TNotifyEvent OnChange;

protected:
    void Changed();
};

// An off-screen picture with real pixels, drawn on through Canvas(). The device comes from the
// installed back end and is created on first use (new pixels are white).
class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(int32_t width, int32_t height);
    ~TBitmap() override;

    int32_t Width() const override { return fWidth; }
    int32_t Height() const override { return fHeight; }
    void SetWidth(int32_t value) { SetSize(value, fHeight); }
    void SetHeight(int32_t value) { SetSize(fWidth, value); }
    // Negative sizes are taken as 0. Pixels that still fit are kept.
    void SetSize(int32_t width, int32_t height);

    TCanvas& Canvas();
    TBitmapDevice& Device();

    void Draw(TCanvas& canvas, const TRect& rect) override;
    std::unique_ptr<TGraphic> Clone() const override;
    void Assign(TPersistent* Source) override;
    // Width and height (32-bit little-endian, at most MaxStreamedSide each), then the pixels row by
    // row from the top, four bytes each (0x00BBGGRR little-endian).
    std::vector<uint8_t> SaveData() override;
    void LoadData(const uint8_t* Data, size_t Count) override;
    static constexpr int32_t MaxStreamedSide = 32767;

private:
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    std::unique_ptr<TBitmapDevice> fDevice;
    std::unique_ptr<TCanvas> fCanvas;
};

// Holds one graphic (owned copy) and reports changes to it.
class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;

    TGraphic* Graphic() const noexcept { return fGraphic.get(); }
    // Stores a copy of value (nullptr clears).
    void SetGraphic(TGraphic* value);
    // The graphic as a bitmap, replacing a graphic of another kind with an empty bitmap.
    TBitmap& Bitmap();
    int32_t Width() const noexcept { return fGraphic ? fGraphic->Width() : 0; }
    int32_t Height() const noexcept { return fGraphic ? fGraphic->Height() : 0; }
    // Accepts a TPicture, a TGraphic or nullptr (clears).
    void Assign(TPersistent* Source) override;
    // "Data", written while a graphic is held: one binary value holding the graphic's class name
    // (a length byte and ASCII) followed by its SaveData. Reading replaces the graphic only once
    // the whole value was understood; an unknown class or bad data raises EReadError.
    void DefineProperties(TFiler& Filer) override;

    TNotifyEvent OnChange;

private:
    void Attach(std::unique_ptr<TGraphic> graphic);
    void Changed();
    std::unique_ptr<TGraphic> fGraphic;
};

// Same-size images drawn with a transparent colour. Indices out of range raise EListError.
class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* AOwner, int32_t width = 16, int32_t height = 16);
    ~TImageList() override;

    int32_t Width() const noexcept { return fWidth; }
    int32_t Height() const noexcept { return fHeight; }
    // Changing the size clears the list.
    void SetSize(int32_t width, int32_t height);
    int Count() const noexcept { return int(fImages.size()); }

    // Cuts `image` into Width-wide pieces from the left (at least one) and adds each with
    // `maskColor` as its transparent colour. Returns the index of the first image added.
    int AddMasked(TBitmap& image, TColor maskColor);
    void Delete(int index);
    void Clear();
    // Draws image `index` with its top-left corner at (x, y), leaving its masked pixels untouched.
    void Draw(TCanvas& canvas, int32_t x, int32_t y, int index);
    TBitmap& Image(int index);

private:
    struct Entry {
        std::unique_ptr<TBitmap> bitmap;
        TColor mask;
    };
    int32_t fWidth;
    int32_t fHeight;
    std::vector<Entry> fImages;
};

} // namespace velin
