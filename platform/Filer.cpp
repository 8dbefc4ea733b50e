// TFiler, TReader and TWriter: the binary value encoding of form streams.
#include "platform/Filer.h"

#include "platform/CharCase.h"

#include "platform/Encoding.h"

#include "platform/Classes.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velin {

namespace {

// Nesting deeper than this (lists in lists, collections) is taken as malformed data, so hostile
// input cannot exhaust the stack.
constexpr int kMaxNesting = 256;

// 8-bit strings in value streams are Windows-1252, the platform's ANSI code page.
UnicodeString Cp1252ToUtf16(const std::string& bytes) {
    // The byte count is passed along with the pointer, so zero bytes inside the string are
    // converted like the others.
    return TEncoding::Windows1252()->GetString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Folds n bytes (at most 8) from the highest down, so the result does not depend on the host's
// byte order: 34 12 gives 0x1234. Nothing is sign-extended here; callers narrow to a signed type
// for that.
uint64_t LoadLE(const uint8_t* p, int n) noexcept {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Stores the low n bytes of v and drops the rest, which is how a negative number in two's
// complement shrinks: -2 stored with n = 1 is FE, and LoadLE plus a cast to int8_t gives -2 again.
void StoreLE(uint8_t* p, uint64_t v, int n) noexcept {
    for (int i = 0; i < n; ++i, v >>= 8) p[i] = uint8_t(v);
}

} // namespace

// Splits the double into sign, exponent and fraction, then rebuilds them with the exponent bias
// changed from 1023 to 16383 and the implicit leading one made explicit in bit 63. The 52 fraction
// bits move up by 11 to sit just below it, so no bit is lost.
void DoubleToExtended(double Value, uint8_t Out[10]) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    uint16_t sign = uint16_t((bits >> 63) << 15);
    int exponent = int((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mantissa;
    int extExponent;
    if (exponent == 0x7FF) {
        // Infinity keeps a bare integer bit; a NaN keeps its payload and stays quiet or signalling.
        extExponent = 0x7FFF;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    } else if (exponent == 0) {
        // Zero needs its own case: the normalizing loop below looks for a set bit and would not
        // end without one. The sign is added later, so -0.0 keeps it.
        if (fraction == 0) {
            extExponent = 0;
            mantissa = 0;
        } else {
            // A subnormal double is a normal extended: shift the leading one up to bit 63.
            int shift = 0;
            // The smallest subnormal has fraction 1 and needs 52 shifts; the exponent becomes 1 -
            // 1023 - 52 + 16383 = 15309, which stands for 2 to the power -1074, the same value.
            while ((fraction & (uint64_t(1) << 52)) == 0) {
                fraction <<= 1;
                ++shift;
            }
            extExponent = 1 - 1023 - shift + 16383;
            mantissa = fraction << 11;
        }
    } else {
        // For 1.0 the stored exponent 1023 becomes 16383 (0x3FFF) and the mantissa is the integer
        // bit alone, so the ten bytes are seven of 00, then 80 FF 3F.
        extExponent = exponent - 1023 + 16383;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    }
    StoreLE(Out, mantissa, 8);
    StoreLE(Out + 8, uint16_t(sign | extExponent), 2);
}

// The reverse of DoubleToExtended, but it must also take values a double cannot hold: surplus
// mantissa bits are rounded away, and a magnitude too large for a double comes out of ldexp as
// infinity.
double ExtendedToDouble(const uint8_t In[10]) noexcept {
    uint64_t mantissa = LoadLE(In, 8);
    uint16_t top = uint16_t(LoadLE(In + 8, 2));
    bool negative = (top & 0x8000) != 0;
    int exponent = top & 0x7FFF;
    double result;
    if (exponent == 0x7FFF) {
        // Shifting left by one discards the explicit integer bit, so infinity is recognized by its
        // fraction alone.
        if ((mantissa << 1) == 0) {
            result = std::numeric_limits<double>::infinity();
        } else {
            uint64_t bits = (uint64_t(0x7FF) << 52) | ((mantissa << 1) >> 12);
            // If the NaN's payload sat only in the 11 bits that were cut off, the fraction is now
            // zero and the pattern would mean infinity. Setting the top fraction bit keeps it a
            // NaN.
            if ((bits & ((uint64_t(1) << 52) - 1)) == 0) bits |= uint64_t(1) << 51;
            std::memcpy(&result, &bits, 8);
        }
    } else {
        // The integer conversion rounds the 64 mantissa bits to 53; scaling is then exact except
        // where the result underflows into the subnormal range.
        result = std::ldexp(double(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    }
    return negative ? -result : result;
}

// The minimum is applied before the conversion to size_t, so a zero or negative BufSize yields 16
// bytes instead of a huge allocation. The reader also relies on the buffer not being empty when it
// refills.
TFiler::TFiler(TStream& Stream, int BufSize) : fStream(Stream), fBuffer(size_t(std::max(BufSize, 16))) {}

// ---------------------------------------------------------------------------------------------
// TReader

TReader::TReader(TStream& Stream, int BufSize) : TFiler(Stream, BufSize) {
    // The byte budget is taken once, here. Reads are bounded by it, so data appended to the stream
    // later is not seen by this reader. A position past the end counts as nothing left.
    fStreamLeft = std::max<int64_t>(0, Stream.Size() - Stream.Position());
}

TReader::~TReader() {
    try {
        // The buffer usually holds bytes read ahead of the caller. With 4096 buffered and 100
        // consumed, the stream moves back 3996 so that it stands after the last consumed byte.
        if (fBufEnd > fBufPos) fStream.Seek(-int64_t(fBufEnd - fBufPos), soCurrent);
    } catch (...) {
        // A stream that cannot seek back is left after the buffered bytes.
    }
}

void TReader::PropValueError() {
    throw EReadError(u"Invalid property value");
}

// Count stays unsigned 64-bit, so a doubled 32-bit length from the data compares correctly.
// Callers run this before allocating or seeking.
void TReader::CheckAvailable(uint64_t Count) {
    if (Count > uint64_t(Remaining())) throw EReadError();
}

// Copies from the buffer and refills it as often as needed. The whole Count is checked before the
// first byte is copied, so data that is too short raises with nothing consumed.
void TReader::Read(void* Data, size_t Count) {
    if (Count == 0) return; // an empty binary value reads into no buffer
    if (Count <= fBufEnd - fBufPos) {
        std::memcpy(Data, fBuffer.data() + fBufPos, Count);
        fBufPos += Count;
        return;
    }
    CheckAvailable(Count);
    auto* out = static_cast<uint8_t*>(Data);
    // With 10 bytes buffered, a 4096-byte buffer and Count 5000, this copies 10, then a full
    // refill of 4096, then 894 from the next one, provided the stream fills each request. A
    // shorter result just means more rounds.
    while (Count > 0) {
        if (fBufPos == fBufEnd) {
            size_t want = size_t(std::min<int64_t>(int64_t(fBuffer.size()), fStreamLeft));
            int64_t got = want > 0 ? fStream.Read(fBuffer.data(), int64_t(want)) : 0;
            // The budget promised these bytes, so a stream that delivers none is treated as ending
            // early; without this the loop would not advance.
            if (got <= 0) throw EReadError();
            fBufPos = 0;
            fBufEnd = size_t(got);
            fStreamLeft -= got;
        }
        size_t n = std::min(Count, fBufEnd - fBufPos);
        std::memcpy(out, fBuffer.data() + fBufPos, n);
        fBufPos += n;
        out += n;
        Count -= n;
    }
}

uint8_t TReader::ReadByte() {
    if (fBufPos < fBufEnd) return fBuffer[fBufPos++];
    uint8_t b;
    Read(&b, 1);
    return b;
}

// Uses up the buffered bytes first and seeks only for the rest. At that point the buffer is empty,
// so the next read refills from the new position; fStreamLeft must drop by the same distance to
// keep Remaining() right.
void TReader::Skip(uint64_t Count) {
    CheckAvailable(Count);
    size_t buffered = std::min<uint64_t>(Count, fBufEnd - fBufPos);
    fBufPos += buffered;
    Count -= buffered;
    if (Count > 0) {
        // Past the buffer: move the stream itself and start the buffer afresh.
        fStream.Seek(int64_t(Count), soCurrent);
        fStreamLeft -= int64_t(Count);
    }
}

uint32_t TReader::ReadLength() {
    uint8_t b[4];
    Read(b, 4);
    return uint32_t(LoadLE(b, 4));
}

// The check comes before the string is allocated, so a corrupt length near 4 GB raises EReadError
// rather than claiming that much memory.
std::string TReader::ReadBytes(uint64_t Count) {
    CheckAvailable(Count);
    std::string bytes(size_t(Count), '\0');
    Read(bytes.data(), bytes.size());
    return bytes;
}

TValueType TReader::NextValue() {
    if (fBufPos == fBufEnd) {
        // ReadByte refills the empty buffer from index 0 and consumes one byte, so stepping back
        // by one is valid and leaves the tag unread. Peeking may therefore move the stream, though
        // not the logical position.
        uint8_t b = ReadByte();
        --fBufPos; // the refill left the byte in the buffer
        return TValueType(b);
    }
    return TValueType(fBuffer[fBufPos]);
}

TValueType TReader::ReadValue() {
    return TValueType(ReadByte());
}

void TReader::ReadListBegin() {
    if (ReadValue() != vaList) PropValueError();
}

void TReader::ReadListEnd() {
    if (ReadValue() != vaNull) PropValueError();
}

UnicodeString TReader::ReadString() {
    switch (ReadValue()) {
    case vaString:
        return Cp1252ToUtf16(ReadBytes(ReadByte()));
    case vaIdent:
        return ReadStr();
    case vaLString:
        return Cp1252ToUtf16(ReadBytes(ReadLength()));
    case vaUTF8String:
        return Utf8ToUtf16(ReadBytes(ReadLength()));
    case vaWString: {
        // Held in 64 bits so that doubling it for the byte count cannot wrap.
        uint64_t units = ReadLength();
        std::string bytes = ReadBytes(units * 2);
        UnicodeString text(size_t(units), u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
        return text;
    }
    default:
        PropValueError();
    }
}

int64_t TReader::ReadInt64() {
    uint8_t b[8];
    switch (ReadValue()) {
    case vaInt8:
        // The narrowing casts restore the sign before widening to 64 bits: byte FF becomes -1, not
        // 255.
        return int8_t(ReadByte());
    case vaInt16:
        Read(b, 2);
        return int16_t(LoadLE(b, 2));
    case vaInt32:
        Read(b, 4);
        return int32_t(LoadLE(b, 4));
    case vaInt64:
        Read(b, 8);
        return int64_t(LoadLE(b, 8));
    default:
        PropValueError();
    }
}

int32_t TReader::ReadInteger() {
    TValueType type = NextValue();
    // Peeking first means a value of another type is refused while still unread. A vaInt64 that
    // does not fit 32 bits is refused only after it has been consumed.
    if (type != vaInt8 && type != vaInt16 && type != vaInt32 && type != vaInt64) PropValueError();
    int64_t value = ReadInt64();
    if (value < INT32_MIN || value > INT32_MAX) PropValueError();
    return int32_t(value);
}

bool TReader::ReadBoolean() {
    switch (ReadValue()) {
    case vaFalse:
        return false;
    case vaTrue:
        return true;
    default:
        PropValueError();
    }
}

// Peeks at the tag instead of reading it, because the currency and integer cases hand over to
// methods that read the tag themselves. The other cases must consume it before their payload.
double TReader::ReadFloat() {
    uint8_t b[10];
    switch (NextValue()) {
    case vaExtended:
        ReadValue();
        Read(b, 10);
        return ExtendedToDouble(b);
    case vaDouble:
    case vaDate: {
        ReadValue();
        Read(b, 8);
        uint64_t bits = LoadLE(b, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    case vaSingle: {
        ReadValue();
        Read(b, 4);
        uint32_t bits = uint32_t(LoadLE(b, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case vaCurrency:
        return double(ReadCurrency()) / 10000.0;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
        return double(ReadInt64());
    default:
        PropValueError();
    }
}

int64_t TReader::ReadCurrency() {
    if (NextValue() == vaCurrency) {
        ReadValue();
        uint8_t b[8];
        Read(b, 8);
        return int64_t(LoadLE(b, 8));
    }
    int64_t whole = ReadInt64();
    // Tested before multiplying, since signed overflow is undefined. The limit is 922337203685477
    // whole units; an integer 5 becomes 50000.
    if (whole > INT64_MAX / 10000 || whole < INT64_MIN / 10000) PropValueError();
    return whole * 10000;
}

double TReader::ReadDate() {
    // Narrower than ReadFloat, which does the reading: integers, singles and currency are refused
    // as dates.
    TValueType type = NextValue();
    if (type != vaDate && type != vaDouble && type != vaExtended) PropValueError();
    return ReadFloat();
}

UnicodeString TReader::ReadIdent() {
    switch (ReadValue()) {
    case vaIdent:
        return ReadStr();
    case vaFalse:
        return u"False";
    case vaTrue:
        return u"True";
    case vaNil:
        return u"nil";
    case vaNull:
        return u"Null";
    default:
        PropValueError();
    }
}

// An empty name ends the set, so the bytes 0B 02 61 62 01 63 00 give "ab" and "c", and an empty
// set is just the tag and a zero byte.
std::vector<UnicodeString> TReader::ReadSet() {
    if (ReadValue() != vaSet) PropValueError();
    std::vector<UnicodeString> names;
    for (;;) {
        UnicodeString name = ReadStr();
        if (name.empty()) return names;
        names.push_back(std::move(name));
    }
}

std::vector<uint8_t> TReader::ReadBinary() {
    if (ReadValue() != vaBinary) PropValueError();
    uint32_t count = ReadLength();
    CheckAvailable(count);
    std::vector<uint8_t> data(count);
    Read(data.data(), data.size());
    return data;
}

UnicodeString TReader::ReadStr() {
    const std::string bytes = ReadBytes(ReadByte());
    // Identifiers are written back as read: bytes that are not UTF-8 would come back as other,
    // longer bytes (replacement characters), up to a name too long to write.
    if (!TEncoding::IsValidUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        PropValueError();
    return Utf8ToUtf16(bytes);
}

void TReader::ReadSignature() {
    char signature[4];
    try {
        // A stream shorter than four bytes is reported as a wrong format too, so callers see one
        // error for anything that is not a form stream.
        Read(signature, 4);
    } catch (const EReadError&) {
        throw EReadError(u"Invalid stream format");
    }
    if (std::memcmp(signature, "TPF0", 4) != 0) throw EReadError(u"Invalid stream format");
}

void TReader::SkipValue() {
    SkipValue(0);
}

// Steps over payloads by their length without decoding them, so malformed text inside a skipped
// string goes unnoticed. Depth is 0 for the outermost value and grows by one per list or
// collection level; an unknown tag raises, because its length cannot be known.
void TReader::SkipValue(int Depth) {
    if (Depth > kMaxNesting) PropValueError();
    switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        return;
    case vaList:
        while (!EndOfList()) SkipValue(Depth + 1);
        // EndOfList only peeks, so the closing vaNull still has to be consumed here; the
        // collection case does the same for each item and for itself.
        ReadValue();
        return;
    case vaInt8:
        Skip(1);
        return;
    case vaInt16:
        Skip(2);
        return;
    case vaInt32:
    case vaSingle:
        Skip(4);
        return;
    case vaInt64:
    case vaCurrency:
    case vaDate:
    case vaDouble:
        Skip(8);
        return;
    case vaExtended:
        Skip(10);
        return;
    case vaString:
    case vaIdent:
        Skip(ReadByte());
        return;
    case vaLString:
    case vaUTF8String:
    case vaBinary:
        Skip(ReadLength());
        return;
    case vaWString:
        // Widened before doubling: 0x80000000 units would wrap to 0 bytes in 32 bits and leave the
        // reader inside the text.
        Skip(uint64_t(ReadLength()) * 2);
        return;
    case vaSet:
        for (uint8_t len = ReadByte(); len != 0; len = ReadByte()) Skip(len);
        return;
    case vaCollection:
        while (!EndOfList()) {
            TValueType order = NextValue();
            // The order number is optional, so it is skipped only when an integer tag stands
            // before the item's vaList.
            if (order == vaInt8 || order == vaInt16 || order == vaInt32) SkipValue(Depth + 1);
            ReadListBegin();
            // A property starts with the length byte of its name, not with a type tag. The zero of
            // vaNull reads as an empty name there, which is why EndOfList can detect the end of
            // the properties.
            while (!EndOfList()) {
                Skip(ReadByte()); // property name
                SkipValue(Depth + 1);
            }
            ReadValue();
        }
        ReadValue();
        return;
    default:
        PropValueError();
    }
}

void TReader::DefineProperty(const UnicodeString& Name, const TReaderProc& ReadData, const TWriterProc&,
                             bool) {
    // Acts only while ReadDefinedProperty has a name pending. The name is cleared before ReadData
    // runs, which marks it as consumed and keeps a second declaration of the same name from
    // reading again.
    if (ReadData && !fPendingProperty.empty() && SameTextAscii(Name, fPendingProperty)) {
        fPendingProperty.clear();
        ReadData(*this);
    }
}

// The object declares its properties one by one through DefineProperty, and an emptied
// fPendingProperty is the sign that one of them matched. An empty Name could not be told from
// that, so it is refused first. On false nothing was consumed by this reader's DefineProperty, and
// the caller still has the value to deal with.
bool TReader::ReadDefinedProperty(TPersistent& Instance, const UnicodeString& Name) {
    if (Name.empty()) return false;
    fPendingProperty = Name;
    try {
        Instance.DefineProperties(*this);
    } catch (...) {
        // Without this, a later DefineProperties call outside ReadDefinedProperty could match the
        // stale name.
        fPendingProperty.clear();
        throw;
    }
    bool consumed = fPendingProperty.empty();
    fPendingProperty.clear();
    return consumed;
}

// ---------------------------------------------------------------------------------------------
// TWriter

TWriter::TWriter(TStream& Stream, int BufSize) : TFiler(Stream, BufSize) {}

TWriter::~TWriter() {
    try {
        FlushBuffer();
    } catch (...) {
        // Reported only through an explicit FlushBuffer.
    }
}

void TWriter::FlushBuffer() {
    if (fBufLen == 0) return;
    size_t n = fBufLen;
    // Reset before the write, so if WriteBuffer throws, the destructor's flush does not send the
    // same bytes a second time.
    fBufLen = 0;
    fStream.WriteBuffer(fBuffer.data(), int64_t(n));
}

// Gathers small writes in the buffer. When Count does not fit, the waiting bytes go out first to
// keep the order; a block at least as large as the buffer then goes straight to the stream. With
// 4090 of 4096 bytes waiting, a write of 10 flushes 4090 and buffers the 10.
void TWriter::Write(const void* Data, size_t Count) {
    // An empty binary value may come with no buffer at all.
    if (Count == 0) return;
    auto* in = static_cast<const uint8_t*>(Data);
    if (fBufLen + Count > fBuffer.size()) {
        FlushBuffer();
        if (Count >= fBuffer.size()) {
            fStream.WriteBuffer(in, int64_t(Count));
            return;
        }
    }
    std::memcpy(fBuffer.data() + fBufLen, in, Count);
    fBufLen += Count;
}

void TWriter::WriteLength(uint64_t Length) {
    if (Length > UINT32_MAX) throw EWriteError(u"Value too long for a stream");
    uint8_t b[4];
    StoreLE(b, Length, 4);
    Write(b, 4);
}

void TWriter::WriteValue(TValueType Value) {
    WriteByte(Value);
}

namespace {

// A high surrogate directly followed by a low one is stepped over as a pair, so D83D DE00 passes,
// while DE00 D83D fails at its first unit.
bool HasUnpairedSurrogate(UnicodeStringView Text) noexcept {
    for (size_t i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

} // namespace

// Picks the form that loses nothing. "abc" becomes 06 03 61 62 63; a text holding only U+00E9
// becomes tag 20, length 2, C3 A9. Plain ASCII can use the 8-bit tags because ReadString's
// Windows-1252 decoding leaves those characters unchanged.
void TWriter::WriteString(UnicodeStringView Value) {
    bool ascii = std::all_of(Value.begin(), Value.end(), [](char16_t c) { return c < 0x80; });
    if (!ascii && HasUnpairedSurrogate(Value)) {
        // UTF-8 has no form for it: the text goes as UTF-16, unit for unit.
        WriteValue(vaWString);
        WriteLength(Value.size());
        for (char16_t c : Value) {
            // Low byte first, the order in which ReadString joins the two bytes again.
            WriteByte(uint8_t(c & 0xFF));
            WriteByte(uint8_t(c >> 8));
        }
        return;
    }
    if (!ascii) {
        std::string utf8 = Utf16ToUtf8(Value);
        WriteValue(vaUTF8String);
        WriteLength(utf8.size());
        Write(utf8.data(), utf8.size());
        return;
    }
    if (Value.size() <= 255) {
        WriteValue(vaString);
        WriteByte(uint8_t(Value.size()));
    } else {
        WriteValue(vaLString);
        WriteLength(Value.size());
    }
    for (char16_t c : Value) WriteByte(uint8_t(c));
}

void TWriter::WriteInteger(int32_t Value) {
    WriteInt64(Value);
}

void TWriter::WriteInt64(int64_t Value) {
    uint8_t b[8];
    int size;
    // Tried from narrowest to widest: 127 becomes 02 7F, while 128 needs 03 80 00. ReadInt64
    // extends the sign again, so the chosen width does not change the value read back.
    if (Value >= INT8_MIN && Value <= INT8_MAX) {
        WriteValue(vaInt8);
        size = 1;
    } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
        WriteValue(vaInt16);
        size = 2;
    } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
        WriteValue(vaInt32);
        size = 4;
    } else {
        WriteValue(vaInt64);
        size = 8;
    }
    StoreLE(b, uint64_t(Value), size);
    Write(b, size_t(size));
}

void TWriter::WriteBoolean(bool Value) {
    WriteValue(Value ? vaTrue : vaFalse);
}

// Widens to the 10-byte form, unlike WriteDouble, which stores the 8 bytes of the double as they
// are. ReadFloat accepts both.
void TWriter::WriteFloat(double Value) {
    uint8_t b[10];
    DoubleToExtended(Value, b);
    WriteValue(vaExtended);
    Write(b, 10);
}

void TWriter::WriteDouble(double Value) {
    uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    uint8_t b[8];
    StoreLE(b, bits, 8);
    WriteValue(vaDouble);
    Write(b, 8);
}

void TWriter::WriteSingle(float Value) {
    uint32_t bits;
    std::memcpy(&bits, &Value, 4);
    uint8_t b[4];
    StoreLE(b, bits, 4);
    WriteValue(vaSingle);
    Write(b, 4);
}

// Expects the amount already multiplied by 10000, as ReadCurrency returns it: 12.5 is passed as
// 125000.
void TWriter::WriteCurrency(int64_t ScaledValue) {
    uint8_t b[8];
    StoreLE(b, uint64_t(ScaledValue), 8);
    WriteValue(vaCurrency);
    Write(b, 8);
}

void TWriter::WriteDate(double Value) {
    uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    uint8_t b[8];
    StoreLE(b, bits, 8);
    WriteValue(vaDate);
    Write(b, 8);
}

void TWriter::WriteIdent(UnicodeStringView Ident) {
    // These words travel as a bare tag, so their spelling is not kept: "TRUE" is read back by
    // ReadIdent as "True".
    if (SameTextAscii(Ident, u"False")) return WriteValue(vaFalse);
    if (SameTextAscii(Ident, u"True")) return WriteValue(vaTrue);
    if (SameTextAscii(Ident, u"nil")) return WriteValue(vaNil);
    if (SameTextAscii(Ident, u"Null")) return WriteValue(vaNull);
    WriteValue(vaIdent);
    WriteStr(Ident);
}

void TWriter::WriteSet(const std::vector<UnicodeString>& ElementNames) {
    WriteValue(vaSet);
    // Empty names are left out, because a zero length byte would end the set early for the reader
    // and its remaining names would be taken for the next values.
    for (const UnicodeString& name : ElementNames)
        if (!name.empty()) WriteStr(name);
    WriteByte(0);
}

void TWriter::WriteBinary(const void* Data, int64_t Count) {
    // Refused before the casts below, which would turn a negative count into an enormous one.
    if (Count < 0) throw EWriteError();
    WriteValue(vaBinary);
    WriteLength(uint64_t(Count));
    Write(Data, size_t(Count));
}

void TWriter::WriteStr(UnicodeStringView Value) {
    std::string utf8 = Utf16ToUtf8(Value);
    // The limit applies to UTF-8 bytes, not characters, since the length must fit one byte: 128
    // two-byte characters make 256 and are refused. The check precedes the length byte, so this
    // method writes nothing of a name that is too long.
    if (utf8.size() > 255) throw EWriteError(u"Identifier too long: " + UnicodeString(Value));
    WriteByte(uint8_t(utf8.size()));
    Write(utf8.data(), utf8.size());
}

void TWriter::WriteSignature() {
    Write("TPF0", 4);
}

void TWriter::DefineProperty(const UnicodeString& Name, const TReaderProc&, const TWriterProc& WriteData,
                             bool HasData) {
    // Without data not even the name is written; a name with no value after it would make the
    // reader take the next bytes for its value.
    if (!HasData || !WriteData) return;
    // The name goes out as a short string without a type tag, directly followed by whatever
    // WriteData writes, which is where ReadData starts on the reading side.
    WriteStr(fPropertyPrefix + Name);
    WriteData(*this);
}

void TWriter::WriteDefinedProperties(TPersistent& Instance, const UnicodeString& Prefix) {
    // The outer prefix is put back on both the normal and the throwing path, so these calls can
    // nest. With Prefix "Font.", a property declared as "Data" is written as "Font.Data", and the
    // outer object's later properties get its own prefix again.
    UnicodeString saved = std::move(fPropertyPrefix);
    fPropertyPrefix = Prefix;
    try {
        Instance.DefineProperties(*this);
    } catch (...) {
        fPropertyPrefix = std::move(saved);
        throw;
    }
    fPropertyPrefix = std::move(saved);
}

} // namespace velin
