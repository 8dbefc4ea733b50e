// Keyword matching: the keyword pass over a stretch of one paragraph.
//
// Every keyword is searched in list order over a window around the stretch; an accepted occurrence
// hides its text from later keywords, and text under attributes that forbid keywords is hidden
// from all of them. Instead of one substring scan per keyword, the window is scanned once: whole
// words are looked up in a hash table of the whole-word keywords that hold no delimiter, and every
// other keyword is tried where its first character stands. The hits are then replayed keyword by
// keyword in list order with the resume-after-occurrence rule, which gives the same occurrences as
// the scans one keyword at a time. (For a whole-word keyword without delimiters, only hits that
// begin a word and end one can be accepted, and the rejected ones cannot hide an acceptable one,
// because an overlapping hit would begin after a character of the keyword, never a delimiter.)
#include "support/KeywordMatching.h"

#include "support/AttributeRuns.h"
#include "support/Highlighter.h"
#include "support/KeywordList.h"
#include "support/ParagraphCursor.h"
#include "support/ParagraphsList.h"
#include "support/StartStopMatching.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELIN_KEYWORDS_SSSE3 1
#include <immintrin.h>
#else
#define VELIN_KEYWORDS_SSSE3 0
#endif

namespace velin {

// Lookup tables derived from one keyword list and a delimiter set; List, Stamp and Delimiters say
// which (set once the tables are complete).
struct TveKeywordTables {
    uint64_t Stamp = 0;
    const TKeywordList* List = nullptr;
    // Whole-word keywords without delimiters, by their matching form: Raw for woMatchCase, Up for
    // the others. Open addressing; each slot holds a keyword index or -1. The first keyword of a
    // form in list order owns it (a later one could never match there).
    struct TWordTable {
        // A form, copied into Units at From .. From + Length; Index -1 for an empty slot.
        struct TSlot {
            int32_t Index = -1;
            uint32_t Length = 0;
            uint32_t From = 0;
        };
        std::vector<TSlot> Slots;
        std::vector<WideChar> Units;
        uint32_t Mask = 0;
        int32_t Count = 0;
        // By the low byte of a form's first unit: bit n - 1 for a form of length n (bit 31 for 32
        // and more), so that most words are turned away before hashing.
        uint32_t Lengths[256] = {};
    } RawWords, UpWords;
    int32_t MinWord = 0, MaxWord = 0;
    // Every other keyword, by the low byte of its first matching unit, in list order.
    std::array<std::vector<int32_t>, 256> RawFirst, UpFirst;
    bool AnyOther = false;
    bool AnyUp = false; // some keyword matches upper-cased text
    TveCharSet Delimiters;
    uint8_t IsDelimiter[256] = {}; // Delimiters as a table, by veChar
    // The same by unit, so that the word scan needs no capping: 1 for a delimiter.
    std::vector<uint8_t> UnitIsDelimiter;
    // The delimiters below 128 as a nibble table: bit h of NibbleRows[l] for unit h * 16 + l.
    alignas(16) uint8_t NibbleRows[16] = {};
    bool Ssse3 = false; // the processor has the sixteen-unit delimiter test
};

namespace {

using TKeywordTables = TveKeywordTables;

// A hash of a word from its length and three of its units, cheap enough for every word of a text.
inline uint32_t HashWord(const WideChar* S, uint32_t Length) noexcept {
    uint32_t h =
        S[0] * 0x9E3779B1u ^ S[Length / 2] * 0x85EBCA77u ^ S[Length - 1] * 0xC2B2AE3Du ^ Length * 0x27D4EB2Fu;
    return h ^ (h >> 15);
}

bool CpuHasSsse3() noexcept {
#if VELIN_KEYWORDS_SSSE3
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool Usable(const TKeyInfoLen& Entry) noexcept {
    return Entry.KeyLen > 0 && Entry.BasicPart.ContextNumber != 0 &&
           Entry.KeywordTrans.size() == size_t(Entry.KeyLen);
}

// A[0 .. Length) equals B[0 .. Length), compared four units at a time.
inline bool SameUnits(const WideChar* A, const WideChar* B, uint32_t Length) noexcept {
    uint32_t i = 0;
    for (; i + 4 <= Length; i += 4) {
        uint64_t a, b;
        std::memcpy(&a, A + i, sizeof a);
        std::memcpy(&b, B + i, sizeof b);
        if (a != b) return false;
    }
    for (; i < Length; ++i)
        if (A[i] != B[i]) return false;
    return true;
}

// The slot of S[0 .. Length) in Table: the one holding it, or the empty one where it would go.
inline const TKeywordTables::TWordTable::TSlot& SlotOf(const TKeywordTables::TWordTable& Table,
                                                       const WideChar* S, uint32_t Length) noexcept {
    uint32_t slot = HashWord(S, Length) & Table.Mask;
    for (;;) {
        const TKeywordTables::TWordTable::TSlot& entry = Table.Slots[slot];
        if (entry.Index < 0) return entry;
        if (entry.Length == Length && SameUnits(Table.Units.data() + entry.From, S, Length)) return entry;
        slot = (slot + 1) & Table.Mask;
    }
}

void AddWord(TKeywordTables::TWordTable& Table, const TKeyInfoLenList& Keys, int32_t Index) {
    const UnicodeString& form = Keys[size_t(Index)]->KeywordTrans;
    const uint32_t length = uint32_t(form.size());
    const auto& found = SlotOf(Table, form.data(), length);
    if (found.Index >= 0) return;
    auto& slot = Table.Slots[size_t(&found - Table.Slots.data())];
    slot.Index = Index;
    slot.Length = length;
    slot.From = uint32_t(Table.Units.size());
    Table.Units.insert(Table.Units.end(), form.begin(), form.end());
    ++Table.Count;
    Table.Lengths[form[0] & 0xFF] |= 1u << std::min<size_t>(form.size() - 1, 31);
}

// Some form in Table has S's first unit (by its low byte) and Length (capped at 32); Length > 0.
inline bool MayHold(const TKeywordTables::TWordTable& Table, const WideChar* S, int32_t Length) noexcept {
    return (Table.Lengths[S[0] & 0xFF] >> std::min(Length - 1, 31)) & 1;
}

// The keyword whose form is S[0 .. Length), or -1; Length > 0.
inline int32_t FindWord(const TKeywordTables::TWordTable& Table, const WideChar* S, int32_t Length) noexcept {
    return SlotOf(Table, S, uint32_t(Length)).Index;
}

// Tables (fresh ones) built for List and Delimiters.
void BuildTables(TKeywordTables& tables, const TKeywordList& List, const TveCharSet& Delimiters) {
    for (int c = 0; c < 256; ++c) tables.IsDelimiter[c] = Delimiters.Contains(uint8_t(c)) ? 1 : 0;
    // veChar maps every unit from 255 up to 255.
    tables.UnitIsDelimiter.assign(65536, tables.IsDelimiter[255]);
    std::copy(tables.IsDelimiter, tables.IsDelimiter + 255, tables.UnitIsDelimiter.begin());
    for (int c = 0; c < 128; ++c)
        if (tables.IsDelimiter[c]) tables.NibbleRows[c & 15] |= uint8_t(1u << (c >> 4));
    tables.Ssse3 = CpuHasSsse3();
    const TKeyInfoLenList& keys = List.KeyList();
    uint32_t size = 16;
    while (size < keys.size() * 2 + 2) size *= 2;
    for (auto* table : {&tables.RawWords, &tables.UpWords}) {
        table->Slots.assign(size, {});
        table->Mask = size - 1;
    }
    tables.MinWord = INT32_MAX;
    for (int32_t i = 0; i < int32_t(keys.size()); ++i) {
        const TKeyInfoLen& entry = *keys[size_t(i)];
        if (!Usable(entry)) continue;
        const bool matchCase = entry.BasicPart.Options.Contains(woMatchCase);
        if (!matchCase) tables.AnyUp = true;
        const UnicodeString& form = entry.KeywordTrans;
        const bool hasDelimiter =
            std::any_of(form.begin(), form.end(), [&](WideChar c) { return Delimiters.ContainsChar(c); });
        if (entry.BasicPart.Options.Contains(woWholeWordsOnly) && !hasDelimiter) {
            AddWord(matchCase ? tables.RawWords : tables.UpWords, keys, i);
            tables.MinWord = std::min(tables.MinWord, entry.KeyLen);
            tables.MaxWord = std::max(tables.MaxWord, entry.KeyLen);
        } else {
            (matchCase ? tables.RawFirst : tables.UpFirst)[form[0] & 0xFF].push_back(i);
            tables.AnyOther = true;
        }
    }
    tables.List = &List;
    tables.Stamp = List.ChangeStamp();
    tables.Delimiters = Delimiters;
}

// A hit of keyword Keyword at window index Index (before replaying).
struct THit {
    int32_t Keyword;
    int32_t Index;
};

// Window indices From .. To - 1.
struct TStretch {
    int32_t From;
    int32_t To;
};

// Buffers reused from call to call.
struct TWork {
    std::vector<uint8_t> Hidden;  // per window unit: forbidden, or under an accepted occurrence
    std::vector<WideChar> Up;     // the upper-cased window
    std::vector<uint64_t> Breaks; // bit i % 64 of word i / 64: window unit i is a delimiter
    std::vector<THit> Hits;
    std::vector<TStretch> Forbidden; // text under records forbidding keywords, in window order
    TDynInfoArray Run;               // the paragraph's records while occurrences are laid
    std::vector<TNavChange> Changes; // the paragraphs a pass over many changed, in order
};

// One per thread: the keyword pass over many paragraphs may run on several.
thread_local TWork tWork;

TWork& Work() {
    return tWork;
}

// Marks the delimiters of S[0 .. Length) in Breaks[0 .. Length / 64] (UnitIsDelimiter: 1 for a
// delimiter, by unit), and every bit past Length, so that at least one set bit follows any unit
// (the last word is all ones when Length is a multiple of 64).
void MarkDelimitersScalar(const WideChar* S, int32_t Length, const uint8_t* UnitIsDelimiter,
                          uint64_t* Breaks) {
    const int32_t words = Length / 64 + 1;
    auto bit = [UnitIsDelimiter](WideChar c, int shift) { return uint64_t(UnitIsDelimiter[c]) << shift; };
    for (int32_t w = 0; w < words; ++w) {
        const WideChar* block = S + w * 64;
        const int32_t n = std::min(64, Length - w * 64);
        uint64_t bits = n < 64 ? ~uint64_t(0) << n : 0;
        int32_t j = 0;
        for (; j + 8 <= n; j += 8) {
            const WideChar* b = block + j;
            const uint64_t group = bit(b[0], 0) | bit(b[1], 1) | bit(b[2], 2) | bit(b[3], 3) | bit(b[4], 4) |
                                   bit(b[5], 5) | bit(b[6], 6) | bit(b[7], 7);
            bits |= group << j;
        }
        for (; j < n; ++j) bits |= bit(block[j], j);
        Breaks[w] = bits;
    }
}

#if VELIN_KEYWORDS_SSSE3
// Bit j set where unit j of P[0 .. 16) is a delimiter: units below 128 are looked up in the nibble
// table by byte shuffles, a group holding any other unit through UnitIsDelimiter.
__attribute__((target("ssse3"))) inline uint32_t Delimiters16(const WideChar* P,
                                                              const TKeywordTables& Tables) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 8));
    const __m128i nonAscii = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(int16_t(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())) != 0xFFFF) {
        uint32_t dels = 0;
        for (int j = 0; j < 16; ++j) dels |= uint32_t(Tables.UnitIsDelimiter[P[j]]) << j;
        return dels;
    }
    const __m128i lowNibble = _mm_set1_epi8(15);
    const __m128i columns = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i bytes = _mm_packus_epi16(a, b);
    const __m128i row = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(Tables.NibbleRows)),
                                         _mm_and_si128(bytes, lowNibble));
    const __m128i column = _mm_shuffle_epi8(columns, _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble));
    const __m128i plain = _mm_cmpeq_epi8(_mm_and_si128(row, column), _mm_setzero_si128());
    return ~uint32_t(_mm_movemask_epi8(plain)) & 0xFFFFu;
}

// MarkDelimitersScalar sixteen units at a time. The last group of a text of 16 units or more is
// read ending at its end, overlapping the one before; a shorter text is copied out first.
__attribute__((target("ssse3"))) void MarkDelimitersSsse3(const WideChar* S, int32_t Length,
                                                          const TKeywordTables& Tables, uint64_t* Breaks) {
    const int32_t words = Length / 64 + 1;
    if (Length < 16) {
        WideChar copy[16] = {};
        std::memcpy(copy, S, size_t(Length) * sizeof(WideChar));
        Breaks[0] = uint64_t(Delimiters16(copy, Tables)) | ~uint64_t(0) << Length;
        return;
    }
    const int32_t whole = Length / 16; // groups lying wholly inside
    for (int32_t w = 0; w < words; ++w) {
        uint64_t bits = 0;
        const int32_t last = std::min(whole, w * 4 + 4);
        for (int32_t g = w * 4; g < last; ++g)
            bits |= uint64_t(Delimiters16(S + g * 16, Tables)) << (g % 4 * 16);
        Breaks[w] = bits;
    }
    if (const int32_t rest = Length % 16; rest > 0) {
        const uint64_t dels = Delimiters16(S + Length - 16, Tables) >> (16 - rest);
        Breaks[whole / 4] |= dels << (whole % 4 * 16);
    }
    Breaks[Length / 64] |= ~uint64_t(0) << (Length % 64);
}
#endif

std::atomic<bool> gScalarDelimitersForced{false};

void MarkDelimiters(const WideChar* S, int32_t Length, const TKeywordTables& Tables,
                    std::vector<uint64_t>& Breaks) {
    Breaks.resize(size_t(Length / 64 + 1));
#if VELIN_KEYWORDS_SSSE3
    if (Tables.Ssse3 && !gScalarDelimitersForced.load(std::memory_order_relaxed)) {
        MarkDelimitersSsse3(S, Length, Tables, Breaks.data());
        return;
    }
#endif
    MarkDelimitersScalar(S, Length, Tables.UnitIsDelimiter.data(), Breaks.data());
}

// The first unit at or after From that Breaks marks.
int32_t NextBreak(const std::vector<uint64_t>& Breaks, int32_t From) noexcept {
    size_t w = size_t(From / 64);
    uint64_t bits = Breaks[w] & (~uint64_t(0) << (From % 64));
    while (bits == 0) bits = Breaks[++w];
    return int32_t(w * 64) + std::countr_zero(bits);
}

// Keywords may be laid where Rec is in force.
bool KeywordsAllowed(const DynInfoRec& Rec, bool ResetKeywords) noexcept {
    if (!(Rec.DynStyle & vesDynActive) || Rec.Context == 0) return true;
    if (!ResetKeywords) return false;
    const int level = vesOpenedLevel(Rec);
    return level >= 0 && Rec.KeyIndex[level] >= 0;
}

// Lays keyword Key (number Number) over Offset .. Offset + Length of a paragraph whose records are
// being built in Run (StartAttrib in force at its start); AtTextEnd says the occurrence ends the
// text. Returns false, laying nothing, at the deepest nesting level.
bool LayOccurrence(TDynInfoArray& Run, const DynInfoRec& StartAttrib, const TKeyInfoLen& Key, int32_t Number,
                   int32_t Offset, int32_t Length, bool AtTextEnd) {
    const int32_t index = vesDynAfter(Run, Offset);
    DynInfoRec* inRun = index == 0 ? nullptr : &Run[size_t(index - 1)];
    const DynInfoRec& cur = inRun != nullptr ? *inRun : StartAttrib;
    const int level = vesOpenedLevel(cur);
    if (level >= vesMaxLevel) return false;
    // Only a record of this paragraph's run is written: the start attribute is shared with
    // other paragraphs and stands for the state an earlier paragraph handed over.
    if (level >= 0 && inRun != nullptr) inRun->StopKLen = 0;
    DynInfoRec rec = vesLevelRecord(cur, Key.BasicPart, int16_t(Number), level + 1);
    rec.StartKlen = uint16_t(std::min(Length, 65535));
    rec.StopKLen = rec.StartKlen;
    if (size_t(index) < Run.size()) {
        vesLayInRun(Run, StartAttrib, index, Offset, Offset + Length, rec, true, AtTextEnd);
        return true;
    }
    // Nothing follows Offset: what vesLayInRun lays there, appended directly. The occurrence takes
    // the collapse level in force (it is never collapsible itself); the record in force is
    // restored at its end.
    rec.CollpsLevel = int8_t(DynToCollapseLevel(cur));
    rec.DynOffset = Offset;
    DynInfoRec again = cur;
    again.DynOffset = Offset + Length;
    const int64_t from = inRun != nullptr ? cur.DynOffset : 0;
    again.StartKlen = uint16_t(std::max<int64_t>(0, int64_t(again.StartKlen) - (Offset + Length - from)));
    Run.push_back(rec);
    if (!AtTextEnd) Run.push_back(again);
    return true;
}

} // namespace

namespace {

// What the keyword pass reads from the editor, gathered once for any number of paragraphs.
struct TKeywordPass {
    TCustomVelinEditBase& Edit;
    TParagraphsList& Paragraphs;
    const TKeywordList& List;
    const TKeywordTables& Tables;
    bool Reset;
    int32_t Longest;
};

// The replay below for the commonest paragraph, built directly: no records and a plain start
// attribute, and hits of the word scan only (Hits, in window order). Whole words never overlap or
// touch, so every hit in the stretch is laid, and in any order the replay gives each occurrence a
// record that owes nothing to the plain state but its collapse level (0), followed by that state
// again (its StartKlen reduced by the distance from the paragraph's start) unless the text ends
// there. The run is stored at its exact size at once.
int32_t LayWordHits(const TKeywordPass& Pass, ParInfo& Par, const std::vector<THit>& Hits, int32_t StartOff,
                    int32_t StopOff, int32_t WinStart, int32_t& NewStart, int32_t& NewStop) {
    const TKeyInfoLenList& keys = Pass.List.KeyList();
    const DynInfoRec start = vesStartAttrib(Par);
    const int64_t textLen = Pass.Paragraphs.fTextLen;
    // The hits the replay accepts: none begins after Stop, and (without the reset) none ends
    // before Start by more than its own length.
    auto accepted = [&](const THit& Hit) {
        const int32_t len = keys[size_t(Hit.Keyword)]->KeyLen;
        const int32_t offset = WinStart + Hit.Index;
        return offset <= StopOff && (Pass.Reset || offset >= std::max(0, StartOff - len));
    };
    size_t count = 0;
    for (const THit& hit : Hits) count += accepted(hit) ? 2 : 0;
    if (count == 0) return -1;
    const THit* last = nullptr;
    for (const THit& hit : Hits)
        if (accepted(hit)) last = &hit;
    const int32_t lastEnd = WinStart + last->Index + keys[size_t(last->Keyword)]->KeyLen;
    const bool atTextEnd = Par.StartOffset + int64_t(lastEnd) >= textLen;
    if (atTextEnd) --count;
    SetParExtras(Par);
    // As the replay stores it: in the run's own buffer when that has exactly the size, else in a new one.
    TDynInfoArray& run = vesRun(Par);
    TDynInfoArray exact;
    TDynInfoArray& target = run.capacity() == count ? run : exact;
    target.clear();
    target.reserve(count);
    int32_t smallest = -1;
    for (const THit& hit : Hits) {
        if (!accepted(hit)) continue;
        const TKeyInfoLen& key = *keys[size_t(hit.Keyword)];
        const int32_t offset = WinStart + hit.Index;
        const int32_t end = offset + key.KeyLen;
        DynInfoRec& rec = target.emplace_back(start);
        std::fill(std::begin(rec.KeyIndex), std::end(rec.KeyIndex), int16_t(0));
        rec.KeyIndex[0] = int16_t(hit.Keyword);
        rec.DynOffset = offset;
        rec.DynStyle = uint8_t((key.BasicPart.Style.Bits() & 0x3F) | vesDynOpensLevel);
        rec.Level = 0;
        rec.CollpsLevel = 0;
        rec.CollpsState = {};
        rec.Backgnd = key.BasicPart.Backgnd;
        rec.Foregnd = key.BasicPart.Foregnd;
        rec.Context = key.BasicPart.ContextNumber;
        rec.Cursor = int16_t(key.BasicPart.Cursor);
        rec.StartKlen = uint16_t(std::min(key.KeyLen, 65535));
        rec.StopKLen = rec.StartKlen;
        if (&hit != last || !atTextEnd) {
            DynInfoRec& again = target.emplace_back(start);
            again.DynOffset = end;
            again.StartKlen = uint16_t(std::max<int64_t>(0, int64_t(start.StartKlen) - end));
        }
        if (smallest < 0) smallest = offset;
        NewStart = std::max(NewStart, end);
        NewStop = std::max(NewStop, end);
    }
    if (&target == &exact) run.swap(exact);
    Par.ParState.Exclude(vepFormatted);
    vesRefreshLineDynNbs(Par);
    return smallest;
}

// The editor's keywords may be laid: its ApplyKeyWords is on and its list has entries and is not updating.
const TKeywordList* LayableKeywords(TCustomVelinEditBase& Edit) {
    const TKeywordList* keywords = Edit.Keywords();
    if (!Edit.ApplyKeyWords() || keywords == nullptr || keywords->GetCount() == 0 || keywords->Updating())
        return nullptr;
    return keywords;
}

// vesApplyEditorKeywords on paragraph ParNb (record Par) without the navigators: returns the offset
// of the first keyword laid, or -1 when none was.
int32_t ApplyToParagraph(const TKeywordPass& Pass, ParInfo& Par, int32_t ParNb, int32_t StartOff,
                         int32_t StopOff, int32_t& NewStart, int32_t& NewStop) {
    ParInfo& par = Par;
    const int32_t parNb = ParNb;
    const int32_t length = vesLength(par);
    const int32_t startOff = std::clamp(StartOff, 0, length);
    const int32_t stopOff = std::clamp(StopOff, startOff, length);
    const bool reset = Pass.Reset;

    // Gate: where keywords are forbidden at Start and no record follows before Stop, nothing can be laid.
    const int32_t startIndex = vesDynAfter(par, startOff);
    if (!KeywordsAllowed(vesInForce(par, startIndex), reset) &&
        (startIndex >= int32_t(vesDyns(par).size()) || vesDyns(par)[size_t(startIndex)].DynOffset > stopOff))
        return -1;

    const int32_t longest = Pass.Longest;
    const int32_t winStart = std::max(0, startOff - longest - 1);
    const int32_t winEnd = int32_t(std::min<int64_t>(length, int64_t(stopOff) + longest));
    if (winEnd <= winStart) return -1;
    const int32_t winLen = winEnd - winStart;

    const TKeywordTables& tables = Pass.Tables;
    const TKeyInfoLenList& keys = Pass.List.KeyList();
    const uint8_t* isDelimiter = tables.IsDelimiter;
    auto delimiter = [isDelimiter](WideChar c) { return isDelimiter[veChar(c)] != 0; };
    const WideChar* text = vesTextOf(par);
    TWork& work = Work();

    const WideChar* raw = text + winStart;
    const WideChar* up = raw;
    if (tables.AnyUp) {
        const WideChar* source = Pass.Edit.GetUpText(&par, parNb, winStart, winLen);
        work.Up.assign(source, source + winLen);
        up = work.Up.data();
    }

    // Hits; for each keyword in window order (a keyword is found by one of the two scans only).
    work.Hits.clear();
    auto isDel = [&](int32_t offset) { return offset < 0 || offset >= length || delimiter(text[offset]); };
    if (tables.AnyOther) {
        for (int32_t i = 0; i < winLen; ++i) {
            for (int pass = 0; pass < 2; ++pass) {
                const WideChar* buf = pass == 0 ? raw : up;
                const std::vector<int32_t>& bucket =
                    (pass == 0 ? tables.RawFirst : tables.UpFirst)[buf[i] & 0xFF];
                for (int32_t k : bucket) {
                    const UnicodeString& form = keys[size_t(k)]->KeywordTrans;
                    if (int32_t(form.size()) <= winLen - i && std::equal(form.begin(), form.end(), buf + i))
                        work.Hits.push_back({k, i});
                }
            }
        }
    }
    if (tables.RawWords.Count + tables.UpWords.Count > 0) {
        // Words are the runs between delimiters: their starts are found a 64-unit block at a time
        // from the delimiter bits, so the scan does not branch on every unit.
        MarkDelimiters(raw, winLen, tables, work.Breaks);
        const std::vector<uint64_t>& breaks = work.Breaks;
        const int32_t blocks = int32_t(breaks.size());
        uint64_t before = 1; // the unit before the window ends a word for the scan
        for (int32_t w = 0; w < blocks; ++w) {
            const uint64_t bits = breaks[size_t(w)];
            uint64_t starts = ~bits & ((bits << 1) | before);
            before = bits >> 63;
            while (starts != 0) {
                const int32_t i = w * 64 + std::countr_zero(starts);
                starts &= starts - 1;
                const int32_t e = NextBreak(breaks, i + 1);
                const int32_t n = e - i;
                // The word must begin and end inside the window, against delimiters or the paragraph's ends.
                if (n < tables.MinWord || n > tables.MaxWord || (i == 0 && !isDel(winStart - 1)) ||
                    (e == winLen && !isDel(winStart + e)))
                    continue;
                const int32_t a =
                    MayHold(tables.RawWords, raw + i, n) ? FindWord(tables.RawWords, raw + i, n) : -1;
                const int32_t b = tables.AnyUp && MayHold(tables.UpWords, up + i, n)
                                      ? FindWord(tables.UpWords, up + i, n)
                                      : -1;
                const int32_t k = a < 0 ? b : (b < 0 ? a : std::min(a, b));
                if (k >= 0) work.Hits.push_back({k, i});
            }
        }
    }
    if (work.Hits.empty()) return -1;
    if (!tables.AnyOther && vesDyns(par).empty() && !(vesStartAttrib(par).DynStyle & vesDynActive))
        return LayWordHits(Pass, par, work.Hits, startOff, stopOff, winStart, NewStart, NewStop);

    // Text under records that forbid keywords, as stretches of window indices in window order.
    work.Forbidden.clear();
    {
        const TDynInfoArray& dyns = vesDyns(par);
        const int32_t records = int32_t(dyns.size());
        int32_t index = vesDynAfter(par, winStart);
        bool allowed = KeywordsAllowed(vesInForce(par, index), reset);
        int32_t pos = winStart;
        while (pos < winEnd) {
            const int32_t next = index < records ? std::min(dyns[size_t(index)].DynOffset, winEnd) : winEnd;
            if (!allowed && next > pos) work.Forbidden.push_back({pos - winStart, next - winStart});
            pos = std::max(pos, next);
            if (index >= records) break;
            // Every record starting at the same offset: the last one is in force from there.
            while (index < records && dyns[size_t(index)].DynOffset <= pos) ++index;
            allowed = KeywordsAllowed(dyns[size_t(index - 1)], reset);
        }
    }
    // Hidden text: the forbidden stretches and the accepted occurrences. The hits of the word scan
    // are whole words, which never overlap; without hits of the other scan, only the forbidden
    // stretches can hide a hit, and those hits are dropped here (a hidden hit has no effect on the
    // replay) instead of testing a mask.
    const bool useHidden = tables.AnyOther;
    if (useHidden) {
        work.Hidden.assign(size_t(winLen), 0);
        for (const TStretch& f : work.Forbidden)
            std::fill(work.Hidden.begin() + f.From, work.Hidden.begin() + f.To, 1);
    } else if (!work.Forbidden.empty()) {
        // Both in window order.
        size_t f = 0, kept = 0;
        for (const THit& hit : work.Hits) {
            const int32_t len = keys[size_t(hit.Keyword)]->KeyLen;
            while (f < work.Forbidden.size() && work.Forbidden[f].To <= hit.Index) ++f;
            if (f < work.Forbidden.size() && work.Forbidden[f].From < hit.Index + len) continue;
            work.Hits[kept++] = hit;
        }
        work.Hits.resize(kept);
        if (kept == 0) return -1;
    }
    // By keyword, each keyword's hits in window order (the pairs are distinct).
    std::sort(work.Hits.begin(), work.Hits.end(), [](const THit& a, const THit& b) {
        return a.Keyword != b.Keyword ? a.Keyword < b.Keyword : a.Index < b.Index;
    });

    // Replay, keyword by keyword in list order. Accepted occurrences are laid at once, in the order
    // found, into a copy of the paragraph's records, which replaces them at the end.
    TDynInfoArray& run = work.Run;
    const DynInfoRec& startAttrib = vesStartAttrib(par);
    const int64_t textLen = Pass.Paragraphs.fTextLen;
    int32_t smallest = -1;
    bool copied = false;
    for (size_t h = 0; h < work.Hits.size();) {
        const int32_t k = work.Hits[h].Keyword;
        const TKeyInfoLen& key = *keys[size_t(k)];
        const int32_t len = key.KeyLen;
        const bool whole = key.BasicPart.Options.Contains(woWholeWordsOnly);
        const int32_t from = reset ? 0 : std::max(0, startOff - len - winStart);
        const int32_t lastStart = stopOff - winStart; // occurrences begin at or before Stop
        int32_t resume = from;
        for (; h < work.Hits.size() && work.Hits[h].Keyword == k; ++h) {
            const int32_t q = work.Hits[h].Index;
            if (q < resume || q > lastStart || q + len > winLen) continue;
            if (useHidden && std::any_of(work.Hidden.begin() + q, work.Hidden.begin() + q + len,
                                         [](uint8_t v) { return v != 0; }))
                continue; // the scan over the blanked buffer would not see this one
            resume = q + len;
            const int32_t offset = winStart + q;
            // Hits of the word scan begin and end against delimiters already.
            if (whole && tables.AnyOther && (!isDel(offset - 1) || !isDel(offset + len))) continue;
            if (useHidden) std::fill(work.Hidden.begin() + q, work.Hidden.begin() + q + len, 1);
            if (!copied) run.assign(vesDyns(par).begin(), vesDyns(par).end());
            copied = true;
            const bool atTextEnd = par.StartOffset + int64_t(offset) + len >= textLen;
            if (!LayOccurrence(run, startAttrib, key, k, offset, len, atTextEnd)) continue;
            if (smallest < 0 || offset < smallest) smallest = offset;
            NewStart = std::max(NewStart, offset + len);
            NewStop = std::max(NewStop, offset + len);
        }
    }
    if (smallest < 0) return -1;
    SetParExtras(par);
    // A run of exactly the records laid: most paragraphs keep theirs unchanged for a long time.
    TDynInfoArray& stored = vesRun(par);
    if (stored.capacity() == run.size()) {
        stored.assign(run.begin(), run.end());
    } else {
        TDynInfoArray exact(run.begin(), run.end());
        stored.swap(exact);
    }
    par.ParState.Exclude(vepFormatted);
    vesRefreshLineDynNbs(par);
    return smallest;
}

} // namespace

TveKeywordTablesCache::TveKeywordTablesCache() noexcept = default;
TveKeywordTablesCache::~TveKeywordTablesCache() = default;

const TveKeywordTables& TveKeywordTablesCache::For(const TKeywordList& List, const TveCharSet& Delimiters) {
    // A list's stamp is never that of another list, so a list freed and another made at its
    // address never finds the old one's tables fresh.
    auto fresh = [&](const TveKeywordTables& Tables) {
        // The sets compared as bytes: the bitset's own comparison goes word by word out of line.
        return Tables.Stamp == List.ChangeStamp() && List.ChangeStamp() != 0 &&
               std::memcmp(&Tables.Delimiters, &Delimiters, sizeof Delimiters) == 0;
    };
    if (!fTables.empty() && fTables.front()->List == &List && fresh(*fTables.front()))
        return *fTables.front();
    auto found =
        std::find_if(fTables.begin(), fTables.end(), [&](const auto& t) { return t->List == &List; });
    if (found == fTables.end() || !fresh(**found)) {
        // Built aside, so that a failure leaves no half-built tables behind.
        auto built = std::make_unique<TveKeywordTables>();
        BuildTables(*built, List, Delimiters);
        if (found != fTables.end()) {
            *found = std::move(built);
        } else {
            if (fTables.size() >= kLists) fTables.pop_back();
            fTables.push_back(std::move(built));
            found = fTables.end() - 1;
        }
    }
    std::rotate(fTables.begin(), found, found + 1);
    return *fTables.front();
}

void vesTestingForceScalarDelimiters(bool On) noexcept {
    gScalarDelimitersForced.store(On, std::memory_order_relaxed);
}

bool vesVectorDelimitersAvailable() noexcept {
    return CpuHasSsse3() && !gScalarDelimitersForced.load(std::memory_order_relaxed);
}

void vesApplyEditorKeywords(TCustomVelinEditBase& Edit, int32_t ParNb, int32_t StartOff, int32_t StopOff,
                            int32_t& NewStart, int32_t& NewStop, ParInfo* Par) {
    NewStart = StartOff;
    NewStop = StopOff;
    const TKeywordList* list = LayableKeywords(Edit);
    if (list == nullptr) return;
    TParagraphsList& paragraphs = *Edit.IParList();
    ParInfo& par = Par != nullptr ? *Par : *paragraphs.ParPointers(ParNb);
    const TKeywordPass pass{Edit,
                            paragraphs,
                            *list,
                            Edit.KeywordTablesCache().For(*list, Edit.Delimiters()),
                            list->ResetKeywords(),
                            list->LongestKeyword()};
    const int32_t smallest = ApplyToParagraph(pass, par, ParNb, StartOff, StopOff, NewStart, NewStop);
    if (smallest >= 0) InvalidateNavs(Edit.INavigators(), par.StartOffset + smallest, ParNb);
}

namespace {

// Below this many paragraphs per thread, starting a thread costs more than it saves.
constexpr int32_t kParagraphsPerThread = 16384;
// The parts the threads take in turn.
constexpr int32_t kParagraphsPerPart = 4096;

// The threads a pass over Count paragraphs uses when Threads are allowed (0: as the processor offers, up to
// 4).
int ThreadsFor(int Threads, int32_t Count) noexcept {
    if (Threads <= 0) Threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return int(std::clamp<int64_t>(Count / kParagraphsPerThread, 1, Threads));
}

// ApplyToParagraph over every paragraph From..To that lacks vepKeywDone, each then marked; the
// paragraphs whose records changed are added to Changes in order. Lost is set when there was no
// room to note one: nothing shared with other threads is touched here.
void ApplyToRange(const TKeywordPass& Pass, int32_t From, int32_t To, std::vector<TNavChange>& Changes,
                  bool& Lost) {
    const TveParCursor cursor(Pass.Paragraphs);
    for (int32_t i = From; i <= To; ++i) {
        ParInfo& par = *cursor.At(i);
        if (par.ParState.Contains(vepKeywDone)) continue;
        int32_t start = 0, stop = 0;
        const int32_t smallest = ApplyToParagraph(Pass, par, i, 0, vesLength(par), start, stop);
        if (smallest >= 0 && !Lost) {
            try {
                Changes.push_back({i, par.StartOffset + smallest});
            } catch (const std::bad_alloc&) {
                Lost = true;
            }
        }
        par.ParState.Include(vepKeywDone);
    }
}

} // namespace

void vesApplyEditorKeywordsToPars(TCustomVelinEditBase& Edit, int32_t From, int32_t To, int Threads) {
    TParagraphsList& paragraphs = *Edit.IParList();
    From = std::max(From, 0);
    To = std::min(To, paragraphs.Count() - 1);
    const TKeywordList* list = LayableKeywords(Edit);
    if (list == nullptr) {
        for (int32_t i = From; i <= To; ++i) paragraphs.ParPointers(i)->ParState.Include(vepKeywDone);
        return;
    }
    const TKeywordPass pass{Edit,
                            paragraphs,
                            *list,
                            Edit.KeywordTablesCache().For(*list, Edit.Delimiters()),
                            list->ResetKeywords(),
                            list->LongestKeyword()};
    // The navigators are invalidated once at the end, as the paragraphs' calls one by one would have
    // done: nothing here reads them.
    std::vector<TNavChange>& changes = Work().Changes;
    changes.clear();
    // Also when a paragraph's pass fails: the paragraphs changed before it are not left with
    // navigators that still cache their old records.
    struct TInvalidateAtEnd {
        TNavigatorList& Navs;
        const std::vector<TNavChange>& Changes;
        ~TInvalidateAtEnd() { InvalidateNavsForChanges(Navs, Changes.data(), Changes.size()); }
    } invalidateAtEnd{Edit.INavigators(), changes};

    // Paragraphs are independent of one another here, so a long stretch is shared out among threads,
    // when the editor's upper-cased copy (one for all) is not needed.
    const int threads = pass.Tables.AnyUp || To < From ? 1 : ThreadsFor(Threads, To - From + 1);
    if (threads > 1) {
        Edit.InvalidateUpText();
        // Reading a record writes its chunk's deferred shift, and parts straddle chunks: every
        // chunk of the stretch is settled here, so that the threads only read the list.
        const int64_t per = paragraphs.ElementsPerBuffer();
        for (int64_t i = From; i <= To; i = (i / per + 1) * per) paragraphs.ParPointers(int32_t(i));
        // Consecutive parts, taken in turn by whichever thread is free, so that a part of costly
        // paragraphs does not keep the others waiting.
        struct TPart {
            int32_t From, To;
            std::vector<TNavChange> Changes;
            bool Lost = false;
            std::exception_ptr Failure;
        };
        const int64_t count = int64_t(To) - From + 1;
        const size_t partCount = size_t((count + kParagraphsPerPart - 1) / kParagraphsPerPart);
        std::vector<TPart> parts(partCount);
        for (size_t k = 0; k < partCount; ++k) {
            TPart& part = parts[k];
            part.From = int32_t(From + int64_t(k) * kParagraphsPerPart);
            part.To = int32_t(std::min<int64_t>(To, int64_t(part.From) + kParagraphsPerPart - 1));
        }
        std::atomic<size_t> next{0};
        auto work = [&pass, &parts, &next] {
            for (size_t k = next++; k < parts.size(); k = next++) {
                TPart& part = parts[k];
                try {
                    ApplyToRange(pass, part.From, part.To, part.Changes, part.Lost);
                } catch (...) {
                    part.Failure = std::current_exception();
                }
            }
        };
        {
            struct THelpers {
                std::vector<std::thread> Threads;
                ~THelpers() {
                    for (std::thread& helper : Threads) helper.join();
                }
            } helpers;
            helpers.Threads.reserve(size_t(threads - 1));
            for (int k = 1; k < threads; ++k) {
                try {
                    helpers.Threads.emplace_back(work);
                } catch (const std::system_error&) {
                    break; // no more threads to be had: fewer share the parts
                }
            }
            work();
        }
        std::exception_ptr failure;
        size_t total = 0;
        bool lost = false;
        for (const TPart& part : parts) {
            total += part.Changes.size();
            lost = lost || part.Lost;
            if (failure == nullptr) failure = part.Failure;
        }
        try {
            if (lost) throw std::bad_alloc();
            changes.reserve(total);
        } catch (const std::bad_alloc&) {
            // No room to note the changes one by one: every navigator over the stretch forgets its caches.
            InvalidateNavs(Edit.INavigators(), paragraphs.ParPointers(From)->StartOffset, To);
            if (failure != nullptr) std::rethrow_exception(failure);
            return;
        }
        for (const TPart& part : parts)
            changes.insert(changes.end(), part.Changes.begin(), part.Changes.end());
        if (failure != nullptr) std::rethrow_exception(failure);
        return;
    }

    // The upper-cased copy is dropped before each paragraph; it is used only when some keyword
    // matches upper-cased text, and otherwise dropping it once does the same.
    bool dropped = false;
    const TveParCursor cursor(paragraphs);
    for (int32_t i = From; i <= To; ++i) {
        ParInfo& par = *cursor.At(i);
        if (par.ParState.Contains(vepKeywDone)) continue;
        if (pass.Tables.AnyUp || !dropped) Edit.InvalidateUpText();
        dropped = true;
        int32_t start = 0, stop = 0;
        const int32_t smallest = ApplyToParagraph(pass, par, i, 0, vesLength(par), start, stop);
        if (smallest >= 0) {
            try {
                changes.push_back({i, par.StartOffset + smallest});
            } catch (...) {
                InvalidateNavs(Edit.INavigators(), par.StartOffset + smallest, i); // no room to note it
            }
        }
        par.ParState.Include(vepKeywDone);
    }
}

void ApplyKeywordsListP(TVelinNavigator& Start, TVelinNavigator& Stop) {
    TCustomVelinEditBase* edit = Start.VEdit();
    if (edit == nullptr) throw EListError();
    if (Stop.Pos() < Start.Pos()) return;
    edit->InvalidateUpText();
    if (TVelinHighlighter* highlighter = edit->Highlighter()) {
        TKeywordList* keywords = edit->Keywords();
        highlighter->ApplyKeywordsList(&Start, &Stop, keywords != nullptr ? keywords->GetCount() : 0);
    }
    const int32_t parNb = Start.GetParNb();
    const int32_t length = GetParLength(*Start.Par());
    const int32_t startOff = std::min(Start.GetOffset(), length);
    const int32_t stopOff = Stop.GetParNb() == parNb ? std::min(Stop.GetOffset(), length) : length;
    int32_t newStart = startOff, newStop = stopOff;
    vesApplyEditorKeywords(*edit, parNb, startOff, stopOff, newStart, newStop);
    vesPlaceNav(Start, parNb, newStart, true);
    if (Stop.GetParNb() == parNb)
        vesPlaceNav(Stop, parNb, std::max(newStop, Stop.GetOffset()), true);
    else
        vesPlaceNav(Stop, Stop.GetParNb(), Stop.GetOffset(), true);
}

} // namespace velin
