// A string list as a published sub-object: its lines travel as the defined property "Strings".
#include "platform/Properties.h"
#include "platform/Strings.h"

#include <gtest/gtest.h>

using namespace velin;

namespace {

// A component that publishes a string list is written to a memory stream and read back, and the
// raw bytes are checked along the way. The holder owns its list and registers it under "Lines"
// through the getter, so streaming works on the list the holder already has. One test pins the
// byte layout and then reads the same stream into a second holder; the other shows that an empty
// list leaves no trace in the output.
class TMemoHolder : public TComponent {
public:
    explicit TMemoHolder(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    TStringList* Lines() const { return fLines.get(); }
    void SetLines(TStringList* Value) { fLines->Assign(Value); }

    static void RegisterProperties(TPropertyRegistry& R) {
        TComponent::RegisterProperties(R);
        R.Class(u"Lines", &TMemoHolder::Lines);
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TMemoHolder>();
    }

private:
    std::unique_ptr<TStringList> fLines = std::make_unique<TStringList>();
};

} // namespace

TEST(StringsStream, LinesRoundTripThroughAComponentStream) {
    TMemoHolder source;
    source.Lines()->SetText(u"first\r\nz\u00e9ro\r\n\r\nlast");
    TMemoryStream stream;
    WriteComponent(stream, &source);

    // "Lines.Strings" followed by a list of four strings, the non-ASCII one as UTF-8.
    const auto& bytes = stream.Bytes();
    std::string raw(bytes.begin(), bytes.end());
    // The length 40 is passed because the pattern holds zero bytes, at which a plain C string
    // would end. The literal is split before "first" since f is a hex digit and would join the
    // \x05 escape. Lengths count bytes: "Lines.Strings" has 13 (0x0d), and the second line has 5
    // for its four characters.
    EXPECT_NE(raw.find("\x0dLines.Strings\x01\x06\x05"
                       "first\x14\x05\x00\x00\x00z\xc3\xa9ro\x06\x00\x06\x04last\x00",
                       0, 40),
              std::string::npos);

    TMemoHolder target;
    // Reading has to replace this line; were the lines appended, the texts below would differ.
    target.Lines()->Add(u"old");
    // Writing left the position at the end, so reading needs the rewind.
    stream.SetPosition(0);
    ReadComponent(stream, &target);
    EXPECT_EQ(target.Lines()->Text(), source.Lines()->Text());
}

TEST(StringsStream, AnEmptyListIsNotWritten) {
    TMemoHolder source;
    TMemoryStream stream;
    WriteComponent(stream, &source);
    std::string raw(stream.Bytes().begin(), stream.Bytes().end());
    EXPECT_EQ(raw.find("Strings"), std::string::npos);
}
