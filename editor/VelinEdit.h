// TVelinEdit, the editor control: the windowed control that owns the text (one paragraph list),
// the navigators bound to it, and the values text is placed and measured with.
#pragma once

#include "editor/EditOptions.h"
#include "platform/Canvas.h"
#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Encoding.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "support/KeywordMatching.h"
#include "support/VESupport.h"

#include <memory>

namespace velin {

class TVelinEditStrings;
class TVelinParaStrings;
class TVelinLinesStrings;

// The editor. It always holds at least one paragraph: a new editor has one empty, compact paragraph
// and line counts of 1. Every navigator created on it registers in INavigators(); when the editor
// is destroyed, the navigators still registered are detached and destroyed (firing OnFree).
//
// Measuring works with or without a window: while the window exists text is measured on the
// control's canvas; without one, on a canvas over a one-pixel bitmap of the installed back end
// (created on first use), so an editor without a parent can lay out and convert coordinates.
// Font metrics are computed when the window is created, when the font changes while it exists,
// and whenever UpdateFontDependantFields is called (a windowless editor calls it itself only
// through those paths: until then MaxOneShotChars is 4096 and SpaceWidth 1).
class TVelinEdit : public TCustomControl, public TCustomVelinEditBase {
public:
    // ParsPerChunk: records per chunk of the paragraph list; tests pass small values to put many
    // chunk boundaries under a short text.
    explicit TVelinEdit(TComponent* AOwner,
                        int16_t ParsPerChunk = TParagraphsList::DefaultParsPerChunk);
    ~TVelinEdit() override;

    // ---- What the support module reads ----
    TParagraphsList* IParList() const noexcept override { return fParagraphs.get(); }
    TNavigatorList& INavigators() noexcept override { return fNavigators; }
    int32_t CharCount() const noexcept override;
    const TveCharSet& Delimiters() const noexcept override { return fDelimiters; }
    bool StaticFormat() const noexcept override;
    bool WordWrap() const noexcept override { return fWordWrap; }
    TAlignment Alignment() const noexcept override { return fAlignment; }

    // Line feed and carriage return are always added.
    void SetDelimiters(const TveCharSet& Value);
    // Every delimiter in code order, one byte each.
    AnsiString Separators() const;
    void SetSeparators(const AnsiString& Value);
    // Only the stored values change until the editor lays out text.
    void SetWordWrap(bool Value) noexcept { fWordWrap = Value; }
    // Also scrolls back to the left edge.
    void SetAlignment(TAlignment Value) noexcept;

    int32_t ParagraphCount() const noexcept;
    // Display lines, hidden ones included.
    int32_t LineCount() const noexcept;
    // The word at the caret.
    UnicodeString CurrentWord() { return fcp->Word(); }

    TVelinNavigator* DisplayStartNav() const noexcept { return fDisplayTop; }
    TVelinNavigator* SelStartNav() const noexcept { return fSelStart; }
    TVelinNavigator* SelStopNav() const noexcept { return fSelStop; }
    TVelinNavigator* CurrentPosNav() const noexcept { return fcp; }
    TVelinNavigator* MouseNav() const noexcept { return fMouseNav; }

    // ---- Placing and measuring text ----
    bool Justified() const noexcept override { return fJustified; }
    // Also scrolls back to the left edge.
    void SetJustified(bool Value) noexcept;
    int32_t TabStops() const noexcept override { return fTabStops; }
    void SetTabStops(int32_t Value) noexcept { fTabStops = Value; }
    int32_t SpaceWidth() const noexcept override { return fSpaceWidth; }
    int32_t LeftMargin() const noexcept override { return fLeftMargin; }
    void SetLeftMargin(int32_t Value) noexcept { fLeftMargin = Value; }
    int32_t RightMargin() const noexcept override { return fRightMargin; }
    void SetRightMargin(int32_t Value) noexcept { fRightMargin = Value; }
    int32_t MaxOneShotChars() const noexcept override { return fMaxOneShotChars; }
    // The client width while the window exists, else the control's width.
    int32_t DisplayClientWidth() noexcept override;
    int32_t LeftOrigin() const noexcept override { return fDisplayLeft; }
    void SetLeftOrigin(int32_t Value) noexcept { fDisplayLeft = Value; }
    int32_t TopOrigin() const noexcept override { return fTopOrigin; }
    void SetTopOrigin(int32_t Value) noexcept { fTopOrigin = Value; }
    // The stored property: 0 at design time while automatic.
    int32_t LineHeight() const noexcept;
    // Above 65535 stores 65535; <= 0 selects the automatic height (the current height stays until
    // the font is measured again); a positive value fixes it.
    void SetLineHeight(int32_t Value);
    int32_t LineHeightRT() const noexcept override { return fLineHeight; }
    int32_t LineBase() const noexcept override { return fLineBase; }
    int32_t LineDescent() const noexcept { return fLineDescent; }
    int32_t WavyLinePos() const noexcept { return fWavyLinePos; }
    int32_t WavyLineAmplitude() const noexcept { return fWavyLineAmplitude; }
    TCanvas& MeasuringCanvas() override;
    // Line height, base line, descent line, space width, chunk size and wavy-line geometry from
    // the main font, measured on MeasuringCanvas().
    void UpdateFontDependantFields();

    TFont& AltFont() noexcept { return *fAltFont; }
    void SetAltFont(TFont& Value) { fAltFont->Assign(&Value); }
    TPen& SpecUnderline() noexcept { return *fSpecUnderlinePen; }
    void SetSpecUnderline(TPen& Value) { fSpecUnderlinePen->Assign(&Value); }
    void SetupFont(TFont& Font, uint8_t Style) override;
    uint8_t AttrToExtFontStyles(TVelinFontStyles StaticAttrib, uint8_t DynAttrib) noexcept override;

    // ---- Laying out paragraphs ----
    // The setters store only; the text is re-laid by whoever changes them until the editor's
    // formatting schedule does it itself.
    int32_t ColumnWrap() const noexcept override { return fColumnWrap; }
    void SetColumnWrap(int32_t Value) noexcept { fColumnWrap = Value; }
    const UnicodeString& WordWrapChars() const noexcept override { return fWWChars; }
    void SetWordWrapChars(const UnicodeString& Value) { fWWChars = Value; }
    int32_t MaxLineWidth() const noexcept override { return fMaxLineWidth; }
    void SetMaxLineWidth(int32_t Value) noexcept override { fMaxLineWidth = Value; }
    int32_t MaxLineNumber() const noexcept override { return fMaxLineNumber; }
    void SetMaxLineNumber(int32_t Value) noexcept override { fMaxLineNumber = Value; }
    TveLayoutSettings LayoutSettings() const noexcept override {
        return {fWordWrap,   fAlignment,  fParagraphs->fStaticFormat, fColumnWrap,      fTabStops,
                fSpaceWidth, fLeftMargin, fRightMargin,   fMaxOneShotChars, &fWWChars};
    }

    // ---- Highlighting ----
    // Start-stop parsing up to StopPar (clamped to the last paragraph); then, unless SectionsOnly,
    // the keyword pass over every paragraph of StartPar..StopPar not yet keyword parsed.
    void DoDynParse(int32_t StartPar, int32_t StopPar, bool SectionsOnly) override;
    // Start-stop parses, in text order, every paragraph after fLastStartStopParsed up to Upto
    // (clamped to the last) that is not parsed yet; fLastStartStopParsed becomes at least Upto.
    void ParseStartStopNow(int32_t Upto);
    // Forgets all highlighting (flags, attribute runs, start attributes, the parse watermark) and
    // marks every paragraph for layout again; nothing while loading.
    void ReApplyKeywords();

    TKeywordList* Keywords() const noexcept override { return fKeywords.get(); }
    // Copies Value's keywords into the editor's own list.
    void SetKeywords(TKeywordList* Value) { fKeywords->Assign(Value); }
    TStartStopKeyList* StartStopKeys() const noexcept override { return fStartStopKeys.get(); }
    void SetStartStopKeys(TStartStopKeyList* Value) { fStartStopKeys->Assign(Value); }
    bool ApplyKeyWords() const noexcept override { return fApplyKeyWords; }
    // At design time the text is highlighted again (ReApplyKeywords); otherwise the new value
    // holds for the paragraphs parsed from now on.
    void SetApplyKeyWords(bool Value);
    bool ApplyStartStopKeys() const noexcept override { return fApplyStartStopKeys; }
    void SetApplyStartStopKeys(bool Value);
    TveUpperCase UpperCaseType() const noexcept override { return fUpperCaseType; }
    // Passed on to both lists; at design time the text is highlighted again.
    void SetUpperCaseType(TveUpperCase Value);
    const WideChar* GetUpText(const ParInfo* Par, int32_t ParNb, int32_t Start, int32_t Len) override;
    void InvalidateUpText() noexcept override;
    TveKeywordTablesCache& KeywordTablesCache() noexcept override { return fKeywordTables; }
    // Threads the keyword pass of DoDynParse may share a long stretch of paragraphs among
    // (vesApplyEditorKeywordsToPars): 0, the default, as many as the processor offers, up to 4;
    // 1 the calling thread only. The result is the same whatever the number.
    int KeywordThreads() const noexcept { return fKeywordThreads; }
    void SetKeywordThreads(int Value) noexcept { fKeywordThreads = Value < 0 ? 0 : Value; }

    void BeginUpdate() override { ++fLockedCount; }
    // Never below 0; reaching 0 completes the pending modification.
    void EndUpdate() override;
    int32_t LockedCount() const noexcept { return fLockedCount; }

    TNotifyEvent OnChange;

protected:
    void Dispatch(TMessage& Message) override;
    // Fires OnChange.
    virtual void Change();
    // Completes the pending modification: repaints what changed (when the window exists), closes
    // the modified range and reports a change of the text.
    virtual void EndModifications();

public:
    // ---- Text, selection replacement, streams and string adapters ----
    // (EditorText.cpp, SelText.cpp, StringAdapters.cpp)

    // Replaces the selection by t, read up to its first 0 (null or empty deletes), and leaves the
    // caret behind the inserted text with nothing selected. Every change of the text ends here.
    // Registered navigators other than the selection ends move with the text: those before the
    // change stay, those after it shift, those inside go to its start or (AdjustRight) its end,
    // and those marked FreeOnDelete whose character was replaced are destroyed (a navigator belongs
    // to the character on the side it adjusts to: the next one with AdjustRight, else the previous).
    virtual void SetSelTextBuf(const WideChar* t);
    // Caret position; the other end of the selection is SelStart() + SelLength().
    int32_t SelStart() const noexcept { return fcp->Pos(); }
    // Collapses the selection at Value, clamped to 0 .. CharCount().
    void SetSelStart(int32_t Value);
    int32_t SelLength() const noexcept { return fSelLen; }
    // Keeps the caret and puts the anchor at caret + Value, clamped to the text.
    void SetSelLength(int32_t Value);
    void SelectAll();
    UnicodeString SelText();
    void SetSelText(const UnicodeString& Value) { SetSelTextBuf(Value.c_str()); }
    void ClearSelection() { SetSelTextBuf(nullptr); }
    // The characters Start .. Stop - 1 (clamped), breaks as CR LF; empty when Start >= Stop.
    UnicodeString GetTextPart(int32_t Start, int32_t Stop);
    // All paragraphs joined by CR LF.
    UnicodeString Text() { return GetTextPart(0, CharCount()); }
    void SetText(const UnicodeString& Value) { SetTextBuf(Value.c_str()); }
    // SelectAll, SetSelTextBuf(t), caret to 0.
    void SetTextBuf(const WideChar* t);
    // Text of paragraph Index / of display line Index; empty outside the text.
    UnicodeString ParsArray(int32_t Index) const;
    UnicodeString LinesArray(int32_t Index);

    // Replaces the text by the stream's, from its position to its end (UTF-16 LE, or one byte per
    // character with Ascii). Leaves Modified true, the caret at 0 and every navigator at 0, also
    // when the stream fails part-way (the text then holds what was read; the error propagates).
    virtual void LoadFromStream(TStream& Stream, bool Ascii);
    // Writes the text with LineBreak, dropping trailing blanks with veoDiscardTrailingSpaces and
    // stray style-code pairs with StripStrayCtrlCodes (and StaticFormat).
    virtual void SaveToStream(TStream& Stream, bool Ascii);
    // Loads an empty stream.
    void Clear();
    // The last load ended at a 0 character (NullReplacement 0): the text may be incomplete, and
    // saving it over its source would cut the file short.
    bool LoadTruncated() const noexcept;
    int64_t LoadStreamSize() const noexcept { return fLoadStreamSize; }

    // The display-line adapter (the editor's lines property) and the paragraph adapter; created
    // on first use, owned by the editor.
    TVelinLinesStrings* Lines();
    TVelinParaStrings* Paragraphs();
    // Copies Value's lines into the text.
    void SetLines(TStrings* Value);

    // Encoding of the last load through the adapters (null before any): saving through them uses it.
    const TEncoding* Encoding() const noexcept { return fEncoding; }
    void SetEncoding(const TEncoding* Value) noexcept { fEncoding = Value; }
    TVelinLineBreak LineBreak() const noexcept { return fLineBreak; }
    void SetLineBreak(TVelinLineBreak Value) noexcept { fLineBreak = Value; }
    // Stands for every 0 character of loaded text; 0 makes a 0 end the text.
    WideChar NullReplacement() const noexcept { return fNull; }
    void SetNullReplacement(WideChar Value) noexcept { fNull = Value; }
    TVelinEditOptions Options() const noexcept { return fOptions; }
    // Switching veoDiscardTrailingSpaces on (not while reading a form) reloads the text, which
    // drops the trailing blanks; Modified is kept.
    void SetOptions(TVelinEditOptions Value);
    bool StripStrayCtrlCodes() const noexcept { return fStripStrayCtrlCodes; }
    void SetStripStrayCtrlCodes(bool Value) noexcept { fStripStrayCtrlCodes = Value; }
    // Milliseconds between progress reports of loading and saving.
    uint32_t ProgressInterval() const noexcept { return fProgressInterval; }
    void SetProgressInterval(uint32_t Value) noexcept { fProgressInterval = Value; }
    // Set by every edit and by loading; cleared only by the application.
    bool Modified() const noexcept { return fModified; }
    void SetModified(bool Value) noexcept { fModified = Value; }
    // Fired with the paragraph list as sender while loading and saving.
    TNotifyEvent OnProgress;

    // ---- Highlighter and listeners ----
    TVelinHighlighter* Highlighter() const noexcept override { return fHighlighter; }
    // Also empties the old highlighter's entries in NotifyList and MsgList.
    void SetHighlighter(TVelinHighlighter* Value) override;
    // Change events (every TveEvent but the two message ones).
    TveNotifyList& NotifyList() noexcept { return *fNotifyList; }
    // Every window message: veeMessage before the editor handles it, veeAfterMessage after.
    TveNotifyList& MsgList() noexcept { return *fMsgList; }
    // Tells every listener of List (nothing for a null list), the editor being the sender.
    void DoNotify(TveNotifyList* List, TveEvents Events) {
        if (List != nullptr) List->Notify(this, Events);
    }

    // ---- Background formatting ----
    // The running format thread, or null. Signal its FormatEvent when paragraphs wait for layout.
    TveFormatThread* FormatThread() const noexcept { return fFormatThread; }
    // Stops the format thread for good, waiting for it (application shutdown).
    void Finalize();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Window creation (background mode, not designing) and the update-mode setter start the thread;
    // window destruction, leaving background mode and destruction stop it without waiting.
    void StartFormatThread();
    void StopFormatThread(bool Final);
    // The VEUpdateBkg handler: lays out one chunk of the pending paragraphs.
    virtual void UpdateBkg(TMessage& Message);

private:
    // Drops what the text holds: the paragraphs and the caches of the editor's own navigators.
    void CleanUp() noexcept;
    void FreeNavigators() noexcept;

    std::unique_ptr<TParagraphsList> fParagraphs;
    TNavigatorList fNavigators;             // not owned, but the editor frees those still here when it goes
    TVelinNavigator* fDisplayTop = nullptr; // first displayed line
    TVelinNavigator* fSelStart = nullptr;   // left end of the selection
    TVelinNavigator* fSelStop = nullptr;    // right end of the selection
    TVelinNavigator* fcp = nullptr;         // the caret: fSelStart, fSelStop or fIndependantCpNav
    TVelinNavigator* fIndependantCpNav = nullptr;
    TVelinNavigator* ftmpnav1 = nullptr; // scratch positions
    TVelinNavigator* ftmpnav2 = nullptr;
    TVelinNavigator* fformnav1 = nullptr; // range to re-highlight after an edit
    TVelinNavigator* fformnav2 = nullptr;
    TVelinNavigator* fMouseNav = nullptr;  // text position under the mouse
    std::unique_ptr<TLinesList> fTmpLines; // scratch line view of the integrity check
    TveCharSet fDelimiters;
    std::unique_ptr<TKeywordList> fKeywords;
    std::unique_ptr<TStartStopKeyList> fStartStopKeys;
    bool fApplyKeyWords = true;
    bool fApplyStartStopKeys = true;
    TveUpperCase fUpperCaseType = veuAscii;
    int fKeywordThreads = 0;
    // Upper-cased copy of fUpLength units of paragraph fUpParNb from fUpOffset (none when -1).
    UnicodeString fUpText;
    int32_t fUpParNb = -1;
    int32_t fUpOffset = 0;
    int32_t fUpLength = 0;
    TveKeywordTablesCache fKeywordTables; // this editor's own: editors on other threads have theirs
    // The state the text after the stretch being parsed assumes (start-stop pass hand-over).
    DynInfoRec fOldFinalDyn = DefaultDynInfo;
    bool fWordWrap = true;
    TAlignment fAlignment = taLeftJustify;
    std::unique_ptr<TveNotifyList> fNotifyList;
    std::unique_ptr<TveNotifyList> fMsgList;
    TVelinHighlighter* fHighlighter = nullptr; // not owned; in its MemoList while set
    // The same object as a component, for the free-notification comparison once it is half destroyed.
    TComponent* fHighlighterComponent = nullptr;
    TveFormatThread* fFormatThread = nullptr; // owned until let go with PutToEnd

    // The font changed: automatic line height, metrics when live.
    void FontChangedHandler();

    bool fJustified = false;
    int32_t fTabStops = 8;
    int32_t fLeftMargin = 8;
    int32_t fRightMargin = 8;
    int32_t fDisplayLeft = 0; // LeftOrigin
    int32_t fTopOrigin = 0;
    bool fAutoLineHeight = true;
    int32_t fLineHeight = 1;    // the height in use, at least 1
    int32_t fFixedLineHeight = 1; // the height set while not automatic
    int32_t fLineBase = 0;      // baseline offset inside a line
    int32_t fLineDescent = 0;   // baseline + descent
    int32_t fSpaceWidth = 1;    // at least 1: it divides
    int32_t fMaxOneShotChars = 4096; // at least 1
    int32_t fDisplayLines = 0;  // client height div line height + 1, while live
    int32_t fWavyLinePos = 0;
    int32_t fWavyLineAmplitude = 1; // at least 1
    int32_t fLockedCount = 0;
    int32_t fColumnWrap = 0;
    UnicodeString fWWChars;     // WordWrapChars
    int32_t fMaxLineWidth = -1;  // widest line laid out; -1: none since it was last forgotten
    int32_t fMaxLineNumber = -1; // where it was seen; -1: not determined
    std::unique_ptr<TFont> fAltFont;
    std::unique_ptr<TPen> fSpecUnderlinePen;
    std::unique_ptr<TBitmap> fMeasureBitmap; // measuring without a window

    // ---- Text, selection replacement, streams and string adapters ----
    // Moves or frees the registered navigators after InsertBuf replaced the text from the new start
    // to OldStop (which lay in paragraph OldStopPar).
    void AdjustNavigators(int32_t OldStop, int32_t OldStopPar, int32_t LengthChange, int32_t ParChange);
    // Removes stray style-code pairs from paragraphs FromPar .. ToPar through nested replacements.
    void RemoveStrayCodes(int32_t FromPar, int32_t ToPar);

    int32_t fSelLen = 0; // > 0: the selection extends right of the caret; < 0: left of it
    bool fNoCheckFormat = false; // the next insertions append no restore codes
    bool fInStripCodes = false;  // inside the removal of stray code pairs
    bool fModified = false;
    bool fLoadingContent = false;
    bool fSavingContent = false;
    int64_t fLoadStreamSize = 0;
    const TEncoding* fEncoding = nullptr;
    TVelinLineBreak fLineBreak = vbCRLF;
    WideChar fNull = 0;
    TVelinEditOptions fOptions = vesDefaultEditOptions;
    bool fStripStrayCtrlCodes = true;
    uint32_t fProgressInterval = 300;
    std::unique_ptr<TVelinLinesStrings> fLines;
    std::unique_ptr<TVelinParaStrings> fParagraphsStrings;
};

} // namespace velin
