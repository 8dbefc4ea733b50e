// The exporters' common part: ranges, string-list and stream output, files, progress, clipboard.
#include "output/FormatWalk.h"
#include "output/VelinToFormat.h"

#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "platform/Exceptions.h"
#include "platform/Properties.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

namespace velin {

// ---- Output sink ---------------------------------------------------------------------------------

namespace {

// Emit flushes once this many bytes are waiting. The buffer starts 4096 bytes larger, so a line
// that crosses the mark usually fits without growing it.
constexpr size_t vesSinkBlock = 64 * 1024;

// Characters 128 .. 8363 and the Windows-1252 byte reading back as each (0: none). The five bytes
// the code page leaves undefined are not used: readers differ on what they mean.
const std::array<uint8_t, 8364>& RtfAnsiTable() {
    // Built on the first call and shared from then on, so the decoding runs once.
    static const std::array<uint8_t, 8364> table = [] {
        std::array<uint8_t, 8364> t{};
        for (int b = 0x80; b <= 0xFF; ++b) {
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
            const uint8_t byte = uint8_t(b);
            const UnicodeString s = TEncoding::Windows1252()->GetString(&byte, 1);
            if (s.size() == 1 && s[0] >= 128 && s[0] < 8364) t[s[0]] = byte;
        }
        return t;
    }();
    return table;
}

} // namespace

// A result of 0 means there is no single byte for C. That includes ASCII, which callers have to
// handle themselves.
uint8_t vesRtfAnsiByte(WideChar C) noexcept {
    if (C < 128 || C >= 8364) return 0;
    return RtfAnsiTable()[C];
}

// A stream takes precedence over Lines when both are given. Encoding matters only for a stream,
// and only then is a buffer allocated.
TveFormatSink::TveFormatSink(TStream* Stream, TStrings* Lines, TLineEncoding Encoding)
    : fStream(Stream), fLines(Lines), fEncoding(Encoding) {
    if (fStream != nullptr) fBuffer.resize(vesSinkBlock + 4096);
}

// Makes space for Bytes more and returns the write position without moving fUsed; the caller adds
// what it really wrote. Growing may move the buffer, so a pointer from an earlier call must not be
// used afterwards. With 65000 bytes used of 69632, a request for 6000 doubles the size to 139264.
uint8_t* TveFormatSink::Room(size_t Bytes) {
    if (fUsed + Bytes > fBuffer.size()) fBuffer.resize(std::max(fUsed + Bytes, 2 * fBuffer.size()));
    return fBuffer.data() + fUsed;
}

// Without a stream the line goes to the list as it is, with no encoding or line end, and with
// neither target it is dropped.
void TveFormatSink::Emit(UnicodeStringView Line) {
    if (fStream == nullptr) {
        if (fLines != nullptr) fLines->Add(UnicodeString(Line));
        return;
    }
    Encode(Line);
    uint8_t* d = Room(4);
    if (fEncoding == leUtf16) {
        d[0] = 13, d[1] = 0, d[2] = 10, d[3] = 0;
        fUsed += 4;
    } else {
        d[0] = 13, d[1] = 10;
        fUsed += 2;
    }
    // Checked only after a whole line, so the buffer can pass the block size. Anything below it
    // stays in memory until a later Flush.
    if (fUsed >= vesSinkBlock) Flush();
}

void TveFormatSink::Flush() {
    if (fStream != nullptr && fUsed != 0) {
        fStream->WriteBuffer(fBuffer.data(), int64_t(fUsed));
        // Reset only after the write has returned: if WriteBuffer throws, the bytes still count as
        // pending.
        fUsed = 0;
    }
}

// Appends Line to the buffer without a line end. Each case reserves its worst case through Room
// first, then advances fUsed by the bytes produced, so the inner loops need no bounds checks.
void TveFormatSink::Encode(UnicodeStringView Line) {
    const size_t n = Line.size();
    const WideChar* s = Line.data();
    switch (fEncoding) {
    case leUtf16: {
        uint8_t* d = Room(2 * n);
        for (size_t i = 0; i < n; ++i) {
            // Low byte first, matching the FF FE mark that Preamble returns for this encoding.
            d[2 * i] = uint8_t(s[i] & 0xFF);
            d[2 * i + 1] = uint8_t(s[i] >> 8);
        }
        fUsed += 2 * n;
        break;
    }
    case leUtf8: {
        // At most three bytes per unit (a pair of units makes four).
        uint8_t* const start = Room(3 * n);
        uint8_t* d = start;
        for (size_t i = 0; i < n; ++i) {
            // Eight units at a time while they are ASCII.
            while (i + 8 <= n) {
                // The combined bits stay below 0x80 only if all eight units do, so one test covers
                // the group. Otherwise one unit is taken singly below and the group test is tried
                // again from the next.
                uint16_t any = 0;
                for (size_t k = 0; k < 8; ++k) any |= s[i + k];
                if (any >= 0x80) break;
                for (size_t k = 0; k < 8; ++k) d[k] = uint8_t(s[i + k]);
                d += 8;
                i += 8;
            }
            // The fast loop may have used up the line, and s[n] lies outside the view.
            if (i == n) break;
            uint32_t c = s[i];
            if (c < 0x80) {
                *d++ = uint8_t(c);
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                    // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
                    c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
                    *d++ = uint8_t(0xF0 | (c >> 18));
                    *d++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
                    *d++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
                    *d++ = uint8_t(0x80 | (c & 0x3F));
                    continue;
                }
                c = 0xFFFD; // a lone surrogate
            }
            // 0xE9 takes two bytes, C3 A9; the replacement character 0xFFFD takes three, EF BF BD,
            // still within the reservation.
            if (c < 0x800) {
                *d++ = uint8_t(0xC0 | (c >> 6));
                *d++ = uint8_t(0x80 | (c & 0x3F));
            } else {
                *d++ = uint8_t(0xE0 | (c >> 12));
                *d++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
                *d++ = uint8_t(0x80 | (c & 0x3F));
            }
        }
        fUsed += size_t(d - start);
        break;
    }
    case leRtfBytes: {
        const std::array<uint8_t, 8364>& table = RtfAnsiTable();
        // An escape takes at most 16 bytes ("\uc1\u-32768" and two spaces).
        for (size_t i = 0; i < n;) {
            // Working in chunks keeps the worst-case reservation at 16 * 4096 = 64 KB, rather than
            // sixteen times a long line. Room is called anew for each chunk because the buffer may
            // have moved.
            const size_t chunk = std::min<size_t>(n - i, 4096);
            uint8_t* const start = Room(16 * chunk);
            uint8_t* d = start;
            for (const size_t end = i + chunk; i < end; ++i) {
                while (i + 8 <= end) {
                    uint16_t any = 0;
                    for (size_t k = 0; k < 8; ++k) any |= s[i + k];
                    if (any >= 0x80) break;
                    for (size_t k = 0; k < 8; ++k) d[k] = uint8_t(s[i + k]);
                    d += 8;
                    i += 8;
                }
                if (i == end) break;
                const WideChar c = s[i];
                // ASCII passes through unchanged, backslashes and braces included, so the line
                // must already be RTF with its literal text escaped.
                if (c < 128) {
                    *d++ = uint8_t(c);
                } else if (c < 8364 && table[c] != 0) {
                    *d++ = table[c];
                } else {
                    // \u takes a signed 16-bit number; one space ends the word, the other is the
                    // one fallback character \uc1 announces.
                    std::memcpy(d, "\\uc1\\u", 6);
                    d += 6;
                    d += std::to_chars(reinterpret_cast<char*>(d), reinterpret_cast<char*>(d) + 6,
                                       c >= 32768 ? int32_t(c) - 65536 : int32_t(c))
                             .ptr -
                         reinterpret_cast<char*>(d);
                    *d++ = ' ';
                    *d++ = ' ';
                }
            }
            fUsed += size_t(d - start);
        }
        break;
    }
    }
}

// ---- TVelinToFormattedText ----------------------------------------------------------------------

TVelinToFormattedText::TVelinToFormattedText(TComponent* AOwner) : TComponent(AOwner) {}

// Withdraws the free notification, so the editor does not keep a pointer to a destroyed exporter.
TVelinToFormattedText::~TVelinToFormattedText() {
    SetVelinEdit(nullptr);
}

// The old editor's registration is withdrawn before the new one is made. The editor is also kept
// as a plain TComponent pointer, which Notification compares against.
void TVelinToFormattedText::SetVelinEdit(TVelinEdit* Value) {
    if (Value == fVelinEdit) return;
    if (fVelinEdit != nullptr) fVelinEdit->RemoveFreeNotification(this);
    fVelinEdit = Value;
    fVelinEditComponent = Value;
    if (fVelinEdit != nullptr) fVelinEdit->FreeNotification(this);
}

void TVelinToFormattedText::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The editor is going away, so the pointers are just cleared, without calling back into it
    // through SetVelinEdit.
    if (Operation == opRemove && AComponent != nullptr && AComponent == fVelinEditComponent) {
        fVelinEdit = nullptr;
        fVelinEditComponent = nullptr;
    }
}

// VelinEdit is streamed as a reference (DefineProperties), and OnProgress not at all: a handler
// has no name a stream could hold.
void TVelinToFormattedText::RegisterProperties(TPropertyRegistry& R) {
    TComponent::RegisterProperties(R);
    R.Boolean(u"DynFormat", &TVelinToFormattedText::DynFormat, &TVelinToFormattedText::SetDynFormat);
}

void TVelinToFormattedText::DefineProperties(TFiler& Filer) {
    TComponent::DefineProperties(Filer);
    DefineComponentReference(Filer, u"VelinEdit", fVelinEdit, fPendingVelinEdit);
}

// The reference is resolved after loading, when the component it names can exist. Going through
// SetVelinEdit also registers the free notification.
void TVelinToFormattedText::Loaded() {
    TComponent::Loaded();
    if (auto* edit = ResolveComponentReference<TVelinEdit>(*this, fPendingVelinEdit, u"editor"))
        SetVelinEdit(edit);
}

const TPropertyRegistry* TVelinToFormattedText::PublishedProperties() const {
    return &PublishedPropertiesOf<TVelinToFormattedText>();
}

void TVelinToFormattedText::PrepareAttributes(int32_t StartPar, int32_t StopPar) {
    if (fDynFormat && fVelinEdit != nullptr) fVelinEdit->DoDynParse(StartPar, StopPar, false);
}

// Starts the interval, so the first unforced report comes only after a full one has passed.
void TVelinToFormattedText::StartProgress() noexcept {
    fLastProgress = GetTickCount();
}

void TVelinToFormattedText::Progress(bool Force) {
    if (!OnProgress || fVelinEdit == nullptr) return;
    const uint32_t now = GetTickCount();
    if (Force || TickDiff(fLastProgress, now) > fVelinEdit->ProgressInterval()) {
        // Stored before the handler runs, so its own running time counts towards the next interval
        // and an unforced call from inside it is held back too.
        fLastProgress = now;
        OnProgress(this);
    }
}

// Needs an editor to be set; Text checks this before calling.
UnicodeString TVelinToFormattedText::FormatRange(int32_t Start, int32_t Stop) {
    // Scratch navigators registered on the editor for the length of the call.
    auto start = std::make_unique<TVelinNavigator>(fVelinEdit);
    auto stop = std::make_unique<TVelinNavigator>(fVelinEdit);
    start->SetPos(Start);
    stop->SetPos(Stop);
    TStringList lines;
    getFormattedText(start.get(), stop.get(), nullptr, &lines);
    return lines.Text();
}

UnicodeString TVelinToFormattedText::Text() {
    if (fVelinEdit == nullptr) return {};
    return FormatRange(0, fVelinEdit->CharCount());
}

// Uses the editor's own selection navigators, so no scratch ones are needed.
UnicodeString TVelinToFormattedText::Selection() {
    if (fVelinEdit == nullptr || fVelinEdit->SelLength() == 0) return {};
    TStringList lines;
    getFormattedText(fVelinEdit->SelStartNav(), fVelinEdit->SelStopNav(), nullptr, &lines);
    return lines.Text();
}

std::vector<uint8_t> TVelinToFormattedText::Preamble(bool UTF8) const {
    if (UTF8) return {0xEF, 0xBB, 0xBF};
    return {0xFF, 0xFE};
}

void TVelinToFormattedText::SaveToStream(TStream& Stream, bool UTF8, bool DoPreamble) {
    if (fVelinEdit == nullptr) return;
    // getFormattedText has no encoding parameter, so fUTF8 carries the choice for this call. The
    // destructor puts it back to false even when writing throws.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{fUTF8};
    fUTF8 = UTF8;
    if (DoPreamble) {
        const std::vector<uint8_t> mark = Preamble(UTF8);
        if (!mark.empty()) Stream.WriteBuffer(mark.data(), int64_t(mark.size()));
    }
    auto start = std::make_unique<TVelinNavigator>(fVelinEdit);
    auto stop = std::make_unique<TVelinNavigator>(fVelinEdit);
    stop->SetPos(fVelinEdit->CharCount());
    getFormattedText(start.get(), stop.get(), &Stream, nullptr);
}

void TVelinToFormattedText::SaveToFile(const UnicodeString& FName, bool UTF8, bool DoPreamble) {
    // Tested before the file is opened, because fmCreate would empty an existing file even with
    // nothing to write.
    if (fVelinEdit == nullptr) return;
    TFileStream file(FName, fmCreate);
    SaveToStream(file, UTF8, DoPreamble);
}

uint32_t TVelinToFormattedText::ClipboardFormat() {
    return CF_UNICODETEXT;
}

// Gives the selection as UTF-16 bytes, low byte first and without a terminator, which
// CopyToClipboard adds.
std::string TVelinToFormattedText::FormatForClipboard() {
    const UnicodeString text = Selection();
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const WideChar c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

// Descendants supply the format by overriding this. The calls here pass either a stream or a
// string list, with null for the other.
void TVelinToFormattedText::getFormattedText(TVelinNavigator*, TVelinNavigator*, TStream*, TStrings*) {
    throw EAbstractError();
}

void TVelinToFormattedText::CopyToClipboard() {
    if (fVelinEdit == nullptr || fVelinEdit->SelLength() == 0) return;
    const std::string text = FormatForClipboard();
    const uint32_t format = ClipboardFormat();
    std::vector<uint8_t> block(text.begin(), text.end());
    // One zero byte ends a byte format, while CF_UNICODETEXT needs a whole zero unit: "A" becomes
    // 41 00 00 00.
    block.push_back(0);
    if (format == CF_UNICODETEXT) block.push_back(0);
    Clipboard().SetData(format, block);
}

} // namespace velin
