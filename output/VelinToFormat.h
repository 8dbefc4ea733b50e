// Formatted-text export of an editor's text or selection, with its static styles and highlighting:
// TVelinToFormattedText (range, stream, file, clipboard and progress plumbing), TVelinToRTF and
// TVelinToHTML.
#pragma once

#include "editor/VelinEdit.h"
#include "output/HtmlEntities.h"
#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velin {

class TPropertyRegistry;

// The output of one export: lines go to a string list unchanged, or to a stream encoded by the
// writer, buffered and handed on in large blocks. Write errors of the stream propagate.
class TveFormatSink {
public:
    // Line encoding for stream output.
    enum TLineEncoding { leUtf8, leUtf16, leRtfBytes };
    TveFormatSink(TStream* Stream, TStrings* Lines, TLineEncoding Encoding);
    ~TveFormatSink() = default;
    TveFormatSink(const TveFormatSink&) = delete;
    TveFormatSink& operator=(const TveFormatSink&) = delete;

    // Emits Line, followed by CR LF on a stream.
    void Emit(UnicodeStringView Line);
    // Writes what is buffered to the stream.
    void Flush();

private:
    void Encode(UnicodeStringView Line);
    // Room for Bytes more bytes after the fUsed ones; the pointer to write them at.
    uint8_t* Room(size_t Bytes);
    TStream* fStream;
    TStrings* fLines;
    TLineEncoding fEncoding;
    std::vector<uint8_t> fBuffer; // fBuffer[0 .. fUsed): bytes not yet written to fStream
    size_t fUsed = 0;
};

// RTF stream bytes of one character above 127: the byte that reads back as C in the declared code
// page (Windows-1252), or 0 when there is none and the Unicode escape must be used.
uint8_t vesRtfAnsiByte(WideChar C) noexcept;

// Base of the exporters. Not owning the editor; the reference is dropped when the editor goes.
class TVelinToFormattedText : public TComponent {
public:
    explicit TVelinToFormattedText(TComponent* AOwner);
    ~TVelinToFormattedText() override;

    bool DynFormat() const noexcept { return fDynFormat; }
    void SetDynFormat(bool Value) noexcept { fDynFormat = Value; }
    TVelinEdit* VelinEdit() const noexcept { return fVelinEdit; }
    void SetVelinEdit(TVelinEdit* Value);
    // Called after each paragraph when more than the editor's ProgressInterval milliseconds have
    // passed since the start or the previous call.
    TNotifyEvent OnProgress;

    // The whole text formatted, as a string list's text (each line followed by CR LF); empty
    // without an editor.
    UnicodeString Text();
    // The selection formatted; empty without an editor or with nothing selected.
    UnicodeString Selection();

    // The whole text to Stream: HTML as UTF-8 or UTF-16 LE (UTF8), after the matching byte-order
    // mark when DoPreamble. RTF is single bytes whatever UTF8 says and never gets a mark, which
    // would make the file unreadable as RTF. Nothing without an editor.
    void SaveToStream(TStream& Stream, bool UTF8, bool DoPreamble);
    // Creates or truncates the file (EFCreateError when it cannot) and saves to it; nothing without
    // an editor.
    void SaveToFile(const UnicodeString& FName, bool UTF8, bool DoPreamble);

    // The clipboard format the export is offered under: here the Unicode-text format.
    virtual uint32_t ClipboardFormat();
    // The bytes offered on the clipboard: here the selection as UTF-16 LE, the encoding of the
    // format above.
    virtual std::string FormatForClipboard();
    // Writes Start .. Stop (Start <= Stop, both on the editor) to Stream or to Lines (exactly one
    // of them not null). The base class has no format: EAbstractError.
    virtual void getFormattedText(TVelinNavigator* Start, TVelinNavigator* Stop, TStream* Stream,
                                  TStrings* Lines);
    // With an editor and a selection: FormatForClipboard and a terminating zero (one unit wide)
    // under ClipboardFormat. Clipboard errors propagate.
    virtual void CopyToClipboard();

    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The editor reference, written by name; read back, it is linked when loading ends.
    void DefineProperties(TFiler& Filer) override;
    void Loaded() override;
    // Brings the highlighting of StartPar .. StopPar up to date when DynFormat is on: both passes,
    // so that paragraphs never shown get their keywords too.
    void PrepareAttributes(int32_t StartPar, int32_t StopPar);
    // Progress between paragraphs; Force calls OnProgress whatever the time.
    void StartProgress() noexcept;
    void Progress(bool Force);
    // Runs getFormattedText over Start .. Stop of the editor into a string list; its text.
    UnicodeString FormatRange(int32_t Start, int32_t Stop);
    // The preamble SaveToStream writes for DoPreamble.
    virtual std::vector<uint8_t> Preamble(bool UTF8) const;

    bool fUTF8 = false; // set only during SaveToStream

private:
    bool fDynFormat = true;
    TVelinEdit* fVelinEdit = nullptr;
    // The same object as a component, compared when it is told to go, half destroyed already.
    TComponent* fVelinEditComponent = nullptr;
    UnicodeString fPendingVelinEdit; // the editor's name read from a form stream, until Loaded
    uint32_t fLastProgress = 0;
};

// Rich Text Format. Stream lines are single bytes: characters below 128 as they are, the others
// as the Windows-1252 byte that reads back as the same character, or as a Unicode escape.
class TVelinToRTF : public TVelinToFormattedText {
public:
    explicit TVelinToRTF(TComponent* AOwner);

    // Line spacing: > 0 in inches, < 0 a multiple of single spacing, 0 none.
    float RTFLeading() const noexcept { return fRTFLeading; }
    void SetRTFLeading(float Value) noexcept { fRTFLeading = Value; }

    // The format registered as "Rich Text Format".
    uint32_t ClipboardFormat() override;
    // The selection's RTF as stream bytes (so characters outside the code page keep their escapes).
    std::string FormatForClipboard() override;
    void getFormattedText(TVelinNavigator* Start, TVelinNavigator* Stop, TStream* Stream,
                          TStrings* Lines) override;

    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

protected:
    std::vector<uint8_t> Preamble(bool UTF8) const override;

private:
    float fRTFLeading = -1.0f;
};

// HTML. Everything taken from the document or from the properties is escaped where it lands;
// only links of the URL contexts whose scheme is a safe one become anchors.
class TVelinToHTML : public TVelinToFormattedText {
public:
    explicit TVelinToHTML(TComponent* AOwner);

    bool BodyTag() const noexcept { return fBodyTag; }
    void SetBodyTag(bool Value) noexcept { fBodyTag = Value; }
    bool HeadTag() const noexcept { return fHeadTag; }
    void SetHeadTag(bool Value) noexcept { fHeadTag = Value; }
    bool UrlsAsATags() const noexcept { return fUrlsAsATags; }
    void SetUrlsAsATags(bool Value) noexcept { fUrlsAsATags = Value; }
    const UnicodeString& Title() const noexcept { return fTitle; }
    void SetTitle(const UnicodeString& Value) { fTitle = Value; }
    bool BaseFont() const noexcept { return fBaseFont; }
    void SetBaseFont(bool Value) noexcept { fBaseFont = Value; }
    const UnicodeString& DocType() const noexcept { return fDocType; }
    void SetDocType(const UnicodeString& Value) { fDocType = Value; }
    bool ForceFont() const noexcept { return fForceFont; }
    void SetForceFont(bool Value) noexcept { fForceFont = Value; }

    // The format registered as "HTML Format".
    uint32_t ClipboardFormat() override;
    // The selection as UTF-8 inside the clipboard's HTML document, after its offset header.
    std::string FormatForClipboard() override;
    void getFormattedText(TVelinNavigator* Start, TVelinNavigator* Stop, TStream* Stream,
                          TStrings* Lines) override;

    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

private:
    bool fBodyTag = true;
    bool fHeadTag = true;
    bool fUrlsAsATags = true;
    UnicodeString fTitle = u"VelinToHtml view";
    bool fBaseFont = true;
    UnicodeString fDocType = u"-//W3C//DTD HTML 3.2 Final//EN";
    bool fForceFont = false;
};

// The clipboard document around an HTML fragment (UTF-8 bytes): the five-line offset header, the
// document start, Fragment and the document end.
std::string vesHtmlClipboardDocument(const std::string& Fragment);

} // namespace velin
