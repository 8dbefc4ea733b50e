// One input of an application: its bytes read whole, checked to be text, loaded into an editor
// (of its own, highlighted, or the caller's); what stats reports about it.
#pragma once

#include "apps/common/Languages.h"
#include "editor/VelinEdit.h"
#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velin::app {

// An input that cannot be used; the message is "<name>: <reason>".
class TInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an input is named in messages: "-" is "<stdin>".
std::string ShownName(const std::string& Path);

// "UTF-8", "UTF-8 with byte-order mark", "UTF-16 LE" ... for an editor's encoding (null: UTF-8).
std::string EncodingName(const TEncoding* Encoding, bool Utf8Mark);

// Progress of one document's work, 0 .. 1.
using TFractionEvent = std::function<void(double)>;

class TDocument {
public:
    // Reads Path ("-": standard input) whole. TInputError when it is missing, a folder, unreadable,
    // or not text: a zero byte without a UTF-16 byte-order mark.
    explicit TDocument(const std::string& Path);
    ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    const std::string& Path() const noexcept { return fPath; }
    int64_t ByteCount() const noexcept { return fByteCount; }
    TVelinEdit& Edit() noexcept { return *fEdit; }

    // Loads the text into the editor (encoding and line-break kind detected) and, with a language,
    // highlights every paragraph with its lists, the keyword pass on up to KeywordThreads threads
    // (0: the editor's choice). Progress goes from 0 to LoadShare while loading and on to 1 while
    // highlighting.
    void Load(const TLanguage* Language, const TFractionEvent& Progress, int KeywordThreads = 0,
              double LoadShare = 0.3);

    // Loads the text into Edit, which keeps its other settings, and releases the bytes: the
    // encoding is detected as the editor's string adapter detects it and becomes Edit's Encoding,
    // Edit's LineBreak becomes the kind of the text's last break (unchanged without breaks).
    // Progress goes from 0 to Share. TInputError when the text cannot be loaded.
    void LoadInto(TVelinEdit& Edit, const TFractionEvent& Progress, double Share = 1.0);

    // The text starts with a byte-order mark: UTF-8's, or UTF-16's (known from the constructor on).
    bool Utf8Mark() const noexcept { return fUtf8Mark; }
    bool ByteOrderMark() const noexcept { return fMark; }

    // After Load:
    // "UTF-8", "UTF-8 with byte-order mark", "UTF-16 LE" ... as found.
    std::string EncodingName() const;
    // "LF", "CR LF", "CR", "none", or "mixed (<n> CR LF, <n> LF, <n> CR)" (known from the
    // constructor on).
    const std::string& LineBreakKind() const noexcept { return fLineBreaks; }
    // Unicode characters of the text, paragraph breaks not counted.
    int64_t CharacterCount() const;
    // Display lines when every paragraph is wrapped at Columns columns of the headless font's
    // average width.
    int64_t LinesAt(int Columns);

private:
    void CountLineBreaks(size_t Start, size_t UnitSize, bool BigEndian);
    void ReleaseBytes() noexcept;

    std::string fPath;
    // The input's bytes until Load: a regular file mapped, anything else read into fRead.
    const uint8_t* fBytes = nullptr;
    void* fMapped = nullptr;
    std::vector<uint8_t> fRead;
    int64_t fByteCount = 0;
    bool fUtf8Mark = false;
    bool fMark = false;
    std::string fLineBreaks = "none";
    std::unique_ptr<TVelinEdit> fEdit;
};

} // namespace velin::app
