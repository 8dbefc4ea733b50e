// Reading, checking, loading and highlighting one input.
#include "apps/common/Document.h"

#include "platform/Encoding.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "support/EncodedStreams.h"
#include "support/ParagraphLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velin::app {

namespace {

// Paragraphs highlighted between two progress reports.
constexpr int32_t HighlightChunk = 65536;

// Closes the descriptor on each way out of the constructor, throws included, but leaves standard
// input open, as Owned is false for "-". A mapping stays valid after its descriptor is closed, so
// fBytes does not depend on this object.
struct TFd {
    int Fd;
    bool Owned;
    ~TFd() {
        if (Owned && Fd >= 0) ::close(Fd);
    }
};

// Reads Count bytes that it does not own.
class TBytesStream : public TStream {
public:
    TBytesStream(const uint8_t* Bytes, size_t Count) : fBytes(Bytes), fCount(int64_t(Count)) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        // A position past the end makes the difference negative, and the clamp turns that, like a
        // negative Count, into a read of 0 bytes. With 10 bytes, position 8 and Count 5, the read
        // gives 2.
        const int64_t n = std::clamp<int64_t>(fCount - fPosition, 0, std::max<int64_t>(Count, 0));
        if (n > 0) std::memcpy(Buffer, fBytes + fPosition, size_t(n));
        fPosition += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { throw EWriteError(); }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : fCount;
        // The position is held at 0 or above but not capped at the end; Read then returns 0 there.
        fPosition = std::max<int64_t>(base + Offset, 0);
        return fPosition;
    }
    int64_t Size() override { return fCount; }

private:
    const uint8_t* fBytes;
    int64_t fCount;
    int64_t fPosition = 0;
};

} // namespace

std::string ShownName(const std::string& Path) {
    return Path == "-" ? "<stdin>" : Path;
}

// Gets the bytes by mapping or by reading, then judges them by their mark and zero bytes and
// counts the breaks, all before an editor is involved. The destructor does not run when a
// constructor throws, so a throw made after the mapping must release it first.
TDocument::TDocument(const std::string& Path) : fPath(Path) {
    const std::string name = ShownName(Path);
    TFd in{Path == "-" ? STDIN_FILENO : ::open(Path.c_str(), O_RDONLY | O_CLOEXEC), Path != "-"};
    if (in.Fd < 0) throw TInputError(name + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(in.Fd, &info) != 0) throw TInputError(name + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw TInputError(name + ": is a folder, not a file");
    // Size 0 goes to the read loop: an empty mapping is refused, and some special files report
    // size 0 although they have content.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        void* mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, in.Fd, 0);
        // A mapping that fails is not an error: fMapped stays null and the loop below reads the
        // same descriptor from its start.
        if (mapped != MAP_FAILED) {
            // A read error of a mapped file would arrive as a signal: one read up front reports
            // files that cannot be read (as some special files) as errors instead.
            uint8_t probe;
            if (::pread(in.Fd, &probe, 1, 0) < 0) {
                // Saved first, because munmap may change errno.
                const int error = errno;
                ::munmap(mapped, size_t(info.st_size));
                throw TInputError(name + ": " + std::strerror(error));
            }
            ::madvise(mapped, size_t(info.st_size), MADV_SEQUENTIAL);
            // Set only once the probe has succeeded, so a non-null fMapped is a mapping this
            // object owns, with fByteCount as its length.
            fMapped = mapped;
            fBytes = static_cast<const uint8_t*>(mapped);
            fByteCount = info.st_size;
        }
    }
    if (fMapped == nullptr) {
        size_t used = 0;
        for (;;) {
            // Grows from 65536 bytes by doubling, and before the read, so the room offered is not
            // zero and a result of 0 can only mean the end of the input.
            if (used == fRead.size()) fRead.resize(std::max<size_t>(used * 2, 1 << 16));
            const ssize_t n = ::read(in.Fd, fRead.data() + used, fRead.size() - used);
            if (n < 0) {
                // A signal interrupted the read before any data came; nothing is lost by trying
                // again.
                if (errno == EINTR) continue;
                throw TInputError(name + ": " + std::strerror(errno));
            }
            if (n == 0) break;
            used += size_t(n);
        }
        fRead.resize(used);
        // Taken after the last resize, since growing may move the buffer.
        fBytes = fRead.data();
        fByteCount = int64_t(used);
    }

    const uint8_t* bytes = fBytes;
    const size_t count = size_t(fByteCount);
    // The count is tested before the bytes are looked at, so an input shorter than a mark is not
    // read past its end.
    const bool le16 = count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool be16 = count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    fUtf8Mark = count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    fMark = fUtf8Mark || le16 || be16;
    // UTF-16 text is exempt because its plain letters hold zero bytes: "A" is 41 00 in
    // little-endian order.
    if (!le16 && !be16 && count > 0 && std::memchr(bytes, 0, count) != nullptr) {
        ReleaseBytes();
        throw TInputError(name + ": not a text file (it holds zero bytes)");
    }
    // UTF-16 starts at 2 to step over its mark. A UTF-8 mark needs no skipping, as none of its
    // three bytes is a CR or LF.
    if (le16 || be16)
        CountLineBreaks(2, 2, be16);
    else
        CountLineBreaks(0, 1, false);
}

TDocument::~TDocument() {
    ReleaseBytes();
}

// fByteCount is kept: ByteCount() still answers afterwards, and a positive count with null fBytes
// tells LoadInto that the bytes are used up. The swap frees the buffer's memory, which clear()
// would keep. A second call finds nothing to release.
void TDocument::ReleaseBytes() noexcept {
    if (fMapped != nullptr) ::munmap(fMapped, size_t(fByteCount));
    fMapped = nullptr;
    fBytes = nullptr;
    std::vector<uint8_t>().swap(fRead);
}

// Counts CR LF pairs, single LFs and single CRs apart. Bytes are searched with memchr; UTF-16 goes
// unit by unit, since a byte 0A may be half of another character, as in U+010A. For "a", CR LF,
// "b", LF the result is "mixed (1 CR LF, 1 LF, 0 CR)".
void TDocument::CountLineBreaks(size_t Start, size_t UnitSize, bool BigEndian) {
    const uint8_t* bytes = fBytes;
    const size_t count = size_t(fByteCount);
    int64_t crlf = 0, lf = 0, cr = 0;
    if (UnitSize == 1) {
        // Only the stretches between CRs need a look at their LFs one by one.
        const uint8_t* p = bytes;
        const uint8_t* end = bytes + count;
        while (p < end) {
            const auto* next = static_cast<const uint8_t*>(std::memchr(p, '\r', size_t(end - p)));
            const uint8_t* stop = next ? next : end;
            // Stepping past an LF may bring q to stop; the search length is then 0, memchr returns
            // null and the loop ends.
            for (const uint8_t* q = p;
                 (q = static_cast<const uint8_t*>(std::memchr(q, '\n', size_t(stop - q)))); ++q)
                ++lf;
            if (next == nullptr) break;
            // The LF of a pair is stepped over here, so the LF search does not count it again. A
            // CR as the last byte has no neighbour to look at and counts as a single CR.
            if (next + 1 < end && next[1] == '\n') {
                ++crlf;
                p = next + 2;
            } else {
                ++cr;
                p = next + 1;
            }
        }
        Start = count; // done
    }
    auto unit = [&](size_t At) -> unsigned {
        if (UnitSize == 1) return bytes[At];
        return BigEndian ? unsigned(bytes[At]) << 8 | bytes[At + 1]
                         : unsigned(bytes[At + 1]) << 8 | bytes[At];
    };
    // An odd byte at the end of UTF-16 data does not make a whole unit and is left out.
    for (size_t i = Start; i + UnitSize <= count; i += UnitSize) {
        const unsigned c = unit(i);
        if (c == '\n') {
            ++lf;
        } else if (c == '\r') {
            if (i + 2 * UnitSize <= count && unit(i + UnitSize) == '\n') {
                ++crlf;
                i += UnitSize;
            } else {
                ++cr;
            }
        }
    }
    // Each comparison adds 0 or 1, so this is how many kinds occur, not how many breaks.
    const int kinds = (crlf > 0) + (lf > 0) + (cr > 0);
    if (kinds == 0)
        fLineBreaks = "none";
    else if (kinds > 1)
        fLineBreaks = "mixed (" + std::to_string(crlf) + " CR LF, " + std::to_string(lf) + " LF, " +
                      std::to_string(cr) + " CR)";
    else
        fLineBreaks = crlf > 0 ? "CR LF" : lf > 0 ? "LF" : "CR";
}

// Makes a new editor on each call, sets threads and lists before the text goes in, then highlights
// in stretches. Without a language there is no second phase, so loading gets the whole progress
// range.
void TDocument::Load(const TLanguage* Language, const TFractionEvent& Progress, int KeywordThreads,
                     double LoadShare) {
    fEdit = std::make_unique<TVelinEdit>(nullptr);
    TVelinEdit& edit = *fEdit;
    edit.SetKeywordThreads(KeywordThreads);
    if (Language != nullptr) Language->ApplyTo(edit);
    const double loadShare = Language != nullptr ? LoadShare : 1.0;
    LoadInto(edit, Progress, loadShare);
    if (Language == nullptr) return;

    edit.ReApplyKeywords();
    const int32_t last = edit.ParagraphCount() - 1;
    // Stretches long enough for the keyword pass to share among its threads.
    const int32_t chunk = std::max<int32_t>(HighlightChunk, (last + 1) / 16);
    for (int32_t from = 0; from <= last; from += chunk) {
        // Both ends are inclusive, hence the - 1 and the cap at the last paragraph.
        const int32_t to = std::min(last, from + chunk - 1);
        edit.DoDynParse(from, to, false);
        if (Progress) Progress(loadShare + (1.0 - loadShare) * double(to + 1) / double(last + 1));
    }
}

// Borrows the editor's progress event and interval for the load and puts them back whether it
// succeeds or fails. The bytes are released in both cases, so a failed load cannot be repeated on
// the same document.
void TDocument::LoadInto(TVelinEdit& Edit, const TFractionEvent& Progress, double Share) {
    if (fBytes == nullptr && fByteCount > 0) throw TInputError(ShownName(fPath) + ": loaded already");
    TVelinEdit& edit = Edit;
    edit.SetOptions(edit.Options() + TVelinEditOptions{veoAutoLineBreak});
    const uint32_t interval = edit.ProgressInterval();
    edit.SetProgressInterval(100);
    TNotifyEvent previous = std::move(edit.OnProgress);
    // How far the stream has been read: the list's own load position is only brought up to date
    // by the reports made while reading, not by the one made when the load is over.
    TStream* reading = nullptr;
    if (Progress) {
        // Holds references to locals of this method, so it must be off the editor before the
        // method returns; restore sees to that. The caller's own handler is not called meanwhile.
        edit.OnProgress = [&edit, &Progress, &reading, Share](TObject* Sender) {
            const int64_t size = edit.LoadStreamSize();
            // The size test prevents a division by zero, and the minimum keeps the report within
            // Share: position 50 of 200 with a Share of 0.3 reports 0.075.
            if (reading != nullptr && size > 0 && dynamic_cast<TParagraphsList*>(Sender) != nullptr)
                Progress(Share * double(std::min(reading->Position(), size)) / double(size));
        };
    } else {
        edit.OnProgress = nullptr;
    }
    auto restore = [&] {
        edit.OnProgress = std::move(previous);
        edit.SetProgressInterval(interval);
        ReleaseBytes();
    };
    // As the editor's string adapter loads: a mark selects its encoding; without one the text is
    // UTF-8 when all of it is and Windows-1252 otherwise. The bytes are decoded a piece at a time
    // from where they lie.
    try {
        const size_t count = size_t(fByteCount);
        const TEncoding* encoding = nullptr;
        // At most 16 bytes are needed to recognise a mark. Its length is added to the start below,
        // so the mark does not become part of the text.
        const size_t mark =
            size_t(TEncoding::GetBufferEncoding(fBytes, std::min<size_t>(count, 16), encoding));
        // Little-endian UTF-16 is passed on as it lies; everything else goes through the decoding
        // stream.
        if (encoding == TEncoding::Unicode()) {
            TBytesStream text(fBytes + mark, count - mark);
            reading = &text;
            edit.SetEncoding(encoding);
            edit.LoadFromStream(text, false);
        } else {
            TDecodingStream text(fBytes + mark, count - mark, encoding);
            reading = &text;
            // Asked of the stream because encoding is null when there is no mark, and the stream
            // then settles which one applies.
            edit.SetEncoding(text.DecodedAs());
            edit.LoadFromStream(text, false);
        }
        // The stream it pointed to went with its block, so the pointer is cleared before any later
        // report could follow it.
        reading = nullptr;
    } catch (const std::exception& e) {
        reading = nullptr;
        restore();
        throw TInputError(ShownName(fPath) + ": cannot be loaded: " + e.what());
    }
    restore();
}

// Asks only the editor made by Load. Without one, also after LoadInto on a caller's editor, the
// null yields a UTF-8 name.
std::string TDocument::EncodingName() const {
    return app::EncodingName(fEdit ? fEdit->Encoding() : nullptr, fUtf8Mark);
}

std::string EncodingName(const TEncoding* Encoding, bool Utf8Mark) {
    const TEncoding* encoding = Encoding;
    // Encodings are compared by address, as shared instances. Null and Default() are both named
    // UTF-8, and the mark matters only in this case.
    if (encoding == nullptr || encoding == TEncoding::UTF8() || encoding == TEncoding::Default())
        return Utf8Mark ? "UTF-8 with byte-order mark" : "UTF-8";
    if (encoding == TEncoding::Unicode()) return "UTF-16 LE";
    if (encoding == TEncoding::BigEndianUnicode()) return "UTF-16 BE";
    if (encoding == TEncoding::Windows1252()) return "Windows-1252";
    if (encoding == TEncoding::ASCII()) return "ASCII";
    return Utf16ToUtf8(encoding->EncodingName());
}

// Needs the editor made by Load. Counts UTF-16 units except second halves: "a" followed by an
// emoji outside the basic plane is 3 units and 2 characters.
int64_t TDocument::CharacterCount() const {
    const TParagraphsList& list = *fEdit->IParList();
    int64_t characters = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
        for (WideChar c : vesParText(*list.ParPointers(i)))
            if (c < 0xDC00 || c > 0xDFFF) ++characters; // a pair counts at its first half
    return characters;
}

// Needs Load first, and leaves the editor changed: keywords off, word wrap on and the new width
// stay set. Lines are found by formatting each paragraph anew and adding up the counts.
int64_t TDocument::LinesAt(int Columns) {
    TVelinEdit& edit = *fEdit;
    edit.SetApplyKeyWords(false);
    edit.SetWordWrap(true);
    edit.UpdateFontDependantFields();
    // The margins are added so that Columns space widths remain for text: 80 columns of 7 with
    // margins of 2 and 2 need 564.
    edit.SetWidth(Columns * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin());
    TParagraphsList& list = *edit.IParList();
    TCanvas& canvas = edit.MeasuringCanvas();
    const int32_t width = edit.DisplayClientWidth();
    int32_t spaceRun = 1, spaceKern = 0;
    int64_t lines = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        ParInfo& par = *list.ParPointers(i);
        int32_t first = 0, lastLine = 0, change = 0, count = 0;
        ReformatParP(edit, &canvas, i == 0, width, &par, i, first, lastLine, true, spaceRun, spaceKern,
                     change, count);
        lines += count;
    }
    return lines;
}

} // namespace velin::app
