// Keyword matching: laying the editor's and its highlighter's keywords over a stretch of one
// paragraph as dynamic attributes.
#pragma once

#include "support/Navigator.h"

#include <memory>
#include <vector>

namespace velin {

class TKeywordList;
struct TveKeywordTables;

// The lookup tables the keyword pass derives from keyword lists, kept by one editor for the lists
// it matches: built when a list is first matched, again when it has changed since (its
// ChangeStamp) or the delimiters have. An editor is used from one thread, so no two threads share
// tables that may be rebuilt; the pass shared among threads only reads tables built before.
class TveKeywordTablesCache {
public:
    TveKeywordTablesCache() noexcept;
    ~TveKeywordTablesCache();
    TveKeywordTablesCache(const TveKeywordTablesCache&) = delete;
    TveKeywordTablesCache& operator=(const TveKeywordTablesCache&) = delete;

    // The tables of List with Delimiters, valid until the next call.
    const TveKeywordTables& For(const TKeywordList& List, const TveCharSet& Delimiters);

private:
    // The lists matched last, the latest first; at most kLists (a highlighter chain's lists beside
    // the editor's own).
    static constexpr size_t kLists = 4;
    std::vector<std::unique_ptr<TveKeywordTables>> fTables;
};

// For tests: while on, the keyword pass finds delimiters a unit at a time even on a processor
// that can test sixteen at once, so that both ways can be compared. Process-wide; off by default.
void vesTestingForceScalarDelimiters(bool On) noexcept;
// The pass tests sixteen units at once here unless forced not to.
bool vesVectorDelimitersAvailable() noexcept;

// Lays the attached highlighter's keywords, then the editor's own, between Start and Stop (same
// paragraph, Start at or before Stop; a Stop in a later paragraph counts as the end of Start's).
// On return Start stands at the end of the last keyword laid when that lies beyond it, and Stop at
// the end of any keyword reaching past it, both after the records at their offset. Navigators of
// the editor at or after the first keyword laid are invalidated.
//
// The editor's keywords are laid only when its ApplyKeyWords is on and its list is not updating;
// keywords of context 0 or of no length never. Keywords are not laid where the record in force
// forbids them (an active record with a context, unless the list resets keywords and the record
// opens a keyword level), never across such text, and not beyond nesting level 15. The earlier
// keyword in list order wins any overlap. Whole-word keywords need a delimiter or a paragraph end
// on both sides. Each occurrence is a record of DynStyle style + 192, Level = the level in force + 1,
// KeyIndex[Level] = the keyword's index (entries below copied from the record in force, above 0),
// StartKlen = StopKLen = its length, followed at its end by the attribute that was in force there.
void ApplyKeywordsListP(TVelinNavigator& Start, TVelinNavigator& Stop);

// The editor's own keywords alone (no highlighter) between offsets StartOff and StopOff of
// paragraph ParNb, as ApplyKeywordsListP lays them; NewStart and NewStop receive where Start and
// Stop would move. For callers that hold no navigators there, such as the editor's parse-ahead.
// The caller drops the editor's upper-cased copy first if the text changed (InvalidateUpText).
// Par, when given, is paragraph ParNb's record.
void vesApplyEditorKeywords(TCustomVelinEditBase& Edit, int32_t ParNb, int32_t StartOff, int32_t StopOff,
                            int32_t& NewStart, int32_t& NewStop, ParInfo* Par = nullptr);

// The editor's own keywords over the whole of every paragraph From..To (clamped) that lacks
// vepKeywDone, each as vesApplyEditorKeywords lays them after InvalidateUpText, and each then
// marked vepKeywDone (also when the editor's keywords are not laid at all). For the editor's
// parse-ahead without a highlighter.
// A long stretch (16,384 paragraphs and more per thread) is shared out among up to Threads threads
// (0: as many as the processor offers, up to 4; 1: the calling thread only), unless some keyword
// matches upper-cased text; the call returns when all are done, with the same result. When a
// paragraph's pass fails, the other parts still finish and the first failure is raised.
void vesApplyEditorKeywordsToPars(TCustomVelinEditBase& Edit, int32_t From, int32_t To, int Threads = 1);

} // namespace velin
