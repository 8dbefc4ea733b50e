// The random-use driver: a live headless editor driven by a table of weighted operations, each
// checked against a plain text model where it can state its effect. A sequence is a list of
// steps (an operation's name and a seed of its own), so that dropping steps leaves a sequence that
// still runs: every step draws its positions and text from its own seed and the editor's state.
#pragma once

#include "editor/VelinEdit.h"
#include "headless/HeadlessDispatcher.h"

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velin::test {

// What an operation works with during one step.
class TRandomUse {
public:
    TRandomUse(TVelinEdit& Edit, headless::THeadlessDispatcher& Dispatcher, uint32_t Seed)
        : Edit(Edit), Dispatcher(Dispatcher), fRng(Seed) {}

    TVelinEdit& Edit;
    headless::THeadlessDispatcher& Dispatcher;
    // The text the editor must hold after the step; CR LF between paragraphs.
    UnicodeString Model;
    // Set by a step that laid or removed attributes by command: they are no longer those a fresh
    // highlight of the text gives, and the form stream does not carry them.
    bool FixedAttributes = false;

    // 0 .. N - 1 (0 when N <= 0).
    int32_t Below(int32_t N) { return N <= 0 ? 0 : int32_t(fRng() % uint32_t(N)); }
    bool OneIn(int32_t N) { return Below(N) == 0; }
    // A text position, 0 .. CharCount().
    int32_t Position() { return Below(Edit.CharCount() + 1); }
    // Up to MaxPieces pieces of text: words, keys that open and close ranges, breaks of every kind
    // and style-code characters.
    UnicodeString Pieces(int MaxPieces);
    // Model.replace for a replacement of From .. To (either order) by Text, as the editor does it:
    // an end between CR and LF goes back to the CR, and every break comes in as CR LF.
    void ReplaceInModel(int32_t From, int32_t To, UnicodeStringView Text);
    // With static styles on, compares the editor's text with the model without style codes (throws
    // std::runtime_error when they differ) and takes the editor's text as the model: the positions
    // of the next edit in the same step are the editor's.
    void SettleStyleCodes();

private:
    std::mt19937 fRng;
};

// Every break (CR LF, LF CR, CR, LF) as CR LF, the way the text store counts it.
UnicodeString NormalizedBreaks(UnicodeStringView Text);
UnicodeString WithoutStyleCodes(UnicodeStringView Text);
// Where two texts first differ, with a little of each around it.
std::string TextDifference(const UnicodeString& Expected, const UnicodeString& Actual);

// One entry of the table. Apply changes the editor; it returns true when it has brought Model to
// what the editor must now hold, false when the model cannot state the effect (the model then
// takes the editor's text, and only the invariants are checked). With static styles on, the text
// is compared without its style codes: a replacement may add restore codes and drop stray pairs.
struct TRandomOp {
    const char* Name;
    int Weight;
    std::function<bool(TRandomUse&)> Apply;
};

// The table (RandomUseOps.cpp).
const std::vector<TRandomOp>& RandomOps();
// Appends the keys, mouse, clipboard, undo, folding, style and transfer operations
// (RandomUseInput.cpp).
void AddInputOps(std::vector<TRandomOp>& Ops);

struct TRandomStep {
    std::string Op;
    uint32_t Seed = 0;
};
using TRandomSequence = std::vector<TRandomStep>;

// Steps drawn by weight from Seed.
TRandomSequence GenerateSequence(uint32_t Seed, int Steps);
// One step a line: "<name> <seed>".
std::string FormatSequence(const TRandomSequence& Sequence);
// The lines of FormatSequence; throws std::runtime_error on an unknown name or a malformed line.
TRandomSequence ParseSequence(const std::string& Text);

// A check that failed, at Step (-1: after the last step).
struct TRandomUseFailure : std::runtime_error {
    TRandomUseFailure(int Step, const std::string& What)
        : std::runtime_error("failed at step " + std::to_string(Step) + ": " + What), Step(Step) {}
    int Step;
};

// Runs Sequence on a new live editor; after every step the text equals the model, CheckIntegrity
// and the paragraph invariants hold and no update lock is left; at the end, once formatting is
// done, the attributes equal those of a fresh full highlight of the same text (unless attributes
// were laid by command since the last load), and the lines those of a twin read from the editor's
// form stream, given the editor's attributes when some were laid by command, and laid out afresh; undoing
// everything restores the text as it was when the undo list was last empty, and redoing everything the end
// text. Throws TRandomUseFailure at the first check that fails.
void RunSequence(const TRandomSequence& Sequence);

} // namespace velin::test
