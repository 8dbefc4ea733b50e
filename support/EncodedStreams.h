// Streams that convert between bytes in an encoding and UTF-16 LE text on the fly, so that text
// loaded or saved in another encoding never exists twice in memory.
#pragma once

#include "platform/Encoding.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velin {

// Reads as the UTF-16 LE units of Count bytes (not owned; they must outlive the stream) decoded
// with Encoding, exactly as Encoding->GetString would decode them whole, but a piece at a time,
// so that the decoded text never exists whole. Read-only; Size() is exact (UTF-8 is measured once,
// on construction); seeking backwards decodes again from the start.
class TDecodingStream : public TStream {
public:
    TDecodingStream(const uint8_t* Bytes, size_t Count, const TEncoding* Encoding);

    int64_t Read(void* Buffer, int64_t Count) override;
    // Raises EWriteError.
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return fSize; }

    // The encoding the bytes are read in: Encoding, except Windows1252() when Encoding is
    // TEncoding::Default() and the bytes are not valid UTF-8 (as Default() decodes them then).
    const TEncoding* DecodedAs() const noexcept { return fDecodedAs; }

private:
    enum class TPieceDecoder : uint8_t {
        ValidUtf8, // known valid: decoded here without checks
        Utf8,      // ill-formed UTF-8 without fallback: decoded here with replacement characters
        Encoding,  // single-byte and UTF-16 encodings: fDecodedAs->GetString
    };

    // The end of the next piece, at most Limit bytes from fSource, not cutting a character.
    size_t PieceEnd(size_t Limit) const noexcept;
    // Decodes fBytes[fSource, End) with a UTF-8 decoder into Out (room for End - fSource units).
    size_t DecodeUtf8Piece(size_t End, WideChar* Out) const noexcept;
    // Decodes the next piece into fChunk / fUnits; false at the end.
    bool NextChunk();
    void Rewind() noexcept;

    const uint8_t* fBytes;
    size_t fCount;
    const TEncoding* fDecodedAs;
    TPieceDecoder fDecoder = TPieceDecoder::Encoding;
    size_t fSource = 0;                   // bytes decoded so far
    UnicodeString fChunk;                 // the current piece, decoded by fDecodedAs
    std::vector<WideChar> fUnits;         // the current piece, decoded as UTF-8 (capacity of one piece)
    const WideChar* fChunkData = nullptr; // the current piece: fChunk or fUnits
    size_t fChunkUnits = 0;
    size_t fChunkPos = 0;  // bytes of the current piece already read
    int64_t fPosition = 0; // bytes read
    int64_t fSize = 0;
};

// Takes UTF-16 LE units and writes them to Target in Encoding, in blocks. Write-only: Seek only
// reports the position. Call Finish at the end; a unit split across writes, or a surrogate pair,
// is kept until its other half arrives.
class TEncodingStream : public TStream {
public:
    TEncodingStream(TStream& Target, const TEncoding* Encoding);

    // Raises EReadError.
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    // Encodes and writes what is left (a lone half of a surrogate pair as the encoding does).
    void Finish();

private:
    void Flush(bool Final);
    // Encodes Count units and writes the bytes to fTarget.
    void Encode(const WideChar* Units, size_t Count);

    TStream& fTarget;
    const TEncoding* fEncoding;
    UnicodeString fUnits;
    std::vector<uint8_t> fBytes; // UTF-8 output of one block
    int fOddByte = -1;           // the low byte of a unit whose high byte has not arrived, or -1
    int64_t fPosition = 0;
};

} // namespace velin
