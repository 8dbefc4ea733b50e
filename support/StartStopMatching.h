// The range parser: laying one attribute over a stretch of text (SetDynStyleP), finding the stop
// and start keys of start-stop ranges, and re-parsing paragraphs with the hand-over of the state at
// a paragraph's end to the next one.
#pragma once

#include "support/Navigator.h"

#include <cstdint>

namespace velin {

struct TKeywordInfo;

// Lays Dyn over the text between Nav1 and Nav2 (either order). The record in force at the earlier
// navigator (at its attribute index) is Prev: the copy takes Prev's collapse level (one more when
// it is active and collapsible) and never the collapsed mark; with Apply it is active (bit 7 added),
// else plain (DynStyle 0). The copy is inserted at the earlier navigator when Apply or Prev is
// active; every record after it up to and including the end position is removed; later paragraphs
// of the stretch take the copy as their start attribute (one shared record); at the end position,
// unless the text ends there, the attribute that was in force there is inserted again (its
// StartKlen reduced by the distance it moved) when Apply or it is active. Touched paragraphs lose
// vepFormatted. With ExtendMods the list's modified range covers the stretch. On return the earlier
// navigator stands right of the inserted copy, the later one at the end position with its
// attribute index re-derived.
void SetDynStyleP(TParagraphsList& List, TVelinNavigator& Nav1, TVelinNavigator& Nav2, const DynInfoRec& Dyn,
                  bool Apply, bool ExtendMods);

// Looks for the end of the range in force at Nav1, up to Nav2, in Nav1's paragraph. When found,
// lays the closing record (the enclosing state, or the range of the key chained to this one) at
// the stop key's end, puts Nav2 there after the records, and returns true. Ranges not opened by
// one of the editor's keys go to the highlighter.
bool FindStop(TVelinNavigator& Nav1, TVelinNavigator& Nav2);

// Looks for the first start key at or after Nav1 (one straddling Nav1 included) that begins at or
// before Nav2, in Nav1's paragraph: the editor's keys first, then the highlighter's. When found,
// lays the opening record at the key's first character, puts Nav2 after the key, after the
// records there, and returns true. Nothing is opened beyond level 15.
bool FindStart(TVelinNavigator& Nav1, TVelinNavigator& Nav2);

// Re-parses the ranges from Start to Stop (Start at a paragraph's beginning or the first position an
// edit affected, Stop at the end of a paragraph). FinalDyn is the state the text after the stretch
// assumed; when the state found at the end differs, the paragraph after is marked for re-parsing
// (vepSSDone, vepKeywDone and vepFormatted cleared, the new state as its start attribute, the
// list's fUpdateStopPar and fModStopPar raised). On return Stop is at the end of the parsed
// stretch and fLastStartStopParsed is its paragraph. Context runs (vesIsContextRun) are kept and
// skipped.
void ApplyStartStopKeyListP(TVelinNavigator& Start, TVelinNavigator& Stop, DynInfoRec& FinalDyn);

// The record that opens level Level (0..vesMaxLevel) for a key with attributes Info, Number in
// that level's key slot; the keys of the levels below come from Below (none when Below opens no
// level), deeper slots are cleared, and the key lengths stay those of Below.
DynInfoRec vesLevelRecord(const DynInfoRec& Below, const TKeywordInfo& Info, int16_t Number,
                          int Level) noexcept;

// What ApplyStartStopKeyListP does over each paragraph From..Upto (clamped) that lacks vepSSDone, in
// order, from its start to its end, FinalDyn carrying the state between them: the parse-ahead of
// the editor, without a navigator for each paragraph.
void vesParseStartStopUpTo(TCustomVelinEditBase& Edit, int32_t From, int32_t Upto, DynInfoRec& FinalDyn);

// How many paragraphs ApplyStartStopKeyListP and vesParseStartStopUpTo have parsed since the program started
// (a paragraph parsed twice counts twice); for tests and benchmarks that check how far a re-parse travelled.
uint64_t vesStartStopParagraphsParsed() noexcept;

// Puts Nav at Offset (clamped to the paragraph) of paragraph ParNb, after the records that start
// there when Right, before them otherwise.
void vesPlaceNav(TVelinNavigator& Nav, int32_t ParNb, int32_t Offset, bool Right);

} // namespace velin
