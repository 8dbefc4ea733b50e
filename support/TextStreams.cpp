// Loading the paragraph list from a plain-text stream and saving it back.
#include "support/TextStreams.h"

#include "platform/BulkMemory.h"
#include "platform/Clock.h"
#include "platform/Streams.h"
#include "platform/Utf8Blocks.h"
#include "support/ControlScan.h"
#include "support/ParagraphsList.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velin {

bool vesFindStrayCodePair(UnicodeStringView Text, size_t From, size_t& First, size_t& Second) noexcept {
    for (size_t i = From; i < Text.size(); ++i) {
        const WideChar c = Text[i];
        if (!vesIsStyleCode(c)) continue;
        for (size_t j = i + 1; j < Text.size() && vesIsStyleCode(Text[j]); ++j) {
            if (Text[j] == c) {
                First = i;
                Second = j;
                return true;
            }
        }
    }
    return false;
}

UnicodeString vesStripStrayCodes(UnicodeStringView Text) {
    UnicodeString result(Text);
    size_t from = 0, first = 0, second = 0;
    while (vesFindStrayCodePair(result, from, first, second)) {
        result.erase(second, 1);
        result.erase(first, 1);
        from = first;
    }
    return result;
}

namespace {

constexpr int32_t kLoadBufferCapacity = 65500;
// Characters moved per stream read: large enough to cost nothing, small enough that a stream that
// fails part-way has handed over nearly everything it delivered.
constexpr int32_t kReadChunk = 32768;
constexpr int32_t kMaxPositions = std::numeric_limits<int32_t>::max();
// The most characters the first text block is sized for from what the stream says it holds: a
// stream may claim far more than it delivers. Later blocks grow with the text read.
constexpr int64_t kFirstBlockUnits = int64_t(16) << 20;

// Room for one more element, growing the capacity geometrically.
template <class T>
void ReserveOneMore(std::vector<T>& V) {
    if (V.size() == V.capacity()) V.reserve(V.size() * 2 + 1);
}

bool IsBlank(WideChar C) noexcept {
    return C == u' ' || C == u'\t';
}

bool HasStyleCode(UnicodeStringView Text) noexcept {
    return std::any_of(Text.begin(), Text.end(), vesIsStyleCode);
}

// One run of TParagraphsList::LoadFromStream.
//
// The text goes into a text block sized for every character the stream says it holds (at most
// kFirstBlockUnits), plus the terminator of the last paragraph (breaks become the terminators of
// the others). The buffers of fBufferList are consecutive stretches of a block: a full buffer
// keeps exactly the paragraphs it finished, and the next one starts where the unfinished
// paragraph already is, so no character is copied. Only when a block is full does the next one
// come, as large as the text read so far (or what remains, when the stream says less), and the
// unfinished paragraph is copied to its start. The current buffer fBuf (the last element of
// fBufferList) holds fFilled characters read from the stream; characters before fScan have been
// looked at; the paragraph being read starts at fParStart; fBuf[i] is stream character
// fBufBase + i (from where loading started). While loading, fTextLen counts a break after every
// paragraph added; Finish settles it.
class TTextLoader {
public:
    TTextLoader(TParagraphsList& List, TStream& Stream, bool Ascii, WideChar NullReplacement, bool Trim,
                TvesLineBreak& LineBreak, const TNotifyEvent& OnProgress, uint32_t Interval)
        : fList(List), fStream(Stream), fAscii(Ascii), fNull(NullReplacement), fTrim(Trim),
          fLineBreak(LineBreak), fOnProgress(OnProgress), fInterval(Interval) {}

    void Run() {
        fStartPos = fStream.Position();
        const int64_t bytes = std::max<int64_t>(fStream.Size() - fStartPos, 0);
        fAvailable = fAscii ? bytes : bytes / 2;
        if (fAvailable > kMaxPositions) throw ETextTooLong();
        fList.fLoadStoppedAtNull = false;

        fList.fBufferList.reserve(fList.fBufferList.size() + 1);
        fList.fTextBlocks.reserve(fList.fTextBlocks.size() + 1);
        const size_t units = size_t(std::min(fAvailable, kFirstBlockUnits)) + 1;
        fBuf = static_cast<WideChar*>(BulkAllocate(units * sizeof(WideChar)));
        fList.fTextBlocks.push_back(TTextBlock{fBuf, units, 0});
        fList.fBufferList.push_back(TBufferRecord{fBuf, 0, 0});
        fBlock = fBuf;
        fBlockEnd = fBuf + units;
        fCap = kLoadBufferCapacity;
        fFirstParOfBuf = fList.Count();
        PrepareToFill();
        if (fOnProgress) fDue = GetTickCount() + fInterval;

        for (;;) {
            Fill();
            Scan();
            if (fStoppedAtNull || fAvailable == 0) break;
            NextBuffer();
        }
        AddParagraph(fParStart, fScan, false);
        fDone = true;
    }

    // After an exception: the characters read so far are cut into paragraphs as usual (without
    // progress reports), the unfinished one last, so that nothing already read is lost and the
    // totals match the records. What fails again here only shortens that text.
    void FinishAfterError() noexcept {
        if (fDone || fBuf == nullptr) return;
        fReporting = false;
        try {
            if (!fStoppedAtNull) Scan();
            AddParagraph(fParStart, fScan, false);
        } catch (...) {
            // The list keeps the paragraphs added before.
        }
    }

    // Gives back the part of the text block that the load did not reach (a text cut short at a 0,
    // or by a failing stream).
    void ReleaseUnusedBlock() noexcept {
        if (fList.fTextBlocks.empty() || fBuf == nullptr) return;
        TTextBlock& block = fList.fTextBlocks.back();
        const size_t used = size_t(fBuf + fFilled - fBlock) + 1;
        if (used < block.Units)
            block.Units = BulkShrink(block.Data, block.Units * sizeof(WideChar), used * sizeof(WideChar)) /
                          sizeof(WideChar);
    }

    // Recomputes fTextLen from the last record, whatever interrupted the load.
    void SettleTextLength() noexcept {
        const int32_t count = fList.Count();
        if (count == 0) {
            fList.fTextLen = 0;
            return;
        }
        const ParInfo& last = *fList.ParPointers(count - 1);
        fList.fTextLen = last.StartOffset + GetParLength(last);
    }

private:
    // Characters that still fit the current block after the filled ones, its last unit kept for
    // the terminator of the last paragraph.
    int64_t Room() const noexcept { return fBlockEnd - 1 - (fBuf + fFilled); }

    // Reads up to the buffer's capacity or the end of the block, in chunks, counting what arrived
    // before any failure. It stops with half a unit waiting only when the stream ran short, never
    // with the buffer or the block full.
    void Fill() {
        while (fFilled < fCap && fAvailable > 0 && Room() > 0) {
            const int32_t want = int32_t(std::min<int64_t>({fCap - fFilled, fAvailable, kReadChunk, Room()}));
            int64_t got;
            if (fAscii) {
                fBytes.resize(size_t(kReadChunk));
                got = fStream.Read(fBytes.data(), want);
                if (got <= 0) throw EReadError();
                WidenBytes(fBytes.data(), size_t(got), fBuf + fFilled);
            } else {
                // A stream may hand over an odd number of bytes; the half unit waits in the buffer.
                auto* dest = reinterpret_cast<uint8_t*>(fBuf + fFilled) + fOddByte;
                got = fStream.Read(dest, int64_t(want) * 2 - fOddByte);
                if (got <= 0) throw EReadError();
                got += fOddByte;
                fOddByte = int32_t(got & 1);
                got /= 2;
            }
            fFilled += int32_t(got);
            fAvailable -= got;
        }
    }

    // Walks the characters not yet looked at. A 0 without replacement ends the text: the stream is
    // put back at that character and fStoppedAtNull set. A failure leaves fScan on the character
    // that was being handled.
    void Scan() {
        const bool styles = fList.fStaticFormat;
        const WideChar* const end = fBuf + fFilled;
        while (fScan < fFilled) {
            const WideChar* p = vesFindControl(fBuf + fScan, end);
            fScan = int32_t(p - fBuf);
            if (fScan >= fFilled) break;
            const WideChar c = *p;
            if (c == 0) {
                if (fNull == 0) {
                    fStoppedAtNull = true;
                    fList.fLoadStoppedAtNull = true;
                    fStream.Seek(fStartPos + (fBufBase + fScan) * (fAscii ? 1 : 2), soBeginning);
                    return;
                }
                // Looked at again as the character it now is (the replacement may be a break).
                fBuf[fScan] = fNull;
                continue;
            }
            if (c == 13 || c == 10) {
                const WideChar other = c == 13 ? 10 : 13;
                if (fScan == fParStart && fLastBreak == other) {
                    fLineBreak = c == 10 ? vsbCRLF : vsbLFCR;
                    fLastBreak = 0;
                    fParStart = ++fScan;
                    continue;
                }
                fLineBreak = c == 10 ? vsbLF : vsbCR;
                fLastBreak = c;
                AddParagraph(fParStart, fScan, true);
                fParStart = ++fScan;
                ReportProgress();
                // The other half of a pair, taken here as the next round would take it: most
                // breaks are pairs, and this spares a search that ends at once.
                if (fScan < fFilled && fBuf[fScan] == other) {
                    fLineBreak = c == 13 ? vsbCRLF : vsbLFCR;
                    fLastBreak = 0;
                    fParStart = ++fScan;
                }
                continue;
            }
            if (styles && vesIsStyleCode(c)) XORStyleCode(fStyle, c);
            ++fScan;
        }
    }

    // Adds the characters Start .. Stop - 1 of the buffer as the next paragraph.
    void AddParagraph(int32_t Start, int32_t Stop, bool WithBreak) {
        int32_t length = Stop - Start;
        if (fTrim)
            while (length > 0 && IsBlank(fBuf[Start + length - 1])) --length;
        if (int64_t(fList.fTextLen) + length + (WithBreak ? 2 : 0) > kMaxPositions) throw ETextTooLong();
        ParInfo par{};
        par.ParText = fBuf + Start;
        par.StartOffset = fList.fTextLen;
        par.StartLine = fList.Count();
        if (length <= vesMaxCompactLength && fParStyle.Empty()) {
            // What SetParLength and SetFirstLine give for a short paragraph that starts unstyled.
            par.Short = {uint16_t(length), 0};
            fList.Add(&par);
        } else {
            try {
                SetParLength(par, length);
                SetFirstLine(par, LineInfo{0, length, 0, 0, 0, 0, length, fParStyle, 0, false});
                fList.Add(&par);
            } catch (...) {
                TParagraphsList::ReleaseParagraph(par);
                throw;
            }
        }
        ++fList.fTextBlocks.back().Shared;
        // Only now: a failed record leaves the break character in place to be looked at again.
        fBuf[Start + length] = 0;
        fList.fTextLen += length + (WithBreak ? 2 : 0);
        fParStyle = fStyle;
    }

    void ReportProgress() {
        if (!fReporting || !fOnProgress || fList.Count() % 16 != 0) return;
        const uint32_t now = GetTickCount();
        if (!TickReached(now, fDue)) return;
        fList.fLoadPosition = int32_t(std::min<int64_t>(fStream.Position(), kMaxPositions));
        fDue = now + fInterval;
        fOnProgress(&fList);
    }

    // The buffer or the block is full and characters remain: the unfinished paragraph begins the
    // next buffer, where it stands, or at the start of a new block. A buffer without a finished
    // paragraph (one paragraph longer than a buffer) just grows.
    void NextBuffer() {
        const int32_t moved = fFilled - fParStart;
        if (int64_t(moved) + kLoadBufferCapacity > kMaxPositions) throw ETextTooLong();
        const bool newBlock = Room() == 0;
        const bool newRecord = fList.Count() > fFirstParOfBuf;
        if (newRecord) ReserveOneMore(fList.fBufferList);
        WideChar* start = newBlock ? NewBlock(moved) : fBuf + fParStart;
        // Nothing fails from here on.
        if (newRecord) {
            fList.fBufferList.push_back(TBufferRecord{start, 0, 0});
            fFirstParOfBuf = fList.Count();
        } else if (newBlock) {
            fList.fBufferList.back().Buf = start;
        }
        fBufBase += fParStart;
        fBuf = start;
        fCap = moved + kLoadBufferCapacity;
        fFilled = moved;
        fScan = moved;
        fParStart = 0;
        PrepareToFill();
    }

    // A block for the rest of the text, with the Moved characters of the unfinished paragraph
    // copied to its start; the full block keeps only its finished paragraphs. Fill never leaves
    // half a unit waiting in a full block, so there is none to carry over.
    WideChar* NewBlock(int32_t Moved) {
        const int64_t read = fBufBase + fFilled;
        int64_t chars = std::min(std::max(read, kFirstBlockUnits), fAvailable + Moved);
        chars = std::max(chars, Moved + std::min<int64_t>(fAvailable, kLoadBufferCapacity));
        ReserveOneMore(fList.fTextBlocks);
        const size_t units = size_t(chars) + 1;
        auto* block = static_cast<WideChar*>(BulkAllocate(units * sizeof(WideChar)));
        std::memcpy(block, fBuf + fParStart, size_t(Moved) * sizeof(WideChar));
        TTextBlock& full = fList.fTextBlocks.back();
        const size_t kept = size_t(fBuf + fParStart - fBlock);
        full.Units = BulkShrink(full.Data, full.Units * sizeof(WideChar),
                                std::max<size_t>(kept, 1) * sizeof(WideChar)) /
                     sizeof(WideChar);
        fList.fTextBlocks.push_back(TTextBlock{block, units, 0});
        fBlock = block;
        fBlockEnd = block + units;
        return block;
    }

    // The part of the buffer that the stream's remaining characters will fill.
    void PrepareToFill() noexcept {
        const int64_t units = std::min<int64_t>({fCap - fFilled, fAvailable, Room()});
        PrepareForWriting(fBuf + fFilled, size_t(units) * sizeof(WideChar));
    }

    TParagraphsList& fList;
    TStream& fStream;
    const bool fAscii;
    const WideChar fNull;
    const bool fTrim;
    TvesLineBreak& fLineBreak;
    const TNotifyEvent& fOnProgress;
    const uint32_t fInterval;

    int64_t fStartPos = 0;
    int64_t fAvailable = 0;        // characters still in the stream
    WideChar* fBlock = nullptr;    // the current text block: the last of fTextBlocks
    WideChar* fBlockEnd = nullptr; // one past its last unit
    WideChar* fBuf = nullptr;
    int32_t fCap = 0;
    int32_t fFirstParOfBuf = 0; // the first paragraph pointing into fBuf
    int64_t fBufBase = 0;
    int32_t fFilled = 0;
    // A byte of the next UTF-16 unit waits at fBuf + fFilled (never when the buffer is full, since
    // no read asks for more than the free units).
    int32_t fOddByte = 0;
    int32_t fScan = 0;
    int32_t fParStart = 0;
    WideChar fLastBreak = 0;    // the break character that ended the previous paragraph, until absorbed
    TVelinFontStyles fStyle;    // static style at the scan position
    TVelinFontStyles fParStyle; // static style where the paragraph being read began
    uint32_t fDue = 0;
    bool fDone = false;
    bool fStoppedAtNull = false;
    bool fReporting = true;
    std::vector<uint8_t> fBytes; // staging of the 8-bit mode
};

// Collects the output of a save and writes it in large blocks.
class TTextWriter {
public:
    TTextWriter(TStream& Stream, bool Ascii) : fStream(Stream), fAscii(Ascii) {
        fBuffer.resize(kBlock * (Ascii ? 1 : 2));
    }

    void Append(UnicodeStringView Text) {
        if (Text.size() <= kBlock - fUsed) { // most paragraphs
            Put(Text.data(), Text.size());
            return;
        }
        while (!Text.empty()) {
            if (fUsed == kBlock) Flush();
            const size_t n = std::min(Text.size(), kBlock - fUsed);
            Put(Text.data(), n);
            Text.remove_prefix(n);
        }
    }

    // A break of one or two characters.
    void AppendBreak(WideChar First, WideChar Second) {
        if (kBlock - fUsed < 2) Flush();
        if (fAscii) {
            fBuffer[fUsed] = uint8_t(First);
            if (Second != 0) fBuffer[fUsed + 1] = uint8_t(Second);
        } else {
            std::memcpy(fBuffer.data() + fUsed * 2, &First, 2);
            if (Second != 0) std::memcpy(fBuffer.data() + fUsed * 2 + 2, &Second, 2);
        }
        fUsed += Second != 0 ? 2 : 1;
    }

    void Flush() {
        if (fUsed == 0) return;
        fStream.WriteBuffer(fBuffer.data(), int64_t(fUsed * (fAscii ? 1 : 2)));
        fUsed = 0;
    }

private:
    // Count characters that fit the block; Text may be null when Count is 0 (an empty paragraph).
    void Put(const WideChar* Text, size_t Count) noexcept {
        if (Count == 0) return;
        if (fAscii) {
            uint8_t* dest = fBuffer.data() + fUsed;
            for (size_t i = 0; i < Count; ++i) dest[i] = uint8_t(Text[i]);
        } else {
            std::memcpy(fBuffer.data() + fUsed * 2, Text, Count * 2);
        }
        fUsed += Count;
    }

    static constexpr size_t kBlock = 32768; // characters
    TStream& fStream;
    const bool fAscii;
    std::vector<uint8_t> fBuffer;
    size_t fUsed = 0; // characters waiting
};

UnicodeStringView BreakText(TvesLineBreak LineBreak) noexcept {
    switch (LineBreak) {
    case vsbLFCR:
        return u"\n\r";
    case vsbCR:
        return u"\r";
    case vsbLF:
        return u"\n";
    case vsbCRLF:
    default:
        return u"\r\n";
    }
}

} // namespace

void TParagraphsList::LoadFromStream(TStream& Stream, bool Ascii, WideChar NullReplacement,
                                     bool DiscardTrailingSpaces, TvesLineBreak& LineBreak,
                                     const TNotifyEvent& OnProgress, uint32_t Interval) {
    TTextLoader loader(*this, Stream, Ascii, NullReplacement, DiscardTrailingSpaces, LineBreak, OnProgress,
                       Interval);
    // Whatever happens, the counters and ranges describe the records that are there.
    auto settle = [this, &loader] {
        loader.ReleaseUnusedBlock();
        loader.SettleTextLength();
        fModified = false;
        fModStartPar = 0;
        fModStopPar = fCount - 1;
        fModStartLine = 0;
        fModLinesOffset = 0;
        fLastStartStopParsed = -1;
        fUpdateStartPar = 0;
        fUpdateStopPar = fCount - 1;
        fTrueLineCount = fCount;
        fVisibleLineCount = fCount;
    };
    try {
        loader.Run();
    } catch (...) {
        loader.FinishAfterError();
        settle();
        throw;
    }
    settle();
}

void TParagraphsList::SaveToStream(TStream& Stream, bool Ascii, bool StripCodes, bool DiscardTrailingSpaces,
                                   TvesLineBreak LineBreak, const TNotifyEvent& OnProgress,
                                   uint32_t Interval) {
    uint32_t lastReport = OnProgress ? GetTickCount() : 0;
    const bool strip = StripCodes && fStaticFormat;
    const UnicodeStringView lineBreak = BreakText(LineBreak);
    TTextWriter out(Stream, Ascii);
    UnicodeString stripped;
    const int32_t per = fElementsPerBuffer;
    int32_t i = 0;
    // Records are fetched a chunk at a time, and afresh after a progress report, whose handler may
    // have changed the list.
    while (i < fCount) {
        SettleChunk(i / per);
        const auto* par = reinterpret_cast<const ParInfo*>(RecordAt(i));
        const int32_t chunkEnd = std::min(fCount, (i / per + 1) * per);
        for (; i < chunkEnd; ++i, ++par) {
            UnicodeStringView text = vesParText(*par);
            if (strip && HasStyleCode(text)) {
                stripped = vesStripStrayCodes(text);
                text = stripped;
            }
            if (DiscardTrailingSpaces)
                while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
            out.Append(text);
            if (i < fCount - 1) out.AppendBreak(lineBreak[0], lineBreak.size() > 1 ? lineBreak[1] : 0);
            if (OnProgress) {
                const uint32_t now = GetTickCount();
                if (TickDiff(lastReport, now) > Interval) {
                    fSavePosition = i;
                    OnProgress(this);
                    lastReport = now;
                    ++i;
                    break;
                }
            }
        }
    }
    out.Flush();
    fSavePosition = fCount;
    if (OnProgress) OnProgress(this);
}

} // namespace velin
