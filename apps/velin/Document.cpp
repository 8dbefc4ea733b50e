// Reading, checking, loading and highlighting one input.
#include "apps/velin/Document.h"

#include "editor/StringAdapters.h"
#include "platform/Encoding.h"
#include "platform/SysUtils.h"
#include "support/ParagraphLayout.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velin::app {

namespace {

// Paragraphs highlighted between two progress reports.
constexpr int32_t HighlightChunk = 2048;

// Closes the descriptor on each way out of the constructor below, its throws included. Standard
// input is not owned and stays open.
struct TFd {
    int Fd;
    bool Owned;
    ~TFd() {
        if (Owned && Fd >= 0) ::close(Fd);
    }
};

} // namespace

std::string ShownName(const std::string& Path) {
    return Path == "-" ? "<stdin>" : Path;
}

// Reads the whole input into memory, then checks it and counts its line breaks while the raw bytes
// are still there. Each failure found here is thrown as a TInputError that begins with the shown
// name.
TDocument::TDocument(const std::string& Path) : fPath(Path) {
    const std::string name = ShownName(Path);
    TFd in{Path == "-" ? STDIN_FILENO : ::open(Path.c_str(), O_RDONLY | O_CLOEXEC), Path != "-"};
    if (in.Fd < 0) throw TInputError(name + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(in.Fd, &info) != 0) throw TInputError(name + ": " + std::strerror(errno));
    // Opening a folder for reading succeeds, so it has to be caught here to get a clear message.
    if (S_ISDIR(info.st_mode)) throw TInputError(name + ": is a folder, not a file");
    // The size is only a first guess that saves regrowing; a pipe has none and starts from an
    // empty buffer.
    if (S_ISREG(info.st_mode) && info.st_size > 0) fBytes.SetSize(info.st_size);
    int64_t used = 0;
    for (;;) {
        // A full buffer has to grow before the next read, because a request for 0 bytes returns 0
        // and would pass for the end. A file of 100 bytes fills its buffer, which grows to 65536,
        // and the following read finds the real end. A pipe goes through 65536, 131072 and so on.
        if (used == fBytes.Size()) fBytes.SetSize(std::max<int64_t>(used * 2, 1 << 16));
        const ssize_t n = ::read(in.Fd, fBytes.Memory() + used, size_t(fBytes.Size() - used));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TInputError(name + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        used += n;
    }
    fBytes.SetSize(used);
    fByteCount = used;

    const uint8_t* bytes = fBytes.Memory();
    const size_t count = size_t(used);
    const bool le16 = count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool be16 = count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    fUtf8Mark = count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    // Plain letters in UTF-16 contain zero bytes, so text with either of its marks is exempt;
    // without a mark such text is refused.
    if (!le16 && !be16 && count > 0 && std::memchr(bytes, 0, count) != nullptr)
        throw TInputError(name + ": not a text file (it holds zero bytes)");
    // UTF-16 is counted in units of two bytes after its mark. The UTF-8 mark needs no skipping, as
    // none of its bytes is a CR or LF.
    if (le16 || be16)
        CountLineBreaks(2, 2, be16);
    else
        CountLineBreaks(0, 1, false);
}

void TDocument::CountLineBreaks(size_t Start, size_t UnitSize, bool BigEndian) {
    const uint8_t* bytes = fBytes.Memory();
    const size_t count = size_t(fBytes.Size());
    // Whole units are compared because a single byte can mislead: the UTF-16 character U+0A0D
    // consists of the bytes 0A and 0D but is no line break.
    auto unit = [&](size_t At) -> unsigned {
        if (UnitSize == 1) return bytes[At];
        return BigEndian ? unsigned(bytes[At]) << 8 | bytes[At + 1] : unsigned(bytes[At + 1]) << 8 | bytes[At];
    };
    int64_t crlf = 0, lf = 0, cr = 0;
    // An odd byte at the end of UTF-16 text makes no whole unit and is left out.
    for (size_t i = Start; i + UnitSize <= count; i += UnitSize) {
        const unsigned c = unit(i);
        if (c == '\n') {
            ++lf;
        } else if (c == '\r') {
            if (i + 2 * UnitSize <= count && unit(i + UnitSize) == '\n') {
                ++crlf;
                // Steps over the LF so that the pair counts once: "a\r\nb\r" gives one CR LF and
                // one CR, shown as "mixed (1 CR LF, 0 LF, 1 CR)".
                i += UnitSize;
            } else {
                ++cr;
            }
        }
    }
    const int kinds = (crlf > 0) + (lf > 0) + (cr > 0);
    if (kinds == 0)
        fLineBreaks = "none";
    else if (kinds > 1)
        fLineBreaks = "mixed (" + std::to_string(crlf) + " CR LF, " + std::to_string(lf) + " LF, " +
                      std::to_string(cr) + " CR)";
    else
        fLineBreaks = crlf > 0 ? "CR LF" : lf > 0 ? "LF" : "CR";
}

void TDocument::Load(const TLanguage* Language, const TFractionEvent& Progress, double LoadShare) {
    fEdit = std::make_unique<TVelinEdit>(nullptr);
    TVelinEdit& edit = *fEdit;
    edit.SetOptions(edit.Options() + TVelinEditOptions{veoAutoLineBreak});
    edit.SetProgressInterval(100);
    if (Language != nullptr) Language->ApplyTo(edit);
    // Without a language there is no second phase, so loading takes the full range. With a
    // LoadShare of 0.25, a load half done reports 0.125.
    const double loadShare = Language != nullptr ? LoadShare : 1.0;
    if (Progress) {
        // The handler holds Progress, a parameter of this call, by reference, which is why it is
        // taken off again after the load.
        edit.OnProgress = [&edit, &Progress, loadShare](TObject* Sender) {
            const auto* list = dynamic_cast<TParagraphsList*>(Sender);
            const int64_t size = edit.LoadStreamSize();
            if (list != nullptr && size > 0) Progress(loadShare * double(list->fLoadPosition) / double(size));
        };
    }
    fBytes.SetPosition(0);
    try {
        edit.Paragraphs()->LoadFromStream(fBytes);
    } catch (const std::exception& e) {
        throw TInputError(ShownName(fPath) + ": cannot be loaded: " + e.what());
    }
    edit.OnProgress = nullptr;
    // The text now lives in the editor, so the raw bytes are dropped. Whatever is needed from them
    // later, such as their count, must be saved before this point.
    fBytes.Clear();
    if (Language == nullptr) return;

    edit.ReApplyKeywords();
    const int32_t last = edit.ParagraphCount() - 1;
    // Works in blocks so that progress can be reported between them: 5000 paragraphs give 0-2047,
    // 2048-4095 and 4096-4999. With no paragraphs, last is -1 and the loop does not run.
    for (int32_t from = 0; from <= last; from += HighlightChunk) {
        const int32_t to = std::min(last, from + HighlightChunk - 1);
        edit.DoDynParse(from, to, false);
        if (Progress) Progress(loadShare + (1.0 - loadShare) * double(to + 1) / double(last + 1));
    }
}

// Encodings are told apart by the address of their shared objects. Before a load there is no
// editor, and the answer falls back to UTF-8, with the mark the constructor saw.
std::string TDocument::EncodingName() const {
    const TEncoding* encoding = fEdit ? fEdit->Encoding() : nullptr;
    if (encoding == nullptr || encoding == TEncoding::UTF8() || encoding == TEncoding::Default())
        return fUtf8Mark ? "UTF-8 with byte-order mark" : "UTF-8";
    if (encoding == TEncoding::Unicode()) return "UTF-16 LE";
    if (encoding == TEncoding::BigEndianUnicode()) return "UTF-16 BE";
    if (encoding == TEncoding::Windows1252()) return "Windows-1252";
    if (encoding == TEncoding::ASCII()) return "ASCII";
    return Utf16ToUtf8(encoding->EncodingName());
}

// Counts code points, not UTF-16 units: a letter followed by an emoji is three units but two
// characters. Load must have run, since the editor is used unchecked.
int64_t TDocument::CharacterCount() const {
    const TParagraphsList& list = *fEdit->IParList();
    int64_t characters = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
        for (WideChar c : vesParText(*list.ParPointers(i)))
            if (c < 0xDC00 || c > 0xDFFF) ++characters; // a pair counts at its first half
    return characters;
}

// Changes the loaded editor for good: wrapping is switched on and its width set.
int64_t TDocument::LinesAt(int Columns) {
    TVelinEdit& edit = *fEdit;
    edit.SetApplyKeyWords(false);
    edit.SetWordWrap(true);
    edit.UpdateFontDependantFields();
    // The margins are added so that the text area alone holds the columns: with a space 8 wide and
    // margins of 2, 80 columns need 644. The client width is read only after this.
    edit.SetWidth(Columns * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin());
    TParagraphsList& list = *edit.IParList();
    TCanvas& canvas = edit.MeasuringCanvas();
    const int32_t width = edit.DisplayClientWidth();
    int32_t spaceRun = 1, spaceKern = 0;
    int64_t lines = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        ParInfo& par = *list.ParPointers(i);
        int32_t first = 0, lastLine = 0, change = 0, count = 0;
        ReformatParP(edit, &canvas, i == 0, width, &par, i, first, lastLine, true, spaceRun, spaceKern, change,
                     count);
        lines += count;
    }
    return lines;
}

} // namespace velin::app
