// The random-use driver: sequences of steps, their text form, and the run with its checks.
#include "tests/editor/RandomUse.h"

#include "headless/HeadlessBackEnd.h"
#include "platform/Properties.h"
#include "tests/testlib/AttributeDump.h"
#include "tests/testlib/HighlightSetup.h"
#include "tests/testlib/TextBuilder.h"

#include <algorithm>
#include <sstream>

namespace velin::test {

namespace {

// The strings of Pieces include these keywords and the opening and closing marks of these ranges,
// so random edits open, close and break ranges across paragraphs. The edited editor and the fresh
// one at the end of RunSequence must load the same table, or their attributes could not be
// compared.
const char* const kRandomUseKeys = R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
TODO=3,4,7,0,65535,536870911,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
//|=1,2,3,0,536870911,8421504,1,0,0,
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
#|=1,0,0,0,536870911,16711680,1,0,0,
)";

// Empty when equal; otherwise the first line where two dumps differ, from each.
std::string FirstDifference(const std::string& A, const std::string& B) {
    std::istringstream a(A), b(B);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool moreA = bool(std::getline(a, la)), moreB = bool(std::getline(b, lb));
        if (!moreA && !moreB) return {};
        if (moreA != moreB || la != lb)
            return "line " + std::to_string(line) + ":\n  " + (moreA ? la : "(end)") + "\n  " +
                   (moreB ? lb : "(end)");
    }
}

// Null for an unknown name, which ParseSequence and RunSequence each turn into an error of their
// own.
const TRandomOp* FindOp(const std::string& Name) {
    for (const TRandomOp& op : RandomOps())
        if (Name == op.Name) return &op;
    return nullptr;
}

// Start line, every line record and the text of every paragraph, and the line totals.
std::string DumpLines(const TParagraphsList& List) {
    // Characters outside printable ASCII are written as \x and their decimal value, so a tab shows
    // as \x9 and a line of the dump is one paragraph whatever its text holds. The totals come
    // last, so FirstDifference names a differing paragraph before a differing total.
    std::ostringstream out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& par = *List.ParPointers(i);
        out << "P" << i << " @" << par.StartLine << ":";
        for (int32_t k = 0; k < GetLineCount(par); ++k) {
            const LineInfo line = vesLineAt(par, k);
            out << " [" << line.Start << "," << line.Stop << " w" << line.LineWidth << " d" << line.StartDynNb
                << "]";
        }
        out << " \"";
        for (WideChar c : vesParText(par)) {
            if (c >= 32 && c < 127)
                out << char(c);
            else
                out << "\\x" << unsigned(c);
        }
        out << "\"\n";
    }
    out << "lines " << List.fTrueLineCount << "/" << List.fVisibleLineCount;
    return out.str();
}

} // namespace

std::string TextDifference(const UnicodeString& Expected, const UnicodeString& Actual) {
    // Counts the common prefix, then shows up to 12 characters on either side of its end: a
    // difference at 20 shows 8 to 31. Callers compare the texts first, since equal texts would be
    // reported as differing at their length.
    size_t at = 0;
    while (at < Expected.size() && at < Actual.size() && Expected[at] == Actual[at]) ++at;
    // The index is unsigned, so subtracting 12 from a smaller one would wrap round to a huge
    // start.
    const size_t from = at < 12 ? 0 : at - 12;
    auto around = [&](const UnicodeString& s) {
        std::string out;
        for (size_t i = from; i < std::min(s.size(), at + 12); ++i) {
            const WideChar c = s[i];
            if (c >= 32 && c < 127)
                out.push_back(char(c));
            else
                out += "\\x" + std::to_string(unsigned(c));
        }
        return out;
    };
    return "text differs at " + std::to_string(at) + " (lengths " + std::to_string(Expected.size()) +
           " and " + std::to_string(Actual.size()) + "): model \"" + around(Expected) + "\", editor \"" +
           around(Actual) + "\"";
}

// Applied to both sides of a comparison, so that codes added or dropped on one side do not count
// as a difference.
UnicodeString WithoutStyleCodes(UnicodeStringView Text) {
    UnicodeString out;
    for (WideChar c : Text)
        if (!vesIsStyleCode(c)) out.push_back(c);
    return out;
}

UnicodeString NormalizedBreaks(UnicodeStringView Text) {
    UnicodeString out;
    for (size_t i = 0; i < Text.size(); ++i) {
        const WideChar c = Text[i];
        if (c == 13 || c == 10) {
            // Two different break characters in a row are one break, two equal ones are two. So
            // "\r\n" and "\n\r" each give one pair, "\n\n" gives two, and "\r\r\n" gives two: the
            // first \r alone, then the \r\n.
            if (i + 1 < Text.size() && (Text[i + 1] == 13 || Text[i + 1] == 10) && Text[i + 1] != c) ++i;
            out += u"\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

UnicodeString TRandomUse::Pieces(int MaxPieces) {
    static const UnicodeStringView pieces[] = {u"x",
                                               u"int ",
                                               u"if",
                                               u"/*",
                                               u"*/",
                                               u"\"",
                                               u"//",
                                               u"#",
                                               u"\r\n",
                                               u"\n",
                                               u"\r",
                                               u"\n\r",
                                               u"\t",
                                               u" ",
                                               u"\x01",
                                               u"\x02",
                                               u"\x03",
                                               u" TODO ",
                                               u"w\x01",
                                               u"\xe9",
                                               u"\u20ac",
                                               u"\xd83d\xde00",
                                               u"averyveryverylongwordwithoutanyblankatall ",
                                               u""};
    UnicodeString out;
    for (int n = Below(MaxPieces + 1); n > 0; --n) out += pieces[Below(int32_t(std::size(pieces)))];
    return out;
}

// Makes on the model the replacement expected of the editor. The ends may come in either order and
// lie outside the text; they are sorted, then clamped.
void TRandomUse::ReplaceInModel(int32_t From, int32_t To, UnicodeStringView Text) {
    int32_t lo = std::min(From, To), hi = std::max(From, To);
    // A position between the \r and the \n of a break moves before the \r, so a replacement never
    // leaves half a break. In "ab\r\ncd" position 3 becomes 2, and inserting "x" there gives
    // "abx\r\ncd". The move keeps the order of the two ends, so the length replaced below is not
    // negative.
    auto offBreak = [&](int32_t p) {
        return p > 0 && p < int32_t(Model.size()) && Model[size_t(p - 1)] == u'\r' &&
                       Model[size_t(p)] == u'\n'
                   ? p - 1
                   : p;
    };
    lo = offBreak(std::clamp(lo, 0, int32_t(Model.size())));
    hi = offBreak(std::clamp(hi, 0, int32_t(Model.size())));
    Model.replace(size_t(lo), size_t(hi - lo), NormalizedBreaks(Text));
}

// With static styles on, the model cannot foretell the codes, so it takes the editor's text once
// the two agree without them. Later positions in the same step then count the same codes in both.
// With static styles off it does nothing, and the model stays as predicted.
void TRandomUse::SettleStyleCodes() {
    if (!Edit.StaticFormat()) return;
    const UnicodeString text = Edit.Text();
    if (const UnicodeString a = WithoutStyleCodes(Model), b = WithoutStyleCodes(text); a != b)
        throw std::runtime_error("without style codes, " + TextDifference(a, b));
    Model = text;
}

TRandomSequence GenerateSequence(uint32_t Seed, int Steps) {
    const std::vector<TRandomOp>& ops = RandomOps();
    int total = 0;
    for (const TRandomOp& op : ops) total += op.Weight;
    // The generator's raw output is used with a remainder, not a library distribution, whose
    // results may vary between implementations. A seed thus gives the same steps everywhere as
    // long as the table of operations is unchanged, and a shorter run is the beginning of a longer
    // one.
    std::mt19937 rng(Seed);
    TRandomSequence sequence;
    for (int i = 0; i < Steps; ++i) {
        int pick = int(rng() % uint32_t(total));
        // Walks the table, taking off each weight until the pick falls inside one. With weights 3,
        // 1 and 2 a pick of 4 leaves 1, then 0, and chooses the third operation. The pick is below
        // the total, so the walk ends inside the table; the total must be above zero.
        size_t k = 0;
        while (pick >= ops[k].Weight) pick -= ops[k++].Weight;
        // Each step carries a seed of its own, so a step can be removed from a sequence without
        // changing the random draws of the others.
        sequence.push_back({ops[k].Name, uint32_t(rng())});
    }
    return sequence;
}

// One step a line, as ParseSequence reads it back. Names must hold no blanks, since the reader
// splits the fields there.
std::string FormatSequence(const TRandomSequence& Sequence) {
    std::string out;
    for (const TRandomStep& step : Sequence) out += step.Op + " " + std::to_string(step.Seed) + "\n";
    return out;
}

TRandomSequence ParseSequence(const std::string& Text) {
    TRandomSequence sequence;
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        TRandomStep step;
        uint64_t seed = 0;
        // Read into 64 bits so that a seed too large for 32 is refused instead of cut down:
        // 4294967296 would otherwise become 0.
        if (!(fields >> step.Op >> seed) || seed > UINT32_MAX)
            throw std::runtime_error("malformed step: " + line);
        // Refused here, before any step has run; RunSequence checks again for sequences that were
        // not parsed.
        if (FindOp(step.Op) == nullptr) throw std::runtime_error("unknown operation: " + step.Op);
        step.Seed = uint32_t(seed);
        sequence.push_back(step);
    }
    return sequence;
}

void RunSequence(const TRandomSequence& Sequence) {
    headless::InstallHeadlessBackEnd().Reset();
    // Declared before the editor, so it is destroyed after it and outlives whatever the editor has
    // queued on it.
    headless::THeadlessDispatcher dispatcher;
    TGuiDispatcherScope scope(dispatcher);
    TVelinEdit edit(nullptr);
    LoadKeys(edit, kRandomUseKeys);
    edit.SetUpdateMode(umBackground);
    edit.SetBounds(0, 0, 300, 120);
    edit.HandleNeeded();
    UnicodeString initial;
    for (int i = 0; i < 12; ++i)
        initial +=
            u"int x = 1; // if\r\n/* a comment\r\nover two */ \"str\" if (x)\r\n#define TODO long words wrap "
            u"around the width of the window\r\n\tplain \x01text\x01 with int\r\n";
    edit.SetText(initial + u"end");
    edit.ClearUndo();
    // Insertions of a few lines keep the text of the lines between in one shared block, as those of
    // a large document do (undo and redo in the record's own memory).
    edit.IParList()->fSharedTextFrom = 16;
    // No record is dropped for lack of room: undoing everything goes back to the first text.
    edit.SetUndoMaxLevel(-1);
    edit.SetUndoMaxSpace(0);

    // Taken from the editor rather than from the string loaded, so the model starts in the
    // editor's own form of the text.
    UnicodeString model = edit.Text();
    // UpToCodes: static styles were on, and a replacement may add restore codes and drop stray pairs.
    auto check = [&](int Step, bool Stated, bool UpToCodes) {
        // Stated tells that the operation has put its expected text in the model. Otherwise the
        // text is not compared, but the state checks below still run.
        const UnicodeString text = edit.Text();
        if (Stated && UpToCodes) {
            if (const UnicodeString a = WithoutStyleCodes(model), b = WithoutStyleCodes(text); a != b)
                throw TRandomUseFailure(Step, "without style codes, " + TextDifference(a, b));
        } else if (Stated && text != model) {
            throw TRandomUseFailure(Step, TextDifference(model, text));
        }
        // Adopts the editor's text, so that an unstated result or differing style codes do not
        // make every later step fail.
        model = text;
        try {
            edit.CheckIntegrity();
        } catch (const Exception& e) {
            throw TRandomUseFailure(Step, "CheckIntegrity: " + std::string(e.what()));
        }
        if (const std::string e = edit.IParList()->CheckInvariants(); !e.empty())
            throw TRandomUseFailure(Step, "paragraph invariants: " + e);
        if (edit.LockedCount() != 0)
            throw TRandomUseFailure(Step, "update lock left: " + std::to_string(edit.LockedCount()));
        if (edit.SelStart() < 0 || edit.SelStart() > edit.CharCount())
            throw TRandomUseFailure(Step, "caret outside the text: " + std::to_string(edit.SelStart()));
        // The selection's length may be negative, hence the absolute value. A column block is left
        // out, as its length is not the span between its two ends.
        if (const int32_t spanned = edit.SelStopNav()->Pos() - edit.SelStartNav()->Pos();
            !edit.ColumnBlockSelection() && spanned != std::abs(edit.SelLength()))
            throw TRandomUseFailure(Step, "the selection spans " + std::to_string(spanned) +
                                              " characters, its length is " +
                                              std::to_string(edit.SelLength()));
    };
    // Step -1 stands for the state before the first step.
    check(-1, true, false);
    // The text when the undo list was last empty (loading empties it).
    UnicodeString undoBase = model;
    // Attributes laid or removed by command since the text was last loaded.
    bool fixedAttributes = false;
    for (size_t i = 0; i < Sequence.size(); ++i) {
        const TRandomOp* op = FindOp(Sequence[i].Op);
        if (op == nullptr) throw TRandomUseFailure(int(i), "unknown operation " + Sequence[i].Op);
        TRandomUse use(edit, dispatcher, Sequence[i].Seed);
        use.Model = model;
        bool stated = false;
        // Read before the operation runs, because the operation may switch static styles off; the
        // check is lenient if they were on before or after it.
        const bool styled = edit.StaticFormat();
        try {
            stated = op->Apply(use);
        } catch (const TRandomUseFailure&) {
            throw;
        } catch (const std::exception& e) {
            throw TRandomUseFailure(int(i), std::string(op->Name) + " raised: " + e.what());
        }
        model = use.Model;
        // The reset comes first, so a loading step that also reports fixed attributes still leaves
        // the flag set.
        if (Sequence[i].Op == "set-text" || Sequence[i].Op == "save-load") fixedAttributes = false;
        fixedAttributes = fixedAttributes || use.FixedAttributes;
        check(int(i), stated, styled || edit.StaticFormat());
        // Comes after check, which has set the model to the editor's actual text, so undoBase is
        // what undoing everything must bring back.
        if (edit.UndoCount() == 0) undoBase = model;
    }

    // Formatting done: every paragraph laid out, and the highlighting that of the text loaded afresh.
    const int last = int(Sequence.size());
    // Failures from here on carry the number of steps, one past the last step's index. Background
    // formatting advances as the dispatcher is pumped; in another mode, or without a window, the
    // paragraphs are formatted directly.
    if (edit.UpdateMode() == umBackground && edit.HandleAllocated()) {
        if (!dispatcher.PumpUntil([&] { return edit.FormatCompleted() >= edit.ParagraphCount(); }, 10000, 5))
            throw TRandomUseFailure(last, "background formatting did not complete");
    } else {
        edit.FormatNow(0, edit.ParagraphCount() - 1, false, false);
    }
    edit.UpdateDynAttributes(0, edit.ParagraphCount() - 1);
    check(last, true, false);
    if (edit.FormatCompleted() < edit.ParagraphCount())
        throw TRandomUseFailure(last, "formatting stopped at " + std::to_string(edit.FormatCompleted()) +
                                          " of " + std::to_string(edit.ParagraphCount()));
    // A twin made from the editor's form stream (every property, the text) and laid out at once in
    // a window of the same size lays out the same lines: no setting change left a layout behind.
    {
        TMemoryStream form;
        WriteComponent(form, &edit);
        // Writing leaves the stream at its end; reading has to start from the beginning.
        form.SetPosition(0);
        TVelinEdit twin(nullptr);
        twin.SetUpdateMode(umImmediate);
        ReadComponent(form, &twin);
        // Set again because reading the form brings in the editor's own update mode.
        twin.SetUpdateMode(umImmediate);
        twin.HandleNeeded();
        // Attributes laid by command are copied over, since the line dump holds each line's first
        // attribute index and would differ without them.
        if (fixedAttributes) twin.SetDynText(0, twin.CharCount(), edit.DynText(0, edit.CharCount()));
        twin.FormatNow(0, twin.ParagraphCount() - 1, false, false);
        if (twin.Text() != edit.Text())
            throw TRandomUseFailure(last, "the form stream's text differs: " +
                                              TextDifference(edit.Text(), twin.Text()));
        if (const std::string d = FirstDifference(DumpLines(*twin.IParList()), DumpLines(*edit.IParList()));
            !d.empty())
            throw TRandomUseFailure(last, "lines differ from those of a twin laid out afresh at " + d);
    }
    // Skipped once attributes were laid or removed by command, since highlighting the text afresh
    // would not reproduce them.
    if (!fixedAttributes) {
        TVelinEdit fresh(nullptr);
        LoadKeys(fresh, kRandomUseKeys);
        LoadParagraphs(*fresh.IParList(), SplitParagraphs(model));
        HighlightAll(fresh);
        if (const std::string d =
                FirstDifference(DumpHighlight(*fresh.IParList()), DumpHighlight(*edit.IParList()));
            !d.empty())
            throw TRandomUseFailure(last, "attributes differ from a fresh highlight at " + d);
    }

    const UnicodeString endText = edit.Text();
    // Bounded by the count, so an undo that never runs out ends the loop instead of hanging it:
    // with a count of 3 at most four calls are made, and the next line reports what is left.
    for (int n = edit.UndoCount(); n >= 0 && edit.CanUndo(); --n) edit.Undo();
    if (edit.CanUndo()) throw TRandomUseFailure(last, "undo does not come to an end");
    if (const UnicodeString text = edit.Text(); text != undoBase)
        throw TRandomUseFailure(last, "undoing everything: " + TextDifference(undoBase, text));
    // Not stated, as the model still holds the text from before the undoing; the call checks the
    // editor's state and takes over the undone text.
    check(last, false, false);
    for (int n = edit.UndoCount(); n >= 0 && edit.CanRedo(); --n) edit.Redo();
    if (edit.CanRedo()) throw TRandomUseFailure(last, "redo does not come to an end");
    if (const UnicodeString text = edit.Text(); text != endText)
        throw TRandomUseFailure(last, "redoing everything: " + TextDifference(endText, text));
    check(last, false, false);
    edit.Finalize();
}

} // namespace velin::test
