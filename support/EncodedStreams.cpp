// Decoding and encoding text streams.
#include "support/EncodedStreams.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Decodes UTF-8 already known to be valid (so no sequence runs past Count); returns the units
// written to Out, which holds at least Count.
size_t DecodeValidUtf8(const uint8_t* In, size_t Count, WideChar* Out) noexcept {
    size_t i = 0, o = 0;
    while (i < Count) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (Count - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
            if (_mm_movemask_epi8(v) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + o + 8), _mm_unpackhi_epi8(v, zero));
            i += 16;
            o += 16;
        }
        if (i >= Count) break;
#endif
        const uint32_t c = In[i];
        if (c < 0x80) {
            Out[o++] = WideChar(c);
            i += 1;
        } else if (c < 0xE0) {
            Out[o++] = WideChar(((c & 0x1F) << 6) | (In[i + 1] & 0x3F));
            i += 2;
        } else if (c < 0xF0) {
            Out[o++] = WideChar(((c & 0x0F) << 12) | ((In[i + 1] & 0x3F) << 6) | (In[i + 2] & 0x3F));
            i += 3;
        } else {
            const uint32_t cp = (((c & 0x07) << 18) | ((In[i + 1] & 0x3F) << 12) | ((In[i + 2] & 0x3F) << 6) |
                                 (In[i + 3] & 0x3F)) -
                                0x10000;
            Out[o++] = WideChar(0xD800 + (cp >> 10));
            Out[o++] = WideChar(0xDC00 + (cp & 0x3FF));
            i += 4;
        }
    }
    return o;
}

bool IsHigh(WideChar C) noexcept {
    return C >= 0xD800 && C <= 0xDBFF;
}
bool IsLow(WideChar C) noexcept {
    return C >= 0xDC00 && C <= 0xDFFF;
}

// UTF-8 of Count units (a lone surrogate as U+FFFD, as the UTF-8 encodings do); Out holds 3 * Count.
size_t EncodeUtf8(const WideChar* In, size_t Count, uint8_t* Out) noexcept {
    size_t i = 0, o = 0;
    while (i < Count) {
#if defined(__SSE2__)
        const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (Count - i >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + o), _mm_packus_epi16(v, v));
            i += 8;
            o += 8;
        }
        if (i >= Count) break;
#endif
        uint32_t c = In[i++];
        if (c < 0x80) {
            Out[o++] = uint8_t(c);
            continue;
        }
        if (c < 0x800) {
            Out[o++] = uint8_t(0xC0 | (c >> 6));
            Out[o++] = uint8_t(0x80 | (c & 0x3F));
            continue;
        }
        if (IsHigh(WideChar(c)) && i < Count && IsLow(In[i])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (In[i++] - 0xDC00u);
            Out[o++] = uint8_t(0xF0 | (c >> 18));
            Out[o++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            Out[o++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            Out[o++] = uint8_t(0x80 | (c & 0x3F));
            continue;
        }
        if (IsHigh(WideChar(c)) || IsLow(WideChar(c))) c = 0xFFFD;
        Out[o++] = uint8_t(0xE0 | (c >> 12));
        Out[o++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        Out[o++] = uint8_t(0x80 | (c & 0x3F));
    }
    return o;
}

} // namespace

TDecodingStream::TDecodingStream(const uint8_t* Bytes, size_t Count, const TEncoding* Encoding, bool KnownValidUtf8)
    : fBytes(Bytes), fCount(Count), fEncoding(Encoding) {
    if (Encoding->IsSingleByte()) {
        fWhole = false;
        fSize = int64_t(Count) * 2;
    } else if (IsUtf16(Encoding)) {
        fWhole = false;
        fSize = int64_t(Count / 2 + Count % 2) * 2;
    } else if (IsUtf8(Encoding) && (KnownValidUtf8 || TEncoding::IsValidUtf8(Bytes, Count))) {
        // Valid input decodes the same by any decoder, piece by piece.
        fWhole = false;
        fEncoding = nullptr;
        fUtf8Units.resize(kChunkBytes);
        fSize = int64_t(Utf8Units(Bytes, Count)) * 2;
    } else {
        // Replacement characters of ill-formed input depend on the context: decode it whole.
        fWhole = true;
        fChunk = Encoding->GetString(Bytes, Count);
        fSource = Count;
        fChunkData = fChunk.data();
        fChunkUnits = fChunk.size();
        fSize = int64_t(fChunk.size()) * 2;
    }
}

bool TDecodingStream::NextChunk() {
    if (fSource >= fCount) return false;
    size_t end = std::min(fCount, fSource + kChunkBytes);
    if (end < fCount) {
        if (fEncoding != nullptr && IsUtf16(fEncoding)) {
            end -= (end - fSource) % 2;
        } else if (fEncoding == nullptr || !fEncoding->IsSingleByte()) {
            // The next piece starts at the lead byte of a sequence that the end would cut.
            size_t lead = end;
            while (lead > fSource + 1 && end - lead < 3 && (fBytes[lead] & 0xC0) == 0x80) --lead;
            if ((fBytes[lead] & 0xC0) != 0x80) end = lead;
        }
    }
    if (fEncoding == nullptr) {
        fChunkData = fUtf8Units.data();
        fChunkUnits = DecodeValidUtf8(fBytes + fSource, end - fSource, fUtf8Units.data());
    } else {
        fChunk = fEncoding->GetString(fBytes + fSource, end - fSource);
        fChunkData = fChunk.data();
        fChunkUnits = fChunk.size();
    }
    fChunkPos = 0;
    fSource = end;
    return true;
}

int64_t TDecodingStream::Read(void* Buffer, int64_t Count) {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const size_t available = fChunkUnits * 2 - fChunkPos;
        if (available == 0) {
            if (fWhole || !NextChunk()) break;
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

void TDecodingStream::Rewind() noexcept {
    fPosition = 0;
    fChunkPos = 0;
    if (!fWhole) {
        fSource = 0;
        fChunkUnits = 0;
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
    if (IsUtf8(fEncoding)) {
        fBytes.resize(n * 3);
        const size_t length = EncodeUtf8(fUnits.data(), n, fBytes.data());
        fTarget.WriteBuffer(fBytes.data(), int64_t(length));
    } else {
        const TBytes bytes = fEncoding->GetBytes(UnicodeStringView(fUnits.data(), n));
        if (!bytes.empty()) fTarget.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    }
    fUnits.erase(0, n);
}

void TEncodingStream::Finish() {
    Flush(true);
}

} // namespace velin
