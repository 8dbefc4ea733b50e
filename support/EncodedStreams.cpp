// Decoding and encoding text streams.
#include "support/EncodedStreams.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace velin {

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr size_t kFlushUnits = 1 << 15;

bool IsUtf8(const TEncoding* E) noexcept {
    return E->CodePage() == 65001;
}
bool IsUtf16(const TEncoding* E) noexcept {
    return E->CodePage() == 1200 || E->CodePage() == 1201;
}

// UTF-16 units of valid UTF-8: one per sequence, two for a four-byte one.
size_t Utf8Units(const uint8_t* Bytes, size_t Count) noexcept {
    size_t units = 0;
    for (size_t i = 0; i < Count; ++i) units += ((Bytes[i] & 0xC0) != 0x80) + (Bytes[i] >= 0xF0);
    return units;
}

} // namespace

TDecodingStream::TDecodingStream(const uint8_t* Bytes, size_t Count, const TEncoding* Encoding)
    : fBytes(Bytes), fCount(Count), fEncoding(Encoding) {
    if (Encoding->IsSingleByte()) {
        fWhole = false;
        fSize = int64_t(Count) * 2;
    } else if (IsUtf16(Encoding)) {
        fWhole = false;
        fSize = int64_t(Count / 2 + Count % 2) * 2;
    } else if (IsUtf8(Encoding) && TEncoding::IsValidUtf8(Bytes, Count)) {
        // Valid input decodes the same strictly, piece by piece.
        fWhole = false;
        fEncoding = TEncoding::UTF8();
        fSize = int64_t(Utf8Units(Bytes, Count)) * 2;
    } else {
        // Replacement characters of ill-formed input depend on the context: decode it whole.
        fWhole = true;
        fChunk = Encoding->GetString(Bytes, Count);
        fSource = Count;
        fSize = int64_t(fChunk.size()) * 2;
    }
}

bool TDecodingStream::NextChunk() {
    if (fSource >= fCount) return false;
    size_t end = std::min(fCount, fSource + kChunkBytes);
    if (end < fCount) {
        if (IsUtf16(fEncoding)) {
            end -= (end - fSource) % 2;
        } else if (!fEncoding->IsSingleByte()) {
            // The next piece starts at the lead byte of a sequence that the end would cut.
            size_t lead = end;
            while (lead > fSource + 1 && end - lead < 3 && (fBytes[lead] & 0xC0) == 0x80) --lead;
            if ((fBytes[lead] & 0xC0) != 0x80) end = lead;
        }
    }
    fChunk = fEncoding->GetString(fBytes + fSource, end - fSource);
    fChunkPos = 0;
    fSource = end;
    return true;
}

int64_t TDecodingStream::Read(void* Buffer, int64_t Count) {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const size_t available = fChunk.size() * 2 - fChunkPos;
        if (available == 0) {
            if (fWhole || !NextChunk()) break;
            continue;
        }
        const size_t n = size_t(std::min<int64_t>(Count - done, int64_t(available)));
        std::memcpy(out + done, reinterpret_cast<const uint8_t*>(fChunk.data()) + fChunkPos, n);
        fChunkPos += n;
        done += int64_t(n);
    }
    fPosition += done;
    return done;
}

int64_t TDecodingStream::Write(const void*, int64_t) {
    throw EWriteError(u"Stream write error: the decoded text is read-only");
}

void TDecodingStream::Rewind() noexcept {
    fPosition = 0;
    fChunkPos = 0;
    if (!fWhole) {
        fSource = 0;
        fChunk.clear();
    }
}

int64_t TDecodingStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t target =
        std::clamp<int64_t>(Origin == soBeginning ? Offset : Origin == soCurrent ? fPosition + Offset : fSize + Offset,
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
    if (fOddByte >= 0) {
        fUnits.push_back(WideChar(fOddByte | (in[0] << 8)));
        fOddByte = -1;
        i = 1;
    }
    const int64_t whole = (Count - i) / 2;
    const size_t old = fUnits.size();
    fUnits.resize(old + size_t(whole));
    std::memcpy(fUnits.data() + old, in + i, size_t(whole) * 2);
    i += whole * 2;
    if (i < Count) fOddByte = in[i];
    if (fUnits.size() >= kFlushUnits) Flush(false);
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
    if (!Final && n > 0 && fUnits[n - 1] >= 0xD800 && fUnits[n - 1] <= 0xDBFF) --n;
    if (n == 0) return;
    const TBytes bytes = fEncoding->GetBytes(UnicodeStringView(fUnits.data(), n));
    fUnits.erase(0, n);
    if (!bytes.empty()) fTarget.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TEncodingStream::Finish() {
    Flush(true);
}

} // namespace velin
