// Decoding and encoding text streams.
#include "support/EncodedStreams.h"

#include "platform/Exceptions.h"
#include "platform/Utf8Blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velin {

namespace {

// Source bytes decoded per piece. A piece of n bytes gives at most n units, so a buffer of this
// many units holds any piece.
constexpr size_t kChunkBytes = 1 << 16;
// Threshold, not a cap: Write appends its whole input before testing it, so fUnits can grow past
// this.
constexpr size_t kFlushUnits = 1 << 15;
// Reads and writes at least this large (in units) skip the stream's own piece buffer.
constexpr size_t kDirectUnits = 4096;

bool IsUtf8(const TEncoding* E) noexcept {
    return E->CodePage() == 65001;
}
// 1200 is little-endian UTF-16 and 1201 big-endian; both take two bytes a unit.
bool IsUtf16(const TEncoding* E) noexcept {
    return E->CodePage() == 1200 || E->CodePage() == 1201;
}
bool IsHigh(WideChar C) noexcept {
    return C >= 0xD800 && C <= 0xDBFF;
}
// Callers pass untyped buffers, and reading or writing WideChar through a misaligned pointer is
// undefined, so the direct paths test this first.
bool AlignedForUnits(const void* P) noexcept {
    return reinterpret_cast<uintptr_t>(P) % alignof(WideChar) == 0;
}

} // namespace

// Chooses the decoder and fixes the exact size before the first read. An encoding that is neither
// single-byte nor UTF-16 is measured as UTF-8.
TDecodingStream::TDecodingStream(const uint8_t* Bytes, size_t Count, const TEncoding* Encoding)
    : fBytes(Bytes), fCount(Count), fDecodedAs(Encoding) {
    size_t units = 0;
    if (Encoding->IsSingleByte()) {
        units = Count;
    } else if (IsUtf16(Encoding)) {
        // An odd last byte counts as a unit of its own: 5 bytes give 3 units, so Size() is 6.
        units = Count / 2 + Count % 2;
    } else if (Utf8MeasureValid(Bytes, Count, units)) {
        fDecoder = TPieceDecoder::ValidUtf8;
    } else if (Encoding == TEncoding::Default()) {
        // fDecoder stays Encoding here, so pieces go through Windows-1252's GetString, one unit a
        // byte.
        fDecodedAs = TEncoding::Windows1252();
        units = Count;
    } else {
        // Replacement characters take more counting than valid text; this case is rare.
        fDecoder = TPieceDecoder::Utf8;
        fUnits.resize(kChunkBytes);
        // A trial decode of the whole input, kept only as a count. It advances fSource because
        // both helpers work from there, hence the reset to 0 afterwards.
        for (size_t end; fSource < fCount; fSource = end) {
            end = PieceEnd(kChunkBytes);
            units += DecodeUtf8Piece(end, fUnits.data());
        }
        fSource = 0;
    }
    if (fDecoder == TPieceDecoder::ValidUtf8) fUnits.resize(kChunkBytes);
    fSize = int64_t(units) * 2;
}

// Only a piece that stops short of the input's end is trimmed; the last one keeps an incomplete
// sequence or odd byte for the decoder to deal with.
size_t TDecodingStream::PieceEnd(size_t Limit) const noexcept {
    size_t end = std::min(fCount, fSource + Limit);
    if (end < fCount) {
        if (fDecoder != TPieceDecoder::Encoding)
            // Decoding resumes at a byte that does not continue a sequence, as the whole would.
            end = fSource + Utf8SequenceBoundary(fBytes + fSource, end - fSource);
        else if (IsUtf16(fDecodedAs))
            end -= (end - fSource) % 2;
    }
    return end;
}

size_t TDecodingStream::DecodeUtf8Piece(size_t End, WideChar* Out) const noexcept {
    return fDecoder == TPieceDecoder::ValidUtf8 ? Utf8DecodeValid(fBytes + fSource, End - fSource, Out)
                                                : Utf8Decode(fBytes + fSource, End - fSource, Out);
}

bool TDecodingStream::NextChunk() {
    if (fSource >= fCount) return false;
    const size_t end = PieceEnd(kChunkBytes);
    if (fDecoder != TPieceDecoder::Encoding) {
        fChunkData = fUnits.data();
        fChunkUnits = DecodeUtf8Piece(end, fUnits.data());
    } else {
        // fChunkData is taken again after each assignment, since the string may have moved its
        // storage.
        fChunk = fDecodedAs->GetString(fBytes + fSource, end - fSource);
        fChunkData = fChunk.data();
        fChunkUnits = fChunk.size();
    }
    fChunkPos = 0;
    fSource = end;
    return true;
}

// Returns less than Count only when the text runs out. Odd counts work because fChunkPos counts
// bytes: after a 3-byte read the next one starts with the second unit's high byte.
int64_t TDecodingStream::Read(void* Buffer, int64_t Count) {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const size_t available = fChunkUnits * 2 - fChunkPos;
        if (available == 0) {
            const size_t room = size_t(Count - done) / 2;
            // Reached only once the current piece is used up, so order is kept. With 8193 bytes
            // wanted, room is 4096 units and the odd byte later comes through a buffered piece.
            if (fDecoder != TPieceDecoder::Encoding && fSource < fCount && room >= kDirectUnits &&
                AlignedForUnits(out + done)) {
                // Straight into the caller's buffer: a piece of n bytes decodes to at most n units.
                const size_t end = PieceEnd(room);
                done += int64_t(DecodeUtf8Piece(end, reinterpret_cast<WideChar*>(out + done))) * 2;
                fSource = end;
                continue;
            }
            if (!NextChunk()) break;
            continue;
        }
        const size_t n = size_t(std::min<int64_t>(Count - done, int64_t(available)));
        std::memcpy(out + done, reinterpret_cast<const uint8_t*>(fChunkData) + fChunkPos, n);
        fChunkPos += n;
        done += int64_t(n);
    }
    fPosition += done;
    return done;
}

int64_t TDecodingStream::Write(const void*, int64_t) {
    throw EWriteError(u"Stream write error: the decoded text is read-only");
}

// Zeroing fChunkUnits along with fChunkPos makes the old piece look used up, so the next Read
// decodes from byte 0.
void TDecodingStream::Rewind() noexcept {
    fPosition = 0;
    fChunkPos = 0;
    fSource = 0;
    fChunkUnits = 0;
}

// Targets outside the text are clamped. From position 100, an offset of -40 from the current
// position rewinds and then reads 60 bytes again; forward moves decode and discard.
int64_t TDecodingStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t target = std::clamp<int64_t>(Origin == soBeginning ? Offset
                                               : Origin == soCurrent ? fPosition + Offset
                                                                     : fSize + Offset,
                                               0, fSize);
    if (target < fPosition) Rewind();
    uint8_t scratch[4096];
    while (fPosition < target)
        if (Read(scratch, std::min<int64_t>(target - fPosition, int64_t(sizeof scratch))) == 0) break;
    return fPosition;
}

TEncodingStream::TEncodingStream(TStream& Target, const TEncoding* Encoding)
    : fTarget(Target), fEncoding(Encoding) {
    fUnits.reserve(kFlushUnits + 1);
}

int64_t TEncodingStream::Read(void*, int64_t) {
    throw EReadError(u"Stream read error: the encoding stream is write-only");
}

int64_t TEncodingStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    int64_t i = 0;
    // Joins a unit split across calls: after the bytes 41 00 42, fOddByte is 0x42, and a following
    // 00 completes 0x0042.
    if (fOddByte >= 0) {
        fUnits.push_back(WideChar(fOddByte | (in[0] << 8)));
        fOddByte = -1;
        i = 1;
    }
    const size_t whole = size_t(Count - i) / 2;
    // fUnits must be empty, or these units would reach the target ahead of the ones waiting there.
    if (fUnits.empty() && whole >= kDirectUnits && IsUtf8(fEncoding) && AlignedForUnits(in + i)) {
        // Encoded straight from the caller's buffer; a high surrogate at the end waits for its low half.
        const auto* units = reinterpret_cast<const WideChar*>(in + i);
        const size_t n = IsHigh(units[whole - 1]) ? whole - 1 : whole;
        Encode(units, n);
        if (n < whole) fUnits.push_back(units[n]);
    } else {
        const size_t old = fUnits.size();
        fUnits.resize(old + whole);
        std::memcpy(fUnits.data() + old, in + i, whole * 2);
    }
    i += int64_t(whole) * 2;
    if (i < Count) fOddByte = in[i];
    if (fUnits.size() >= kFlushUnits) Flush(false);
    // Counts bytes accepted, including those still held in fUnits or fOddByte.
    fPosition += Count;
    return Count;
}

int64_t TEncodingStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (Origin == soCurrent && Offset == 0) return fPosition;
    if ((Origin == soBeginning && Offset == fPosition) || (Origin == soEnd && Offset == 0)) return fPosition;
    throw EStreamError(u"Stream seek error: the encoding stream only writes forward");
}

void TEncodingStream::Flush(bool Final) {
    size_t n = fUnits.size();
    // A high surrogate waits for its low half.
    if (!Final && n > 0 && IsHigh(fUnits[n - 1])) --n;
    if (n == 0) return;
    Encode(fUnits.data(), n);
    // Erased only after Encode returns; a high surrogate held back becomes the first unit, ready
    // for its low half.
    fUnits.erase(0, n);
}

void TEncodingStream::Encode(const WideChar* Units, size_t Count) {
    if (IsUtf8(fEncoding)) {
        // A unit needs at most 3 bytes, and a surrogate pair takes 4 for its two units; 32768
        // units reserve 98304 bytes. The buffer only grows, so length tells how much to write.
        if (fBytes.size() < Count * 3) fBytes.resize(Count * 3);
        const size_t length = Utf16EncodeUtf8(Units, Count, fBytes.data());
        fTarget.WriteBuffer(fBytes.data(), int64_t(length));
    } else {
        const TBytes bytes = fEncoding->GetBytes(UnicodeStringView(Units, Count));
        if (!bytes.empty()) fTarget.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    }
}

// Writes the units below the flush threshold, including a high surrogate that earlier flushes held
// back. The destructor does not do this.
void TEncodingStream::Finish() {
    Flush(true);
}

} // namespace velin
