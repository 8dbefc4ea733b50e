// Text encodings: byte <-> UTF-16 conversion, byte-order marks and the detection of a buffer's encoding.
#pragma once

#include "platform/SysTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velin {

using TBytes = std::vector<uint8_t>;

// One encoding object per kind, shared by the whole program: compare encodings by identity
// (enc == TEncoding::Unicode()). Conversions never throw; what cannot be converted is replaced
// (see each singleton).
class TEncoding : public TObject {
public:
    // UTF-8 with the mark EF BB BF. Ill-formed bytes decode as U+FFFD, lone surrogates encode as U+FFFD.
    static const TEncoding* UTF8() noexcept;
    // UTF-16 little-endian, mark FF FE. Code units pass unchanged (lone surrogates included); an odd
    // last byte decodes as U+FFFD.
    static const TEncoding* Unicode() noexcept;
    // UTF-16 big-endian, mark FE FF.
    static const TEncoding* BigEndianUnicode() noexcept;
    // The 8-bit mode: byte n <-> character n for 0..255 (so any byte sequence survives a round trip);
    // a character above 255 encodes as '?'. No mark.
    static const TEncoding* ASCII() noexcept;
    // Windows-1252. The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) map to the
    // control characters of the same number, so every byte sequence survives a round trip. Characters
    // outside the code page encode as '?'. No mark.
    static const TEncoding* Windows1252() noexcept;
    // The system ANSI code page (RTF's \ansicpg, text for 8-bit consumers): Windows-1252 on every host.
    static const TEncoding* ANSI() noexcept { return Windows1252(); }
    // The default text encoding: UTF-8 without a mark. Decoding bytes that are not valid UTF-8 reads
    // them all as Windows-1252 instead, so nothing is lost; loaders that remember an encoding should
    // call DetectEncoding, which names Windows1252() in that case, so that saving writes the same bytes.
    static const TEncoding* Default() noexcept;

    virtual TBytes GetPreamble() const = 0;
    virtual TBytes GetBytes(UnicodeStringView Chars) const = 0;
    virtual UnicodeString GetString(const uint8_t* Bytes, size_t Count) const = 0;
    UnicodeString GetString(const TBytes& Bytes) const { return GetString(Bytes.data(), Bytes.size()); }
    // The platform's code page number: 65001, 1200, 1201, 28591 (the 8-bit mode), 1252.
    virtual int CodePage() const noexcept = 0;
    virtual bool IsSingleByte() const noexcept = 0;
    // A readable name ("UTF-8", "UTF-16LE", ...), for messages and test output.
    virtual UnicodeString EncodingName() const = 0;

    // The platform's detection on the first bytes of a text (up to 16 are enough); returns the length
    // of the byte-order mark to skip. With Enc null: a UTF-8, UTF-16 LE or UTF-16 BE mark selects that
    // encoding, anything else selects Default() with nothing to skip. With Enc given: Enc is kept and
    // its mark is skipped only if the bytes start with it.
    static int GetBufferEncoding(const uint8_t* Buffer, size_t Count, const TEncoding*& Enc) noexcept;

    // GetBufferEncoding over a whole text, with the default decided: when the result would be Default()
    // (no mark and Enc null, or Enc given as Default()), bytes that are not valid UTF-8 select
    // Windows1252() instead. Loaders call this on everything they read and remember Enc.
    static int DetectEncoding(const uint8_t* Buffer, size_t Count, const TEncoding*& Enc) noexcept;
    // The same with Enc null; the mark to skip is the result's GetPreamble().size().
    static const TEncoding* DetectEncoding(const uint8_t* Buffer, size_t Count) noexcept;

    // True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool IsValidUtf8(const uint8_t* Buffer, size_t Count) noexcept;

protected:
    TEncoding() = default;
};

// The code page number of the system ANSI code page (always 1252).
constexpr int AnsiCodePage() noexcept {
    return 1252;
}

} // namespace velin
