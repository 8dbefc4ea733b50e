// Typed-value streams: TFiler with defined properties, and the buffered TReader / TWriter that read
// and write the platform's binary value encoding (form streams, .kbn files, "Strings"/"Keys" data).
#pragma once

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velin {

class TPersistent;
class TReader;
class TWriter;

// The byte that opens every value. Payloads are little-endian.
enum TValueType : uint8_t {
    vaNull = 0,     // end of a list (and of properties, sets' name lists, collections)
    vaList = 1,     // values up to vaNull
    vaInt8 = 2,     // 1 byte, signed
    vaInt16 = 3,    // 2 bytes, signed
    vaInt32 = 4,    // 4 bytes, signed
    vaExtended = 5, // 10-byte x87 extended precision
    vaString = 6,   // length byte, 8-bit characters
    vaIdent = 7,    // length byte, identifier
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,  // 32-bit length, bytes
    vaSet = 11,     // short strings (element names) up to an empty one
    vaLString = 12, // 32-bit length, 8-bit characters
    vaNil = 13,
    vaCollection = 14, // items ([order integer] vaList properties vaNull) up to vaNull
    vaSingle = 15,     // 4-byte IEEE float
    vaCurrency = 16,   // 8-byte integer, the value times 10000
    vaDate = 17,       // 8-byte IEEE double (days since 1899-12-30)
    vaWString = 18,    // 32-bit length in UTF-16 units, UTF-16 LE
    vaInt64 = 19,      // 8 bytes, signed
    vaUTF8String = 20, // 32-bit byte length, UTF-8
    vaDouble = 21,     // 8-byte IEEE double
};

// Reading a named property's data: the reader is positioned at its first value.
using TReaderProc = std::function<void(TReader&)>;
using TWriterProc = std::function<void(TWriter&)>;

// Common base of TReader and TWriter: a stream, a buffer, and the hook through which a persistent
// object declares data that is not a published property (TPersistent::DefineProperties).
class TFiler : public TObject {
public:
    TFiler(TStream& Stream, int BufSize);

    // Declares the property Name. A writer writes Name and calls WriteData when HasData is true and
    // WriteData is set; a reader calls ReadData when the property it is reading is Name (compared
    // without regard to ASCII case) and ReadData is set. Outside component streaming it does nothing.
    virtual void DefineProperty(const UnicodeString& Name, const TReaderProc& ReadData,
                                const TWriterProc& WriteData, bool HasData) = 0;

    TStream& Stream() const noexcept { return fStream; }

protected:
    TStream& fStream;
    std::vector<uint8_t> fBuffer; // capacity fixed at construction (at least 16 bytes)
};

// Reads values from the current position of a stream. Every fault in the data raises EReadError
// ("Stream read error" for data that ends too early, "Invalid property value" for a value of the
// wrong type or shape, "Invalid stream format" for a bad signature), and no length taken from the
// data is trusted: it is checked against the bytes left in the stream before anything is allocated.
// The reader buffers; when it is destroyed the stream is positioned right after the last byte it
// consumed, so a caller may go on reading the stream.
class TReader : public TFiler {
public:
    TReader(TStream& Stream, int BufSize = 4096);
    ~TReader() override;

    void DefineProperty(const UnicodeString& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;

    // The type of the next value without consuming it. Raises at the end of the stream.
    TValueType NextValue();
    TValueType ReadValue();
    bool EndOfList() { return NextValue() == vaNull; }
    void ReadListBegin();
    void ReadListEnd();

    // Any string value: vaString and vaLString (8-bit, read as Windows-1252, the platform's ANSI
    // code page), vaIdent (UTF-8, as identifiers are written), vaWString (UTF-16) and vaUTF8String.
    UnicodeString ReadString();
    // vaInt8/16/32, and vaInt64 when the value fits 32 bits.
    int32_t ReadInteger();
    int64_t ReadInt64();
    bool ReadBoolean();
    // vaExtended, vaDouble, vaSingle, vaDate, vaCurrency (scaled back) and the integer types.
    double ReadFloat();
    float ReadSingle() { return float(ReadFloat()); }
    // The raw currency value (the amount times 10000); integers are taken as whole amounts.
    int64_t ReadCurrency();
    double ReadDate();
    // vaIdent, and vaFalse/vaTrue/vaNil/vaNull as "False"/"True"/"nil"/"Null".
    UnicodeString ReadIdent();
    // The element names of a vaSet, in stream order.
    std::vector<UnicodeString> ReadSet();
    std::vector<uint8_t> ReadBinary();
    // Skips one whole value, lists and collections included.
    void SkipValue();

    // A short string without a type byte (length byte + UTF-8): property, class and component names.
    UnicodeString ReadStr();
    // The 4-byte form signature "TPF0"; anything else raises "Invalid stream format".
    void ReadSignature();

    // Component streaming: runs Instance.DefineProperties against this reader for the property
    // Name; true when a declared ReadData consumed it.
    bool ReadDefinedProperty(TPersistent& Instance, const UnicodeString& Name);

    // Bytes left to read (buffered and in the stream).
    int64_t Remaining() const noexcept { return int64_t(fBufEnd - fBufPos) + fStreamLeft; }

private:
    void Read(void* Data, size_t Count);
    uint8_t ReadByte();
    void Skip(uint64_t Count);
    void CheckAvailable(uint64_t Count);
    uint32_t ReadLength();
    std::string ReadBytes(uint64_t Count);
    void SkipValue(int Depth);
    [[noreturn]] static void PropValueError();

    size_t fBufPos = 0;             // next unread byte of fBuffer
    size_t fBufEnd = 0;             // bytes of fBuffer filled from the stream
    int64_t fStreamLeft = 0;        // bytes still in the stream after what was buffered
    UnicodeString fPendingProperty; // the defined property being read; cleared once consumed
};

// Writes values at the current position of a stream, through a buffer that is written out by
// FlushBuffer and on destruction (where a write failure cannot be reported: call FlushBuffer to
// see it as EWriteError).
//
// String encoding: WriteString writes a text made only of ASCII characters as vaString when it has
// at most 255 characters and as vaLString otherwise (one byte per character); any other text is
// written as vaUTF8String (tag 20). Identifiers and names (WriteIdent, WriteStr, set elements) are
// UTF-8 short strings of at most 255 bytes. Floats are written as vaExtended, exactly.
class TWriter : public TFiler {
public:
    TWriter(TStream& Stream, int BufSize = 4096);
    ~TWriter() override;

    void DefineProperty(const UnicodeString& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;

    void FlushBuffer();

    void WriteValue(TValueType Value);
    void WriteListBegin() { WriteValue(vaList); }
    void WriteListEnd() { WriteValue(vaNull); }
    void WriteString(UnicodeStringView Value);
    // The smallest of vaInt8, vaInt16, vaInt32.
    void WriteInteger(int32_t Value);
    // The smallest of vaInt8, vaInt16, vaInt32, vaInt64.
    void WriteInt64(int64_t Value);
    void WriteBoolean(bool Value);
    void WriteFloat(double Value);
    void WriteDouble(double Value);
    void WriteSingle(float Value);
    void WriteCurrency(int64_t ScaledValue);
    void WriteDate(double Value);
    // "False", "True", "nil" and "Null" (any ASCII case) become their own value types.
    void WriteIdent(UnicodeStringView Ident);
    void WriteSet(const std::vector<UnicodeString>& ElementNames);
    void WriteBinary(const void* Data, int64_t Count);

    void WriteStr(UnicodeStringView Value);
    void WriteSignature();

    // Component streaming: runs Instance.DefineProperties against this writer; each declared
    // property with data is written under Prefix + its name.
    void WriteDefinedProperties(TPersistent& Instance, const UnicodeString& Prefix);

private:
    void Write(const void* Data, size_t Count);
    void WriteByte(uint8_t Value) { Write(&Value, 1); }
    void WriteLength(uint64_t Length);

    size_t fBufLen = 0;            // bytes of fBuffer waiting to be written
    UnicodeString fPropertyPrefix; // "Font." while writing a sub-object's defined properties
};

// x87 extended precision, little-endian: 8 bytes of mantissa (explicit integer bit), then sign and
// 15-bit exponent. Every double converts exactly; reading rounds to the nearest double.
void DoubleToExtended(double Value, uint8_t Out[10]) noexcept;
double ExtendedToDouble(const uint8_t In[10]) noexcept;

} // namespace velin
