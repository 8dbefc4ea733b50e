// Published properties: writing a component to a form stream and reading it back.
#include "platform/Properties.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velin;

namespace {

using Bytes = std::vector<uint8_t>;

// The order matters: registration gives the names as a list, and an element's position in that
// list is its value.
enum TSampleAlign { alNone, alTop, alBottom, alClient };
enum TSampleStyle { fsBold, fsItalic, fsUnderline };
using TSampleStyles = TSet<TSampleStyle, fsUnderline>;

// A persistent sub-object with a defined property of its own.
class TSampleFont : public TPersistent {
public:
    const UnicodeString& Name() const { return fName; }
    void SetName(const UnicodeString& v) { fName = v; }
    int Size() const { return fSize; }
    void SetSize(int v) { fSize = v; }
    TSampleStyles Style() const { return fStyle; }
    void SetStyle(TSampleStyles v) { fStyle = v; }
    // Not registered as a property, since there is no property kind for a list. DefineProperties
    // stores it instead.
    std::vector<int> Widths;

    // A value equal to its default is not written, so the reader keeps what the constructor set.
    // The defaults here must therefore match the field initialisers: with Default(8) and a field
    // starting at 9, a stored 8 would come back as 9.
    static void RegisterProperties(TPropertyRegistry& R) {
        R.String(u"Name", &TSampleFont::Name, &TSampleFont::SetName).Default(u"Arial");
        R.Integer(u"Size", &TSampleFont::Size, &TSampleFont::SetSize).Default(8);
        R.Set(u"Style", &TSampleFont::Style, &TSampleFont::SetStyle, {u"fsBold", u"fsItalic", u"fsUnderline"})
            .Default(TSampleStyles{});
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TSampleFont>();
    }

    // Gives the name, how to read it, how to write it, and whether there is anything to write. An
    // empty list is left out of the stream, and reading such a stream does not touch Widths.
    void DefineProperties(TFiler& Filer) override {
        Filer.DefineProperty(
            u"Widths",
            [this](TReader& r) {
                // The stored list replaces the current one, so reading into a used object does not
                // append.
                Widths.clear();
                r.ReadListBegin();
                while (!r.EndOfList()) Widths.push_back(r.ReadInteger());
                // EndOfList only looks at the end marker. It has to be consumed here, or it would
                // be taken for the start of what follows.
                r.ReadListEnd();
            },
            [this](TWriter& w) {
                w.WriteListBegin();
                for (int v : Widths) w.WriteInteger(v);
                w.WriteListEnd();
            },
            !Widths.empty());
    }

private:
    UnicodeString fName = u"Arial";
    int fSize = 8;
    TSampleStyles fStyle;
};

class TSample : public TComponent {
public:
    explicit TSample(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    int Count() const { return fCount; }
    void SetCount(int v) { fCount = v; }
    int Width() const { return fWidth; }
    void SetWidth(int v) { fWidth = v; }
    int64_t Big() const { return fBig; }
    void SetBig(int64_t v) { fBig = v; }
    uint8_t Small() const { return fSmall; }
    void SetSmall(uint8_t v) { fSmall = v; }
    bool Visible() const { return fVisible; }
    void SetVisible(bool v) { fVisible = v; }
    double Ratio() const { return fRatio; }
    void SetRatio(double v) { fRatio = v; }
    float Scale() const { return fScale; }
    void SetScale(float v) { fScale = v; }
    TSampleAlign Align() const { return fAlign; }
    void SetAlign(TSampleAlign v) { fAlign = v; }
    const UnicodeString& Caption() const { return fCaption; }
    void SetCaption(const UnicodeString& v) {
        fCaption = v;
        // Notes the state at the moment the setter runs, so a test can see that the setter was
        // called in the middle of reading.
        fStateWhenCaptionSet = ComponentState();
    }
    // The object belongs to the sample and there is no setter. Reading Font.Name changes this
    // object rather than putting another in its place.
    TSampleFont* Font() const { return fFont.get(); }
    std::vector<UnicodeString> Lines;
    int LoadedCount = 0;
    TComponentState fStateWhenCaptionSet;

    // The base class goes first and supplies Tag, which the round trip relies on. As with the
    // font, the defaults have to equal the field initialisers.
    static void RegisterProperties(TPropertyRegistry& R) {
        TComponent::RegisterProperties(R);
        R.Integer(u"Count", &TSample::Count, &TSample::SetCount); // no default: always written
        R.Integer(u"Width", &TSample::Width, &TSample::SetWidth).Default(10);
        R.Integer(u"Big", &TSample::Big, &TSample::SetBig).Default(0);
        R.Integer(u"Small", &TSample::Small, &TSample::SetSmall).Default(0);
        R.Boolean(u"Visible", &TSample::Visible, &TSample::SetVisible).Default(true);
        R.Float(u"Ratio", &TSample::Ratio, &TSample::SetRatio).Default(0.0);
        R.Float(u"Scale", &TSample::Scale, &TSample::SetScale).Default(1.0f);
        // Written by name and matched by position, so the four names must follow the enumeration:
        // alClient is the fourth and has the value 3.
        R.Enumeration(u"Align", &TSample::Align, &TSample::SetAlign,
                      {u"alNone", u"alTop", u"alBottom", u"alClient"})
            .Default(alNone);
        R.String(u"Caption", &TSample::Caption, &TSample::SetCaption).Default(u"");
        R.Class(u"Font", &TSample::Font);
    }
    // Virtual, so a stream works from the list of the object's real class even when it holds a
    // plain TComponent. A derived class without its own override would be stored with the list of
    // its base.
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TSample>();
    }

    void DefineProperties(TFiler& Filer) override {
        Filer.DefineProperty(
            u"Strings",
            [this](TReader& r) {
                Lines.clear();
                r.ReadListBegin();
                while (!r.EndOfList()) Lines.push_back(r.ReadString());
                r.ReadListEnd();
            },
            [this](TWriter& w) {
                w.WriteListBegin();
                for (auto& s : Lines) w.WriteString(s);
                w.WriteListEnd();
            },
            !Lines.empty());
    }

    // Counts the calls, so that tests can check it runs once for a read, whether that read
    // succeeds or raises.
    void Loaded() override {
        TComponent::Loaded();
        ++LoadedCount;
    }

private:
    int fCount = 0;
    int fWidth = 10;
    int64_t fBig = 0;
    uint8_t fSmall = 0;
    bool fVisible = true;
    double fRatio = 0;
    float fScale = 1;
    TSampleAlign fAlign = alNone;
    UnicodeString fCaption;
    std::unique_ptr<TSampleFont> fFont = std::make_unique<TSampleFont>();
};

// Redeclares an inherited default and adds a property; never written as a whole by itself.
class TDerivedSample : public TSample {
public:
    bool Flag = false;
    static void RegisterProperties(TPropertyRegistry& R) {
        TSample::RegisterProperties(R);
        // Registering a name again replaces the inherited entry. Just the default changes: the
        // field still starts at 10, so for this class 10 is the value that gets written and 20 the
        // one left out.
        R.Integer(u"Width", &TSample::Width, &TSample::SetWidth).Default(20);
        // Flag is a plain field, so small functions stand in for the getter and setter, and the
        // class has to be named because it cannot be deduced from them. Stored decides at the time
        // of writing, in place of a fixed default.
        R.Boolean<TDerivedSample>(
             u"Flag", [](TDerivedSample& s) { return s.Flag; }, [](TDerivedSample& s, bool v) { s.Flag = v; })
            .Stored(&TDerivedSample::FlagStored);
    }
    const TPropertyRegistry* PublishedProperties() const override {
        return &PublishedPropertiesOf<TDerivedSample>();
    }
    bool FlagStored() const { return Flag; }
};

Bytes WrittenForm(TComponent& c) {
    TMemoryStream stream;
    WriteComponent(stream, &c);
    return stream.Bytes();
}

void ReadForm(const Bytes& bytes, TComponent& c) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    ReadComponent(stream, &c);
}

// Searches the raw bytes, which works because property names are stored as single-byte text. A
// length byte in front of the text pins down where the name begins and how long it is.
bool Contains(const Bytes& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

Bytes Concat(Bytes head, const std::string& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

TEST(ComponentStream, ADefaultComponentWritesOnlyWhatHasNoDefault) {
    TSample sample;
    sample.SetName(u"Sample1");
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. It is 4 for the signature, 8 for the class, 8 for the name, 6 for Count, 2 for its
    // value and 2 for the list ends. The literal is split because \x05 would take the C of Count
    // as another hex digit.
    Bytes expected = Concat({}, std::string("TPF0\x07TSample\x07Sample1\x05"
                                            "Count\x02\x00\x00\x00",
                                            30));
    EXPECT_EQ(WrittenForm(sample), expected);
}

TEST(ComponentStream, RoundTripsEveryKindOfProperty) {
    TSample source;
    source.SetName(u"Editor1");
    source.SetTag(-5);
    // The numbers cross the limits of the smaller types: 40000 is beyond signed 16 bits, 1 << 40
    // beyond 32, and 200 fits the unsigned byte but not a signed one.
    source.SetCount(40000);
    source.SetWidth(11);
    source.SetBig(int64_t(1) << 40);
    source.SetSmall(200);
    source.SetVisible(false);
    // 0.1 has no exact binary form, so the exact comparison below shows that no precision was
    // lost.
    source.SetRatio(0.1);
    source.SetScale(2.5f);
    source.SetAlign(alClient);
    source.SetCaption(u"Gr\u00fc\u00dfe");
    source.Font()->SetName(u"Courier New");
    source.Font()->SetStyle({fsBold, fsUnderline});
    source.Font()->Widths = {3, -4, 70000};
    // An empty string, plain text and a Cyrillic letter, which has no place in a Latin single-byte
    // text.
    source.Lines = {u"", u"second", u"\u0416"};
    Bytes form = WrittenForm(source);
    // The byte in front is the length, 9 for Font.Name and 11 for Font.Widths. Registered and
    // defined properties of a sub-object both carry its name as a prefix.
    EXPECT_TRUE(Contains(form, "\x09"
                               "Font.Name"));
    EXPECT_TRUE(Contains(form, "\x0B"
                               "Font.Widths"));
    EXPECT_FALSE(Contains(form, "Font.Size")); // still its default

    TSample copy;
    ReadForm(form, copy);
    EXPECT_EQ(copy.Name(), u"Editor1");
    EXPECT_EQ(copy.Tag(), -5);
    EXPECT_EQ(copy.Count(), 40000);
    EXPECT_EQ(copy.Width(), 11);
    EXPECT_EQ(copy.Big(), int64_t(1) << 40);
    EXPECT_EQ(copy.Small(), 200);
    EXPECT_FALSE(copy.Visible());
    EXPECT_EQ(copy.Ratio(), 0.1);
    EXPECT_EQ(copy.Scale(), 2.5f);
    EXPECT_EQ(copy.Align(), alClient);
    EXPECT_EQ(copy.Caption(), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(copy.Font()->Name(), u"Courier New");
    EXPECT_EQ(copy.Font()->Size(), 8);
    EXPECT_EQ(copy.Font()->Style(), (TSampleStyles{fsBold, fsUnderline}));
    EXPECT_EQ(copy.Font()->Widths, (std::vector<int>{3, -4, 70000}));
    EXPECT_EQ(copy.Lines, source.Lines);

    EXPECT_EQ(copy.LoadedCount, 1);
    // The setter ran while both flags were set, and below they are gone. Setters depend on this to
    // tell loading from a change made in code.
    EXPECT_TRUE(copy.fStateWhenCaptionSet.Contains(csReading));
    EXPECT_TRUE(copy.fStateWhenCaptionSet.Contains(csLoading));
    EXPECT_FALSE(copy.ComponentState().Contains(csReading));
    EXPECT_FALSE(copy.ComponentState().Contains(csLoading));
    // Writing the copy again compares everything that is stored at once, including what has no
    // line of its own above.
    EXPECT_EQ(WrittenForm(copy), form);
}

TEST(ComponentStream, DerivedClassesInheritRedeclareAndSkipUnstoredProperties) {
    TDerivedSample sample;
    sample.SetWidth(20);
    Bytes form = WrittenForm(sample);
    // The search would also hit Font.Widths, but that list is empty here and so is not written.
    EXPECT_FALSE(Contains(form, "Width")); // 20 is the derived default
    EXPECT_FALSE(Contains(form, "Flag"));  // not stored while false
    EXPECT_TRUE(Contains(form, "Count"));

    sample.SetWidth(10);
    sample.Flag = true;
    TDerivedSample copy;
    ReadForm(WrittenForm(sample), copy);
    EXPECT_EQ(copy.Width(), 10);
    EXPECT_TRUE(copy.Flag);
}

TEST(ComponentStream, AnUnknownPropertyRaisesAndKeepsWhatWasRead) {
    TSample source;
    source.SetWidth(33);
    Bytes form = WrittenForm(source);
    // Replace the end-of-properties marker with one more, unknown, property.
    Bytes bad(form.begin(), form.end() - 2);
    // The last two bytes end the properties and the children. They were cut off, so the new
    // property follows the valid ones, and both ends are put back after it. It is 6 bytes of name,
    // 2 of value and 2 of list ends.
    bad = Concat(bad, std::string("\x05"
                                  "Bogus\x02\x01\x00\x00",
                                  10));

    TSample target;
    try {
        ReadForm(bad, target);
        // Reached when nothing was raised. Without it the test would pass on a reader that skips
        // unknown properties.
        FAIL() << "accepted an unknown property";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), u"Error reading TSample.Bogus: Property Bogus does not exist");
    }
    // Nothing is rolled back: Width came before the bad property and keeps its value. Loading is
    // still finished, with Loaded called once and both flags cleared, so the component is not
    // stuck in the loading state.
    EXPECT_EQ(target.Width(), 33);
    EXPECT_EQ(target.LoadedCount, 1);
    EXPECT_FALSE(target.ComponentState().Contains(csReading));
    EXPECT_FALSE(target.ComponentState().Contains(csLoading));
}

TEST(ComponentStream, ValuesOfTheWrongShapeAreReadErrors) {
    struct Case {
        const char* what;
        std::string property; // name and value
    };
    // Each string is a length byte, the property name and a value, with the total given because of
    // the zero bytes. In the Small case the value is 00 01, low byte first, which is 256 and one
    // more than the type holds. The last case starts with a valid Font.Size, so the error has to
    // come from the second property.
    const Case cases[] = {
        {"unknown enumeration identifier", std::string("\x05"
                                                       "Align\x07\x05"
                                                       "alOff",
                                                       13)},
        {"unknown set element", std::string("\x0A"
                                            "Font.Style\x0B\x06"
                                            "fsWide\x00",
                                            20)},
        {"value outside the property's type", std::string("\x05"
                                                          "Small\x03\x00\x01",
                                                          9)},
        {"string for an integer", std::string("\x05"
                                              "Count\x06\x01"
                                              "7",
                                              9)},
        {"sub-object as a value", std::string("\x04"
                                              "Font\x02\x01",
                                              7)},
        {"unknown sub-object property", std::string("\x09"
                                                    "Font.Size\x02\x01\x09"
                                                    "Font.Nope\x02\x01",
                                                    24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case is put between a header with an empty component name, 4 + 8 + 1 = 13 bytes, and
        // the two list ends. Its property is then the one thing that can be wrong.
        Bytes form =
            Concat({}, std::string("TPF0\x07TSample\x00", 13) + c.property + std::string("\x00\x00", 2));
        TSample target;
        EXPECT_THROW(ReadForm(form, target), EReadError);
        EXPECT_EQ(target.LoadedCount, 1);
    }
}

// A component referring to another by name, linked when loading ends.
class TLinker : public TComponent {
public:
    explicit TLinker(TComponent* AOwner) : TComponent(AOwner) {}
    // Takes this object off the target's notification list. Otherwise a target that lives longer
    // would later notify a linker that no longer exists.
    ~TLinker() override { SetTarget(nullptr); }
    TSample* Target() const { return fTarget; }
    void SetTarget(TSample* Value) {
        // The old target is released before the new one is registered, so there is one
        // registration at a time, matching fTarget.
        if (fTarget != nullptr) fTarget->RemoveFreeNotification(this);
        fTarget = Value;
        if (fTarget != nullptr) fTarget->FreeNotification(this);
    }
    UnicodeString TargetSeenByLoaded = u"?"; // the pending name when Loaded began

protected:
    void DefineProperties(TFiler& Filer) override {
        // Writes the target's name, or nothing when there is no target. When reading, the name
        // goes into fPending, because the component it refers to may not exist yet.
        DefineComponentReference(Filer, u"Target", fTarget, fPending);
    }
    void Loaded() override {
        TComponent::Loaded();
        // Copied before the lookup, which empties fPending.
        TargetSeenByLoaded = fPending;
        // No name gives null and leaves the target alone; a name that cannot be found raises.
        // SetTarget is used so that the link is registered for notification.
        if (auto* found = ResolveComponentReference<TSample>(*this, fPending, u"sample")) SetTarget(found);
    }
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // The pointer is cleared directly and not through SetTarget, which would call back into a
        // component that is being destroyed.
        if (Operation == opRemove && AComponent == fTarget) fTarget = nullptr;
    }

private:
    // Not owned. The notification keeps it from pointing to a deleted component.
    TSample* fTarget = nullptr;
    UnicodeString fPending;
};

TEST(ComponentReference, WrittenByNameAndFoundUpTheOwnerChain) {
    TComponent form(nullptr);
    auto* target = new TSample(&form);
    target->SetName(u"Sample1");
    // The linker sits one level down, in a frame of the form.
    auto* frame = new TComponent(&form);
    auto* linker = new TLinker(frame);
    TMemoryStream stream;
    WriteComponent(stream, linker);
    EXPECT_EQ(std::string::npos, std::string(stream.Bytes().begin(), stream.Bytes().end()).find("Target"))
        << "nothing to refer to";
    linker->SetTarget(target);
    // Drops the first form, so the bytes examined below come from the second write alone.
    stream.Clear();
    WriteComponent(stream, linker);
    const std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
    // The value is an identifier, not a string: 7 bytes of name, one for the kind of value and 8
    // for Sample1, 16 in all.
    EXPECT_NE(std::string::npos, bytes.find(std::string("\x06Target\x07\x07Sample1", 16)));

    // The copy has its owner before it is read. The search begins in the frame, which has no
    // Sample1, and goes on to the form, which does.
    auto* copy = new TLinker(frame);
    stream.SetPosition(0);
    ReadComponent(stream, copy);
    EXPECT_EQ(u"Sample1", copy->TargetSeenByLoaded);
    EXPECT_EQ(target, copy->Target());
    // One deletion must clear both links, the one made in code and the one made by loading. A
    // pointer left behind would be used by the linker's destructor when the form goes.
    delete target;
    EXPECT_EQ(nullptr, copy->Target());
    EXPECT_EQ(nullptr, linker->Target());
}

TEST(ComponentReference, ANameThatFindsNothingOfTheClassIsAReadError) {
    TComponent form(nullptr);
    (new TComponent(&form))->SetName(u"Plain");
    // Missing matches no component. Plain does exist in the form but is a bare TComponent, so the
    // class has to be checked as well as the name.
    for (const char16_t* name : {u"Missing", u"Plain"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)).c_str());
        auto* linker = new TLinker(&form);
        UnicodeString pending = name;
        try {
            ResolveComponentReference<TSample>(*linker, pending, u"sample");
            // Records the failure and goes on, so the second name is still tried.
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(u"Invalid property value: no sample named " + UnicodeString(name), e.Message());
        }
        // The name is used up even when the lookup fails, so a later call does not raise the same
        // error again.
        EXPECT_EQ(u"", pending);
        UnicodeString none;
        EXPECT_EQ(nullptr, ResolveComponentReference<TSample>(*linker, none, u"sample"));
    }
    // Without an owner there is nowhere to look. The plain search answers null, and raising an
    // error is left to ResolveComponentReference.
    TSample orphan(nullptr);
    EXPECT_EQ(nullptr, FindReferencedComponent(orphan, u"Plain"));
}
