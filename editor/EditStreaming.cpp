// TVelinEdit in form streams: its published properties with their stored defaults, and the
// highlighter, collapse-handler and popup-menu references, written by name and resolved when
// loading ends.
#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"

#include "platform/Filer.h"
#include "platform/Menus.h"

#include <utility>

namespace velin {

namespace {

// Maps each byte to the unit of the same value, with no code page involved. The unsigned char
// matters: with a signed one, byte 0xE9 would be extended to 0xFFE9.
UnicodeString AnsiToUnicode(const AnsiString& Text) {
    UnicodeString result;
    for (unsigned char c : Text) result.push_back(WideChar(c));
    return result;
}

// The exact inverse of AnsiToUnicode, so text survives writing and reading. A unit above 0xFF is
// refused and not cut down, since U+20AC would otherwise silently become byte 0xAC. The exception
// leaves before the caller's setter runs, so the property keeps its value.
AnsiString UnicodeToAnsi(const UnicodeString& Text) {
    AnsiString result;
    for (WideChar c : Text) {
        if (c > 0xFF) throw EReadError(u"Invalid property value");
        result.push_back(char(c));
    }
    return result;
}

// Sub-objects are stored whole, and only when they differ from what the constructor set up: the
// fonts from a new font (the main one with the initial name), the pens from a new pen of their colour.
bool FontDiffers(const TFont& Font, const UnicodeString& InitialName) {
    // The comparison font is built at the font's own resolution. Heights are in pixels and scale
    // with it: a size of 10 points is -13 at 96 pixels per inch and -17 at 120, and without this
    // step a mere change of screen would count as a changed font.
    TFont initial;
    initial.SetPixelsPerInch(Font.PixelsPerInch());
    initial.SetHeight(-MulDiv(DefaultFontSize, Font.PixelsPerInch(), 72));
    initial.SetName(InitialName);
    return !(Font.Data() == initial.Data() && Font.Color() == initial.Color());
}

// Unchanged means the given colour, width 1, a solid line and copy mode; a difference in one of
// them is enough to have the pen stored. The colour passed in must match the one the constructor
// gives that pen.
bool PenDiffers(const TPen& Pen, TColor InitialColor) {
    return !(Pen.Data() == TPenData{InitialColor, 1, psSolid} && Pen.Mode() == pmCopy);
}

} // namespace

// The list serves both directions: getters supply the values to write, and setters take the values
// read, with all their side effects. A Default does not assign anything; it names the value that
// need not be written. It must therefore equal what the constructor sets, or a form saved with the
// initial value reads back as something else. Changing a default also changes what existing forms
// mean where the property is absent.
void TVelinEdit::RegisterProperties(TPropertyRegistry& R) {
    TCustomControl::RegisterProperties(R);
    // Position and size declare no default, so no value of theirs is treated as the initial one.
    R.Integer(u"Left", &TVelinEdit::Left, &TVelinEdit::SetLeft);
    R.Integer(u"Top", &TVelinEdit::Top, &TVelinEdit::SetTop);
    R.Integer(u"Width", &TVelinEdit::Width, &TVelinEdit::SetWidth);
    R.Integer(u"Height", &TVelinEdit::Height, &TVelinEdit::SetHeight);
    // Align before Anchors: reading an alignment sets the anchors it implies, and the anchors are
    // stored only when they differ from those (whatever the alignment, so that they read back).
    R.Enumeration(u"Align", &TVelinEdit::Align, &TVelinEdit::SetAlign,
                  {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient", u"alCustom"})
        .Default(alNone);
    R.Set<TVelinEdit>(u"Anchors", &TVelinEdit::Anchors, &TVelinEdit::SetAnchors,
                      {u"akLeft", u"akTop", u"akRight", u"akBottom"})
        .Stored([](TVelinEdit& E) { return E.Anchors() != AnchorAlign(E.Align()); });
    // A value that follows the parent is the parent's to store; one of its own is always stored,
    // so that it reads back in a parent that differs. Each comes before its Parent... switch,
    // whose setter it turns off.
    R.Enumeration<TVelinEdit>(
         u"BiDiMode", &TVelinEdit::BiDiMode, &TVelinEdit::SetBiDiMode,
         {u"bdLeftToRight", u"bdRightToLeft", u"bdRightToLeftNoAlign", u"bdRightToLeftReadingOnly"})
        .Stored([](TVelinEdit& E) { return !E.ParentBiDiMode(); });
    R.Integer<TVelinEdit>(u"Color", &TVelinEdit::Color, &TVelinEdit::SetColor)
        .Default(clWindow)
        .Stored([](TVelinEdit& E) { return !E.ParentColor(); });
    // Sub-objects are registered with a getter only: reading fills the object the control already
    // holds, and ownership does not change hands.
    R.Class<TVelinEdit>(u"Constraints", [](TVelinEdit& E) -> TPersistent* { return &E.Constraints(); });
    R.Boolean<TVelinEdit>(u"Ctl3D", &TVelinEdit::Ctl3D, &TVelinEdit::SetCtl3D).Stored([](TVelinEdit& E) {
        return !E.ParentCtl3D();
    });
    R.Integer(u"Cursor", &TVelinEdit::Cursor, &TVelinEdit::SetCursor).Default(crIBeam);
    R.Integer(u"DragCursor", &TVelinEdit::DragCursor, &TVelinEdit::SetDragCursor).Default(crDrag);
    R.Enumeration(u"DragKind", &TVelinEdit::DragKind, &TVelinEdit::SetDragKind, {u"dkDrag", u"dkDock"})
        .Default(dkDrag);
    R.Enumeration(u"DragMode", &TVelinEdit::DragMode, &TVelinEdit::SetDragMode, {u"dmManual", u"dmAutomatic"})
        .Default(dmManual);
    R.Boolean(u"Enabled", &TVelinEdit::Enabled, &TVelinEdit::SetEnabled).Default(true);
    // Names are given in the order of the enumeration's values, here and in the other enumerations
    // and sets. A value inserted in the enumeration needs its name at the same place in the list,
    // or later values would go by the wrong names.
    R.Enumeration(u"ImeMode", &TVelinEdit::ImeMode, &TVelinEdit::SetImeMode,
                  {u"imDisable", u"imClose", u"imOpen", u"imDontCare", u"imSAlpha", u"imAlpha", u"imHira",
                   u"imSKata", u"imKata", u"imChinese", u"imSHanguel", u"imHanguel"})
        .Default(imDontCare);
    R.String(u"ImeName", &TVelinEdit::ImeName, &TVelinEdit::SetImeName).Default(UnicodeString());
    R.Boolean(u"ParentBiDiMode", &TVelinEdit::ParentBiDiMode, &TVelinEdit::SetParentBiDiMode).Default(true);
    // Colour and font are the control's own by default, unlike BiDiMode, Ctl3D and ShowHint, which
    // follow the parent until told otherwise.
    R.Boolean(u"ParentColor", &TVelinEdit::ParentColor, &TVelinEdit::SetParentColor).Default(false);
    R.Boolean(u"ParentCtl3D", &TVelinEdit::ParentCtl3D, &TVelinEdit::SetParentCtl3D).Default(true);
    R.Boolean(u"ParentFont", &TVelinEdit::ParentFont, &TVelinEdit::SetParentFont).Default(false);
    R.String(u"Hint", &TVelinEdit::Hint, &TVelinEdit::SetHint).Default(UnicodeString());
    // Follows the same rule as BiDiMode: the value is written only when it is the control's own,
    // and it precedes ParentShowHint.
    R.Boolean<TVelinEdit>(u"ShowHint", &TVelinEdit::ShowHint, &TVelinEdit::SetShowHint)
        .Stored([](TVelinEdit& E) { return !E.ParentShowHint(); });
    R.Boolean(u"ParentShowHint", &TVelinEdit::ParentShowHint, &TVelinEdit::SetParentShowHint).Default(true);
    R.Integer(u"TabOrder", &TVelinEdit::TabOrder, &TVelinEdit::SetTabOrder).Default(-1);
    R.Boolean(u"TabStop", &TVelinEdit::TabStop, &TVelinEdit::SetTabStop).Default(true);
    R.Boolean(u"Visible", &TVelinEdit::Visible, &TVelinEdit::SetVisible).Default(true);
    // A font taken from the parent is the parent's to store.
    R.Class<TVelinEdit>(u"Font", [](TVelinEdit& E) -> TPersistent* {
         return &E.Font();
     }).Stored([](TVelinEdit& E) { return !E.ParentFont() && FontDiffers(E.Font(), vesInitialFontName); });

    R.Enumeration(u"Alignment", &TVelinEdit::Alignment, &TVelinEdit::SetAlignment,
                  {u"taLeftJustify", u"taRightJustify", u"taCenter"});
    R.Enumeration(u"BorderStyle", &TVelinEdit::BorderStyle, &TVelinEdit::SetBorderStyle,
                  {u"bsNone", u"bsSingle"})
        .Default(bsSingle);
    R.Boolean(u"HideSelection", &TVelinEdit::HideSelection, &TVelinEdit::SetHideSelection).Default(true);
    R.Class(u"Lines", &TVelinEdit::Lines);
    // One property stands for two flags, fHScrollBar and fVScrollBar; the getter joins them and
    // SetScrollBars takes them apart again.
    R.Enumeration(u"ScrollBars", &TVelinEdit::ScrollBars, &TVelinEdit::SetScrollBars,
                  {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"});
    R.Boolean(u"WantTabs", &TVelinEdit::WantTabs, &TVelinEdit::SetWantTabs).Default(true);
    // SetWordWrap reformats whatever the component's state, so reading this property lays the text
    // out again. WordWrapChars further down checks for csReading and leaves that out.
    R.Boolean(u"WordWrap", &TVelinEdit::WordWrap, &TVelinEdit::SetWordWrap).Default(true);
    // Compared with DefaultFontName, whereas the main font is compared with vesInitialFontName:
    // the two fonts start out with their own names, and swapping the constants would store
    // unchanged fonts or drop changed ones.
    R.Class(u"AltFont", &TVelinEdit::AltFont).Stored([](TVelinEdit& E) {
        return FontDiffers(E.AltFont(), DefaultFontName);
    });
    R.Boolean(u"ApplyKeyWords", &TVelinEdit::ApplyKeyWords, &TVelinEdit::SetApplyKeyWords).Default(true);
    R.Boolean(u"ApplyStartStopKeys", &TVelinEdit::ApplyStartStopKeys, &TVelinEdit::SetApplyStartStopKeys)
        .Default(true);
    R.Class(u"BackgroundBmp", &TVelinEdit::BackgroundBmp);
    R.Integer(u"CaretWidth", &TVelinEdit::CaretWidth, &TVelinEdit::SetCaretWidth);
    // With 0 there is no column limit, and ScrollInView then keeps word-wrapped text at the left
    // edge; another value lets wrapped lines be scrolled sideways.
    R.Integer(u"ColumnWrap", &TVelinEdit::ColumnWrap, &TVelinEdit::SetColumnWrap).Default(0);
    R.Boolean(u"DisplayOnly", &TVelinEdit::DisplayOnly, &TVelinEdit::SetDisplayOnly).Default(false);
    R.Boolean(u"EnableHotKeys", &TVelinEdit::EnableHotKeys, &TVelinEdit::SetEnableHotKeys).Default(true);
    // The red here is the pen's initial colour, as is the grey of RightLinePen below; it decides
    // only whether the pen is stored and does not set it.
    R.Class(u"EndOfTextMark", &TVelinEdit::EndOfTextMark).Stored([](TVelinEdit& E) {
        return PenDiffers(E.EndOfTextMark(), clRed);
    });
    R.Integer(u"HighlightBackgnd", &TVelinEdit::HighlightBackgnd, &TVelinEdit::SetHighlightBackgnd)
        .Default(clWindow);
    R.Integer(u"HighlightColor", &TVelinEdit::HighlightColor, &TVelinEdit::SetHighlightColor)
        .Default(TColor(255));
    R.Boolean(u"Justified", &TVelinEdit::Justified, &TVelinEdit::SetJustified).Default(false);
    R.Class(u"Keywords", &TVelinEdit::Keywords);
    R.Integer(u"LeftMargin", &TVelinEdit::LeftMargin, &TVelinEdit::SetLeftMargin).Default(8);
    R.Enumeration(u"LineBreak", &TVelinEdit::LineBreak, &TVelinEdit::SetLineBreak,
                  {u"vbCRLF", u"vbLFCR", u"vbCR", u"vbLF"})
        .Default(vbCRLF);
    // Streamed as designed: 0 while automatic, whatever the height in use.
    R.Integer<TVelinEdit>(
         u"LineHeight", [](TVelinEdit& E) { return E.fAutoLineHeight ? 0 : E.fFixedLineHeight; },
         [](TVelinEdit& E, int32_t V) { E.SetLineHeight(V); })
        .Default(0);
    R.Integer(u"MouseWheelFactor", &TVelinEdit::MouseWheelFactor, &TVelinEdit::SetMouseWheelFactor)
        .Default(-1);
    // A single character, streamed as its numeric code, so that a zero character needs no place in
    // a string.
    R.Integer(u"NullReplacement", &TVelinEdit::NullReplacement, &TVelinEdit::SetNullReplacement)
        .Default(WideChar(0));
    // The set is compared and written as a whole: changing one option stores the complete list of
    // those switched on, and an option missing from a stored list is off. A new option added to
    // vesDefaultEditOptions therefore reaches only forms that did not store the set.
    R.Set(u"Options", &TVelinEdit::Options, &TVelinEdit::SetOptions,
          {u"veoKeepColumnPos",
           u"veoPutExtraSpaces",
           u"veoWrapCaret",
           u"veoInsertKeyActive",
           u"veoWideOverwriteCaret",
           u"veoLargeWordSelect",
           u"veoAutoScrollBars",
           u"veoNoDragnDrop",
           u"veoAutoIndent",
           u"veoBackIndent",
           u"veoWindowsSelColors",
           u"veoFullLineSelect",
           u"veoDiscardTrailingSpaces",
           u"veoNoFineScroll",
           u"veoNoLineSelection",
           u"veoNoDefaultPopup",
           u"veoBlockSelection",
           u"veoAutoLineBreak",
           u"veoPlainClipboard",
           u"veoPersistentBlocks",
           u"veoNoOverwriteBlocks",
           u"veoSmartTabs",
           u"veoKeepParBackgnd",
           u"veoFixedBackground"})
        .Default(vesDefaultEditOptions);
    R.Boolean(u"Overwrite", &TVelinEdit::Overwrite, &TVelinEdit::SetOverwrite).Default(false);
    R.Boolean(u"PassOverCodes", &TVelinEdit::PassOverCodes, &TVelinEdit::SetPassOverCodes).Default(true);
    R.Integer(u"ProgressInterval", &TVelinEdit::ProgressInterval, &TVelinEdit::SetProgressInterval)
        .Default(uint32_t(300));
    R.Boolean(u"ReadOnly", &TVelinEdit::ReadOnly, &TVelinEdit::SetReadOnly).Default(false);
    R.Class(u"RightLinePen", &TVelinEdit::RightLinePen).Stored([](TVelinEdit& E) {
        return PenDiffers(E.RightLinePen(), clGray);
    });
    R.Integer(u"RightLinePos", &TVelinEdit::RightLinePos, &TVelinEdit::SetRightLinePos).Default(0);
    R.Integer(u"RightMargin", &TVelinEdit::RightMargin, &TVelinEdit::SetRightMargin).Default(8);
    // Handed to SetTopLeft as its time: 0 scrolls at once, a negative value glides at constant
    // speed.
    R.Integer(u"ScrollTime", &TVelinEdit::ScrollTime, &TVelinEdit::SetScrollTime).Default(300);
    // Declared default -1, so the initial system colours are always written.
    R.Integer(u"SelBackColor", &TVelinEdit::SelBackColor, &TVelinEdit::SetSelBackColor).Default(TColor(-1));
    R.Integer(u"SelTextColor", &TVelinEdit::SelTextColor, &TVelinEdit::SetSelTextColor).Default(TColor(-1));
    // The separators are held as bytes but streamed as Unicode text, through the two converters
    // above; a stored string with a unit over 0xFF makes reading fail with EReadError.
    R.String<TVelinEdit>(
        u"Separators", [](TVelinEdit& E) { return AnsiToUnicode(E.Separators()); },
        [](TVelinEdit& E, const UnicodeString& V) { E.SetSeparators(UnicodeToAnsi(V)); });
    R.Boolean(u"ShowEndParSelected", &TVelinEdit::ShowEndParSelected, &TVelinEdit::SetShowEndParSelected)
        .Default(true);
    // The default is the empty set, so the property is written as soon as one kind of character is
    // shown.
    R.Set(u"ShowNonPrintChars", &TVelinEdit::ShowNonPrintChars, &TVelinEdit::SetShowNonPrintChars,
          {u"veNPSpace", u"veNPTab", u"veNPReturn"})
        .Default(TveNonPrintChars{});
    R.Class(u"SpecUnderline", &TVelinEdit::SpecUnderline).Stored([](TVelinEdit& E) {
        return PenDiffers(E.SpecUnderline(), clRed);
    });
    R.Class(u"StartStopKeys", &TVelinEdit::StartStopKeys);
    // Comes after Lines. While the form is being read the setter just stores the flag; outside of
    // reading it would save the text to a stream and load it again under the new setting.
    R.Boolean(u"StaticFormat", &TVelinEdit::StaticFormat, &TVelinEdit::SetStaticFormat).Default(false);
    // Positive values count columns and negative ones pixels, as UpdateCaret shows, so the sign
    // has to survive streaming.
    R.Integer(u"TabStops", &TVelinEdit::TabStops, &TVelinEdit::SetTabStops).Default(8);
    R.Integer(u"UndoMaxSpace", &TVelinEdit::UndoMaxSpace, &TVelinEdit::SetUndoMaxSpace).Default(4194304);
    R.Integer(u"UndoMaxLevel", &TVelinEdit::UndoMaxLevel, &TVelinEdit::SetUndoMaxLevel).Default(65536);
    R.Enumeration(u"UpperCaseType", &TVelinEdit::UpperCaseType, &TVelinEdit::SetUpperCaseType,
                  {u"veuAscii", u"veuAnsi", u"veuUserDefined"})
        .Default(veuAscii);
    R.Enumeration(u"UpdateMode", &TVelinEdit::UpdateMode, &TVelinEdit::SetUpdateMode,
                  {u"umImmediate", u"umOnNeed", u"umBackground"})
        .Default(umBackground);
    R.String(u"Version", &TVelinEdit::Version, &TVelinEdit::SetVersion);
    // While the form is being read the setter stores the characters without a reformat, and an
    // unchanged value returns at once.
    R.String(u"WordWrapChars", &TVelinEdit::WordWrapChars, &TVelinEdit::SetWordWrapChars)
        .Default(UnicodeString());
}

// The caller gets a pointer to the registry for this type, not a copy, and must not delete it.
const TPropertyRegistry* TVelinEdit::PublishedProperties() const {
    return &PublishedPropertiesOf<TVelinEdit>();
}

// These three refer to other components, which may come later in the stream than the editor.
// Writing takes the present component; reading leaves a name in the matching fPending field, which
// ResolvePendingReferences turns into a component later.
void TVelinEdit::DefineProperties(TFiler& Filer) {
    TCustomControl::DefineProperties(Filer);
    DefineComponentReference(Filer, u"Highlighter", fHighlighterComponent, fPendingHighlighter);
    DefineComponentReference(Filer, u"CollapseHandler", fCollpsComp, fPendingCollapseHandler);
    DefineComponentReference(Filer, u"PopupMenu", PopupMenu(), fPendingPopupMenu);
}

// Meant for the end of loading, when the components named can be looked up. All three names are
// moved out and their fields emptied before the first lookup, so a second call, or one reached
// from a setter, finds nothing left to do, and a lookup that throws leaves no stale names behind.
void TVelinEdit::ResolvePendingReferences() {
    UnicodeString highlighter = std::exchange(fPendingHighlighter, UnicodeString());
    UnicodeString handler = std::exchange(fPendingCollapseHandler, UnicodeString());
    UnicodeString menu = std::exchange(fPendingPopupMenu, UnicodeString());
    // The setters, not the fields, are used, so a reference resolved here has the same effects as
    // one assigned in code. When the lookup yields null the setter is not called and the present
    // reference stays.
    if (auto* found = ResolveComponentReference<TVelinHighlighter>(*this, highlighter, u"highlighter"))
        SetHighlighter(found);
    if (auto* found = ResolveComponentReference<TvesCollapseHandler>(*this, handler, u"collapse handler"))
        SetCollapseHandler(found);
    if (auto* found = ResolveComponentReference<TPopupMenu>(*this, menu, u"popup menu")) SetPopupMenu(found);
}

} // namespace velin
