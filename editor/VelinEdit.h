// TVelinEdit, the editor control: the windowed control that owns the text (one paragraph list),
// the navigators bound to it, and the values text is placed and measured with.
#pragma once

#include "editor/EditAction.h"
#include "editor/EditOptions.h"
#include "editor/UndoRecord.h"
#include "platform/Canvas.h"
#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Encoding.h"
#include "platform/Graphics.h"
#include "platform/Properties.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "support/CollapseHandler.h"
#include "support/KeywordMatching.h"
#include "support/VESupport.h"

#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace velin {

class TVelinEditStrings;
class TVelinParaStrings;
class TVelinLinesStrings;
class TMenuItem;

// The handler may replace the text about to be inserted (Text may be null: a deletion).
using TveBeforeChangeEvent = std::function<void(TObject* Sender, const WideChar*& Text)>;
// Text offsets of the changed range.
using TParseEvent = std::function<void(TObject* Sender, int32_t StartOffset, int32_t StopOffset)>;
using TContextEvent =
    std::function<void(TObject* Sender, int32_t Context, int32_t StartOffset, int32_t StopOffset)>;

// The library version text (the Version property).
inline constexpr UnicodeStringView vesVersion = u"v7.2";
// The library's own cursor resources take screen cursor numbers from 1001 up. The right arrow
// shows over the line-selection margin; the first editor registers it, for all editors and for
// the rest of the process.
inline constexpr TCursor crVERightArrow = 1001;
inline constexpr UnicodeStringView vesRightArrowCursorName = u"VERIGHTARROW";
// The font name a new editor asks for; the host's font matching picks what the machine has.
inline const char16_t* const vesInitialFontName = u"Arial";

// The editor. It always holds at least one paragraph: a new editor has one empty, compact paragraph
// and line counts of 1. Every navigator created on it registers in INavigators(); when the editor
// is destroyed, the navigators still registered are detached and destroyed (firing OnFree).
//
// Measuring works with or without a window: on another device's canvas while one is set
// (FormatText), else while the window exists on the control's canvas; without one, on a canvas over a
// one-pixel bitmap of the installed back end (created on first use), so an editor without a parent can lay
// out and convert coordinates. Font metrics are computed when the window is created, when the font changes
// while it exists, and whenever UpdateFontDependantFields is called (a windowless editor calls it itself only
// through those paths: until then MaxOneShotChars is 4096 and SpaceWidth 1).
class TVelinEdit : public TCustomControl, public TCustomVelinEditBase, public IveEditAction {
public:
    // ParsPerChunk: records per chunk of the paragraph list; tests pass small values to put many
    // chunk boundaries under a short text.
    explicit TVelinEdit(TComponent* AOwner, int16_t ParsPerChunk = TParagraphsList::DefaultParsPerChunk);
    ~TVelinEdit() override;

    // Deleting an editor while its window message routine runs (a handler of its own message frees
    // it) only marks it: it leaves its owner at once, handles no further message, and is destroyed
    // when the outermost WndProc returns, so no running frame meets a destroyed object.
    static void operator delete(TVelinEdit* Edit, std::destroying_delete_t) noexcept;
    // Destruction has been asked for and waits for the message routine to return.
    bool DestroyPending() const noexcept { return fDestroyPending; }
    // Editors waiting for their message routine to return before they are destroyed.
    static int DeferredDestroyCount() noexcept;

    // ---- Window, messages and display ----
    // A copy of the message being handled, as the message listeners see and may change it.
    TMessage WinMsg;
    // Last context number reported by a mouse release.
    int32_t LastContext = 0;
    // Nesting depth of the window message routine.
    int32_t WndProcLevel() const noexcept { return fWndProcLevel; }
    bool IsFocused() const noexcept { return fFocused; }
    // While live (the window exists), SetBounds keeps a text that reached below the window there.
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    // Keeps the display top within the text, then repaints at once and updates the caret (live only).
    void RefreshDisplay();
    // Invalidates the client rows of display lines Line1..Line2 (either order), over fLineWidth.
    void InvalidateLines(int32_t Line1, int32_t Line2, bool Erase);
    // One-line drawing surface, client-wide, LineHeightRT high; exists while the window does.
    TBitmap* LineBitmap() const noexcept { return fLineBitmap.get(); }
    int32_t LineWidth() const noexcept { return fLineWidth; }
    // Client height div line height + 1, while live.
    int32_t DisplayLines() const noexcept { return fDisplayLines; }
    // Raises Exception "Error <n> in v7.2" at the first inconsistency of the paragraph records.
    void CheckIntegrity();
    // After reading from a form stream: clears the undo list and highlights or lays out again.
    void Loaded() override;

    TvesCollapseHandler* CollapseHandler() const noexcept { return fCollpsComp; }
    // Unlinks the old handler (LinkMemo false), links the new one (LinkMemo true) when it supports
    // IveCollapseHandler, and asks to be told when it is freed.
    void SetCollapseHandler(TvesCollapseHandler* Value);
    IveCollapseHandler* CollapseHandlerIntf() const noexcept { return fCollpsHandler; }

    // ---- What the support module reads ----
    TParagraphsList* IParList() const noexcept override { return fParagraphs.get(); }
    TNavigatorList& INavigators() noexcept override { return fNavigators; }
    int32_t CharCount() const noexcept override;
    const TveCharSet& Delimiters() const noexcept override { return fDelimiters; }
    bool StaticFormat() const noexcept override;
    bool WordWrap() const noexcept override { return fWordWrap; }
    TAlignment Alignment() const noexcept override { return fAlignment; }

    // Line feed and carriage return are always added; at design time the text is highlighted again.
    void SetDelimiters(const TveCharSet& Value);
    // Every delimiter in code order, one byte each.
    AnsiString Separators() const;
    void SetSeparators(const AnsiString& Value);
    // Re-lays the text; refreshes the display when live.
    void SetWordWrap(bool Value);
    // Scrolls back to the left edge. Without word wrap, re-lays when the old or the new value is
    // right or centre; otherwise updates the caret and repaints when live.
    void SetAlignment(TAlignment Value);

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
    // Scrolls back to the left edge; updates the caret and repaints when live.
    void SetJustified(bool Value);
    int32_t TabStops() const noexcept override { return fTabStops; }
    // Positive: a stop every TabStops space widths; negative: every -TabStops pixels; 0: a tab
    // advances nothing. Re-lays with word wrap; refreshes the display when live.
    void SetTabStops(int32_t Value);
    int32_t SpaceWidth() const noexcept override { return fSpaceWidth; }
    int32_t LeftMargin() const noexcept override { return fLeftMargin; }
    // Re-lays with word wrap; refreshes the display when live.
    void SetLeftMargin(int32_t Value);
    int32_t RightMargin() const noexcept override { return fRightMargin; }
    void SetRightMargin(int32_t Value);
    int32_t MaxOneShotChars() const noexcept override { return fMaxOneShotChars; }
    // The client width while the window exists, else the control's width.
    int32_t DisplayClientWidth() noexcept override;
    int32_t LeftOrigin() const noexcept override { return fDisplayLeft; }
    // Scrolls there (SetTopLeft over ScrollTime); without a window only stores the origin.
    void SetLeftOrigin(int32_t Value) { SetTopLeft(fTopOrigin, Value, fScrollTime); }
    int32_t TopOrigin() const noexcept override { return fTopOrigin; }
    void SetTopOrigin(int32_t Value) { SetTopLeft(Value, fDisplayLeft, fScrollTime); }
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
    // Copies Value; re-lays with word wrap; refreshes the display.
    void SetAltFont(TFont& Value) { fAltFont->Assign(&Value); }
    TPen& SpecUnderline() noexcept { return *fSpecUnderlinePen; }
    void SetSpecUnderline(TPen& Value) { fSpecUnderlinePen->Assign(&Value); }
    TPen& EndOfTextMark() noexcept { return *fEndOfTextPen; }
    void SetEndOfTextMark(TPen& Value) { fEndOfTextPen->Assign(&Value); }
    TPen& RightLinePen() noexcept { return *fRightLinePen; }
    void SetRightLinePen(TPen& Value) { fRightLinePen->Assign(&Value); }
    void SetupFont(TFont& Font, uint8_t Style) override;
    uint8_t AttrToExtFontStyles(TVelinFontStyles StaticAttrib, uint8_t DynAttrib) noexcept override;

    // ---- Laying out paragraphs ----
    int32_t ColumnWrap() const noexcept override { return fColumnWrap; }
    // With word wrap: re-lays and refreshes the display.
    void SetColumnWrap(int32_t Value);
    const UnicodeString& WordWrapChars() const noexcept override { return fWWChars; }
    // A different value is stored and, with word wrap and not while reading a form, re-laid.
    void SetWordWrapChars(const UnicodeString& Value);
    int32_t MaxLineWidth() const noexcept override { return fMaxLineWidth; }
    void SetMaxLineWidth(int32_t Value) noexcept override { fMaxLineWidth = Value; }
    int32_t MaxLineNumber() const noexcept override { return fMaxLineNumber; }
    void SetMaxLineNumber(int32_t Value) noexcept override { fMaxLineNumber = Value; }
    TveLayoutSettings LayoutSettings() const noexcept override {
        return {fWordWrap,   fAlignment,   fParagraphs->fStaticFormat, fColumnWrap, fTabStops, fSpaceWidth,
                fLeftMargin, fRightMargin, fMaxOneShotChars,           &fWWChars};
    }

    // ---- Highlighting ----
    // Start-stop parsing up to StopPar (clamped to the last paragraph); then, unless SectionsOnly,
    // the keyword pass over every paragraph of StartPar..StopPar not yet keyword parsed.
    void DoDynParse(int32_t StartPar, int32_t StopPar, bool SectionsOnly) override;
    // Start-stop parses, in text order, every paragraph after fLastStartStopParsed up to Upto
    // (clamped to the last) that is not parsed yet; fLastStartStopParsed becomes at least Upto.
    void ParseStartStopNow(int32_t Upto);
    // Forgets all highlighting (flags, attribute runs, start attributes, the parse watermark) and
    // re-lays (Reformat); nothing while loading.
    void ReApplyKeywords();
    // Forgets all layout: the widest line, and every paragraph's lines are laid again: under an
    // update lock what is shown by the last EndUpdate; for another device or at design time at
    // once; else as the update mode says (immediate: now; background: the format thread is
    // signalled; on need: as they are needed). Nothing more while loading.
    void Reformat();
    // Lays out paragraphs StartPar..StopPar (clamped) now: unless All, from the pending start on and
    // only those not laid out yet. Start-stop parsing is brought up to each paragraph first. With
    // WithProgress and OnProgress, progress is reported every ProgressInterval ms and once when
    // nothing is pending any more. Laying out a range after the pending start does not move it.
    void FormatNow(int32_t StartPar, int32_t StopPar, bool WithProgress, bool All);
    // Lays the text out for another device (printing, export): Canvas and Width stand for the
    // control's canvas and width until FormatText(nullptr, 0) returns to them. Font metrics are
    // measured again and the text re-laid when a canvas is given or the window exists.
    void FormatText(TCanvas* Canvas, int32_t Width);
    TCanvas* AltCanvas() const noexcept { return fAltCanvas; }
    // Both highlighting passes over StartPar..StopPar (clamped), without layout: what is exported
    // or printed carries its keyword attributes even where it was never shown.
    void UpdateDynAttributes(int32_t StartPar, int32_t StopPar) { DoDynParse(StartPar, StopPar, false); }
    // Formatting is running: paint requests draw nothing meanwhile.
    bool NoPaint() const noexcept { return fNoPaint; }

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
    TveBeforeChangeEvent OnBeforeChange;
    TNotifyEvent OnSelMove;
    TNotifyEvent OnStyleChange;
    TNotifyEvent OnHScroll;
    TNotifyEvent OnVScroll;
    TParseEvent OnParse;
    TContextEvent OnContext;
    TMouseEvent OnAfterMouseDown;
    // Its sender is the built-in popup menu.
    TNotifyEvent OnInternalPopup;

    // ---- Properties (EditProperties.cpp) ----
    TBorderStyle BorderStyle() const noexcept { return fBorderStyle; }
    // Recreates the window.
    void SetBorderStyle(TBorderStyle Value);
    bool HideSelection() const noexcept { return fHideSelection; }
    void SetHideSelection(bool Value);
    TScrollStyle ScrollBars() const noexcept;
    // Recreates the window when it exists; re-lays when the vertical bar came or went under word wrap.
    void SetScrollBars(TScrollStyle Value);
    bool WantTabs() const noexcept { return fWantTabs; }
    void SetWantTabs(bool Value) noexcept { fWantTabs = Value; }
    TPicture& BackgroundBmp() noexcept { return *fBackground; }
    void SetBackgroundBmp(TPicture& Value) { fBackground->Assign(&Value); }
    // A fixed background picture is in use (veoFixedBackground and a picture of positive size).
    bool FixedBMPBackground() const noexcept { return fFixedBMPBackground; }
    // The stored value: 0 selects the automatic width.
    int32_t CaretWidth() const noexcept { return fCaretWidth; }
    void SetCaretWidth(int32_t Value);
    // The width in use: LineHeight div 14 + 1 when automatic.
    int32_t CaretWidthRT() const noexcept;
    bool DisplayOnly() const noexcept { return fDisplayOnly; }
    void SetDisplayOnly(bool Value);
    bool EnableHotKeys() const noexcept { return fEnableHotKeys; }
    void SetEnableHotKeys(bool Value) noexcept { fEnableHotKeys = Value; }
    TColor HighlightBackgnd() const noexcept { return fHBColor; }
    void SetHighlightBackgnd(TColor Value);
    TColor HighlightColor() const noexcept { return fHTColor; }
    void SetHighlightColor(TColor Value);
    int32_t MouseWheelFactor() const noexcept { return fMouseWheelFact; }
    void SetMouseWheelFactor(int32_t Value) noexcept { fMouseWheelFact = Value; }
    bool Overwrite() const noexcept { return fOverWrite; }
    void SetOverwrite(bool Value);
    bool PassOverCodes() const noexcept { return fPassOver; }
    void SetPassOverCodes(bool Value) noexcept { fPassOver = Value; }
    bool ReadOnly() const noexcept { return fReadOnly; }
    void SetReadOnly(bool Value) noexcept { fReadOnly = Value; }
    int32_t RightLinePos() const noexcept { return fRightLinePos; }
    void SetRightLinePos(int32_t Value);
    int32_t ScrollTime() const noexcept { return fScrollTime; }
    void SetScrollTime(int32_t Value) noexcept { fScrollTime = Value; }
    TColor SelBackColor() const noexcept { return fSelBackColor; }
    void SetSelBackColor(TColor Value);
    TColor SelTextColor() const noexcept { return fSelTextColor; }
    void SetSelTextColor(TColor Value);
    bool ShowEndParSelected() const noexcept { return fShowEndParSelected; }
    void SetShowEndParSelected(bool Value) noexcept { fShowEndParSelected = Value; }
    TveNonPrintChars ShowNonPrintChars() const noexcept { return fShowNonPrintChars; }
    void SetShowNonPrintChars(TveNonPrintChars Value);
    // Reloads the text (not while reading a form, nor when it is empty) so that style codes are
    // read again under the new setting.
    void SetStaticFormat(bool Value);
    TveUpdateMode UpdateMode() const noexcept { return fUpdateMode; }
    // Stops a running format thread; live and not designing, immediate mode lays out what is
    // pending at once and background mode starts a thread, signalled when paragraphs wait.
    void SetUpdateMode(TveUpdateMode Value);
    UnicodeString Version() const { return UnicodeString(vesVersion); }
    // Writing the version does nothing.
    void SetVersion(const UnicodeString&) noexcept {}
    // Font style at the caret, as drawn (AttrToExtFontStyles of the static style and the dynamic
    // attribute there); start-stop parsing is brought up to the caret's paragraph first.
    uint8_t SelStyle();
    // Context number of the dynamic attribute at the caret (0: none).
    int32_t SelContext() { return fcp->Context(); }
    // Progress: the load position while loading, the save position while saving, otherwise the
    // first paragraph not laid out yet.
    int32_t FormatCompleted() const noexcept;
    bool KeywordsUpperCase() const noexcept { return fKeywordsUpperCase; }
    void SetKeywordsUpperCase(bool Value);
    int32_t ExtraCols() const noexcept { return fExtraCols; }
    int32_t CaretX() const noexcept { return fCaretX; }
    int32_t CaretY() const noexcept { return fCaretY; }
    // Line number of the first displayed line.
    int32_t FirstVisibleLine() const noexcept;
    TRect EditRect() { return ClientRect(); }

    // ---- Undo and redo (EditUndo.cpp) ----
    // Undoes the last record and those before it made at the same (non-zero) lock depth; redoes
    // the next one and those after it likewise. Nothing when there is nothing to do. A record that
    // does not fit the text (a loaded list saved with another text) empties the list and raises
    // EReadError before anything changes.
    void Undo() override;
    void Redo() override;
    bool CanUndo() const noexcept override;
    bool CanRedo() const noexcept override;
    void ClearUndo() noexcept;
    // Removes record Index (EListError outside the list).
    void RemoveUndo(int32_t Index);
    int32_t UndoCount() const noexcept { return int32_t(fUndoList.size()); }
    // Records below this index can be undone; those from it on redone.
    int32_t UndoLevel() const noexcept { return fUndoLevel; }
    // Sizes of all records, in 16-bit units (removed text + 13 each).
    int64_t UndoTotalSize() const noexcept { return fUndoTotalSize; }
    // Set: the next replacement starts a record of its own instead of extending the last one.
    bool UndoBreak() const noexcept { return fUndoBreak; }
    void SetUndoBreak(bool Value) noexcept { fUndoBreak = Value; }
    // EListError outside the list.
    TUndoRecord UndoList(int32_t Index) const;
    // Records kept at most: negative no limit, 0 records nothing. Trims the list at once.
    int32_t UndoMaxLevel() const noexcept { return fUndoMaxLevel; }
    void SetUndoMaxLevel(int32_t Value) noexcept;
    // Total size kept at most, in 16-bit units; 0 or negative no limit. Trims the list at once.
    int32_t UndoMaxSpace() const noexcept { return fUndoMaxSpace; }
    void SetUndoMaxSpace(int32_t Value) noexcept;
    // Level, count, then each record's size and its bytes, little-endian.
    void SaveUndo(TStream& Stream) const;
    // Replaces the list by the one in Stream, checked throughout; on a bad or short stream the list
    // is left empty and EReadError raised.
    void LoadUndo(TStream& Stream);

    // ---- Scrolling and caret (EditScroll.cpp) ----
    // Scrolls to the origins, over ScTime milliseconds when allowed (0: at once; negative: at a
    // constant speed, positive: slowing down). Without a window only the origins are stored.
    void SetTopLeft(int32_t NewTopOrigin, int32_t NewLeftOrigin, int32_t ScTime);
    // The display top to that line and TopOrigin to its pixel row, scrolling with ScrollTime.
    void SetFirstVisibleLine(int32_t Line);
    // Scrolls so that the caret is visible (nothing under an update lock or without a window).
    void ScrollInView() override;
    // Recomputes CaretX and CaretY, re-creates the caret when asked, reports selection and style moves.
    void UpdateCaret(bool Recreate);
    // Moves the host caret to CaretX, CaretY (kept inside the line bitmap under word wrap).
    void PlaceCaret();
    // The character's width under an overwrite caret with veoWideOverwriteCaret, else CaretWidthRT.
    int32_t GetCaretWidth();
    // Vertical scroll range and page, the line width; true when the width changed.
    bool setVScrollParams();
    void setHScrollParams();
    // Both scroll bars in step with the text (after changes of the text's height or width).
    void UpdateScrollBars();
    // Pixels per scroll-bar position, at least 1: no position passes 32760.
    int32_t VScrollFactor() const noexcept { return fVScrollfact; }
    int32_t HScrollFactor() const noexcept { return fHScrollFact; }
    // Lays out the paragraph now when it is not formatted (line totals and navigators kept in
    // step); true when it was laid out.
    bool LayOutParagraph(int32_t ParNb);
    bool LayOutParagraphs(int32_t FromPar, int32_t ToPar);
    // One animation step toward the target: Remaining pixels left of Total, after SinceStart ms of
    // the glide and SincePrevious ms since the previous step. At least 1 pixel, never past the target.
    // ---- Painting (EditPaint.cpp) ----
    // Draws display lines StartLine..StopLine onto Target: line i's top at Pos.Y + (i - StartLine)
    // x VertSpacing rounded, its text from LeftMargin + Pos.X, in the current layout width; no
    // background, no selection.
    void DrawLines(int32_t StartLine, int32_t StopLine, TCanvas& Target, TPoint Pos, double VertSpacing);
    // Fills Rect with Color, or with the background picture (UseBitmap) anchored to the text or
    // fixed (veoFixedBackground); Y is the rectangle's client row. A picture without pixels is none.
    void BackgroundFill(TDeviceContext& DC, const TRect& Rect, TColor Color, int32_t Y, bool UseBitmap);
    static int64_t ScrollStep(int64_t Total, int64_t Remaining, int32_t ScTime, uint32_t SinceStart,
                              uint32_t SincePrevious) noexcept;

    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;
    // "Highlighter" and "CollapseHandler": the names of the linked components, found among the
    // components of the editor's owner (and its owners) when loading ends.
    void DefineProperties(TFiler& Filer) override;

protected:
    void WndProc(TMessage& Message) override;
    void Dispatch(TMessage& Message) override;
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWindowHandle() override;
    // Notifies veeChange; lets message listeners see the text-changed message; fires OnChange.
    virtual void Change();
    // The font changed: automatic line height, metrics, layout and scroll state when live;
    // always ends with veeFontChanged.
    virtual void FontChangedHandler();
    // UpdateCaret(false).
    virtual void UpdateCaret();
    // Creates the caret (CaretWidthRT wide, LineHeightRT high unless Height is given), places and
    // shows it; focused and not display-only only.
    void CreateEditCaret(int32_t Height = -1);
    void DestroyEditCaret();
    // Repaints the lines of the selection (nothing without one).
    void InvalidateSelection();
    // Completes the pending modification: start-stop parsing up to the end of the window, layout of
    // the modified paragraphs that are shown (the rest is left to the update mode: laid now when
    // immediate, the format thread signalled in background mode whenever paragraphs wait), line
    // counts and cached lines, repainting what changed when live; then closes the modified range,
    // updates the caret and fires Change when the text changed. Change comes last: its handlers
    // may delete the editor.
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
    // Collapses the selection at Value, clamped to 0 .. CharCount(), and forgets pending virtual
    // columns and the running x position.
    void SetSelStart(int32_t Value);
    int32_t SelLength() const noexcept { return fSelLen; }
    // Keeps the caret and puts the anchor at caret + Value, clamped to the text.
    void SetSelLength(int32_t Value);
    // Display line of the caret. Writing creates the window if needed, lays out the paragraphs up to
    // that line first (word wrap) and puts the caret at the line's start.
    int32_t SelLine();
    void SetSelLine(int32_t Value);
    // Index of the caret within its display line, plus the pending virtual columns. Writing
    // collapses the selection there (clamped to the line); with veoKeepColumnPos and no word wrap,
    // the shortfall becomes pending virtual columns (at most MaxExtraCols).
    int32_t SelCol();
    void SetSelCol(int32_t Value);
    static constexpr int32_t MaxExtraCols = 65536;
    // Paragraph of the caret; writing puts the caret at a paragraph's start (beyond the last: the last).
    int32_t SelPar() { return fcp->ParNumber(); }
    void SetSelPar(int32_t Value);
    void SelectAll() override;
    // Column blocks (ColumnBlock.cpp): only without word wrap, columns in space widths with tabs
    // expanded, lines being paragraphs. The caret goes to (StopLine, StopCol), the anchor to
    // (StartLine, StartCol), each clamped to its line; columns the caret's line lacks become pending.
    void SelectBlock(int32_t StartCol, int32_t StartLine, int32_t StopCol, int32_t StopLine);
    bool ColumnBlockSelection() const noexcept { return fBlockSelection; }
    // Left and right columns (ordered) and the first and last paragraph; all 0 without a block.
    TRect ColumnBlockXY() const noexcept;
    // Each paragraph's part of the block followed by CR LF; empty without a block.
    UnicodeString ColumnBlockText();
    // Moves the caret alone (the independent caret); the selection stays as it is.
    void MoveCp(int32_t Position);
    UnicodeString SelText();
    void SetSelText(const UnicodeString& Value) { SetSelTextBuf(Value.c_str()); }
    void ClearSelection() override { SetSelTextBuf(nullptr); }
    // The characters Start .. Stop - 1 (clamped), breaks as CR LF; empty when Start >= Stop.
    UnicodeString GetTextPart(int32_t Start, int32_t Stop);
    // All paragraphs joined by CR LF.
    UnicodeString Text() { return GetTextPart(0, CharCount()); }
    void SetText(const UnicodeString& Value) { SetTextBuf(Value.c_str()); }
    // SelectAll, SetSelTextBuf(t), caret to 0 and, without an update lock, the display to the top.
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
    // Milliseconds between progress reports of loading, saving and formatting.
    uint32_t ProgressInterval() const noexcept { return fProgressInterval; }
    void SetProgressInterval(uint32_t Value) noexcept { fProgressInterval = Value; }
    // Set by every edit and by loading; cleared only by the application.
    bool Modified() const noexcept { return fModified; }
    void SetModified(bool Value) noexcept { fModified = Value; }
    // Fired with the paragraph list as sender while loading and saving, with the editor as sender
    // while formatting (FormatCompleted tells how far).
    TNotifyEvent OnProgress;

    // ---- Highlighter and listeners ----
    TVelinHighlighter* Highlighter() const noexcept override { return fHighlighter; }
    // Also empties the old highlighter's entries in NotifyList and MsgList.
    void SetHighlighter(TVelinHighlighter* Value) override;
    // Change events (every TveEvent but the two message ones).
    TveNotifyList& NotifyList() noexcept { return *fNotifyList; }
    // Every window message: veeMessage before the editor handles it, veeAfterMessage after.
    TveNotifyList& MsgList() noexcept { return *fMsgList; }
    // Tells every listener of List (nothing for a null list), the editor being the sender. A
    // listener that deletes the editor only marks it until the walk is over.
    void DoNotify(TveNotifyList* List, TveEvents Events);

    // ---- Background formatting ----
    // The running format thread, or null. Signal its FormatEvent when paragraphs wait for layout.
    TveFormatThread* FormatThread() const noexcept { return fFormatThread; }
    // Stops the format thread for good, waiting for it (application shutdown).
    void Finalize();

    // ---- Text access, style commands and attribute transfer (TextAccess.cpp, StyleCommands.cpp,
    // DynTransfer.cpp) ----
    // Buffers handed out are the caller's to free (with delete[]); unique_ptr does that.
    using TTextBuffer = std::unique_ptr<WideChar[]>;
    int32_t GetTextLen() const noexcept { return CharCount(); }
    // Copy min(length, BufSize - 1) characters (from offset 0 / from the left end of the selection)
    // and a 0 behind them; return the count. BufSize <= 0 writes nothing and returns 0.
    int32_t GetTextBuf(WideChar* Buffer, int32_t BufSize);
    int32_t GetSelTextBuf(WideChar* Buffer, int32_t BufSize);
    // GetTextPart's clamps, as a new 0-terminated buffer; null when (clamped) Stop < Start.
    TTextBuffer GetTextPartBuf(int32_t Start, int32_t Stop);
    // The character at offset Index (CR and LF at a break); EListError outside 0 .. CharCount() - 1.
    WideChar Chars(int32_t Index);
    // Display line Index as a new buffer; null outside the lines.
    TTextBuffer LinesBuf(int32_t Index);
    // Paragraph Index as a new buffer; EListError outside the paragraphs.
    TTextBuffer PargrphBuf(int32_t Index) const;
    // The paragraph holding text offset Offset; EListError outside 0 .. CharCount().
    int32_t PargrphNumber(int32_t Offset);
    // Text offset of paragraph Index's start; EListError outside the paragraphs.
    int32_t PargrphOffset(int32_t Index) const;
    // Paragraph Index's characters in the store, 0-terminated (an empty paragraph gives an empty
    // string); valid until the next edit. EListError outside the paragraphs.
    const WideChar* ParBuffers(int32_t Index) const;
    // Replaces paragraph Index by Text (null: empties it), appending breaks first while Index lies
    // beyond the last paragraph; the caret and selection are kept (shifted over the change when the
    // paragraph lies before the caret's). EListError for a negative Index.
    void setParsBuf(int32_t Index, const WideChar* Text);
    void SetParsArray(int32_t Index, const UnicodeString& Text) { setParsBuf(Index, Text.c_str()); }
    void SetPargrphBuf(int32_t Index, const WideChar* Text) { setParsBuf(Index, Text); }
    // Paragraph colours; storing one repaints the paragraph's display lines when live.
    // EListError outside the paragraphs.
    TColor ParagraphsBackground(int32_t Index) const;
    void SetParagraphsBackground(int32_t Index, TColor Value);
    TColor ParagraphsForeground(int32_t Index) const;
    void SetParagraphsForeground(int32_t Index, TColor Value);
    // True unless the paragraph is marked not to wrap. A change, with word wrap on, re-lays the
    // paragraph (when the update lock is released, or at once without one).
    bool ParagraphsWrapable(int32_t Index) const;
    void SetParagraphsWrapable(int32_t Index, bool Value);

    // With StaticFormat on, wraps the selection in the style code Code (a code + the text + a code);
    // without a selection inserts the pair and puts the caret between them. Nothing otherwise.
    void SetSelAttrib(WideChar Code);
    void SetBold() { SetSelAttrib(veCodeBold); }
    void SetItalic() { SetSelAttrib(veCodeItalic); }
    void SetUnderline() { SetSelAttrib(veCodeUnderline); }
    void SetHighlight() { SetSelAttrib(veCodeHighlight); }
    void SetAltFont() { SetSelAttrib(veCodeAltFont); }
    // Lays a fixed attribute (no start-stop level; content-dependent ones are parsed again with the
    // text) from Start to Stop, either order. The navigators must be bound to this editor; offsets
    // are clamped to the text and moved off the middle of a break. Ends the modification unless
    // update-locked.
    void SetDynStyle(TVelinNavigator* Start, TVelinNavigator* Stop, TVelinFontStyles Style,
                     bool ContentDependant, int32_t Context, TCursor Cursor, TColor Backgnd, TColor Foregnd,
                     bool Collapsible);
    void SetDynStyle(int32_t Start, int32_t Stop, TVelinFontStyles Style, bool ContentDependant,
                     int32_t Context, TCursor Cursor, TColor Backgnd, TColor Foregnd, bool Collapsible);
    // Removes the attribute run in force at Pos (nothing where none is), unfolding it first.
    void ClearStyle(int32_t Pos);
    // Removes every attribute from FromRange (either order, clamped) up to the first attribute
    // boundary at or after ToRange (the end of the text when there is none), unfolding each.
    void ClearStyleRange(int32_t FromRange, int32_t ToRange);
    // The text Start .. Stop (either order, clamped) with its attributes: a four-unit header holding
    // the 32-bit record count N in its units 0-1, then N records of 62 units (the stored 58-byte attribute in
    // units 0-28, its 32-bit offset from the start of the text in units 58-59, the rest 0), then the text.
    // Record 0 is the attribute at Start; each further record the attribute right of a later boundary inside
    // the range. Empty for an empty range.
    UnicodeString DynText(int32_t Start, int32_t Stop);
    // Replaces Start .. Stop (either order, clamped, off the middle of a break) by the text of
    // DText and lays its records over it, those with an attribute as fixed ones; the selection is
    // kept over the edit. Nothing for an empty string. A value DynText could not have made (sizes,
    // offsets, a 0 or a break that is not CR LF in the text, unknown flag bits) raises
    // EVelinInternalError before anything changes.
    void SetDynText(int32_t Start, int32_t Stop, const UnicodeString& DText);

private:
    // Unfolds every folded section around From and every one a record from From to To opens, before
    // the records there are replaced: the records that end those folds may go or move.
    void ExpandFoldsOver(int32_t From, int32_t To);
    // Repaints the display lines paragraph Index shows (live only).
    void InvalidateParagraph(int32_t Index);

public:
    // ---- Folding commands (EditFolding.cpp) ----
    // Each works under an update lock, released on every exit path.
    // Makes StartPar .. StopPar a static block; nothing for a range that does not fit the blocks.
    void MakeCollapsibleBlock(int32_t StartPar, int32_t StopPar);
    void MakeSelCollapsible();
    void RemoveCollapsibleBlock(int32_t ParNumber);
    void RemoveSelCollapsible();
    // The block of level Level (limited to the paragraph's) holding ParNumber; true when paragraphs
    // were hidden or shown.
    bool CollapseBlock(int32_t ParNumber, int32_t Level);
    bool ExpandBlock(int32_t ParNumber, int32_t Level);
    // The innermost static block at the caret, or else the attribute section at the caret.
    bool CollapseSel();
    bool ExpandSel();
    void CollapseAll(bool CollapseInners, bool StaticBlocks, bool DynamicBlocks);
    void ExpandAll(bool ExpandInners, bool StaticBlocks, bool DynamicBlocks);
    // Per level 1 .. the paragraph's block level, whether that block is collapsed; EListError
    // outside the paragraphs.
    std::vector<bool> GetBlocksStates(int32_t ParNumber) const;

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

    bool fJustified = false;
    int32_t fTabStops = 8;
    int32_t fLeftMargin = 8;
    int32_t fRightMargin = 8;
    int32_t fDisplayLeft = 0; // LeftOrigin
    int32_t fTopOrigin = 0;
    bool fAutoLineHeight = true;
    int32_t fLineHeight = 1;         // the height in use, at least 1
    int32_t fFixedLineHeight = 1;    // the height set while not automatic
    int32_t fLineBase = 0;           // baseline offset inside a line
    int32_t fLineDescent = 0;        // baseline + descent
    int32_t fSpaceWidth = 1;         // at least 1: it divides
    int32_t fMaxOneShotChars = 4096; // at least 1
    int32_t fDisplayLines = 0;       // client height div line height + 1, while live
    int32_t fWavyLinePos = 0;
    int32_t fWavyLineAmplitude = 1; // at least 1
    int32_t fLockedCount = 0;
    int32_t fColumnWrap = 0;
    UnicodeString fWWChars;      // WordWrapChars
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
    // After an unlocked replacement: both passes over the paragraph where the new text starts
    // (the start-stop pass hands a changed state on to the next paragraph).
    void RehighlightEdit();

    // ---- Formatting schedule (FormatSchedule.cpp) ----
    // Lays out paragraph ParNb (Par its record) completely, or from line FirstLine unless Full;
    // adds its line change to TrueChange and, unless it is hidden, its visible change to
    // VisibleChange. Returns the first line that changed.
    int32_t LayOutParagraph(TCanvas* Canvas, int32_t Width, bool SetupFont, ParInfo* Par, int32_t ParNb,
                            int32_t FirstLine, bool Full, int32_t& TrueChange, int32_t& VisibleChange);
    // The canvas and width layout uses: the alternative ones when set, else the control's while live,
    // else no canvas (one line per paragraph) and the control's width.
    TCanvas* LayoutCanvas();
    int32_t LayoutWidth();
    // The first paragraph that starts below the window (the last paragraph at most).
    int32_t FirstParBelowWindow();
    // Signals the format thread when paragraphs wait for layout (background mode, live, not designing).
    void SignalFormatThread();
    // umImmediate: lays out the whole pending range now (with progress).
    void FormatPending();
    bool PendingEmpty() const noexcept;
    // Canonical empty pending range when nothing is pending any more.
    void ClosePendingIfEmpty() noexcept;
    TCanvas* fAltCanvas = nullptr; // another device's canvas (FormatText), not owned
    int32_t fAltWidth = 0;
    bool fNoPaint = false;
    uint32_t fLastProgress = 0; // tick of the last progress report of the background chunks

    int32_t fSelLen = 0;          // > 0: the selection extends right of the caret; < 0: left of it
    bool fBlockSelection = false; // the selection is a column block
    int32_t fBlockStartCol = 0;   // the anchor's column
    int32_t fBlockStopCol = 0;    // the caret's column
    // Columns per tab for column blocks: TabStops, or a pixel stop in space widths; at least 1.
    int32_t BlockTabWidth() const noexcept;
    // Offsets of the block's left and right column in Par (From may not be below To).
    void BlockOffsetsInPar(const ParInfo& Par, int32_t& From, int32_t& To) const noexcept;
    // Deletes the block's part of every paragraph under the caller's update lock; the caret ends
    // where the last paragraph's part began.
    void DeleteColumnBlock();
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

    // ---- Life cycle and window ----
    class TRunningScope;
    void FinishDeferredDestroy() noexcept;
    // Links the components named by the references read from a form stream.
    void ResolvePendingReferences();
    UnicodeString fPendingHighlighter;
    UnicodeString fPendingCollapseHandler;
    UnicodeString fPendingPopupMenu;
    void BackgroundChanged();
    // Visible lines x line height, in 64 bits.
    int64_t TextHeight() const noexcept;

    int32_t fWndProcLevel = 0;
    bool fDestroyPending = false; // deleted inside its message routine; destroyed when it returns
    bool fFocused = false;
    bool fInComposition = false;
    bool fReceivedKeyUp = false;
    bool fCaretCreated = false;
    bool fInScrollParams = false; // inside a scroll-parameter update
    std::unique_ptr<TBitmap> fLineBitmap;
    int32_t fLineWidth = 0;
    TvesCollapseHandler* fCollpsComp = nullptr;   // not owned; cleared by free notification
    IveCollapseHandler* fCollpsHandler = nullptr; // the linked interface of fCollpsComp
    std::unique_ptr<TPicture> fBackground;
    bool fFixedBMPBackground = false;
    std::unique_ptr<TPen> fEndOfTextPen;
    std::unique_ptr<TPen> fRightLinePen;

    // ---- Property values ----
    TBorderStyle fBorderStyle = bsSingle;
    bool fHideSelection = true;
    bool fVScrollBar = true;
    bool fHScrollBar = false;
    bool fWantTabs = true;
    int32_t fCaretWidth = 1;
    bool fDisplayOnly = false;
    bool fEnableHotKeys = true;
    TColor fHBColor = clWindow;
    TColor fHTColor = TColor(255);
    int32_t fMouseWheelFact = -1;
    bool fOverWrite = false;
    bool fPassOver = true;
    bool fReadOnly = false;
    int32_t fRightLinePos = 0;
    int32_t fScrollTime = 300;
    TColor fSelBackColor = clHighlight;
    TColor fSelTextColor = clHighlightText;
    bool fShowEndParSelected = true;
    TveNonPrintChars fShowNonPrintChars;
    TveUpdateMode fUpdateMode = umBackground;
    bool fKeywordsUpperCase = false;
    int32_t fExtraCols = 0;                // pending virtual columns
    int32_t fXCaretRunningPos = INT32_MIN; // x kept by vertical caret moves; INT32_MIN: none
    int32_t fStartLineSelection = -1;      // first line of a line selection in progress; -1: none
    int32_t fVScrollfact = 1;              // scroll-bar units per pixel divisor, at least 1
    int32_t fHScrollFact = 1;
    int32_t fCaretX = 0;
    int32_t fCaretY = 0;

    // ---- Undo and redo (EditUndo.cpp) ----
    // Step of the replacement before the text changes: records it, or extends the last record.
    // Returns the record whose stop the replacement sets afterwards, or null.
    TUndoEntry* RecordReplacement();
    // The spaces and tabs just before the selection in its paragraph, which trimming may remove.
    UnicodeString BlanksBeforeSelection() const;
    // After the text was replaced: the record's stop is the new right end, and blanks trimmed before
    // the selection (the tail of BlanksBefore) join the text it removed.
    void FinishRecord(TUndoEntry& Record, const UnicodeString& BlanksBefore);
    // The replacement failed before changing anything: a record it made goes again.
    void DropRecorded(TUndoEntry* Record) noexcept;
    // Swaps record Index for its inverse and applies it; returns its lock depth.
    int32_t SwapUndoRecord(int32_t Index);
    void RemoveUndoFront() noexcept;
    void RemoveUndoBack() noexcept;
    std::deque<TUndoEntry> fUndoList; // in time order
    int32_t fUndoLevel = 0;           // 0 .. fUndoList.size()
    int64_t fUndoTotalSize = 0;       // sum of the records' sizes
    int32_t fUndoMaxLevel = 65536;
    int32_t fUndoMaxSpace = 4194304;
    bool fInUndo = false;
    // The text an undo or redo is about to hand to SetSelTextBuf: its length, so that a large
    // restored text is not read once more for its end, and the record's memory, which the list may
    // keep as the restored paragraphs' text. Taken only for that very buffer.
    struct TRestoredText {
        const WideChar* Text = nullptr;
        int32_t Length = -1;
        TParagraphsList::TTextDonation* Donation = nullptr;
    } fRestoredText;
    bool fUndoBreak = false;

    // ---- Keyboard (EditKeyboard.cpp, EditTyping.cpp, EditComposition.cpp) ----
public:
    // The spaces a smart tab inserts at the caret: up to the next word start of the nearest
    // paragraph above that reaches past the caret's column (a tab with word wrap; nothing in the
    // first paragraph or when no paragraph above is long enough).
    UnicodeString SmartTabText();
    // An Alt+Shift column operation is in progress (until the next character or Alt's release).
    bool BlockOperation() const noexcept { return fBlockOperation; }
    bool InComposition() const noexcept { return fInComposition; }

protected:
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyUp(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(WideChar& Key) override;

private:
    // Clipboard and undo keys (Ctrl+Z with or without Shift, Ctrl+Insert, Shift+Insert,
    // Shift+Delete; the characters Ctrl+C, Ctrl+V and Ctrl+X arrive as VK_C, VK_V and VK_X with
    // Ctrl): true when Key with Shift was one of them and has been carried out.
    bool HandleEditHotKey(uint16_t Key, TShiftState Shift);
    // Style keys (Ctrl+B, J, U, H, F): true when carried out.
    bool HandleStyleHotKey(uint16_t Key);
    bool DisplayOnlyKey(uint16_t Key, TShiftState Shift);
    bool HotKey(uint16_t& Key, TShiftState Shift);
    // A move key below 48 (and Backspace and Delete): false when the key is passed on.
    bool NavigationKey(uint16_t& Key, TShiftState Shift);
    bool HorizontalTarget(TVelinNavigator& Target, bool Left, TShiftState Shift);
    void VerticalMove(TVelinNavigator& Target, int32_t Lines, TShiftState Shift);
    void PageMove(TVelinNavigator& Target, bool Up, TShiftState Shift);
    void BackspaceKey(TShiftState Shift);
    void DeleteKey(TShiftState Shift);
    // Ends the column block and, unless Keep, collapses the selection at the caret.
    void EndBlockSelection(bool Keep);
    // Moves the caret (and with Shift the selection's free end) to Target, then brings it on screen.
    void ApplyMove(TVelinNavigator& Target, TShiftState Shift);
    // Deletes the range From..To (positions, either order) through the pipeline.
    void DeleteRange(int32_t From, int32_t To);
    // With veoNoOverwriteBlocks a kept selection is not replaced by a key's text: the selection
    // collapses at the caret first.
    void KeepSelection();
    // Runs a key's edit; with veoNoOverwriteBlocks and veoPersistentBlocks a selection stays
    // selected around it (PrepareKeepBlock, EndKeepBlock), its ends following the edit.
    void RunKeepingBlock(const std::function<void()>& Operation);
    // The character handler after the key handlers and the checks that apply to every character.
    void CharacterKey(WideChar Key);
    // Number of leading spaces and tabs of the display line at Nav (at most Limit).
    int32_t LeadingBlanks(TVelinNavigator& Nav, int32_t Limit);
    // Pixels in whole space widths (never below 0, at most MaxExtraCols).
    int32_t SpacesIn(int32_t Pixels) const noexcept;
    // Types Text through the selection, the pending virtual columns first as spaces (veoPutExtraSpaces).
    void TypeText(const UnicodeString& Text);
    bool CaretAtParEnd();
    void TypeCharacter(WideChar Key);
    void EnterKey();
    void TabKey();
    // Composition messages; the result string is typed once, as one replacement.
    void WMImeStartComposition(TMessage& Message);
    void WMImeComposition(TMessage& Message);
    void WMImeEndComposition(TMessage& Message);
    void PlaceCompositionWindow(bool WithFont);
    void CommitComposition(const WideChar* Text);
    bool fBlockOperation = false;

    // ---- Scrolling and caret ----
    // ---- Painting ----
    // One display line to draw: its records, its top and text edges on the device, the width the
    // text is laid out in, and the x offset of the target (DrawLines).
    struct TLinePaint {
        const ParInfo* Par = nullptr;
        int32_t ParNb = 0;
        LineInfo Line{};
        int32_t Top = 0;
        int32_t Left = 0;
        int32_t Right = 0;
        int32_t Width = 0;
        int32_t XOffset = 0;
        bool Selection = true;
    };
    void Paint() override;
    void PaintLine(TCanvas& Canvas, const TLinePaint& L);
    void PaintLines(TCanvas& Out, int32_t FirstLine, int32_t LastLine, const TRect& PaintRect, bool Screen,
                    TPoint Pos, double VertSpacing);
    void PrepareParagraphs(int32_t FromPar, int32_t LastLine, bool& CaretParLaidOut);
    void SelectionInPar(int32_t ParNb, int32_t& SelA, int32_t& SelB);
    bool BackgroundPicture(TBitmapDevice*& Device, int32_t& Width, int32_t& Height);

    void StoreOrigins(int32_t Top, int32_t Left);
    void MoveDisplayTop();
    // Moves the window content, or repaints it all for a fixed picture or a 16-bit overflow.
    void ScrollContent(int32_t dx, int32_t dy);
    void AnimateScroll(int32_t NewTop, int32_t NewLeft, int32_t ScTime);
    void ReportCaretMove();
    int32_t fSelMoveUpdateCount = 0; // while positive, selection moves wait to be reported
    void WMVScroll(TMessage& Message);
    void WMHScroll(TMessage& Message);
    uint32_t fLastScrollTime = 0;
    bool fInternalScroll = false; // keys, scroll bars, the mouse or auto-scroll are scrolling
    // Last reported caret state, for OnSelMove and OnStyleChange.
    int32_t fsPos = -1;
    int32_t fsExtraCols = 0;
    int32_t fsSelLen = 0;
    uint8_t fsStyle = 0;

    // ---- Mouse, selection modes and drag-and-drop (EditMouse.cpp) ----
public:
    enum TMouseScrollType : uint8_t { msNoScroll, msUp, msDown, msLeft, msRight };
    // Widens the selection's start to the start of its word and, with Both, its end to the end of
    // its word (and, with veoLargeWordSelect, over the delimiters after it within the paragraph).
    void SelectWords(bool Both);
    // Around an edit with veoNoOverwriteBlocks. Without veoPersistentBlocks the selection collapses
    // at the caret and nothing is handed over (Nav1 and Nav2 stay null). With it, Nav1 and Nav2
    // take the selection ends (navigators that follow the edit), Offsets the block's column offsets
    // from the ends' character columns (X = INT32_MIN for a normal selection), the selection
    // collapses at the caret and an update lock is taken; EndKeepBlock gives it all back.
    void PrepareKeepBlock(TVelinNavigator*& Nav1, TVelinNavigator*& Nav2, TPoint& Offsets);
    void EndKeepBlock(TVelinNavigator*& Nav1, TVelinNavigator*& Nav2, TPoint& Offsets);
    // Milliseconds between two auto-scroll steps at a rate.
    static uint32_t AutoScrollInterval(int32_t Rate) noexcept;
    TMouseScrollType MouseScroll() const noexcept { return fMouseScroll; }
    int32_t ScrollRate() const noexcept { return fScrollRate; }
    // The left button went down in the text and is still held.
    bool MouseIsDown() const noexcept { return fMouseDown; }
    // The selection is being dragged.
    bool Dragging() const noexcept { return fDragging; }
    // The display line where a line selection is armed or runs; -1 when none.
    int32_t LineSelectionStart() const noexcept { return fStartLineSelection; }
    int32_t MouseWheelAccumulator() const noexcept { return fMouseWheelAcc; }

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;

private:
    // fMouseNav to the text under client point (X, Y); nothing under an update lock.
    void MousePosition(int X, int Y);
    // Cursor and hover states with no button held.
    void MouseHover(int X);
    void SaveCursor();
    void RestoreCursor();
    // The selection from its anchor to Pos, the caret at Pos; the lines between the old and the new
    // caret (all of a column block's) repainted.
    void ExtendSelection(int32_t Pos);
    void LineSelectionMove();
    // A move with the left button held: line selection, dragging or extending, then OnMouseMove.
    void HeldMouseMove(TShiftState Shift, int X, int Y);
    void AutoScrollDirection(int X, int Y);
    // Runs while a direction is set: takes the steps that come due on the tick clock and lets the
    // host deliver its messages in between; leaves when the direction ends.
    void AutoScrollLoop();
    // One step in the current direction, then a move of the mouse beyond the edge.
    void AutoScrollStep();
    void DropSelection(bool Copy);
    void ContextClick(TMouseButton Button, bool& SuppressPopup);
    // Column of the caret for column blocks.
    int32_t CaretBlockColumn() const noexcept;
    // A key while the selection is dragged: Ctrl shows the copy cursor (Down) or the move cursor
    // again (released), Escape cancels the drag with the caret at the mouse.
    void DragKey(uint16_t Key, bool Down);
    int32_t fMouseDownPos = 0;
    bool fMouseDown = false;
    bool fDblClick = false;
    bool fDragging = false;
    bool fDraggingOutside = false;
    bool fMouseInSel = false;
    bool fMouseInContext = false;
    TCursor fSavedCursor = crIBeam; // the control's own cursor while a special one shows
    TMouseScrollType fMouseScroll = msNoScroll;
    int32_t fScrollRate = 0;
    bool fInAutoScroll = false;
    uint32_t fLastAutoScroll = 0; // tick of the last auto-scroll step
    TPoint fLastMouse;            // last mouse position (client) with the button held
    TShiftState fLastMouseShift;
    int32_t fMouseWheelAcc = 0;
    int32_t fLastMouseMovePos = -1; // mouse position and pending columns at the last extension
    int32_t fLastMouseMoveExtra = 0;
    int32_t fLastReportPos = -1; // caret and pending columns at the last caret update of a drag
    int32_t fLastReportExtra = 0;

    // ---- Clipboard, popup menu and search (EditClipboard.cpp, EditSearch.cpp) ----
public:
    // The selected text (a column block's text, with its marker) onto the clipboard; without
    // style codes with veoPlainClipboard. Nothing without a selection.
    void CopyToClipboard() override;
    void CutToClipboard() override;
    // The clipboard's text through SelText, or as a column block (InsertBlock) when it carries the
    // column-block marker and veoBlockSelection is on.
    void PasteFromClipboard() override;
    // Inserts Block (lines split at CR LF, CR or LF) as a column block at the caret's visual
    // column, line i into the caret's paragraph + i (appended when missing), padding short lines
    // with spaces up to the column.
    void InsertBlock(const UnicodeString& Block);
    // The built-in popup menu, created on first use and owned by the editor.
    TPopupMenu* InternalPopup();
    // The popup menu about to open (Sender the menu): items enabled by state; an item (Sender the
    // item): its command by tag.
    void PopupClickHandler(TObject* Sender);
    // Selects the next occurrence of Text from the caret (or from the text's start or end with
    // Global), forward with the caret after it or backward with the caret at its start. False, and
    // nothing changed, when there is none. The view does not scroll.
    bool FindTxt(const UnicodeString& Text, bool GoForward, bool MatchCase, bool WholeWordsOnly, bool Global);
    bool CanCut() const noexcept override;
    bool CanCopy() const noexcept override;
    // True even with an empty clipboard.
    bool CanPaste() const noexcept override;
    bool CanSelectAll() const noexcept override;
    bool CanDelete() const noexcept override;
    // The clipboard format marking text as a column block, registered on first use.
    static uint32_t ColumnBlockClipboardFormat();

private:
    // Searches one paragraph's text for the last (Backward) or first occurrence starting in
    // From .. To - 1; -1 when none. Shift: the pattern's 256 skips by a unit's low byte.
    int32_t FindInPar(UnicodeStringView Hay, UnicodeStringView Pattern, const int32_t* Shift, int32_t From,
                      int32_t To, bool Backward, bool WholeWordsOnly) const;
    TPopupMenu* fInternalPopup = nullptr; // owned by the editor as its component; cleared when freed
    TMenuItem* fInternalPopupItems[8] = {};
};

// Counts as a running message routine for as long as it lives, so that a handler deleting the
// editor meanwhile only marks it; the outermost scope then destroys it. After such a scope the
// caller must not touch the editor when Alive() was false.
class TVelinEdit::TRunningScope {
public:
    explicit TRunningScope(TVelinEdit& Edit) noexcept : fEdit(Edit) { ++fEdit.fWndProcLevel; }
    ~TRunningScope() {
        if (--fEdit.fWndProcLevel == 0 && fEdit.fDestroyPending) fEdit.FinishDeferredDestroy();
    }
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    TVelinEdit& fEdit;
};

} // namespace velin
