// Fonts, pens, brushes and pictures in form streams: what each stores, and reading it back.
#include "headless/HeadlessBackEnd.h"
#include "platform/Canvas.h"
#include "platform/Graphics.h"
#include "platform/Properties.h"
#include "tests/testlib/FormStreams.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velin;

namespace {

// A component holding one of each graphics object, as controls hold them.
class TGraphicsHolder : public TComponent {
public:
    explicit TGraphicsHolder(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    TFont& Font() { return fFont; }
    TPen& Pen() { return fPen; }
    TBrush& Brush() { return fBrush; }
    TPicture& Picture() { return fPicture; }

    // The inherited properties are registered first, then the four objects in the order the tests
    // expect them to be listed. Class takes just a getter, so reading changes the holder's own
    // object in place, one dotted name such as Font.Color at a time.
    static void RegisterProperties(TPropertyRegistry& R) {
        TComponent::RegisterProperties(R);
        R.Class(u"Font", &TGraphicsHolder::Font);
        R.Class(u"Pen", &TGraphicsHolder::Pen);
        R.Class(u"Brush", &TGraphicsHolder::Brush);
        R.Class(u"Picture", &TGraphicsHolder::Picture);
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TGraphicsHolder>();
    }

private:
    TFont fFont;
    TPen fPen;
    TBrush fBrush;
    TPicture fPicture;
};

class GraphicsStream : public ::testing::Test {
protected:
    // The back end is shared by the whole process, so it is reset before a test to keep one test's
    // state out of the next.
    void SetUp() override { headless::InstallHeadlessBackEnd().Reset(); }
};

std::vector<UnicodeString> StoredNames(TComponent& C) {
    return test::StoredPropertyNames(C);
}

// Writing leaves the position at the end of the data. It is moved back to 0 so that the result can
// go straight to ReadComponent.
std::unique_ptr<TMemoryStream> Written(TComponent& C) {
    auto stream = std::make_unique<TMemoryStream>();
    WriteComponent(*stream, &C);
    stream->SetPosition(0);
    return stream;
}

// A stream holding one property, Path, with a binary value.
std::unique_ptr<TMemoryStream> WithBinary(const UnicodeString& Path, const std::vector<uint8_t>& Data) {
    auto stream = std::make_unique<TMemoryStream>();
    {
        // The inner block destroys the writer before the stream is rewound, so nothing the writer
        // does on its way out can move the position afterwards.
        TWriter writer(*stream);
        writer.WriteSignature();
        writer.WriteStr(u"TGraphicsHolder");
        // The component name is empty, but its length byte still has to be there, because the
        // reader expects a name between the class and the properties.
        writer.WriteStr(u"");
        writer.WriteStr(Path);
        writer.WriteBinary(Data.data(), int64_t(Data.size()));
        // Two list ends are needed: the first closes the properties, the second the list of child
        // components, which is empty here.
        writer.WriteListEnd();
        writer.WriteListEnd();
    }
    stream->SetPosition(0);
    return stream;
}

// Builds picture data as a length byte, the class name, width and height as four bytes each, then
// four bytes per pixel. Pixels is independent of W and H so that a test can make them disagree:
// "TBitmap", 2, 2, 3 gives 1 + 7 + 8 + 12 = 28 bytes, where a 2 by 2 image needs 32.
std::vector<uint8_t> BitmapData(const char* ClassName, uint32_t W, uint32_t H, size_t Pixels) {
    std::vector<uint8_t> data;
    const std::string name = ClassName;
    data.push_back(uint8_t(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    // The low byte goes first, whatever the byte order of the machine: 40000 is 0x9C40 and becomes
    // 40 9C 00 00.
    for (uint32_t v : {W, H})
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
    data.resize(data.size() + Pixels * 4, 0x7F);
    return data;
}

} // namespace

TEST_F(GraphicsStream, NewObjectsStoreNothing) {
    TGraphicsHolder holder;
    EXPECT_EQ(std::vector<UnicodeString>{}, StoredNames(holder));
}

TEST_F(GraphicsStream, EveryPropertyAwayFromItsDefaultIsStoredAndReadBack) {
    TGraphicsHolder holder;
    holder.Font().SetCharset(ANSI_CHARSET);
    holder.Font().SetColor(clNavy);
    holder.Font().SetHeight(-23);
    holder.Font().SetName(u"Courier");
    holder.Font().SetPitch(fpFixed);
    holder.Font().SetStyle(TFontStyles{fsBold, fsStrikeOut});
    holder.Pen().SetColor(clRed);
    holder.Pen().SetMode(pmXor);
    holder.Pen().SetStyle(psDashDot);
    holder.Pen().SetWidth(3);
    // The style is set before the colour. A colour turns a clear brush solid, but this hatched one
    // keeps its style, as Brush.Style in the expected list shows.
    holder.Brush().SetStyle(bsDiagCross);
    holder.Brush().SetColor(clYellow);
    TBitmap image(3, 2);
    // The two marked pixels sit in opposite corners, so flipped rows or swapped sides would show
    // after reading.
    image.Device().SetPixel(0, 0, clRed);
    image.Device().SetPixel(2, 1, RGB(1, 2, 3));
    holder.Picture().SetGraphic(&image);

    // Size is Height seen in points: never stored on its own.
    const std::vector<UnicodeString> expected = {
        u"Font.Charset", u"Font.Color",  u"Font.Height", u"Font.Name", u"Font.Pitch",
        u"Font.Style",   u"Pen.Color",   u"Pen.Mode",    u"Pen.Style", u"Pen.Width",
        u"Brush.Color",  u"Brush.Style", u"Picture.Data"};
    EXPECT_EQ(expected, StoredNames(holder));

    auto stream = Written(holder);
    TGraphicsHolder copy;
    ReadComponent(*stream, &copy);
    EXPECT_EQ(holder.Font().Data(), copy.Font().Data());
    EXPECT_EQ(clNavy, copy.Font().Color());
    // Size is not in the stream, so it can agree only if it is worked out again from the Height
    // that was read.
    EXPECT_EQ(holder.Font().Size(), copy.Font().Size());
    EXPECT_EQ(holder.Pen().Data(), copy.Pen().Data());
    EXPECT_EQ(pmXor, copy.Pen().Mode());
    EXPECT_EQ(holder.Brush().Data(), copy.Brush().Data());
    // An assertion, not an expectation, because the lines below use the graphic.
    ASSERT_NE(nullptr, dynamic_cast<TBitmap*>(copy.Picture().Graphic()));
    EXPECT_EQ(3, copy.Picture().Width());
    EXPECT_EQ(2, copy.Picture().Height());
    TBitmapDevice& pixels = copy.Picture().Bitmap().Device();
    EXPECT_EQ(clRed, pixels.Pixel(0, 0));
    EXPECT_EQ(RGB(1, 2, 3), pixels.Pixel(2, 1));
    EXPECT_EQ(clWhite, pixels.Pixel(1, 0));
}

TEST_F(GraphicsStream, AFontHeightIsTheDefaultOnlyAtTheDefaultSizeForItsResolution) {
    TGraphicsHolder holder;
    // The resolution goes in first because SetSize computes the height from it. At 144 pixels per
    // inch a point is two pixels, so the default height here differs from the one at 96, and the
    // stored check has to allow for that.
    holder.Font().SetPixelsPerInch(144);
    holder.Font().SetSize(DefaultFontSize);
    EXPECT_EQ(std::vector<UnicodeString>{}, StoredNames(holder));
    holder.Font().SetSize(DefaultFontSize + 1);
    EXPECT_EQ(std::vector<UnicodeString>{u"Font.Height"}, StoredNames(holder));
}

TEST_F(GraphicsStream, AnEmptyBitmapRoundTripsAndAPictureWithoutGraphicStoresNothing) {
    TGraphicsHolder holder;
    TBitmap empty;
    // A bitmap of no size is still a graphic. Picture.Data is stored because a graphic exists, not
    // because it has pixels, and the copy must get a graphic back rather than null.
    holder.Picture().SetGraphic(&empty);
    EXPECT_EQ(std::vector<UnicodeString>{u"Picture.Data"}, StoredNames(holder));
    auto stream = Written(holder);
    TGraphicsHolder copy;
    ReadComponent(*stream, &copy);
    ASSERT_NE(nullptr, copy.Picture().Graphic());
    EXPECT_EQ(0, copy.Picture().Width());
    holder.Picture().Assign(nullptr);
    EXPECT_EQ(std::vector<UnicodeString>{}, StoredNames(holder));
}

TEST_F(GraphicsStream, BadPictureDataIsAReadErrorAndKeepsThePicture) {
    // The cases go through the data front to back, each breaking one part. A side of 40000 with a
    // height of 0 needs no pixels, so nothing but the limit on a side can refuse it. The sides of
    // 32767 would need 4294705156 bytes, more than a signed 32-bit count holds, with none
    // following.
    const struct {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"no class name", {0}},
        {"name past the end", {9, 'T', 'B'}},
        {"unknown class", BitmapData("TMetafile", 1, 1, 1)},
        {"no size", {7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 1, 0}},
        {"too few pixels", BitmapData("TBitmap", 2, 2, 3)},
        {"too many pixels", BitmapData("TBitmap", 2, 2, 5)},
        {"side too long", BitmapData("TBitmap", 40000, 0, 0)},
        {"largest sides without their pixels", BitmapData("TBitmap", 32767, 32767, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TGraphicsHolder holder;
        TBitmap kept(2, 1);
        holder.Picture().SetGraphic(&kept);
        int changes = 0;
        // Hooked up after SetGraphic, so that the change made by the setup is not counted.
        holder.Picture().OnChange = [&](TObject*) { ++changes; };
        auto stream = WithBinary(u"Picture.Data", c.data);
        EXPECT_THROW(ReadComponent(*stream, &holder), EReadError);
        // No change and the old 2 by 1 size together mean that the data is checked before the
        // picture is touched.
        EXPECT_EQ(0, changes);
        EXPECT_EQ(2, holder.Picture().Width());
        EXPECT_EQ(1, holder.Picture().Height());
    }
}

TEST_F(GraphicsStream, ReadingAFontPropertyFiresItsChange) {
    TGraphicsHolder holder;
    // Style is the one property away from its default, so the stream holds a single font property
    // and reading it runs a single setter. That is why exactly one change is expected below.
    holder.Font().SetStyle(TFontStyles{fsItalic});
    auto stream = Written(holder);
    TGraphicsHolder copy;
    int changes = 0;
    copy.Font().OnChange = [&](TObject*) { ++changes; };
    ReadComponent(*stream, &copy);
    EXPECT_EQ(1, changes);
    EXPECT_EQ(TFontStyles{fsItalic}, copy.Font().Style());
}
