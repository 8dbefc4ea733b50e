// The encoding singletons and byte-order-mark detection.
#include "platform/Encoding.h"

#include "platform/SysUtils.h"
#include "platform/Utf8Blocks.h"

#include <algorithm>
#include <cstring>

namespace velin {

namespace {

// Converts between UTF-16 strings and bytes, and chooses an encoding for a buffer from its leading
// mark or, without one, from whether it is valid UTF-8. Each encoding is an immutable object
// behind a static accessor, so the pointer serves as its identity and detection compares pointers.
// Detection reports the encoding together with the length of the mark, and the text begins after
// that many bytes. Unencodable characters become '?' in the single-byte encodings.
const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
const uint8_t kUtf16LeMark[] = {0xFF, 0xFE};
const uint8_t kUtf16BeMark[] = {0xFE, 0xFF};

// An empty mark matches nothing, so an encoding without a preamble is not taken as recognised. The
// length test comes before memcmp to keep short buffers from being read past their end.
bool StartsWith(const uint8_t* buffer, size_t count, const TBytes& mark) noexcept {
    return !mark.empty() && count >= mark.size() && std::memcmp(buffer, mark.data(), mark.size()) == 0;
}

bool IsHighSurrogate(char16_t c) noexcept {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) noexcept {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Encodes with a single-byte table: toByte returns the byte of a BMP unit or -1. A surrogate pair is
// one character and becomes one '?', as does a lone surrogate.
template <class ToByte>
TBytes EncodeSingleByte(UnicodeStringView chars, ToByte toByte) {
    TBytes out;
    // An upper bound: each unit gives at most one byte, and a surrogate pair shares one.
    out.reserve(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        char16_t c = chars[i];
        if (IsHighSurrogate(c) && i + 1 < chars.size() && IsLowSurrogate(chars[i + 1])) {
            out.push_back('?');
            ++i;
            continue;
        }
        // Surrogates are filtered out before toByte, which therefore sees only whole BMP
        // characters.
        int b = (IsHighSurrogate(c) || IsLowSurrogate(c)) ? -1 : toByte(c);
        out.push_back(b < 0 ? uint8_t('?') : uint8_t(b));
    }
    return out;
}

// Windows-1252 bytes 0x80..0x9F. The undefined bytes keep their own number (U+0081 ...), as the
// platform's conversion does, so that they survive a load and save.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int Cp1252Byte(char16_t c) noexcept {
    // These ranges have the same number in both sets. The units between them go through the table:
    // U+20AC is entry 0 and gives 0x80, while U+0080 has no entry and gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

UnicodeString DecodeCp1252(const uint8_t* bytes, size_t count) {
    UnicodeString out(count, u'\0');
    size_t i = 0;
    while (i < count) {
        // The loop advances only if this run reaches the next byte of 0x80 or above, or the end.
        // The inner loop takes just such high bytes, so a run of 0 before an ASCII byte would
        // repeat forever.
        const size_t run = AsciiPrefixLength(bytes + i, count - i);
        WidenBytes(bytes + i, run, out.data() + i);
        i += run;
        for (; i < count && bytes[i] >= 0x80; ++i) {
            const uint8_t b = bytes[i];
            out[i] = b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
        }
    }
    return out;
}

// UTF-8 bytes of chars, encoded in blocks straight into the result.
TBytes EncodeUtf8(UnicodeStringView chars) {
    constexpr size_t kBlock = 4096;
    TBytes out;
    out.reserve(chars.size());
    size_t i = 0;
    while (i < chars.size()) {
        // If unit 4095 of a longer text is a high surrogate, the block shrinks to 4095 units and
        // the next one starts with the pair. A split pair would reach the encoder as two lone
        // halves.
        size_t n = std::min(kBlock, chars.size() - i);
        // A surrogate pair is not split between blocks.
        if (n == kBlock && i + n < chars.size() && IsHighSurrogate(chars[i + n - 1])) --n;
        const size_t at = out.size();
        // Three bytes per unit is the worst case, since a surrogate pair takes four bytes for two
        // units. The second resize cuts the result to the bytes written, so the spare room stays
        // within one block.
        out.resize(at + 3 * n);
        out.resize(at + Utf16EncodeUtf8(chars.data() + i, n, out.data() + at));
        i += n;
    }
    return out;
}

class TUtf8Encoding final : public TEncoding {
public:
    // withMark: the mark is written and recognised. fallback: invalid input reads as Windows-1252.
    TUtf8Encoding(bool withMark, bool fallback) : fWithMark(withMark), fFallback(fallback) {}

    TBytes GetPreamble() const override {
        return fWithMark ? TBytes(std::begin(kUtf8Mark), std::end(kUtf8Mark)) : TBytes();
    }
    TBytes GetBytes(UnicodeStringView chars) const override { return EncodeUtf8(chars); }
    UnicodeString GetString(const uint8_t* bytes, size_t count) const override {
        size_t units = 0;
        // Validity is judged for the whole input, and the measured length lets the decoder write
        // into a string of exact size. With the fallback, one bad sequence makes all of the input
        // read as Windows-1252: the bytes C3 A9 give U+00E9, and so does a single E9, which is not
        // valid UTF-8.
        if (Utf8MeasureValid(bytes, count, units)) {
            UnicodeString out(units, u'\0');
            Utf8DecodeValid(bytes, count, out.data());
            return out;
        }
        if (fFallback) return DecodeCp1252(bytes, count);
        return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), count));
    }
    int CodePage() const noexcept override { return 65001; }
    bool IsSingleByte() const noexcept override { return false; }
    UnicodeString EncodingName() const override { return fWithMark ? u"UTF-8" : u"UTF-8 (no mark)"; }

private:
    bool fWithMark;
    bool fFallback;
};

class TUtf16Encoding final : public TEncoding {
public:
    explicit TUtf16Encoding(bool bigEndian) : fBigEndian(bigEndian) {}

    TBytes GetPreamble() const override {
        return fBigEndian ? TBytes(std::begin(kUtf16BeMark), std::end(kUtf16BeMark))
                          : TBytes(std::begin(kUtf16LeMark), std::end(kUtf16LeMark));
    }
    TBytes GetBytes(UnicodeStringView chars) const override {
        TBytes out(chars.size() * 2);
        if (!fBigEndian) {
            // Units are copied as they lie in memory, which puts the low byte first only on a
            // little-endian host. The empty case is skipped because memcpy must not get a null
            // pointer.
            if (!chars.empty()) std::memcpy(out.data(), chars.data(), out.size());
            return out;
        }
        for (size_t i = 0; i < chars.size(); ++i) {
            uint8_t lo = uint8_t(chars[i] & 0xFF), hi = uint8_t(chars[i] >> 8);
            out[2 * i] = fBigEndian ? hi : lo;
            out[2 * i + 1] = fBigEndian ? lo : hi;
        }
        return out;
    }
    UnicodeString GetString(const uint8_t* bytes, size_t count) const override {
        UnicodeString out(count / 2, u'\0');
        if (!fBigEndian && count >= 2) std::memcpy(out.data(), bytes, count / 2 * 2);
        for (size_t i = 0; fBigEndian && i < count / 2; ++i) {
            uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
            out[i] = fBigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        }
        // An odd last byte cannot form a unit and is shown as a replacement character: five bytes
        // give two units and U+FFFD.
        if (count % 2 != 0) out.push_back(u'\uFFFD');
        return out;
    }
    int CodePage() const noexcept override { return fBigEndian ? 1201 : 1200; }
    bool IsSingleByte() const noexcept override { return false; }
    UnicodeString EncodingName() const override { return fBigEndian ? u"UTF-16BE" : u"UTF-16LE"; }

private:
    bool fBigEndian;
};

// Maps each byte to the code unit of the same number, so any byte sequence survives GetString
// followed by GetBytes.
class TEightBitEncoding final : public TEncoding {
public:
    TBytes GetPreamble() const override { return {}; }
    TBytes GetBytes(UnicodeStringView chars) const override {
        return EncodeSingleByte(chars, [](char16_t c) { return c <= 0xFF ? int(c) : -1; });
    }
    UnicodeString GetString(const uint8_t* bytes, size_t count) const override {
        // The bytes are unsigned, so widening keeps 0x80 to 0xFF as U+0080 to U+00FF without sign
        // extension.
        return UnicodeString(bytes, bytes + count);
    }
    int CodePage() const noexcept override { return 28591; }
    bool IsSingleByte() const noexcept override { return true; }
    UnicodeString EncodingName() const override { return u"8-bit"; }
};

// The table entries are distinct and lie outside the directly mapped ranges, so here too any bytes
// survive decoding and encoding.
class TCp1252Encoding final : public TEncoding {
public:
    TBytes GetPreamble() const override { return {}; }
    TBytes GetBytes(UnicodeStringView chars) const override { return EncodeSingleByte(chars, Cp1252Byte); }
    UnicodeString GetString(const uint8_t* bytes, size_t count) const override {
        return DecodeCp1252(bytes, count);
    }
    int CodePage() const noexcept override { return 1252; }
    bool IsSingleByte() const noexcept override { return true; }
    UnicodeString EncodingName() const override { return u"Windows-1252"; }
};

} // namespace

const TEncoding* TEncoding::UTF8() noexcept {
    static const TUtf8Encoding instance(true, false);
    return &instance;
}

const TEncoding* TEncoding::Unicode() noexcept {
    static const TUtf16Encoding instance(false);
    return &instance;
}

const TEncoding* TEncoding::BigEndianUnicode() noexcept {
    static const TUtf16Encoding instance(true);
    return &instance;
}

// Despite the name, units up to U+00FF are kept; only higher ones become '?'.
const TEncoding* TEncoding::ASCII() noexcept {
    static const TEightBitEncoding instance;
    return &instance;
}

const TEncoding* TEncoding::Windows1252() noexcept {
    static const TCp1252Encoding instance;
    return &instance;
}

// A separate object from UTF8(): it has no mark, and invalid input falls back to Windows-1252 when
// read.
const TEncoding* TEncoding::Default() noexcept {
    static const TUtf8Encoding instance(false, true);
    return &instance;
}

int TEncoding::GetBufferEncoding(const uint8_t* Buffer, size_t Count, const TEncoding*& Enc) noexcept {
    // Enc is input as well as output. A caller's encoding is kept and only its own mark is looked
    // for; null asks for detection, so the pointer must be set before the call.
    if (Enc != nullptr) {
        TBytes mark = Enc->GetPreamble();
        return StartsWith(Buffer, Count, mark) ? int(mark.size()) : 0;
    }
    // The order matters only in principle: no mark is a prefix of another.
    for (const TEncoding* candidate : {UTF8(), Unicode(), BigEndianUnicode()}) {
        TBytes mark = candidate->GetPreamble();
        if (StartsWith(Buffer, Count, mark)) {
            Enc = candidate;
            return int(mark.size());
        }
    }
    Enc = Default();
    return 0;
}

int TEncoding::DetectEncoding(const uint8_t* Buffer, size_t Count, const TEncoding*& Enc) noexcept {
    int markLength = GetBufferEncoding(Buffer, Count, Enc);
    // Default has no mark, so markLength is 0 here; input with a recognised mark keeps its
    // encoding even if the rest is invalid. Default would read the same text, but switching also
    // settles how it is written back: U+00E9 becomes E9 again, not C3 A9.
    if (Enc == Default() && !IsValidUtf8(Buffer + markLength, Count - size_t(markLength)))
        Enc = Windows1252();
    return markLength;
}

const TEncoding* TEncoding::DetectEncoding(const uint8_t* Buffer, size_t Count) noexcept {
    // Null makes the overload detect the encoding instead of testing a given one.
    const TEncoding* enc = nullptr;
    DetectEncoding(Buffer, Count, enc);
    return enc;
}

bool TEncoding::IsValidUtf8(const uint8_t* Buffer, size_t Count) noexcept {
    size_t units;
    return Utf8MeasureValid(Buffer, Count, units);
}

} // namespace velin
