// TCanvas and the graphics drawn on it.
#include "platform/Canvas.h"

#include "platform/Filer.h"
#include "platform/HostServices.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace velin {

// Drawing goes through a borrowed device, with font, pen and brush kept as plain objects until an
// operation needs them. Editing one of these clears its bit in fState, and the matching Require
// method selects it again before the next drawing that uses it. The bitmap reaches the host's
// pixels through a device created on first use, and its canvas draws on that same device. Change
// reports climb from a bitmap's canvas to the bitmap and on to the picture that holds it.
// Streaming turns a bitmap into a size header and raw pixels, which the picture prefixes with the
// class name so that reading can pick the class.
TCanvas::TCanvas() {
    // The handlers only clear a bit and never touch the device, so the objects may be changed
    // before a device is attached.
    fFont.OnChange = [this](TObject*) { fState &= ~kFontValid; };
    fPen.OnChange = [this](TObject*) { fState &= ~kPenValid; };
    fBrush.OnChange = [this](TObject*) { fState &= ~kBrushValid; };
}

TCanvas::~TCanvas() = default;

TDeviceContext* TCanvas::Handle() {
    // CreateHandle does nothing in this class. Since fDevice is private, an override has to attach
    // its device through SetHandle, which also clears fState.
    if (fDevice == nullptr) CreateHandle();
    if (fDevice == nullptr) throw EHostError(u"Canvas does not allow drawing");
    return fDevice;
}

void TCanvas::SetHandle(TDeviceContext* device) {
    // Even the same device: a window's device starts each paint from a reset state, so what was
    // selected into it before may be gone.
    fDevice = device;
    fState = 0;
}

void TCanvas::RequireFont() {
    // Handle comes before the test of fState because it may attach a device, which clears the
    // bits. It also guarantees that fDevice is not null, so callers use fDevice directly after any
    // Require call.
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
    // The mix mode belongs to the pen here, so a change of pen mode reaches the device only
    // through this selection.
    dc->SetRop2(PenModeToRop2(fPen.Mode()));
    fState |= kPenValid;
}

void TCanvas::RequireBrush() {
    TDeviceContext* dc = Handle();
    if (fState & kBrushValid) return;
    dc->SelectBrush(fBrush.Data());
    dc->SetBkColor(fBrush.Color());
    // With any brush style other than solid the background is transparent, so text then leaves the
    // pixels between its strokes as they were.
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
    // The font must be selected before both the drawing and the measuring below, since the new pen
    // position is x plus the width in that font.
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
    // Font and brush are selected before the state is saved, so restoring it returns to a device
    // that still matches fState. The restore removes the clip to rect, which would otherwise limit
    // later drawing.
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

// Draws a frame one pixel wide just inside r, filled with the brush; the pen plays no part. For
// {0, 0, 10, 5} the top covers row 0 and the bottom row 4, while the sides take only rows 1 to 3,
// so no corner is painted twice.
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

void TCanvas::MoveTo(int32_t x, int32_t y) {
    Handle()->MoveTo(x, y);
}

void TCanvas::LineTo(int32_t x, int32_t y) {
    RequirePen();
    // The brush is needed for a line too, because the device's background colour and mode are set
    // from it.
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

TRect TCanvas::ClipRect() {
    return Handle()->ClipBox();
}

TPoint TCanvas::PenPos() {
    return Handle()->CurrentPosition();
}

TColor TCanvas::Pixels(int32_t x, int32_t y) {
    return Handle()->Pixel(x, y);
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
    Handle()->SetPixel(x, y, color);
    Changed();
}

void TGraphic::Changed() {
    if (OnChange) OnChange(this);
}

TBitmap::TBitmap(int32_t width, int32_t height) : fWidth(std::max(width, 0)), fHeight(std::max(height, 0)) {}

TBitmap::~TBitmap() = default;

// The device is resized in place rather than replaced, because the canvas keeps a plain pointer to
// it. Without a device only the numbers change, and Device later creates one of the current size.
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
        // The canvas borrows the bitmap's own device, so this call also creates the device if
        // there was none. Drawing on the canvas then counts as a change of the bitmap.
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

// Copies size and pixels only: OnChange and the canvas's font, pen and brush are not carried over.
// A bitmap whose device was never created yields a copy without one.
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
    // The size is set before Device is called, so that a device created there already has the new
    // size. An existing one is resized first, then overwritten with the source's pixels.
    fWidth = other->fWidth;
    fHeight = other->fHeight;
    if (fDevice) fDevice->Resize(fWidth, fHeight);
    Device().Blit(0, 0, fWidth, fHeight, other->Device(), 0, 0);
    Changed();
}

namespace {

// Lowest byte first whatever the host's byte order: 0x00010203 is stored as 03 02 01 00. GetInt32
// reverses this.
void PutInt32(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Out.push_back(uint8_t(Value >> (8 * i)));
}

uint32_t GetInt32(const uint8_t* Data) noexcept {
    return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
}

// The graphic classes a picture can read back by name.
std::unique_ptr<TGraphic> CreateGraphic(const std::string& ClassName) {
    if (ClassName == "TBitmap") return std::make_unique<TBitmap>();
    return nullptr;
}

} // namespace

std::vector<uint8_t> TBitmap::SaveData() {
    if (fWidth > MaxStreamedSide || fHeight > MaxStreamedSide)
        throw EWriteError(u"Bitmap too large to be streamed");
    std::vector<uint8_t> out;
    // Eight bytes of header and four per pixel: a bitmap of 2 by 3 takes 8 + 24 = 32 bytes.
    out.reserve(8 + size_t(fWidth) * size_t(fHeight) * 4);
    PutInt32(out, uint32_t(fWidth));
    PutInt32(out, uint32_t(fHeight));
    TBitmapDevice& device = Device();
    for (int32_t y = 0; y < fHeight; ++y)
        for (int32_t x = 0; x < fWidth; ++x) PutInt32(out, uint32_t(device.Pixel(x, y)) & 0x00FFFFFFu);
    return out;
}

void TBitmap::LoadData(const uint8_t* Data, size_t Count) {
    // This test must come first: the header reads below need eight bytes, and Count - 8 would wrap
    // around for less.
    if (Count < 8) throw EReadError(u"Invalid bitmap data");
    // Read as unsigned, so a negative size in the data becomes a huge number and fails the limit
    // below.
    const uint32_t width = GetInt32(Data);
    const uint32_t height = GetInt32(Data + 4);
    if (width > uint32_t(MaxStreamedSide) || height > uint32_t(MaxStreamedSide) ||
        Count - 8 != uint64_t(width) * height * 4)
        throw EReadError(u"Invalid bitmap data");
    // The pixels go into a temporary bitmap, and this one is replaced only at the end. Its owner
    // therefore gets one change report instead of one for each pixel.
    TBitmap image{int32_t(width), int32_t(height)};
    if (width > 0 && height > 0) {
        TBitmapDevice& device = image.Device();
        const uint8_t* p = Data + 8;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x, p += 4)
                device.SetPixel(int32_t(x), int32_t(y), TColor(GetInt32(p) & 0x00FFFFFFu));
    }
    Assign(&image);
}

TPicture::~TPicture() = default;

void TPicture::DefineProperties(TFiler& Filer) {
    TPersistent::DefineProperties(Filer);
    Filer.DefineProperty(
        u"Data",
        [this](TReader& Reader) {
            const std::vector<uint8_t> data = Reader.ReadBinary();
            // The first byte is the length of the name, which must be at least 1 and fit in the
            // data. For "TBitmap" it is 7, so at least 8 bytes are needed and the image starts at
            // offset 8.
            if (data.empty() || data[0] == 0 || size_t(data[0]) + 1 > data.size())
                throw EReadError(u"Invalid picture data");
            const std::string name(reinterpret_cast<const char*>(data.data() + 1), data[0]);
            std::unique_ptr<TGraphic> graphic = CreateGraphic(name);
            if (!graphic) throw EReadError(u"Unknown picture format");
            graphic->LoadData(data.data() + 1 + data[0], data.size() - 1 - data[0]);
            // Reached only when everything before it succeeded; an exception earlier leaves the
            // held graphic in place.
            Attach(std::move(graphic));
        },
        [this](TWriter& Writer) {
            // fGraphic is used without a check here, which relies on the last argument of
            // DefineProperty being false while the picture is empty.
            const std::string name = Utf16ToUtf8(fGraphic->ClassName());
            // The length has to fit in the single byte written before the name.
            if (name.empty() || name.size() > 255) throw EWriteError(u"Invalid picture class name");
            std::vector<uint8_t> data(1, uint8_t(name.size()));
            data.insert(data.end(), name.begin(), name.end());
            const std::vector<uint8_t> image = fGraphic->SaveData();
            data.insert(data.end(), image.begin(), image.end());
            Writer.WriteBinary(data.data(), int64_t(data.size()));
        },
        fGraphic != nullptr);
}

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

// Takes ownership, frees the previous graphic and takes over the new one's OnChange, replacing any
// handler set there. Clearing with null is reported as a change too.
void TPicture::Attach(std::unique_ptr<TGraphic> graphic) {
    fGraphic = std::move(graphic);
    if (fGraphic) fGraphic->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TPicture::SetGraphic(TGraphic* value) {
    // Setting the graphic already held does nothing, so it is neither copied nor reported. Two
    // empty pictures also end here, both pointers being null.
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
    // At least 1 in each direction, because AddMasked divides by the width.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == fWidth && height == fHeight) return;
    fWidth = width;
    fHeight = height;
    Clear();
}

int TImageList::AddMasked(TBitmap& image, TColor maskColor) {
    int first = Count();
    // Only whole pieces are cut: with a width of 16, an image 40 wide gives 2 pieces and its last
    // 8 columns are dropped. An image 10 wide still gives one piece, whose remaining 6 columns
    // keep the mask colour.
    int pieces = std::max(1, image.Width() / fWidth);
    for (int i = 0; i < pieces; ++i) {
        auto piece = std::make_unique<TBitmap>(fWidth, fHeight);
        // Parts of the piece outside the source stay transparent.
        piece->Device().FillSolidRect({0, 0, fWidth, fHeight}, maskColor);
        piece->Device().Blit(0, 0, std::min(fWidth, image.Width() - i * fWidth),
                             std::min(fHeight, image.Height()), image.Device(), i * fWidth, 0);
        fImages.push_back({std::move(piece), maskColor});
    }
    return first;
}

void TImageList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError();
    // Later images move down by one, so indices kept by callers beyond this one change their
    // meaning.
    fImages.erase(fImages.begin() + index);
}

void TImageList::Clear() {
    fImages.clear();
}

TBitmap& TImageList::Image(int index) {
    if (index < 0 || index >= Count()) throw EListError();
    // The reference stays good while more images are added, since the list holds pointers to the
    // bitmaps; deleting the image or clearing the list ends it.
    return *fImages[size_t(index)].bitmap;
}

void TImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int index) {
    if (index < 0 || index >= Count()) throw EListError();
    Entry& e = fImages[size_t(index)];
    canvas.Handle()->MaskBlit(x, y, fWidth, fHeight, e.bitmap->Device(), 0, 0, e.mask);
}

} // namespace velin
