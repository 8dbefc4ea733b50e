// The value encoding of TWriter and TReader: exact bytes, round trips, and malformed input.
#include "platform/Filer.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velin;

namespace {

using Bytes = std::vector<uint8_t>;

// Compares what TWriter produces with exact byte lists, then checks that TReader takes the same
// format back and refuses damaged data. A value is a one-byte tag followed by its payload, with
// numbers stored low byte first. Written runs a callback on a writer and returns the resulting
// bytes; InStream turns bytes into a stream for a reader; SkipAll walks data by its tags alone.
// Reader and writer buffers are often just 16 bytes, so longer values have to cross buffer
// boundaries.
template <class Fn>
Bytes Written(Fn&& write) {
    TMemoryStream stream;
    {
        // The writer lives in an inner scope because its destructor delivers what is still
        // buffered; Bytes() read before that would miss the end.
        TWriter writer(stream, 16); // small buffer: values cross flushes
        write(writer);
    }
    return stream.Bytes();
}

// A memory stream holding the bytes, positioned at the start.
class InStream : public TMemoryStream {
public:
    explicit InStream(const std::vector<uint8_t>& bytes) {
        WriteBuffer(bytes.data(), int64_t(bytes.size()));
        // Writing leaves the position at the end, where a reader would find nothing.
        SetPosition(0);
    }
};

// The tail is a std::string, which carries its length, so zero bytes inside it are appended as
// well.
Bytes Concat(Bytes head, const std::string& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Walks a whole stream (one value at least) value by value, as a tool that does not know the
// layout would.
void SkipAll(const Bytes& bytes) {
    InStream stream(bytes);
    TReader reader(stream, 16);
    // The loop tests at the bottom so that empty input still attempts one value and raises;
    // testing first would accept it silently.
    do reader.SkipValue();
    while (reader.Remaining() > 0);
}

} // namespace

TEST(Writer, StringsUseTheShortestTagThatHoldsThem) {
    // Tag 6 has a one-byte length, here 17.
    EXPECT_EQ(Written([](TWriter& w) { w.WriteString(u"Extended keywords"); }),
              Concat({6, 17}, "Extended keywords"));

    UnicodeString long256(256, u'x');
    // 256 no longer fits one length byte, so tag 12 is used with a 32-bit length: 00 01 00 00.
    EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(long256); }),
              Concat({12, 0x00, 0x01, 0, 0}, std::string(256, 'x')));

    // Anything beyond ASCII goes out as UTF-8, tag 20, with a 32-bit byte length.
    EXPECT_EQ(Written([](TWriter& w) { w.WriteString(u"caf\u00e9"); }),
              Concat({20, 5, 0, 0, 0}, "caf\xc3\xa9"));

    // A list has no count: tag 1 opens it, the values follow, and a single zero byte closes it.
    EXPECT_EQ(Written([](TWriter& w) {
                  w.WriteListBegin();
                  w.WriteString(u"a");
                  w.WriteString(u"bc");
                  w.WriteListEnd();
              }),
              (Bytes{1, 6, 1, 'a', 6, 2, 'b', 'c', 0}));
}

TEST(Writer, IntegersUseTheSmallestEncoding) {
    struct Case {
        int64_t value;
        Bytes bytes;
    };
    // The rows sit on both sides of each signed limit. 127 fits one byte, but 128 needs two and
    // becomes 80 00 under tag 3; 40000 is 0x9C40, above 32767, and so takes four bytes under tag
    // 4. Tag 19 appears only for values outside 32 bits.
    const Case cases[] = {
        {0, {2, 0x00}},
        {127, {2, 0x7F}},
        {-128, {2, 0x80}},
        {128, {3, 0x80, 0x00}},
        {-129, {3, 0x7F, 0xFF}},
        {32767, {3, 0xFF, 0x7F}},
        {40000, {4, 0x40, 0x9C, 0x00, 0x00}},
        {-32769, {4, 0xFF, 0x7F, 0xFF, 0xFF}},
        {INT32_MIN, {4, 0x00, 0x00, 0x00, 0x80}},
        {int64_t(INT32_MAX) + 1, {19, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}},
        {-(int64_t(1) << 41), {19, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Written([&](TWriter& w) { w.WriteInt64(c.value); }), c.bytes);
        // Within the 32-bit range both calls must give the same bytes; the width of the argument
        // may not show in the stream.
        if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
            EXPECT_EQ(Written([&](TWriter& w) { w.WriteInteger(int32_t(c.value)); }), c.bytes);
        }
    }
}

TEST(Writer, EncodesTheOtherTypesAsThePlatformDoes) {
    EXPECT_EQ(Written([](TWriter& w) {
                  w.WriteBoolean(false);
                  w.WriteBoolean(true);
              }),
              (Bytes{8, 9}));
    // 1.0 in x87 extended: integer bit set, exponent 0x3FFF.
    EXPECT_EQ(Written([](TWriter& w) { w.WriteFloat(1.0); }),
              (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
    // -0.75 is -1.5 times 2 to the power -1: the top significand byte is C0, and the exponent
    // 0x3FFE with the sign bit set is 0xBFFE.
    EXPECT_EQ(Written([](TWriter& w) { w.WriteFloat(-0.75); }),
              (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFE, 0xBF}));
    EXPECT_EQ(Written([](TWriter& w) { w.WriteSingle(1.0f); }), (Bytes{15, 0x00, 0x00, 0x80, 0x3F}));
    // Ordinary identifiers are tag 7, a length and the name, but "true" and "nil" shrink to the
    // single tags 9 and 13.
    EXPECT_EQ(Written([](TWriter& w) {
                  w.WriteIdent(u"alClient");
                  w.WriteIdent(u"true");
                  w.WriteIdent(u"nil");
              }),
              Concat({7, 8}, "alClient\x09\x0D"));
    // Elements are a length byte and a name, and a zero length ends the set, so the empty set is
    // just 11, 0. The string needs its explicit length of 18 because of the zeros in it, and the
    // literal is split so that the escape \x08 doesn't swallow the following 'f'.
    EXPECT_EQ(Written([](TWriter& w) {
                  w.WriteSet({u"fsBold", u"fsItalic"});
                  w.WriteSet({});
              }),
              Concat({11, 6}, std::string("fsBold\x08"
                                          "fsItalic\x00\x0B\x00",
                                          18)));
    EXPECT_EQ(Written([](TWriter& w) { w.WriteBinary("\x01\x02", 2); }), (Bytes{10, 2, 0, 0, 0, 1, 2}));
    // The argument is stored as the raw 64-bit integer, unscaled: 12345 is 0x3039.
    EXPECT_EQ(Written([](TWriter& w) { w.WriteCurrency(12345); }), (Bytes{16, 0x39, 0x30, 0, 0, 0, 0, 0, 0}));
}

TEST(ReaderWriter, EveryValueTypeRoundTrips) {
    // Values where a conversion to the 80-bit form and back easily goes wrong: signed zero, the
    // largest magnitudes, numbers below the normal range, and the infinities.
    const double doubles[] = {0.0,
                              -0.0,
                              1.5,
                              -2.25,
                              3.141592653589793,
                              1e308,
                              -1e-308,
                              5e-324,
                              std::numeric_limits<double>::denorm_min() * 12345,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    UnicodeString wide = u"\u0416\u00e9\U0001F600 and more";
    Bytes stream = Written([&](TWriter& w) {
        w.WriteListBegin();
        w.WriteString(u"");
        w.WriteString(UnicodeString(300, u'q'));
        w.WriteString(wide);
        w.WriteInteger(INT32_MIN);
        w.WriteInt64(INT64_MAX);
        w.WriteBoolean(true);
        for (double d : doubles) w.WriteFloat(d);
        // NaN is kept out of the array because it compares unequal even to itself; the reading
        // side tests it with isnan.
        w.WriteFloat(std::numeric_limits<double>::quiet_NaN());
        w.WriteDouble(-6.5);
        w.WriteSingle(0.1f);
        w.WriteCurrency(-987654321);
        w.WriteDate(45000.25);
        w.WriteIdent(u"crHandPoint");
        w.WriteIdent(u"False");
        w.WriteSet({u"a", u"bb"});
        w.WriteBinary("\0\xff", 2);
        w.WriteListEnd();
    });

    InStream in(stream);
    TReader r(in, 16);
    // NextValue only looks at the tag. ReadListBegin must still find it there.
    EXPECT_EQ(r.NextValue(), vaList);
    r.ReadListBegin();
    EXPECT_EQ(r.ReadString(), u"");
    EXPECT_EQ(r.ReadString(), UnicodeString(300, u'q'));
    EXPECT_EQ(r.ReadString(), wide);
    EXPECT_EQ(r.ReadInteger(), INT32_MIN);
    EXPECT_EQ(r.ReadInt64(), INT64_MAX);
    EXPECT_TRUE(r.ReadBoolean());
    for (double d : doubles) {
        SCOPED_TRACE(d);
        double back = r.ReadFloat();
        EXPECT_EQ(back, d);
        // -0.0 equals 0.0 in a comparison, so the sign has to be checked separately.
        EXPECT_EQ(std::signbit(back), std::signbit(d));
    }
    EXPECT_TRUE(std::isnan(r.ReadFloat()));
    // This value was written by WriteDouble, under another tag than WriteFloat uses; ReadFloat
    // takes both.
    EXPECT_EQ(r.ReadFloat(), -6.5);
    EXPECT_EQ(r.ReadSingle(), 0.1f);
    EXPECT_EQ(r.ReadCurrency(), -987654321);
    EXPECT_EQ(r.ReadDate(), 45000.25);
    EXPECT_EQ(r.ReadIdent(), u"crHandPoint");
    EXPECT_EQ(r.ReadIdent(), u"False");
    EXPECT_EQ(r.ReadSet(), (std::vector<UnicodeString>{u"a", u"bb"}));
    EXPECT_EQ(r.ReadBinary(), (Bytes{0, 0xff}));
    // EndOfList only tests for the closing zero; ReadListEnd then consumes it, which leaves
    // nothing remaining.
    EXPECT_TRUE(r.EndOfList());
    r.ReadListEnd();
    EXPECT_EQ(r.Remaining(), 0);

    // A reader that knows nothing of the layout skips the same bytes exactly.
    InStream again(stream);
    {
        TReader skipper(again, 16);
        // The list is one value, so a single skip has to pass over everything inside it.
        skipper.SkipValue();
        EXPECT_EQ(skipper.Remaining(), 0);
    }
}

TEST(Reader, AcceptsEveryStringEncoding) {
    struct Case {
        const char* what;
        Bytes bytes;
        UnicodeString text;
    };
    // ReadString goes by the tag. Plain 8-bit strings are decoded as Windows-1252, so 80 gives the
    // euro sign. The length counts units for UTF-16, where 2 means four bytes, but bytes for
    // UTF-8, where 2 gives one character.
    const Case cases[] = {
        {"short 8-bit, Windows-1252", {6, 3, 'a', 0x80, 0xE9}, u"a\u20AC\u00e9"},
        {"identifier", {7, 2, 'o', 'k'}, u"ok"},
        {"long 8-bit", {12, 2, 0, 0, 0, 'h', 'i'}, u"hi"},
        {"UTF-16", {18, 2, 0, 0, 0, 0x16, 0x04, 'x', 0}, u"\u0416x"},
        {"UTF-8", {20, 2, 0, 0, 0, 0xC3, 0xA9}, u"\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InStream stream(c.bytes);
        TReader reader(stream);
        EXPECT_EQ(reader.ReadString(), c.text);
        EXPECT_EQ(reader.Remaining(), 0);
    }
}

TEST(Reader, IntegersMustFitAndHaveAnIntegerTag) {
    // Eight FF bytes are -1. The value decides, not the width of its tag, so ReadInteger accepts
    // it.
    Bytes int64Small{19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    {
        InStream s(int64Small);
        TReader r(s);
        EXPECT_EQ(r.ReadInteger(), -1);
    }
    Bytes tooBig = Written([](TWriter& w) { w.WriteInt64(int64_t(1) << 40); });
    Bytes aString = Written([](TWriter& w) { w.WriteString(u"7"); });
    Bytes aBoolean{9};
    // A number beyond 32 bits, a string that looks like a number and a boolean are all refused
    // with the same message; nothing is converted.
    for (const Bytes* bad : {&tooBig, &aString, &aBoolean}) {
        InStream s(*bad);
        TReader r(s);
        try {
            r.ReadInteger();
            FAIL() << "accepted a non-integer";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), u"Invalid property value");
        }
    }
}

TEST(Reader, LeavesTheStreamAfterWhatItConsumed) {
    Bytes bytes = Written([](TWriter& w) {
        w.WriteString(u"Extended keywords");
        w.WriteInteger(5);
    });
    bytes.push_back(0xAB);
    InStream stream(bytes);
    {
        // The reader takes in more than it is asked for, so its destructor has to move the stream
        // back over the unread part. The position is therefore checked after this scope has
        // closed.
        TReader reader(stream, 1024); // buffers everything
        EXPECT_EQ(reader.ReadString(), u"Extended keywords");
        EXPECT_EQ(reader.ReadInteger(), 5);
    }
    // Only the extra byte AB is left unread.
    EXPECT_EQ(stream.Position(), int64_t(bytes.size()) - 1);
}

TEST(Writer, FlushesOnlyOnFlushBufferAndDestruction) {
    TMemoryStream stream;
    {
        TWriter writer(stream, 1024);
        writer.WriteString(u"abc");
        EXPECT_EQ(stream.Size(), 0);
        writer.FlushBuffer();
        // Five bytes: tag, length and three characters.
        EXPECT_EQ(stream.Size(), 5);
        writer.WriteInteger(1);
    }
    // The last two bytes, 2 and 1, arrive when the writer is destroyed.
    EXPECT_EQ(stream.Bytes(), (Bytes{6, 3, 'a', 'b', 'c', 2, 1}));
}

TEST(Reader, RejectsMalformedDataWithoutReadingPastIt) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char16_t* message;
    };
    // One message is for data that ends too soon, the other for data whose form is wrong. Lengths
    // have to be held against what is left without overflowing: 0x80000000 UTF-16 units are 2 to
    // the power 32 bytes, which is 0 in 32-bit arithmetic. The last row opens 200000 nested lists,
    // so the depth needs a limit of its own.
    std::vector<Case> cases = {
        {"empty", {}, u"Stream read error"},
        {"4 GB 8-bit string in 10 bytes",
         {12, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd', 'e'},
         u"Stream read error"},
        {"2 G-unit UTF-16 string", {18, 0x00, 0x00, 0x00, 0x80, 'a', 0}, u"Stream read error"},
        {"UTF-8 string longer than the data", {20, 9, 0, 0, 0, 'a'}, u"Stream read error"},
        {"4 GB binary", {10, 0xFF, 0xFF, 0xFF, 0xFF}, u"Stream read error"},
        {"short string past the end", {6, 200, 'a'}, u"Stream read error"},
        {"truncated extended", {5, 0, 0, 0}, u"Stream read error"},
        {"unterminated list", {1, 2, 5}, u"Stream read error"},
        {"unterminated set", {11, 1, 'a'}, u"Stream read error"},
        {"unknown value type", {22}, u"Invalid property value"},
        {"collection item without a list", {14, 6, 0}, u"Invalid property value"},
        {"nesting that would exhaust the stack", Bytes(200000, 1), u"Invalid property value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SkipAll(c.bytes);
            FAIL() << "accepted";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }

    // Every proper prefix of a valid stream is truncated somewhere inside a value.
    Bytes whole = Written([](TWriter& w) {
        w.WriteListBegin();
        w.WriteString(u"caf\u00e9");
        w.WriteFloat(2.5);
        w.WriteSet({u"x"});
        w.WriteInt64(int64_t(1) << 50);
        w.WriteListEnd();
    });
    // The byte closing the outer list comes last, so even the longest prefix, one byte short, is
    // incomplete; n = 0 is the empty stream.
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(SkipAll(Bytes(whole.begin(), whole.begin() + long(n))), EReadError);
    }
    // The full data must pass; otherwise the loop above could succeed merely because skipping
    // always fails.
    EXPECT_NO_THROW(SkipAll(whole));
}

// UTF-8 cannot hold a surrogate without its partner (text cut inside a pair holds one): such a
// string is written as UTF-16, and reads back unit for unit.
TEST(ReaderWriter, AStringWithAnUnpairedSurrogateKeepsIt) {
    const UnicodeString texts[] = {u"a\xD83Db", u"\xDE00", u"x\xD83D\xDE00y\xD83D",
                                   u"caf\u00e9 \xD83D\xDE00"};
    for (const UnicodeString& text : texts) {
        // PrintToString is used because Utf16ToUtf8 would show an unpaired surrogate as U+FFFD and
        // hide which text failed.
        SCOPED_TRACE(testing::PrintToString(text));
        const Bytes bytes = Written([&](TWriter& w) { w.WriteString(text); });
        InStream stream(bytes);
        TReader reader(stream, 16);
        EXPECT_EQ(text, reader.ReadString());
    }
}

// Identifiers (names, property names, set elements) are written back as they were read: bytes that
// are not UTF-8 would be read as replacement characters and written as other, longer bytes, up to
// a name too long to write at all.
TEST(Reader, IdentifiersThatAreNotUtf8AreRefused) {
    const Bytes name = {0x07, 0x06, 'E', 'd', 0xFF, 0xFE, 'i', 't'};
    // The first element, "ok", is good and the second, C0 80, is an overlong form, so the check
    // has to reach each element and not just the first.
    const Bytes set = {0x0B, 0x02, 'o', 'k', 0x02, 0xC0, 0x80, 0x00};
    // ED A0 80 has the shape of a three-byte sequence but encodes the surrogate U+D800, which
    // UTF-8 doesn't allow.
    const Bytes surrogate = {0x07, 0x03, 0xED, 0xA0, 0x80};
    for (const Bytes& bytes : {name, surrogate}) {
        InStream stream(bytes);
        TReader reader(stream, 16);
        EXPECT_THROW(reader.ReadIdent(), EReadError);
    }
    InStream stream(set);
    TReader reader(stream, 16);
    EXPECT_THROW(reader.ReadSet(), EReadError);
    // Well-formed UTF-8 beyond ASCII stays what it is.
    InStream good(Bytes{0x07, 0x04, 'c', 'a', 0xC3, 0xA9});
    TReader goodReader(good, 16);
    EXPECT_EQ(u"ca\u00e9", goodReader.ReadIdent());
}

TEST(Reader, CollectionsAreSkippedWhole) {
    // Two items, the first with an order value, each holding one property.
    Bytes bytes = Concat({14, 2, 7, 1, 4}, "Name");
    // Continues the first item: the string "x" is the value of Name, and a zero closes the item.
    // The second item opens with 1 and has no order value; its Size is the integer 5. One zero
    // then closes that item and another the collection. The length 14 is given because the literal
    // contains zeros.
    bytes = Concat(bytes, std::string("\x06\x01x\x00\x01\x04Size\x02\x05\x00\x00", 14));
    bytes.push_back(9); // a value after the collection
    InStream stream(bytes);
    TReader reader(stream, 16);
    reader.SkipValue();
    // Reading true here shows that the skip stopped exactly at the end of the collection, neither
    // inside it nor past it.
    EXPECT_TRUE(reader.ReadBoolean());
    EXPECT_EQ(reader.Remaining(), 0);
}

TEST(Reader, SignatureIsChecked) {
    // One signature is cut short and the other has a wrong last byte. Both give the format
    // message, so too little data isn't reported as a plain read error here.
    for (const Bytes& bad : {Bytes{'T', 'P', 'F'}, Bytes{'T', 'P', 'F', '1'}}) {
        InStream stream(bad);
        TReader reader(stream);
        try {
            reader.ReadSignature();
            FAIL();
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), u"Invalid stream format");
        }
    }
}
