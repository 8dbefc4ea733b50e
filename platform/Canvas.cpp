// TCanvas and the graphics drawn on it.
#include "platform/Canvas.h"

#include "platform/HostServices.h"

#include <algorithm>

namespace velin {

TCanvas::TCanvas() {
    fFont.OnChange = [this](TObject*) { fState &= ~kFontValid; };
    fPen.OnChange = [this](TObject*) { fState &= ~kPenValid; };
    fBrush.OnChange = [this](TObject*) { fState &= ~kBrushValid; };
}

TCanvas::~TCanvas() = default;

TDeviceContext* TCanvas::Handle() {
    if (fDevice == nullptr) CreateHandle();
    if (fDevice == nullptr) throw EHostError(u"Canvas does not allow drawing");
    return fDevice;
}

void TCanvas::SetHandle(TDeviceContext* device) {
    if (device == fDevice) return;
    fDevice = device;
    fState = 0;
}

void TCanvas::RequireFont() {
    TDeviceContext* dc = Handle();
    if (fState & kFontValid) return;
    dc->SelectFont(fFont.Data());
    dc->SetTextColor(fFont.Color());
    fState |= kFontValid;
}

void TCanvas::RequirePen() {
    TDeviceContext* dc = Handle();
    if (fState & kPenValid) return;
    dc->SelectPen(fPen.Data());
    dc->SetRop2(PenModeToRop2(fPen.Mode()));
    fState |= kPenValid;
}

void TCanvas::RequireBrush() {
    TDeviceContext* dc = Handle();
    if (fState & kBrushValid) return;
    dc->SelectBrush(fBrush.Data());
    dc->SetBkColor(fBrush.Color());
    dc->SetBkMode(fBrush.Style() == bsSolid ? OPAQUE : TRANSPARENT);
    fState |= kBrushValid;
}

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

TSize TCanvas::TextExtent(UnicodeStringView text) {
    RequireFont();
    return fDevice->TextExtent(text);
}

void TCanvas::TextOut(int32_t x, int32_t y, UnicodeStringView text) {
    RequireFont();
    RequireBrush();
    fDevice->TextOut(x, y, text);
    // Under TA_UPDATECP the device has already moved the position past the run.
    if ((fDevice->TextAlign() & TA_UPDATECP) == 0) fDevice->MoveTo(x + fDevice->TextExtent(text).cx, y);
    Changed();
}

void TCanvas::TextRect(const TRect& rect, int32_t x, int32_t y, UnicodeStringView text) {
    RequireFont();
    RequireBrush();
    int saved = fDevice->SaveDC();
    if (fBrush.Style() == bsSolid) fDevice->FillRect(rect, fBrush.Data());
    fDevice->IntersectClipRect(rect);
    fDevice->TextOut(x, y, text);
    fDevice->RestoreDC(saved);
    Changed();
}

void TCanvas::FillRect(const TRect& rect) {
    RequireBrush();
    fDevice->FillRect(rect, fBrush.Data());
    Changed();
}

void TCanvas::FrameRect(const TRect& r) {
    RequireBrush();
    if (r.IsEmpty()) return;
    const TBrushData& b = fBrush.Data();
    fDevice->FillRect({r.Left, r.Top, r.Right, r.Top + 1}, b);
    fDevice->FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}, b);
    fDevice->FillRect({r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}, b);
    fDevice->FillRect({r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}, b);
    Changed();
}

void TCanvas::MoveTo(int32_t x, int32_t y) { Handle()->MoveTo(x, y); }

void TCanvas::LineTo(int32_t x, int32_t y) {
    RequirePen();
    RequireBrush();
    fDevice->LineTo(x, y);
    Changed();
}

void TCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RequirePen();
    RequireBrush();
    fDevice->Rectangle({left, top, right, bottom});
    Changed();
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
    Changed();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    graphic->Draw(*this, rect);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    TDeviceContext* dc = Handle();
    TDeviceContext* src = source.Handle();
    if (dest.Width() == sourceRect.Width() && dest.Height() == sourceRect.Height())
        dc->Blit(dest.Left, dest.Top, dest.Width(), dest.Height(), *src, sourceRect.Left, sourceRect.Top);
    else
        dc->StretchBlit(dest, *src, sourceRect);
    Changed();
}

TRect TCanvas::ClipRect() { return Handle()->ClipBox(); }

TPoint TCanvas::PenPos() { return Handle()->CurrentPosition(); }

TColor TCanvas::Pixels(int32_t x, int32_t y) { return Handle()->Pixel(x, y); }

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
    Handle()->SetPixel(x, y, color);
    Changed();
}

void TGraphic::Changed() {
    if (OnChange) OnChange(this);
}

TBitmap::TBitmap(int32_t width, int32_t height) : fWidth(std::max(width, 0)), fHeight(std::max(height, 0)) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == fWidth && height == fHeight) return;
    fWidth = width;
    fHeight = height;
    if (fDevice) fDevice->Resize(width, height);
    Changed();
}

TBitmapDevice& TBitmap::Device() {
    if (!fDevice) fDevice = HostBackEnd().Graphics().CreateBitmapDevice(fWidth, fHeight);
    return *fDevice;
}

TCanvas& TBitmap::Canvas() {
    if (!fCanvas) {
        fCanvas = std::make_unique<TCanvas>();
        fCanvas->SetHandle(&Device());
        fCanvas->OnChange = [this](TObject*) { Changed(); };
    }
    return *fCanvas;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    TDeviceContext* dc = canvas.Handle();
    if (rect.Width() == fWidth && rect.Height() == fHeight)
        dc->Blit(rect.Left, rect.Top, fWidth, fHeight, Device(), 0, 0);
    else
        dc->StretchBlit(rect, Device(), {0, 0, fWidth, fHeight});
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
    auto copy = std::make_unique<TBitmap>(fWidth, fHeight);
    if (fDevice) copy->Device().Blit(0, 0, fWidth, fHeight, *fDevice, 0, 0);
    return copy;
}

void TBitmap::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TBitmap*>(Source);
    if (other == nullptr) {
        TGraphic::Assign(Source);
        return;
    }
    if (other == this) return;
    fWidth = other->fWidth;
    fHeight = other->fHeight;
    if (fDevice) fDevice->Resize(fWidth, fHeight);
    Device().Blit(0, 0, fWidth, fHeight, other->Device(), 0, 0);
    Changed();
}

TPicture::~TPicture() = default;

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

void TPicture::Attach(std::unique_ptr<TGraphic> graphic) {
    fGraphic = std::move(graphic);
    if (fGraphic) fGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TPicture::SetGraphic(TGraphic* value) {
    if (value == fGraphic.get()) return;
    Attach(value ? value->Clone() : nullptr);
}

TBitmap& TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(fGraphic.get())) return *bitmap;
    Attach(std::make_unique<TBitmap>());
    return static_cast<TBitmap&>(*fGraphic);
}

void TPicture::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        if (fGraphic) Attach(nullptr);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        if (picture != this) SetGraphic(picture->Graphic());
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
        return;
    }
    TPersistent::Assign(Source);
}

TImageList::TImageList(TComponent* AOwner, int32_t width, int32_t height)
    : TComponent(AOwner), fWidth(std::max(width, 1)), fHeight(std::max(height, 1)) {}

TImageList::~TImageList() = default;

void TImageList::SetSize(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == fWidth && height == fHeight) return;
    fWidth = width;
    fHeight = height;
    Clear();
}

int TImageList::AddMasked(TBitmap& image, TColor maskColor) {
    int first = Count();
    int pieces = std::max(1, image.Width() / fWidth);
    for (int i = 0; i < pieces; ++i) {
        auto piece = std::make_unique<TBitmap>(fWidth, fHeight);
        // Parts of the piece outside the source stay transparent.
        piece->Device().FillSolidRect({0, 0, fWidth, fHeight}, maskColor);
        piece->Device().Blit(0, 0, std::min(fWidth, image.Width() - i * fWidth), std::min(fHeight, image.Height()),
                             image.Device(), i * fWidth, 0);
        fImages.push_back({std::move(piece), maskColor});
    }
    return first;
}

void TImageList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError();
    fImages.erase(fImages.begin() + index);
}

void TImageList::Clear() { fImages.clear(); }

TBitmap& TImageList::Image(int index) {
    if (index < 0 || index >= Count()) throw EListError();
    return *fImages[size_t(index)].bitmap;
}

void TImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int index) {
    if (index < 0 || index >= Count()) throw EListError();
    Entry& e = fImages[size_t(index)];
    canvas.Handle()->MaskBlit(x, y, fWidth, fHeight, e.bitmap->Device(), 0, 0, e.mask);
}

} // namespace velin
