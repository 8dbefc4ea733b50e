// The exporters' common part: ranges, string-list and stream output, files, progress, clipboard.
#include "output/FormatWalk.h"
#include "output/VelinToFormat.h"

#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "platform/Exceptions.h"
#include "platform/Properties.h"

#include <array>
#include <memory>

namespace velin {

// ---- Output sink ---------------------------------------------------------------------------------

namespace {

constexpr size_t vesSinkBlock = 64 * 1024;

// Characters 128 .. 8363 and the Windows-1252 byte reading back as each (0: none). The five bytes
// the code page leaves undefined are not used: readers differ on what they mean.
const std::array<uint8_t, 8364>& RtfAnsiTable() {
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

void AppendDecimal(std::vector<uint8_t>& Out, int32_t Value) {
    char digits[12];
    int n = 0;
    uint32_t v = Value < 0 ? uint32_t(-int64_t(Value)) : uint32_t(Value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (Value < 0) Out.push_back('-');
    while (n > 0) Out.push_back(uint8_t(digits[--n]));
}

} // namespace

uint8_t vesRtfAnsiByte(WideChar C) noexcept {
    if (C < 128 || C >= 8364) return 0;
    return RtfAnsiTable()[C];
}

TveFormatSink::TveFormatSink(TStream* Stream, TStrings* Lines, TLineEncoding Encoding)
    : fStream(Stream), fLines(Lines), fEncoding(Encoding) {
    if (fStream != nullptr) fBuffer.reserve(vesSinkBlock + 4096);
}

void TveFormatSink::Emit(UnicodeStringView Line) {
    if (fStream == nullptr) {
        if (fLines != nullptr) fLines->Add(UnicodeString(Line));
        return;
    }
    Encode(Line);
    if (fEncoding == leUtf16) {
        const uint8_t crlf[] = {13, 0, 10, 0};
        fBuffer.insert(fBuffer.end(), crlf, crlf + 4);
    } else {
        fBuffer.push_back(13);
        fBuffer.push_back(10);
    }
    if (fBuffer.size() >= vesSinkBlock) Flush();
}

void TveFormatSink::Flush() {
    if (fStream != nullptr && !fBuffer.empty()) {
        fStream->WriteBuffer(fBuffer.data(), int64_t(fBuffer.size()));
        fBuffer.clear();
    }
}

void TveFormatSink::Encode(UnicodeStringView Line) {
    std::vector<uint8_t>& out = fBuffer;
    const size_t n = Line.size();
    switch (fEncoding) {
    case leUtf16: {
        const size_t at = out.size();
        out.resize(at + 2 * n);
        uint8_t* d = out.data() + at;
        for (size_t i = 0; i < n; ++i) {
            d[2 * i] = uint8_t(Line[i] & 0xFF);
            d[2 * i + 1] = uint8_t(Line[i] >> 8);
        }
        break;
    }
    case leUtf8: {
        // At most three bytes per unit (a pair of units makes four).
        const size_t at = out.size();
        out.resize(at + 3 * n);
        uint8_t* d = out.data() + at;
        uint8_t* const start = d;
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = Line[i];
            if (c < 0x80) {
                *d++ = uint8_t(c);
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c <= 0xDBFF && i + 1 < n && Line[i + 1] >= 0xDC00 && Line[i + 1] <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (Line[++i] - 0xDC00);
                    *d++ = uint8_t(0xF0 | (c >> 18));
                    *d++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
                    *d++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
                    *d++ = uint8_t(0x80 | (c & 0x3F));
                    continue;
                }
                c = 0xFFFD; // a lone surrogate
            }
            if (c < 0x800) {
                *d++ = uint8_t(0xC0 | (c >> 6));
                *d++ = uint8_t(0x80 | (c & 0x3F));
            } else {
                *d++ = uint8_t(0xE0 | (c >> 12));
                *d++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
                *d++ = uint8_t(0x80 | (c & 0x3F));
            }
        }
        out.resize(at + size_t(d - start));
        break;
    }
    case leRtfBytes: {
        const std::array<uint8_t, 8364>& table = RtfAnsiTable();
        for (size_t i = 0; i < n; ++i) {
            const WideChar c = Line[i];
            if (c < 128) {
                out.push_back(uint8_t(c));
                continue;
            }
            if (c < 8364 && table[c] != 0) {
                out.push_back(table[c]);
                continue;
            }
            // \u takes a signed 16-bit number; one space ends the word, the other is the one
            // fallback character \uc1 announces.
            static const char escape[] = "\\uc1\\u";
            out.insert(out.end(), escape, escape + 6);
            AppendDecimal(out, c >= 32768 ? int32_t(c) - 65536 : int32_t(c));
            out.push_back(' ');
            out.push_back(' ');
        }
        break;
    }
    }
}

// ---- TVelinToFormattedText ----------------------------------------------------------------------

TVelinToFormattedText::TVelinToFormattedText(TComponent* AOwner) : TComponent(AOwner) {}

TVelinToFormattedText::~TVelinToFormattedText() {
    SetVelinEdit(nullptr);
}

void TVelinToFormattedText::SetVelinEdit(TVelinEdit* Value) {
    if (Value == fVelinEdit) return;
    if (fVelinEdit != nullptr) fVelinEdit->RemoveFreeNotification(this);
    fVelinEdit = Value;
    if (fVelinEdit != nullptr) fVelinEdit->FreeNotification(this);
}

void TVelinToFormattedText::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent != nullptr && AComponent == static_cast<TComponent*>(fVelinEdit))
        fVelinEdit = nullptr;
}

void TVelinToFormattedText::RegisterProperties(TPropertyRegistry& R) {
    TComponent::RegisterProperties(R);
    R.Boolean(u"DynFormat", &TVelinToFormattedText::DynFormat, &TVelinToFormattedText::SetDynFormat);
}

const TPropertyRegistry* TVelinToFormattedText::PublishedProperties() const {
    return &PublishedPropertiesOf<TVelinToFormattedText>();
}

void TVelinToFormattedText::PrepareAttributes(int32_t StartPar, int32_t StopPar) {
    if (fDynFormat && fVelinEdit != nullptr) fVelinEdit->DoDynParse(StartPar, StopPar, false);
}

void TVelinToFormattedText::StartProgress() noexcept {
    fLastProgress = GetTickCount();
}

void TVelinToFormattedText::Progress(bool Force) {
    if (!OnProgress || fVelinEdit == nullptr) return;
    const uint32_t now = GetTickCount();
    if (Force || TickDiff(fLastProgress, now) > fVelinEdit->ProgressInterval()) {
        fLastProgress = now;
        OnProgress(this);
    }
}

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
    if (fVelinEdit == nullptr) return;
    TFileStream file(FName, fmCreate);
    SaveToStream(file, UTF8, DoPreamble);
}

uint32_t TVelinToFormattedText::ClipboardFormat() {
    return CF_UNICODETEXT;
}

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

void TVelinToFormattedText::getFormattedText(TVelinNavigator*, TVelinNavigator*, TStream*, TStrings*) {
    throw EAbstractError();
}

void TVelinToFormattedText::CopyToClipboard() {
    if (fVelinEdit == nullptr || fVelinEdit->SelLength() == 0) return;
    const std::string text = FormatForClipboard();
    const uint32_t format = ClipboardFormat();
    std::vector<uint8_t> block(text.begin(), text.end());
    block.push_back(0);
    if (format == CF_UNICODETEXT) block.push_back(0);
    Clipboard().SetData(format, block);
}

} // namespace velin
