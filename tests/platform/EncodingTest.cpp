// Encoding detection and byte-exact round trips through TEncoding and TStringList.
#include "platform/Encoding.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <random>

using namespace velin;

namespace {

// Checks which encoding is chosen for a run of bytes and whether decoding and encoding again
// returns those bytes. Most cases are fixed tables; the last test builds random inputs from
// awkward fragments. Detection takes the encoding as an in-out pointer, null meaning "find out",
// and returns the length of the byte-order mark. List tests go through LoadAndSave, where a string
// list remembers the encoding it loaded with and saves with it again.
std::string Name(const TEncoding* enc) {
    return enc ? Utf16ToUtf8(enc->EncodingName()) : "null";
}

// Saving names no encoding, so the list has to use the one settled while loading. The caller
// passes the list in, to set its mark option first and to look at its encoding and lines
// afterwards.
TBytes LoadAndSave(const TBytes& input, const TEncoding* given, TStringList& list) {
    TMemoryStream in;
    in.WriteBuffer(input.data(), int64_t(input.size()));
    in.SetPosition(0);
    list.LoadFromStream(in, given);
    TMemoryStream out;
    list.SaveToStream(out);
    return out.Bytes();
}

} // namespace

TEST(Encoding, DetectionFollowsTheMarkThenTheBytes) {
    struct Case {
        const char* what;
        TBytes bytes;
        const TEncoding* given;
        const TEncoding* expected;
        int mark;
        UnicodeString text; // the first line
        bool bytesSurvive;  // saving with the detected encoding gives the input back
    };
    const TEncoding* utf8 = TEncoding::UTF8();
    const TEncoding* le = TEncoding::Unicode();
    const TEncoding* be = TEncoding::BigEndianUnicode();
    const TEncoding* plain = TEncoding::Default();
    const TEncoding* cp1252 = TEncoding::Windows1252();
    const Case cases[] = {
        {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 13, 10}, nullptr, utf8, 3, u"a\u00E9", true},
        {"UTF-16 LE mark", {0xFF, 0xFE, 'a', 0, 0xAC, 0x20, 13, 0, 10, 0}, nullptr, le, 2, u"a\u20AC", true},
        {"UTF-16 BE mark", {0xFE, 0xFF, 0, 'a', 0x20, 0xAC, 0, 13, 0, 10}, nullptr, be, 2, u"a\u20AC", true},
        {"valid UTF-8, no mark", {'c', 0xC3, 0xA9, 13, 10}, nullptr, plain, 0, u"c\u00E9", true},
        {"invalid UTF-8, no mark",
         {'c', 0xE9, 'x', 0x80, 0x81, 13, 10},
         nullptr,
         cp1252,
         0,
         u"c\u00E9x\u20AC\u0081",
         true},
        {"empty", {}, nullptr, plain, 0, u"", true},
        {"given LE, mark absent", {'a', 0, 13, 0, 10, 0}, le, le, 0, u"a", true},
        {"given LE, mark present", {0xFF, 0xFE, 'a', 0, 13, 0, 10, 0}, le, le, 2, u"a", true},
        {"given UTF-8, mark absent, bad bytes", {'a', 0xFF, 13, 10}, utf8, utf8, 0, u"a\uFFFD", false},
        {"given default, bad bytes", {'a', 0xFF, 13, 10}, plain, cp1252, 0, u"a\u00FF", true},
        {"given 8-bit, UTF-8 mark kept",
         {0xEF, 0xBB, 0xBF, 13, 10},
         TEncoding::ASCII(),
         TEncoding::ASCII(),
         0,
         u"\u00EF\u00BB\u00BF",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because detection replaces the pointer: the given default encoding comes back as
        // Windows-1252 when the bytes aren't UTF-8.
        const TEncoding* enc = c.given;
        EXPECT_EQ(TEncoding::DetectEncoding(c.bytes.data(), c.bytes.size(), enc), c.mark);
        EXPECT_EQ(Name(enc), Name(c.expected));
        // On the first bytes alone a missing mark can only select the default.
        const TEncoding* head = c.given;
        // At most 16 bytes are passed, and the bytes aren't judged: for the invalid UTF-8 case the
        // full detection above picks Windows-1252, while this call stays with the default.
        EXPECT_EQ(TEncoding::GetBufferEncoding(c.bytes.data(), std::min<size_t>(c.bytes.size(), 16), head),
                  c.mark);
        if (c.given == nullptr && c.mark == 0) {
            EXPECT_EQ(head, plain);
        }

        TStringList list;
        // The mark is written back only if the input had one; otherwise the saved bytes would
        // differ from the input by the mark alone.
        list.SetWriteBOM(c.mark > 0);
        TBytes saved = LoadAndSave(c.bytes, c.given, list);
        EXPECT_EQ(Name(list.Encoding()), Name(c.expected));
        EXPECT_EQ(list.Count() > 0 ? list.Strings(0) : UnicodeString(), c.text);
        // With UTF-8 forced, the byte FF is read as U+FFFD and would be saved as EF BF BD, so that
        // input can't come back.
        if (c.bytesSurvive) {
            EXPECT_EQ(saved, c.bytes);
        }
    }
}

TEST(Encoding, EveryByteSurvivesWindows1252AndThe8BitMode) {
    TBytes all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    for (const TEncoding* enc : {TEncoding::Windows1252(), TEncoding::ASCII()}) {
        SCOPED_TRACE(Name(enc));
        EXPECT_EQ(enc->GetBytes(enc->GetString(all)), all);
    }
    UnicodeString text = TEncoding::Windows1252()->GetString(all);
    // The default encoding reads what is not UTF-8 as Windows-1252 (saving must then use Windows-1252).
    EXPECT_EQ(TEncoding::Default()->GetString(all), text);
    // Windows-1252 assigns no character to these five bytes. They are read as the control
    // characters of the same number, without which they couldn't be written back.
    for (uint8_t hole : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(int(text[hole]), hole);
    }
    EXPECT_EQ(text[0x80], u'\u20AC');
    EXPECT_EQ(text[0x9F], u'\u0178');

    // A file of every byte but the line breaks, with CR LF lines: detected as Windows-1252 and saved
    // back identically.
    TBytes file;
    // A 10 or 13 among these bytes would end a line early, and the list would hold more than the
    // two lines expected.
    for (int i = 0; i < 256; ++i)
        if (i != 10 && i != 13) file.push_back(uint8_t(i));
    file.insert(file.end(), {13, 10, 'x', 13, 10});
    TStringList list;
    EXPECT_EQ(LoadAndSave(file, nullptr, list), file);
    EXPECT_EQ(list.Encoding(), TEncoding::Windows1252());
    EXPECT_EQ(list.Count(), 2);
}

TEST(Encoding, UnmappableCharactersBecomeOneQuestionMarkEach) {
    UnicodeString text = u"a\u00FF\u4E2D\U0001F600\xD800z";
    // The surrogate pair of U+1F600 gives one question mark, not two, and the lone D800 gives its
    // own, so seven units become six bytes.
    EXPECT_EQ(TEncoding::ASCII()->GetBytes(text), (TBytes{'a', 0xFF, '?', '?', '?', 'z'}));
    // U+0080 isn't mappable here, because byte 80 already stands for the euro sign.
    EXPECT_EQ(TEncoding::Windows1252()->GetBytes(u"\u20AC\u0080\u00FF\u4E2D"),
              (TBytes{0x80, '?', 0xFF, '?'}));
    // The third byte is half a unit and becomes a single U+FFFD.
    EXPECT_EQ(TEncoding::Unicode()->GetString(TBytes{'a', 0, 'b'}), u"a\uFFFD");
    EXPECT_EQ(TEncoding::BigEndianUnicode()->GetBytes(u"\u20AC"), (TBytes{0x20, 0xAC}));
    // C0 80 is an overlong form and ED A0 80 an encoded surrogate; each sequence is replaced once,
    // not once per byte.
    EXPECT_EQ(TEncoding::UTF8()->GetString(TBytes{0xC0, 0x80, 'a', 0xED, 0xA0, 0x80}), u"\uFFFDa\uFFFD");
    EXPECT_FALSE(TEncoding::IsValidUtf8(TBytes{0xF4, 0x90, 0x80, 0x80}.data(), 4)); // past U+10FFFF
    EXPECT_FALSE(TEncoding::IsValidUtf8(TBytes{0xE2, 0x82}.data(), 2));             // cut short
    EXPECT_TRUE(TEncoding::IsValidUtf8(TBytes{0xF0, 0x9F, 0x98, 0x80}.data(), 4));
    EXPECT_EQ(TEncoding::ANSI()->CodePage(), AnsiCodePage());
}

TEST(Encoding, DefaultListEncodingKeepsEveryCharacterThroughAStream) {
    TStringList source, copy;
    source.Add(u"\u4E2D\U0001F600 \u00E9");
    source.Add(u"");
    TMemoryStream stream;
    source.SaveToStream(stream);
    // A new list saves with the UTF-8 mark, EF being its first byte. The mark is why the copy
    // reports UTF8 and not the default encoding.
    EXPECT_EQ(stream.Bytes()[0], 0xEF);
    stream.SetPosition(0);
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.Text(), source.Text());
    EXPECT_EQ(copy.Encoding(), TEncoding::UTF8());
}

// Random texts built from the pieces that trouble detection: marks, ASCII, line breaks, UTF-8
// sequences (some cut short), Windows-1252 bytes. Whatever is detected, decoding and encoding again
// gives the input back whenever the input was well-formed for that encoding.
TEST(Encoding, DetectedEncodingWritesTheSameBytesBack) {
    const std::vector<TBytes> pieces = {
        {0xEF, 0xBB, 0xBF},
        {0xFF, 0xFE},
        {0xFE, 0xFF},
        {'a'},
        {'=', ';'},
        {13},
        {10},
        {0},
        {0xC3, 0xA9},
        {0xE2, 0x82, 0xAC},
        {0xF0, 0x9F, 0x98, 0x80},
        {0xE2, 0x82},
        {0x80},
        {0x9D},
        {0xFF},
    };
    // The fixed seed repeats the same inputs on each run, so a reported round number is enough to
    // find a failure again.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        TBytes input;
        // Zero to eleven pieces, so empty input occurs too.
        for (int n = int(random() % 12); n > 0; --n) {
            const TBytes& piece = pieces[random() % pieces.size()];
            input.insert(input.end(), piece.begin(), piece.end());
        }
        const TEncoding* enc = nullptr;
        int mark = TEncoding::DetectEncoding(input.data(), input.size(), enc);
        TBytes body(input.begin() + mark, input.end());
        // Single-byte encodings take any bytes; UTF-8 must be valid, and UTF-16 must have whole
        // units. Even length is enough there, since no piece contains a byte from D8 to DF and so
        // no surrogate can arise.
        bool wellFormed = enc->IsSingleByte() ||
                          (enc->CodePage() == 65001 && TEncoding::IsValidUtf8(body.data(), body.size())) ||
                          (enc->CodePage() != 65001 && body.size() % 2 == 0);
        if (!wellFormed) continue;
        // Output starts with the preamble and is compared with the whole input, so an encoding
        // chosen without a mark must have an empty preamble.
        TBytes output = enc->GetPreamble();
        TBytes encoded = enc->GetBytes(enc->GetString(body));
        output.insert(output.end(), encoded.begin(), encoded.end());
        ASSERT_EQ(output, input) << "round " << round << " as " << Name(enc);
    }
}
