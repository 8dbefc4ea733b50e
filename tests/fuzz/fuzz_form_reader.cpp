// Arbitrary bytes as a value stream (skipped value by value) and as a form stream read into a
// component with a few property kinds, a pen and a picture: the only outcome besides success is EReadError.
#include "headless/HeadlessBackEnd.h"
#include "platform/Canvas.h"
#include "platform/Graphics.h"
#include "platform/Properties.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace velin;

namespace {

enum TFuzzKind { fkNone, fkOne, fkTwo };
using TFuzzKinds = TSet<TFuzzKind, fkTwo>;

class TFuzzFont : public TPersistent {
public:
    UnicodeString Name = u"Arial";
    int Size = 8;
    TFuzzKinds Style;

    static void RegisterProperties(TPropertyRegistry& R) {
        // The declared default equals Name's initial value. The two have to change together, since
        // a writer omits a property that holds its default and a reader would then keep the
        // initial value.
        R.String<TFuzzFont>(
             u"Name", [](TFuzzFont& f) { return f.Name; }, [](TFuzzFont& f, UnicodeString v) { f.Name = v; })
            .Default(u"Arial");
        R.Integer<TFuzzFont>(
            u"Size", [](TFuzzFont& f) { return f.Size; }, [](TFuzzFont& f, int v) { f.Size = v; });
        R.Set<TFuzzFont>(
            u"Style", [](TFuzzFont& f) { return f.Style; }, [](TFuzzFont& f, TFuzzKinds v) { f.Style = v; },
            {u"fkNone", u"fkOne", u"fkTwo"});
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TFuzzFont>();
    }
};

class TFuzzComponent : public TComponent {
public:
    TFuzzComponent() : TComponent(nullptr) {}
    int Count = 0;
    uint8_t Small = 0;
    bool Visible = true;
    double Ratio = 0;
    TFuzzKind Kind = fkNone;
    std::vector<UnicodeString> Lines;
    TFuzzFont Font;
    TPen Pen;
    TPicture Picture;

    static void RegisterProperties(TPropertyRegistry& R) {
        // Adds the properties TComponent registers; without this call a stream could not set them
        // on this component.
        TComponent::RegisterProperties(R);
        R.Integer<TFuzzComponent>(
            u"Count", [](TFuzzComponent& c) { return c.Count; },
            [](TFuzzComponent& c, int v) { c.Count = v; });
        // The setter takes uint8_t while Count's takes int, so an integer such as 300 fits Count
        // but not Small and exercises the narrow case.
        R.Integer<TFuzzComponent>(
            u"Small", [](TFuzzComponent& c) { return c.Small; },
            [](TFuzzComponent& c, uint8_t v) { c.Small = v; });
        R.Boolean<TFuzzComponent>(
            u"Visible", [](TFuzzComponent& c) { return c.Visible; },
            [](TFuzzComponent& c, bool v) { c.Visible = v; });
        R.Float<TFuzzComponent>(
            u"Ratio", [](TFuzzComponent& c) { return c.Ratio; },
            [](TFuzzComponent& c, double v) { c.Ratio = v; });
        R.Enumeration<TFuzzComponent>(
            u"Kind", [](TFuzzComponent& c) { return c.Kind; },
            [](TFuzzComponent& c, TFuzzKind v) { c.Kind = v; }, {u"fkNone", u"fkOne", u"fkTwo"});
        // The getters return the address of a member, so the nested object is filled in place and
        // stays owned by the component; no setter is needed.
        R.Class<TFuzzComponent>(u"Font", [](TFuzzComponent& c) { return &c.Font; });
        R.Class<TFuzzComponent>(u"Pen", [](TFuzzComponent& c) { return &c.Pen; });
        R.Class<TFuzzComponent>(u"Picture", [](TFuzzComponent& c) { return &c.Picture; });
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TFuzzComponent>();
    }
    void DefineProperties(TFiler& Filer) override {
        // Strings is data outside the registry. With a null writer and a false flag it is only
        // read, never written.
        Filer.DefineProperty(
            u"Strings",
            [this](TReader& r) {
                // The loop relies on ReadString to consume a value or throw; otherwise a list cut
                // short would never end. Strings read before an exception stay in Lines.
                r.ReadListBegin();
                while (!r.EndOfList()) Lines.push_back(r.ReadString());
                r.ReadListEnd();
            },
            nullptr, false);
    }
};

class TInputStream : public TMemoryStream {
public:
    TInputStream(const uint8_t* data, size_t size) {
        WriteBuffer(data, int64_t(size));
        // Writing leaves the position at the end, so without the rewind a reader would see no
        // data.
        SetPosition(0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Pictures read back need pixels.
    static const bool backEnd = (headless::InstallHeadlessBackEnd(), true);
    (void)backEnd;
    {
        TInputStream stream(data, size);
        try {
            // Each SkipValue has to consume at least one byte or throw, or the loop below would
            // not end.
            TReader reader(stream, 64);
            while (reader.Remaining() > 0) reader.SkipValue();
        } catch (const EReadError&) {
        }
    }
    {
        TInputStream stream(data, size);
        TFuzzComponent component;
        try {
            // Only EReadError is caught: any other exception leaves the function and ends the
            // process, which makes it show up as a failure.
            ReadComponent(stream, &component);
        } catch (const EReadError&) {
        }
        // Runs after success and failure alike: a read that threw half way must also have cleared
        // both flags. The component is declared outside the try so that it is still there to ask.
        if (component.ComponentState().Contains(csLoading) || component.ComponentState().Contains(csReading))
            __builtin_trap();
    }
    return 0;
}
