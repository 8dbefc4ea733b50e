// Filling a paragraph list or an editor with text straight through the record routines, for tests
// and benchmarks, and a readable dump of the records.
#pragma once

#include "support/VESupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velin::test {

// The paragraphs of Text separated by CR LF.
std::vector<UnicodeString> SplitParagraphs(UnicodeStringView Text);

// Replaces the list's text by Pars the way a load does: one shared buffer, compact records where
// the length allows, one line each, offsets, line starts and totals set. Empty paragraphs get no
// text pointer.
void LoadParagraphs(TParagraphsList& List, const std::vector<UnicodeString>& Pars);
// The same with Count paragraphs of 0 .. MaxLength random letters and spaces (seeded).
void LoadRandomParagraphs(TParagraphsList& List, int32_t Count, int32_t MaxLength, uint32_t Seed);
// Replaces the editor's text (CR LF separated) and puts its navigators at position 0.
void LoadText(TCustomVelinEditBase& Edit, UnicodeStringView Text);

// Recomputes StartOffset, StartLine, fTextLen and both line counts from the records (a hidden
// paragraph shows no line, the first of a collapsed block one).
void Renumber(TParagraphsList& List);
// Gives paragraph Index display lines ending at Stops (the last must be the length), each with its
// StartDynNb and the width of its characters; then renumbers.
void SetLineStops(TParagraphsList& List, int32_t Index, const std::vector<int32_t>& Stops);
// Sets or clears vepHidden of paragraph Index; then renumbers.
void SetHidden(TParagraphsList& List, int32_t Index, bool Hidden);
// Appends an active attribute at Offset to paragraph Index (offsets must be given in order).
void AddAttribute(TParagraphsList& List, int32_t Index, int32_t Offset, int8_t CollapseLevel = 0,
                  dInfoCollpsStates State = {});

// Gives paragraph Index exactly these line records (the first becomes FirstLine); then renumbers.
void SetLines(TParagraphsList& List, int32_t Index, const std::vector<LineInfo>& Lines);
// Gives every paragraph after the first the attribute in force at the end of the one before as its
// start attribute, as start-stop parsing does (a copy of the last record, or the shared start
// attribute of a paragraph without records).
void ChainStartAttributes(TParagraphsList& List);

// One line per paragraph: number, offset, line, length, text, form and flags, lines, attributes.
std::string DumpParagraphs(const TParagraphsList& List);
// One line per paragraph: start line, hidden flag, then the start attribute and each record as
// offset:collapse level with c (collapsible) and x (collapsed), e.g. "3: L3 start 0 | 1:1cx 4:0".
std::string DumpAttributes(const TParagraphsList& List);

} // namespace velin::test
