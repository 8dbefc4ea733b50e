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
// with Encoding, exactly as Encoding->GetString would decode them whole. Read-only; Size() is
// exact; seeking backwards decodes again from the start. KnownValidUtf8 says that the caller has
// already found the bytes to be valid UTF-8 (for a UTF-8 encoding), which saves a pass.
class TDecodingStream : public TStream {
public:
    TDecodingStream(const uint8_t* Bytes, size_t Count, const TEncoding* Encoding, bool KnownValidUtf8 = false);

    int64_t Read(void* Buffer, int64_t Count) override;
    // Raises EWriteError.
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return fSize; }

private:
    // Decodes the next piece of the bytes, ending where no character is cut, into fChunk.
    bool NextChunk();
    void Rewind() noexcept;

    const uint8_t* fBytes;
    size_t fCount;
    const TEncoding* fEncoding; // what decodes the pieces; null: valid UTF-8, decoded here
    bool fWhole;                // pieces cannot be cut safely: fChunk holds the whole text
    size_t fSource = 0;         // bytes decoded so far
    UnicodeString fChunk;       // decoded by fEncoding
    std::vector<WideChar> fUtf8Units; // decoded valid UTF-8 (capacity of one piece)
    const WideChar* fChunkData = nullptr; // the current piece: fChunk or fUtf8Units
    size_t fChunkUnits = 0;
    size_t fChunkPos = 0; // bytes of the current piece already read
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

    TStream& fTarget;
    const TEncoding* fEncoding;
    UnicodeString fUnits;
    std::vector<uint8_t> fBytes; // UTF-8 output of one block
    int fOddByte = -1; // the low byte of a unit whose high byte has not arrived, or -1
    int64_t fPosition = 0;
};

} // namespace velin
