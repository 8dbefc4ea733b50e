// The operations of the random-use driver, one table entry each: what a user or caller does to
// an editor, with its weight and, where it can be stated, its effect on the text model.
#include "tests/editor/RandomUse.h"

#include "headless/HeadlessWindowHost.h"
#include "platform/Streams.h"

#include <algorithm>

namespace velin::test {

namespace {

// Replaces the current selection (whatever made it) by Text; the model follows the selection ends.
bool ReplaceSelection(TRandomUse& U, const UnicodeString& Text) {
    // Both ends are read before SetSelText, which leaves the caret behind the new text; read
    // afterwards, they would no longer name the range that was replaced.
    const int32_t from = U.Edit.SelStartNav()->Pos(), to = U.Edit.SelStopNav()->Pos();
    U.Edit.SetSelText(Text);
    U.ReplaceInModel(from, to, Text);
    return true;
}

// Selects up to MaxLength characters from a random position, cut off at the end of the text, and
// replaces them. With 100 characters, a = 97 and a draw of 8, b is min(100, 105) = 100, so three
// are replaced. MaxLength 0 makes b equal a, a pure insertion; MaxPieces 0 inserts nothing, a pure
// deletion.
bool SelectAndReplace(TRandomUse& U, int32_t MaxLength, int MaxPieces) {
    const int32_t a = U.Position();
    const int32_t b = std::min(U.Edit.CharCount(), a + U.Below(MaxLength + 1));
    // Half the runs select backwards, with a negative length from the far end. The range is the
    // same, but the caret and the anchor change places.
    if (U.OneIn(2)) {
        U.Edit.SetSelStart(a);
        U.Edit.SetSelLength(b - a);
    } else {
        U.Edit.SetSelStart(b);
        U.Edit.SetSelLength(a - b);
    }
    return ReplaceSelection(U, U.Pieces(MaxPieces));
}

// Saves the text and loads it back into the same editor. Returning true with Model untouched is
// the check itself: the text must come through unchanged.
bool RoundTrip(TRandomUse& U) {
    const bool ascii = U.OneIn(4);
    TMemoryStream stream;
    U.Edit.SaveToStream(stream, ascii);
    stream.SetPosition(0);
    U.Edit.LoadFromStream(stream, ascii);
    // The one-byte form cannot be relied on to carry characters above 0xFF, so with such a
    // character in the model the editor's text is read back instead.
    if (ascii && std::any_of(U.Model.begin(), U.Model.end(), [](WideChar c) { return c > 0xFF; }))
        return false;
    return true;
}

// The last two sets start from nothing rather than from the defaults, so a default option they do
// not list is off.
const TVelinEditOptions kOptionChoices[] = {
    vesDefaultEditOptions,
    TVelinEditOptions(vesDefaultEditOptions).Include(veoKeepColumnPos),
    TVelinEditOptions{veoSmartTabs, veoAutoIndent, veoFixedBackground},
    TVelinEditOptions{veoWrapCaret, veoFullLineSelect, veoKeepParBackgnd, veoNoFineScroll},
};

} // namespace

// Built once, on the first call, and shared from then on. Names are part of the saved sequence
// format: renaming an entry makes ParseSequence refuse the kept files that use it. Changing what
// an entry draws, or in which order, makes a kept step do something else under the same seed.
const std::vector<TRandomOp>& RandomOps() {
    static const std::vector<TRandomOp> ops = [] {
        std::vector<TRandomOp> table = {
            {"replace", 30, [](TRandomUse& U) { return SelectAndReplace(U, 8, 4); }},
            {"insert", 15, [](TRandomUse& U) { return SelectAndReplace(U, 0, 3); }},
            {"delete-span", 1,
             [](TRandomUse& U) { return SelectAndReplace(U, std::max(1, U.Edit.CharCount() / 10), 0); }},
            {"paste-long", 4, [](TRandomUse& U) { return SelectAndReplace(U, 4, 40); }},
            {"select", 8,
             [](TRandomUse& U) {
                 U.Edit.SetSelStart(U.Position());
                 // Lengths run from -20 to 20, so the selection may extend either way and reach
                 // past the ends of the text.
                 U.Edit.SetSelLength(U.Below(41) - 20);
                 return true;
             }},
            {"select-par-line-col", 4,
             [](TRandomUse& U) {
                 switch (U.Below(3)) {
                 case 0:
                     // Goes past the last paragraph on purpose: with 3 paragraphs the draw is 0 ..
                     // 4, and 3 and 4 name none.
                     U.Edit.SetSelPar(U.Below(U.Edit.ParagraphCount() + 2));
                     break;
                 case 1:
                     U.Edit.SetSelLine(U.Below(U.Edit.LineCount() + 2));
                     break;
                 default:
                     U.Edit.SetSelCol(U.Below(40));
                 }
                 // Wherever the setters above put the selection, ReplaceSelection reads its real
                 // ends, so the model needs no rule for out-of-range values.
                 if (U.OneIn(2)) return ReplaceSelection(U, U.Pieces(2));
                 return true;
             }},
            {"select-all-replace", 1,
             [](TRandomUse& U) {
                 U.Edit.SelectAll();
                 return ReplaceSelection(U, U.Pieces(400));
             }},
            {"set-text", 1,
             [](TRandomUse& U) {
                 const UnicodeString text = U.Pieces(400);
                 U.Edit.SetText(text);
                 // The model needs the breaks as the editor stores them: "a\nb" goes in as three
                 // characters and is held as four.
                 U.Model = NormalizedBreaks(text);
                 return true;
             }},
            {"column-block", 4,
             [](TRandomUse& U) {
                 const int32_t lines = U.Edit.ParagraphCount();
                 U.Edit.SelectBlock(U.Below(12), U.Below(lines + 1) - 1, U.Below(12), U.Below(lines + 1));
                 if (U.OneIn(3)) return true;
                 U.Edit.SetSelText(U.OneIn(2) ? UnicodeString() : U.Pieces(2));
                 // A block replacement touches separate pieces of several lines, which the single
                 // range of ReplaceInModel cannot express.
                 return false;
             }},
            {"move-caret-then-replace", 3,
             [](TRandomUse& U) {
                 U.Edit.SetSelStart(U.Position());
                 U.Edit.SetSelLength(U.Below(21) - 10);
                 U.Edit.MoveCp(U.Position());
                 if (U.OneIn(3)) return true;
                 return ReplaceSelection(U, U.Pieces(2));
             }},
            {"locked-edits", 3,
             [](TRandomUse& U) {
                 bool stated = true;
                 U.Edit.BeginUpdate();
                 for (int n = 1 + U.Below(4); n > 0; --n) {
                     // The call stands left of && so that it runs even when an earlier edit could
                     // not be stated; the other way round, the remaining edits would be skipped.
                     stated = SelectAndReplace(U, 8, 3) && stated;
                     // The next edit takes its positions from the editor. If static styles added
                     // or dropped codes, a model not settled here would be changed at the wrong
                     // place.
                     U.SettleStyleCodes();
                 }
                 // Must match the BeginUpdate above, since a lock still held after the step fails
                 // the run.
                 U.Edit.EndUpdate();
                 return stated;
             }},
            {"scroll", 4,
             [](TRandomUse& U) {
                 // Reaches a little beyond both ends of the content: 10 lines of 15 pixels give
                 // 150, and the vertical draw below runs from -20 to 169.
                 const int32_t height = std::max(1, U.Edit.LineCount()) * U.Edit.LineHeightRT();
                 U.Edit.SetTopLeft(U.Below(height + 40) - 20, U.Below(200) - 20, 0);
                 return true;
             }},
            {"resize", 3,
             [](TRandomUse& U) {
                 U.Edit.SetBounds(0, 0, 20 + U.Below(400), 10 + U.Below(200));
                 return true;
             }},
            {"word-wrap", 2,
             [](TRandomUse& U) {
                 U.Edit.SetWordWrap(!U.Edit.WordWrap());
                 return true;
             }},
            {"layout-settings", 4,
             [](TRandomUse& U) {
                 switch (U.Below(7)) {
                 case 0:
                     // Draws -4 .. 8, so zero and negative tab stops are tried as well.
                     U.Edit.SetTabStops(U.Below(13) - 4);
                     break;
                 case 1:
                     U.Edit.SetLeftMargin(U.Below(20));
                     break;
                 case 2:
                     U.Edit.SetRightMargin(U.Below(20));
                     break;
                 case 3:
                     U.Edit.SetColumnWrap(U.OneIn(2) ? 0 : 5 + U.Below(40));
                     break;
                 case 4:
                     U.Edit.SetAlignment(TAlignment(U.Below(3)));
                     break;
                 case 5:
                     U.Edit.SetJustified(!U.Edit.Justified());
                     break;
                 default:
                     U.Edit.SetWordWrapChars(U.OneIn(2) ? u"" : u"-/");
                 }
                 return true;
             }},
            {"font", 3,
             [](TRandomUse& U) {
                 switch (U.Below(4)) {
                 case 0:
                     U.Edit.Font().SetSize(6 + U.Below(20));
                     break;
                 case 1:
                     U.Edit.Font().SetName(U.OneIn(2) ? u"Courier New" : u"Arial");
                     break;
                 case 2:
                     U.Edit.Font().SetStyle(U.OneIn(2) ? TFontStyles{} : TFontStyles{fsBold, fsItalic});
                     break;
                 default:
                     U.Edit.AltFont().SetHeight(-(8 + U.Below(20)));
                 }
                 return true;
             }},
            {"line-height", 1,
             [](TRandomUse& U) {
                 U.Edit.SetLineHeight(U.OneIn(2) ? 0 : 1 + U.Below(30));
                 return true;
             }},
            {"static-format", 2,
             [](TRandomUse& U) {
                 // Toggles the current state, as the word-wrap step does, so the result depends on
                 // the steps before it. While static styles are on, the text is compared without
                 // its style codes.
                 U.Edit.SetStaticFormat(!U.Edit.StaticFormat());
                 return true;
             }},
            {"update-mode", 2,
             [](TRandomUse& U) {
                 U.Edit.SetUpdateMode(TveUpdateMode(U.Below(3)));
                 return true;
             }},
            {"options", 2,
             [](TRandomUse& U) {
                 U.Edit.SetOptions(kOptionChoices[U.Below(int32_t(std::size(kOptionChoices)))]);
                 U.Edit.SetShowNonPrintChars(U.OneIn(2) ? TveNonPrintChars{}
                                                        : TveNonPrintChars{veNPSpace, veNPTab, veNPReturn});
                 U.Edit.SetScrollBars(TScrollStyle(U.Below(4)));
                 return true;
             }},
            {"save-load", 3, RoundTrip},
            {"paint", 5,
             [](TRandomUse& U) {
                 // Without a window handle there is no host to paint, and the step does nothing.
                 if (U.Edit.HandleAllocated()) headless::HeadlessHost(U.Edit).Paint(U.OneIn(2));
                 return true;
             }},
            {"pump", 6,
             [](TRandomUse& U) {
                 for (int n = 1 + U.Below(3); n > 0; --n) U.Dispatcher.Pump();
                 return true;
             }},
            {"format-now", 2,
             [](TRandomUse& U) {
                 // Two initializers in one declaration are evaluated left to right, so a seed
                 // always gives the same a and b; min and max then put them in ascending order.
                 const int32_t a = U.Below(U.Edit.ParagraphCount()), b = U.Below(U.Edit.ParagraphCount());
                 U.Edit.FormatNow(std::min(a, b), std::max(a, b), false, U.OneIn(2));
                 return true;
             }},
            {"reapply-keywords", 1,
             [](TRandomUse& U) {
                 U.Edit.ReApplyKeywords();
                 return true;
             }},
        };
        // Weights are relative to the whole table: the entries above add up to 114 and these to
        // 45, so "replace" is drawn about 30 times in 159. Adding or reweighting an entry shifts
        // what a seed generates, but not what a saved sequence runs.
        AddInputOps(table);
        return table;
    }();
    return ops;
}

} // namespace velin::test
