// The range parser: FindStop, FindStart and the re-parse of paragraphs with the hand-over of the
// state at each paragraph's end.
//
// The passes work on the paragraph's attribute run directly and keep the navigators they were
// given in step with it. They write key lengths only into records of the paragraph being parsed:
// a start attribute stands for a state handed over by an earlier paragraph and is shared with
// others, so writing into it (or into a record of an earlier paragraph) would make a paragraph's
// attributes depend on the order in which paragraphs were parsed.
#include "support/StartStopMatching.h"

#include "support/AttributeRuns.h"
#include "support/Highlighter.h"
#include "support/ParagraphCursor.h"
#include "support/ParagraphsList.h"
#include "support/ScratchNavigators.h"
#include "support/StartStopKeyList.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velin {

DynInfoRec vesLevelRecord(const DynInfoRec& Below, const TKeywordInfo& Info, int16_t Number,
                          int Level) noexcept {
    DynInfoRec rec = Below;
    if (vesOpenedLevel(Below) < 0) std::fill(std::begin(rec.KeyIndex), std::end(rec.KeyIndex), int16_t(0));
    for (int i = Level + 1; i <= vesMaxLevel; ++i) rec.KeyIndex[i] = 0;
    rec.KeyIndex[Level] = Number;
    rec.DynStyle = uint8_t((Info.Style.Bits() & 0x3F) | vesDynOpensLevel);
    rec.Level = int8_t(Level);
    rec.CollpsLevel = 0;
    rec.CollpsState = {};
    rec.Backgnd = Info.Backgnd;
    rec.Foregnd = Info.Foregnd;
    rec.Context = Info.ContextNumber;
    rec.Cursor = int16_t(Info.Cursor);
    return rec;
}

namespace {

std::atomic<uint64_t> gParsedParagraphs{0};

// Paragraphs a long walk parses, added to the total once, when the walk ends however it ends.
struct TParsedCount {
    uint64_t Count = 0;
    ~TParsedCount() { gParsedParagraphs.fetch_add(Count, std::memory_order_relaxed); }
};

TCustomVelinEditBase& EditOf(const TVelinNavigator& Nav) {
    TCustomVelinEditBase* edit = Nav.VEdit();
    if (edit == nullptr) throw EListError();
    return *edit;
}

int32_t ListCount(const TStartStopKeyList* List) noexcept {
    return List != nullptr ? List->Count() : 0;
}

void EnsureChecks(TCustomVelinEditBase& Edit) {
    TStartStopKeyList* keys = Edit.StartStopKeys();
    if (keys != nullptr && !keys->DelChecked()) keys->DeriveCheckFlags(Edit.Delimiters());
}

// Offset of the first context run at or after index From of Par's run, or the paragraph length.
int32_t NextContextRun(const ParInfo& Par, int32_t From) noexcept {
    const TDynInfoArray& dyns = vesDyns(Par);
    for (size_t i = size_t(std::max(From, 0)); i < dyns.size(); ++i)
        if (vesIsContextRun(dyns[i])) return dyns[i].DynOffset;
    return GetParLength(Par);
}

// Removes the records of indices From..To - 1 that are not context runs.
bool RemoveRecords(ParInfo& Par, int32_t From, int32_t To) {
    if (To <= From) return false;
    TDynInfoArray& run = vesRun(Par);
    const auto first = run.begin() + From;
    const auto last = run.begin() + To;
    const auto kept = std::remove_if(first, last, [](const DynInfoRec& r) { return !vesIsContextRun(r); });
    const bool removed = kept != last;
    run.erase(kept, last);
    return removed;
}

bool IsDelimiter(const TveCharSet& Dels, UnicodeStringView Text, int32_t Offset) noexcept {
    return Offset < 0 || Offset >= int32_t(Text.size()) || Dels.ContainsChar(Text[size_t(Offset)]);
}

// A record for a range of key Key (number Number in the editor's list) at level Level, the keys of
// the levels below taken from Below.
DynInfoRec RangeRecord(const DynInfoRec& Below, const StartStopInfo& Key, int32_t Number, int Level) {
    DynInfoRec rec = vesLevelRecord(Below, Key.Attributes, int16_t(Number - 32768), Level);
    rec.StopKLen = uint16_t(std::max<int16_t>(Key.StopLen, 0));
    return rec;
}

// The state in force before the range of level Level that holds index Index of paragraph ParNb
// (record Par) opened: the last record before it, in this or an earlier paragraph, of a lower level. Context
// runs belong to no level and are passed over; before the first paragraph the text is plain.
DynInfoRec EnclosingState(TParagraphsList& List, int32_t ParNb, const ParInfo& Par, int32_t Index,
                          int Level) {
    const TveParCursor cursor(List);
    for (int32_t p = ParNb; p >= 0; --p) {
        const TDynInfoArray& dyns = vesDyns(p == ParNb ? Par : *cursor.At(p));
        for (int32_t i = (p == ParNb ? Index : int32_t(dyns.size())) - 1; i >= 0; --i) {
            const DynInfoRec& r = dyns[size_t(i)];
            if (!vesIsContextRun(r) && vesOpenedLevel(r) < Level) return r;
        }
    }
    return DefaultDynInfo;
}

// What the finders read from the editor, gathered once per pass.
struct TParseContext {
    explicit TParseContext(TCustomVelinEditBase& AEdit)
        : Edit(AEdit), List(*AEdit.IParList()), Keys(AEdit.StartStopKeys()), KeyCount(ListCount(Keys)),
          Highlighter(AEdit.Highlighter()), Dels(AEdit.Delimiters()),
          UseKeys(AEdit.ApplyStartStopKeys() && KeyCount > 0) {
        for (int32_t i = 0; i < KeyCount; ++i) {
            const StartStopInfo& key = *Keys->GetPointer(i);
            if (i < kCachedKeys) KeyPtrs[i] = &key;
            const int32_t previous = key.Previous;
            if (previous >= 0 && previous < std::min(i, kCachedKeys) && Chained[previous] < 0)
                Chained[previous] = i;
            if (key.StartLen <= 0) continue;
            const bool matchCase = key.Attributes.Options.Contains(woMatchCase);
            (matchCase ? RawFirst : UpFirst)[key.StartKey[0] & 0xFF] = 1;
            AnyUp = AnyUp || !matchCase;
            if (matchCase &&
                std::find(FirstUnits, FirstUnits + FirstCount, key.StartKey[0]) == FirstUnits + FirstCount) {
                if (FirstCount < kMaxFirstUnits) FirstUnits[FirstCount] = key.StartKey[0];
                ++FirstCount;
            }
        }
        Longest = Keys != nullptr ? std::max<int32_t>(Keys->LongestStartKey(), 0) + 1 : 1;
        // The unused lanes repeat a first unit.
        for (int k = 0; k < kMaxFirstUnits; ++k) {
            const uint16_t unit = FirstCount > 0 ? uint16_t(FirstUnits[std::min(k, FirstCount - 1)]) : 0;
            for (int lane = 0; lane < 8; ++lane) FirstLanes[k][lane] = unit;
#if defined(__SSE2__)
            ByteLanes[k] = _mm_set1_epi8(char(uint8_t(unit)));
#endif
        }
#if defined(__SSE2__)
        ByteLanesUsable =
            FirstCount > 0 && FirstCount <= kMaxFirstUnits &&
            std::all_of(FirstUnits, FirstUnits + FirstCount, [](WideChar c) { return c >= 1 && c <= 254; });
#endif
    }

    const StartStopInfo& Key(int32_t Number) const {
        return Number < kCachedKeys ? *KeyPtrs[Number] : *Keys->GetPointer(Number);
    }
    // The first key after Number whose Previous is Number (the key chained to it), or -1.
    int32_t ChainedTo(int32_t Number) const {
        if (Number < kCachedKeys) return Chained[Number];
        for (int32_t j = Number + 1; j < KeyCount; ++j)
            if (Keys->GetPointer(j)->Previous == Number) return j;
        return -1;
    }

    // The first offset in From .. To - 1 where a unit of Raw may begin a start key, or To; for
    // lists whose keys all match case. With at most four first units, sixteen units are tested at
    // a time (as bytes, when no first unit is 0 or above 254, which saturated units could equal;
    // the last sixteen of the stretch overlap the group before), or eight.
    int32_t NextRawCandidate(const WideChar* Raw, int32_t From, int32_t To) const noexcept {
        if (FirstCount == 0) return To;
#if defined(__SSE2__)
        if (ByteLanesUsable && To - From >= 16) {
            for (;;) {
                const int32_t at = std::min(From, To - 16);
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Raw + at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Raw + at + 8));
                const __m128i bytes = _mm_packus_epi16(a, b);
                const __m128i hit = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, ByteLanes[0]), _mm_cmpeq_epi8(bytes, ByteLanes[1])),
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, ByteLanes[2]), _mm_cmpeq_epi8(bytes, ByteLanes[3])));
                const uint32_t bits = uint32_t(_mm_movemask_epi8(hit)) & (~0u << (From - at));
                if (bits != 0) return at + std::countr_zero(bits);
                if (at + 16 >= To) return To;
                From = at + 16;
            }
        }
#endif
        if (FirstCount <= kMaxFirstUnits) {
            for (; From + 8 <= To; From += 8) {
                TUnits units;
                std::memcpy(&units, Raw + From, sizeof units);
                const auto hit = (units == FirstLanes[0]) | (units == FirstLanes[1]) |
                                 (units == FirstLanes[2]) | (units == FirstLanes[3]);
                uint64_t halves[2];
                std::memcpy(halves, &hit, sizeof halves);
                if ((halves[0] | halves[1]) != 0) break;
            }
        }
        while (From < To && !RawFirst[Raw[From] & 0xFF]) ++From;
        return From;
    }

    TCustomVelinEditBase& Edit;
    TParagraphsList& List;
    TStartStopKeyList* Keys;
    int32_t KeyCount;
    TVelinHighlighter* Highlighter;
    const TveCharSet& Dels;
    bool UseKeys;
    uint8_t RawFirst[256] = {}; // 1 where a start key's first unit has this low byte
    uint8_t UpFirst[256] = {};
    bool AnyUp = false;
    static constexpr int kMaxFirstUnits = 4;
    WideChar FirstUnits[kMaxFirstUnits] = {}; // the distinct first units of the keys matching case
    int FirstCount = 0;                       // how many there are (may exceed kMaxFirstUnits)
    // Eight units of a text, compared lane by lane (GCC and Clang vector extension).
    using TUnits = uint16_t __attribute__((vector_size(16)));
    TUnits FirstLanes[kMaxFirstUnits] = {}; // FirstUnits in every lane, while there are at most four
#if defined(__SSE2__)
    __m128i ByteLanes[kMaxFirstUnits] = {}; // the same as bytes
    bool ByteLanesUsable = false;           // at most four first units, all 1 .. 254
#endif
    int32_t Longest; // longest start key + 1
    // The first keys of the list and the keys chained to them, looked up once per pass.
    static constexpr int32_t kCachedKeys = 16;
    const StartStopInfo* KeyPtrs[kCachedKeys] = {};
    int32_t Chained[kCachedKeys] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// FindStop on the editor's keys, on offsets: A at AOff with attribute index IdxA (records before it
// stay), the limit at COff. Handled is false when the range in force belongs to the highlighter.
bool StopCore(const TParseContext& Ctx, int32_t ParNb, ParInfo& Par, int32_t AOff, int32_t IdxA, int32_t COff,
              int32_t& End, bool& Handled) {
    Handled = true;
    const DynInfoRec cur = vesInForce(Par, IdxA);
    const int level = vesOpenedLevel(cur);
    if (level < 0) return false;
    const int32_t k = cur.KeyIndex[level];
    if (k >= 0) return false; // a keyword level has no stop
    const int32_t number = k + 32768;
    if (number >= Ctx.KeyCount) {
        Handled = false;
        return false;
    }
    const StartStopInfo& key = Ctx.Key(number);
    const int32_t length = vesLength(Par);
    const int32_t stopLen = std::max<int32_t>(key.StopLen, 0);
    const UnicodeStringView text(vesTextOf(Par), size_t(Par.ParText != nullptr ? length : 0));

    int32_t hit = -1;
    if (stopLen > 0) {
        int32_t from = std::max(0, AOff - stopLen);
        // Never a stop made of the characters that decided the opening.
        if (IdxA > 0) from = std::max(from, cur.DynOffset + int32_t(cur.StartKlen));
        const int32_t to =
            std::min({int64_t(COff) + stopLen, int64_t(NextContextRun(Par, IdxA)), int64_t(length)});
        if (to - from >= stopLen) {
            UnicodeStringView hay = text.substr(size_t(from), size_t(to - from));
            if (!key.Attributes.Options.Contains(woMatchCase))
                hay = UnicodeStringView(Ctx.Edit.GetUpText(&Par, ParNb, from, to - from), size_t(to - from));
            const UnicodeStringView needle(key.StopKey, size_t(stopLen));
            for (size_t at = hay.find(needle); at != UnicodeStringView::npos; at = hay.find(needle, at + 1)) {
                const int32_t q = from + int32_t(at);
                if (key.StopLeftCheck && !IsDelimiter(Ctx.Dels, text, q - 1)) continue;
                if (key.StopRightCheck && !IsDelimiter(Ctx.Dels, text, q + stopLen)) continue;
                hit = q;
                break;
            }
        }
    }
    if (hit >= 0) {
        End = hit + stopLen;
        // Records from the stop key's start to its end go; those before the scan position stay.
        const int32_t lo = std::max(IdxA, vesDynBefore(Par, hit));
        RemoveRecords(Par, lo, std::max(lo, vesDynAfter(Par, End)));
    } else if (key.ssOptions.Contains(ssoParStop) && COff == length) {
        End = length;
    } else {
        return false;
    }
    if (IdxA > 0) vesRun(Par)[size_t(IdxA - 1)].StopKLen = uint16_t(stopLen + (key.StopLeftCheck ? 1 : 0));

    DynInfoRec closing;
    const int32_t next = Ctx.ChainedTo(number);
    if (next >= 0)
        closing = RangeRecord(cur, Ctx.Key(next), next, level);
    else
        closing = EnclosingState(Ctx.List, ParNb, Par, IdxA, level);
    closing.StartKlen = 0;
    closing.DynOffset = End;
    SetParExtras(Par);
    TDynInfoArray& run = vesRun(Par);
    // Before any context run starting there, which stays in force.
    vesInsertRecord(run, std::max(IdxA, vesDynBefore(Par, End)), closing);
    vesRefreshLineDynNbs(Par);
    return true;
}

// FindStart on the editor's keys, on offsets (A after the records at AOff, with index IdxA).
bool StartCore(const TParseContext& Ctx, int32_t ParNb, ParInfo& Par, int32_t AOff, int32_t IdxA,
               int32_t COff, int32_t& End) {
    const int32_t length = vesLength(Par);
    const int32_t winStart = std::max(0, AOff - Ctx.Longest);
    const int32_t winEnd =
        std::min<int64_t>({int64_t(COff) + Ctx.Longest, int64_t(length), int64_t(NextContextRun(Par, IdxA))});
    if (winEnd <= winStart) return false;
    const UnicodeStringView text(vesTextOf(Par), size_t(Par.ParText != nullptr ? length : 0));
    const WideChar* raw = text.data();
    // The upper-cased window: up[p - winStart] for offset p.
    const WideChar* up = Ctx.AnyUp ? Ctx.Edit.GetUpText(&Par, ParNb, winStart, winEnd - winStart) : nullptr;
    const TDynInfoArray& dyns = vesDyns(Par);
    const int32_t records = int32_t(dyns.size());
    int32_t index = vesDynAfter(Par, winStart);
    for (int32_t p = winStart; p <= COff && p < winEnd;) {
        while (index < records && dyns[size_t(index)].DynOffset <= p) ++index;
        const DynInfoRec& cur = vesInForce(Par, index);
        const int curLevel = vesOpenedLevel(cur);
        const int32_t nextRecord = index < records ? dyns[size_t(index)].DynOffset : length + 1;
        if (vesIsContextRun(cur) || (curLevel >= 0 && cur.KeyIndex[curLevel] < 0) ||
            curLevel + 1 > vesMaxLevel) {
            // Inside a range or a context run: on to the next record.
            p = std::max(p + 1, nextRecord);
            continue;
        }
        // Where nothing can begin a key, on to the next candidate quickly.
        const int32_t stretchEnd = std::min({nextRecord, COff + 1, winEnd});
        if (up == nullptr) {
            p = Ctx.NextRawCandidate(raw, p, stretchEnd);
        } else {
            while (p < stretchEnd && !Ctx.RawFirst[raw[p] & 0xFF] && !Ctx.UpFirst[up[p - winStart] & 0xFF])
                ++p;
        }
        if (p >= stretchEnd) continue;
        for (int32_t i = 0; i < Ctx.KeyCount; ++i) {
            const StartStopInfo& key = Ctx.Key(i);
            const int32_t len = key.StartLen;
            if (len <= 0) continue;
            const int32_t end = p + len;
            if (end + (key.StartRightCheck ? 1 : 0) <= AOff || end > winEnd) continue;
            const WideChar* src = key.Attributes.Options.Contains(woMatchCase) ? raw + p
                                  : up != nullptr                              ? up + (p - winStart)
                                                                               : nullptr;
            if (src == nullptr || !std::equal(key.StartKey, key.StartKey + len, src)) continue;
            if (key.StartLeftCheck && !IsDelimiter(Ctx.Dels, text, p - 1)) continue;
            if (key.StartRightCheck && !IsDelimiter(Ctx.Dels, text, end)) continue;
            // A key before the scan position must not swallow a context run.
            if (p < AOff && std::any_of(dyns.begin() + index, dyns.end(), [&](const DynInfoRec& r) {
                    return r.DynOffset < end && vesIsContextRun(r);
                }))
                continue;

            const int newLevel = curLevel + 1;
            const DynInfoRec below = cur;
            if (newLevel > 0 && index > 0) vesRun(Par)[size_t(index - 1)].StopKLen = 0;
            SetParExtras(Par);
            RemoveRecords(Par, vesDynAfter(Par, p), vesDynAfter(Par, end));
            DynInfoRec rec = RangeRecord(below, key, i, newLevel);
            rec.StartKlen = uint16_t(key.StartCheckLen + (key.StartRightCheck ? 1 : 0));
            rec.DynOffset = p;
            TDynInfoArray& run = vesRun(Par);
            const int32_t first = vesDynBefore(Par, p);
            if (first < int32_t(run.size()) && run[size_t(first)].DynOffset == p &&
                !vesIsContextRun(run[size_t(first)]))
                run[size_t(first)] = rec;
            else
                vesInsertRecord(run, vesDynAfter(Par, p), rec);
            vesRefreshLineDynNbs(Par);
            End = end;
            return true;
        }
        ++p;
    }
    return false;
}

// Expands the collapsed sections whose first records lie in indices From..To - 1 of the run, so
// that removing those records hides no paragraph for good.
void ExpandRemovedSections(TCustomVelinEditBase& Edit, int32_t ParNb, int32_t From, int32_t To) {
    for (int32_t i = From; i < To; ++i) {
        const DynInfoRec& r = GetDynArray(*Edit.IParList()->ParPointers(ParNb))[size_t(i)];
        if (!r.CollpsState.Contains(vedCollapsed) || DynToCollapseLevel(r) <= 0) continue;
        TVelinNavigator nav(nullptr);
        nav.SetVEdit(&Edit);
        nav.setParNb(ParNb);
        nav.SetDynNb(i + 1);
        nav.Expand(true);
    }
}

// Equal in every field but the offset (which a start attribute uses as its reference count).
bool SameRecord(const DynInfoRec& A, const DynInfoRec& B) noexcept {
    if (&A == &B) return true;
    return A.DynStyle == B.DynStyle && A.Level == B.Level && A.CollpsLevel == B.CollpsLevel &&
           A.CollpsState == B.CollpsState && A.Backgnd == B.Backgnd && A.Foregnd == B.Foregnd &&
           A.Context == B.Context && A.Cursor == B.Cursor && A.Klen == B.Klen &&
           std::equal(std::begin(A.KeyIndex), std::end(A.KeyIndex), std::begin(B.KeyIndex));
}

void HandOver(ParInfo& From, int32_t Index, ParInfo& To) {
    if (Index == 0)
        SetStartDynAttrib(To, GetStartDynAttrib(From), false); // shared, one record for the whole stretch
    else
        SetStartDynAttrib(To, &vesRun(From)[size_t(Index - 1)], true);
}

// Re-parses paragraph p (record Par) from AOff (attribute index IdxA) to BOff, which grows to the
// paragraph's end when a key reaches past it (and then, with NextFinal, FinalDyn becomes the next
// paragraph's start attribute). On return AOff / IdxA stand at the end of the stretch, after the
// records there.
void ParseStretch(const TParseContext& ctx, std::optional<TveScratchAttach>& attach, int32_t p, ParInfo& par,
                  int32_t& aOff, int32_t& idxA, int32_t& bOff, bool NextFinal, DynInfoRec& FinalDyn,
                  bool& changed) {
    const int32_t length = vesLength(par);
    // A repetition that finds something without moving on can only close a level or pass to a
    // chained key; more of them in a row than that means a highlighter that never advances.
    const int32_t maxIdle = ctx.KeyCount + 2 * (vesMaxLevel + 1) + 2;
    bool found = false;
    int32_t idle = 0;
    do {
        // Context runs are passed over whole.
        while (aOff < bOff && vesIsContextRun(vesInForce(par, idxA))) {
            const TDynInfoArray& dyns = vesDyns(par);
            aOff = idxA < int32_t(dyns.size()) && dyns[size_t(idxA)].DynOffset < bOff
                       ? dyns[size_t(idxA)].DynOffset
                       : bOff;
            idxA = vesDynAfter(par, aOff);
        }
        // The old records between A and B go, up to the first context run, where C stops.
        const int32_t idxB = vesDynAfter(par, bOff);
        int32_t k = idxA;
        while (k < idxB && !vesIsContextRun(vesDyns(par)[size_t(k)])) ++k;
        const bool atRun = k < idxB;
        if (k > idxA) {
            ExpandRemovedSections(ctx.Edit, p, idxA, k);
            RemoveRecords(par, idxA, k);
            vesRefreshLineDynNbs(par);
            changed = true;
        }
        int32_t cOff = atRun ? vesDyns(par)[size_t(idxA)].DynOffset : bOff;
        const int32_t before = aOff;
        found = false;

        int32_t end = 0;
        bool handled = true;
        if (StopCore(ctx, p, par, aOff, idxA, cOff, end, handled)) {
            cOff = end;
            found = changed = true;
        } else if (!handled && ctx.Highlighter != nullptr) {
            TVelinNavigator& a = (*attach)[2];
            TVelinNavigator& c = (*attach)[4];
            vesPlaceNav(a, p, aOff, true);
            vesPlaceNav(c, p, cOff, !atRun);
            if (ctx.Highlighter->FindStop(&a, &c, ctx.KeyCount)) {
                found = changed = true;
                cOff = c.GetParNb() == p ? std::clamp(c.GetOffset(), 0, length) : length;
            }
        }
        // Starts: from after the records at A, below the deepest level.
        const int32_t idxStart = vesDynAfter(par, aOff);
        if (vesOpenedLevel(vesInForce(par, idxStart)) < vesMaxLevel) {
            if (ctx.UseKeys && StartCore(ctx, p, par, aOff, idxStart, cOff, end)) {
                cOff = end;
                found = changed = true;
            } else if (ctx.Highlighter != nullptr) {
                TVelinNavigator& a = (*attach)[2];
                TVelinNavigator& c = (*attach)[4];
                vesPlaceNav(a, p, aOff, true);
                vesPlaceNav(c, p, cOff, true);
                if (ctx.Highlighter->FindStart(&a, &c, ctx.KeyCount)) {
                    found = changed = true;
                    cOff = c.GetParNb() == p ? std::clamp(c.GetOffset(), 0, length) : length;
                }
            }
        }
        aOff = cOff;
        idxA = vesDynAfter(par, aOff);
        if (cOff > bOff) {
            bOff = length;
            if (NextFinal) FinalDyn = vesStartAttrib(*ctx.List.ParPointers(p + 1));
        }
        idle = aOff > before ? 0 : idle + 1;
    } while ((aOff < bOff || found) && idle <= maxIdle);
}

// A parse of the whole paragraph would find and change nothing: plain text at its start, no
// records, no highlighter, and no unit where one of the editor's start keys could begin.
bool NothingToParse(const TParseContext& Ctx, const ParInfo& Par) noexcept {
    if (Ctx.Highlighter != nullptr || (vesStartAttrib(Par).DynStyle & vesDynActive) || !vesDyns(Par).empty())
        return false;
    if (!Ctx.UseKeys) return true;
    const int32_t length = vesLength(Par);
    return !Ctx.AnyUp && (Par.ParText == nullptr || Ctx.NextRawCandidate(Par.ParText, 0, length) == length);
}

} // namespace

uint64_t vesStartStopParagraphsParsed() noexcept {
    return gParsedParagraphs.load();
}

bool FindStop(TVelinNavigator& Nav1, TVelinNavigator& Nav2) {
    TCustomVelinEditBase& edit = EditOf(Nav1);
    EnsureChecks(edit);
    const TParseContext ctx(edit);
    const int32_t parNb = Nav1.GetParNb();
    ParInfo& par = *Nav1.Par();
    const int32_t length = vesLength(par);
    const int32_t cOff = Nav2.GetParNb() == parNb ? std::min(Nav2.GetOffset(), length) : length;
    bool handled = true;
    int32_t end = 0;
    if (StopCore(ctx, parNb, par, std::min(Nav1.GetOffset(), length), Nav1.GetDynNb(), cOff, end, handled)) {
        vesPlaceNav(Nav2, parNb, end, true);
        return true;
    }
    return !handled && ctx.Highlighter != nullptr && ctx.Highlighter->FindStop(&Nav1, &Nav2, ctx.KeyCount);
}

bool FindStart(TVelinNavigator& Nav1, TVelinNavigator& Nav2) {
    TCustomVelinEditBase& edit = EditOf(Nav1);
    EnsureChecks(edit);
    const TParseContext ctx(edit);
    const int32_t parNb = Nav1.GetParNb();
    vesPlaceNav(Nav1, parNb, Nav1.GetOffset(), true);
    ParInfo& par = *Nav1.Par();
    const int32_t idxA = Nav1.GetDynNb();
    if (vesOpenedLevel(vesInForce(par, idxA)) >= vesMaxLevel) return false;
    const int32_t length = vesLength(par);
    const int32_t aOff = std::min(Nav1.GetOffset(), length);
    const int32_t cOff = Nav2.GetParNb() == parNb ? std::clamp(Nav2.GetOffset(), aOff, length) : length;
    int32_t end = 0;
    if (ctx.UseKeys && StartCore(ctx, parNb, par, aOff, idxA, cOff, end)) {
        vesPlaceNav(Nav2, parNb, end, true);
        return true;
    }
    return ctx.Highlighter != nullptr && ctx.Highlighter->FindStart(&Nav1, &Nav2, ctx.KeyCount);
}

void ApplyStartStopKeyListP(TVelinNavigator& Start, TVelinNavigator& Stop, DynInfoRec& FinalDyn) {
    TCustomVelinEditBase& edit = EditOf(Start);
    if (Stop.VEdit() != &edit) throw EListError();
    TParagraphsList& list = *edit.IParList();
    EnsureChecks(edit);
    edit.InvalidateUpText();
    const TParseContext ctx(edit);
    // The highlighter's hooks take navigators: A and C exist only for them.
    std::optional<TveScratchAttach> attach;
    if (ctx.Highlighter != nullptr) attach.emplace(edit, std::initializer_list<int>{2, 4});
    const int32_t count = list.Count();
    if (Stop.Pos() < Start.Pos()) Stop.Assign(Start);
    int32_t firstPar = Start.GetParNb();
    const int32_t lastPar = Stop.GetParNb();
    const int32_t startPos = Start.Pos();
    int32_t startOff = std::min(Start.GetOffset(), vesLength(*Start.Par()));
    int32_t startIdx = Start.GetDynNb();
    bool changed = false;
    int32_t bOff = 0;

    for (;;) {
        ParInfo& last = *list.ParPointers(lastPar);
        const int32_t stopOff = std::min(Stop.GetOffset(), vesLength(last));
        if (stopOff >= vesLength(last) && lastPar + 1 < count)
            FinalDyn = vesStartAttrib(*list.ParPointers(lastPar + 1));
        for (int32_t p = firstPar; p <= lastPar; ++p) {
            ++gParsedParagraphs;
            ParInfo& par = *list.ParPointers(p);
            const int32_t length = vesLength(par);
            int32_t aOff = 0, idxA = 0;
            if (p == firstPar) {
                aOff = startOff;
                idxA = std::clamp(startIdx, vesDynBefore(par, aOff), vesDynAfter(par, aOff));
            }
            bOff = p == lastPar ? stopOff : length;
            if (p == lastPar && bOff != length) {
                const int32_t after = vesDynAfter(par, bOff);
                if (after > vesDynBefore(par, bOff)) FinalDyn = vesDyns(par)[size_t(after - 1)];
            }
            ParseStretch(ctx, attach, p, par, aOff, idxA, bOff, p == lastPar && p + 1 < count, FinalDyn,
                         changed);
            par.ParState.Include(vepSSDone);
            if (p < lastPar) HandOver(par, idxA, *list.ParPointers(p + 1));
        }
        list.fLastStartStopParsed = std::max(lastPar, 0);
        const int32_t endIndex = vesDynAfter(last, bOff);
        vesPlaceNav(Stop, lastPar, bOff, true);
        if (vesSameState(vesInForce(last, endIndex), FinalDyn)) {
            // The next paragraph needs no parse, but it takes this record as its start attribute
            // all the same: equal states may differ in colours or key lengths (an edit can leave
            // a copy of any record of the same state there), and a full parse would hand this
            // one over.
            if (bOff >= vesLength(last) && lastPar + 1 < count) {
                ParInfo& next = *list.ParPointers(lastPar + 1);
                if (!SameRecord(vesInForce(last, endIndex), vesStartAttrib(next)))
                    HandOver(last, endIndex, next);
            }
            break;
        }
        if (bOff < vesLength(last)) {
            // The state after the stretch changed inside the paragraph: parse the rest of it.
            if (firstPar != lastPar) {
                firstPar = lastPar;
                vesPlaceNav(Start, lastPar, 0, false);
                startOff = 0;
                startIdx = 0;
            }
            vesPlaceNav(Stop, lastPar, vesLength(last), true);
            continue;
        }
        if (lastPar + 1 < count) {
            ParInfo& next = *list.ParPointers(lastPar + 1);
            next.ParState.Exclude(vepFormatted).Exclude(vepSSDone).Exclude(vepKeywDone);
            HandOver(last, endIndex, next);
            list.fUpdateStopPar = std::max(list.fUpdateStopPar, lastPar + 1);
            if (list.fModStopPar >= 0 && list.fModStopPar < lastPar + 1) list.fModStopPar = lastPar + 1;
        }
        break;
    }
    if (changed) {
        list.fNoCompleteFormat = false;
        InvalidateNavs(edit.INavigators(), startPos, lastPar);
    }
}

void vesParseStartStopUpTo(TCustomVelinEditBase& Edit, int32_t From, int32_t Upto, DynInfoRec& FinalDyn) {
    TParagraphsList& list = *Edit.IParList();
    const int32_t count = list.Count();
    Upto = std::min(Upto, count - 1);
    From = std::max(From, 0);
    if (From > Upto) return;
    EnsureChecks(Edit);
    Edit.InvalidateUpText();
    const TParseContext ctx(Edit);
    std::optional<TveScratchAttach> attach;
    if (ctx.Highlighter != nullptr) attach.emplace(Edit, std::initializer_list<int>{2, 4});
    int32_t firstChanged = -1;
    const TveParCursor cursor(list);
    TParsedCount parsed;
    ParInfo* next = cursor.At(From);
    for (int32_t p = From; p <= Upto; ++p) {
        ParInfo& par = *next;
        next = p + 1 < count ? cursor.At(p + 1) : nullptr;
        if (par.ParState.Contains(vepSSDone)) continue;
        // As ApplyStartStopKeyListP from the paragraph's start to its end.
        ++parsed.Count;
        if (next != nullptr) FinalDyn = vesStartAttrib(*next);
        int32_t aOff = 0, idxA = 0, bOff = vesLength(par);
        bool changed = false;
        if (!NothingToParse(ctx, par))
            ParseStretch(ctx, attach, p, par, aOff, idxA, bOff, false, FinalDyn, changed);
        par.ParState.Include(vepSSDone);
        list.fLastStartStopParsed = p;
        const int32_t endIndex = vesDynAfter(par, bOff);
        const DynInfoRec& atEnd = vesInForce(par, endIndex);
        if (next != nullptr) {
            if (!vesSameState(atEnd, FinalDyn)) {
                next->ParState.Exclude(vepFormatted).Exclude(vepSSDone).Exclude(vepKeywDone);
                HandOver(par, endIndex, *next);
                list.fUpdateStopPar = std::max(list.fUpdateStopPar, p + 1);
                if (list.fModStopPar >= 0 && list.fModStopPar < p + 1) list.fModStopPar = p + 1;
            } else if (!SameRecord(atEnd, vesStartAttrib(*next))) {
                HandOver(par, endIndex, *next);
            }
        }
        if (changed) {
            list.fNoCompleteFormat = false;
            if (firstChanged < 0) firstChanged = par.StartOffset;
        }
    }
    if (firstChanged >= 0) InvalidateNavs(Edit.INavigators(), firstChanged, Upto);
}

} // namespace velin
