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
#include "support/ParagraphsList.h"
#include "support/ScratchNavigators.h"
#include "support/StartStopKeyList.h"
#include "support/SupportErrors.h"

#include <algorithm>
#include <atomic>
#include <bitset>

namespace velin {

namespace {

std::atomic<uint64_t> gParsedParagraphs{0};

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
    const TDynInfoArray& dyns = GetDynArray(Par);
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
    DynInfoRec rec = Below;
    if (vesOpenedLevel(Below) < 0) std::fill(std::begin(rec.KeyIndex), std::end(rec.KeyIndex), int16_t(0));
    for (int i = Level + 1; i <= vesMaxLevel; ++i) rec.KeyIndex[i] = 0;
    rec.KeyIndex[Level] = int16_t(Number - 32768);
    rec.DynStyle = uint8_t((Key.Attributes.Style.Bits() & 0x3F) | vesDynOpensLevel);
    rec.Level = int8_t(Level);
    rec.CollpsLevel = 0;
    rec.CollpsState = {};
    rec.Backgnd = Key.Attributes.Backgnd;
    rec.Foregnd = Key.Attributes.Foregnd;
    rec.Context = Key.Attributes.ContextNumber;
    rec.Cursor = int16_t(Key.Attributes.Cursor);
    rec.StopKLen = uint16_t(std::max<int16_t>(Key.StopLen, 0));
    return rec;
}

// The state in force before the range of level Level that holds index Index of paragraph ParNb
// opened: the last record before it, in this or an earlier paragraph, of a lower level. Context
// runs belong to no level and are passed over; before the first paragraph the text is plain.
DynInfoRec EnclosingState(TParagraphsList& List, int32_t ParNb, int32_t Index, int Level) {
    for (int32_t p = ParNb; p >= 0; --p) {
        const TDynInfoArray& dyns = GetDynArray(*List.ParPointers(p));
        for (int32_t i = (p == ParNb ? Index : int32_t(dyns.size())) - 1; i >= 0; --i) {
            const DynInfoRec& r = dyns[size_t(i)];
            if (!vesIsContextRun(r) && vesOpenedLevel(r) < Level) return r;
        }
    }
    return DefaultDynInfo;
}

bool FindEditorStop(TCustomVelinEditBase& Edit, TVelinNavigator& Nav1, TVelinNavigator& Nav2, bool& Handled) {
    Handled = false;
    TParagraphsList& list = *Edit.IParList();
    const int32_t parNb = Nav1.GetParNb();
    ParInfo& par = *list.ParPointers(parNb);
    const int32_t length = GetParLength(par);
    const int32_t aOff = std::min(Nav1.GetOffset(), length);
    const int32_t idxA = Nav1.GetDynNb();
    const DynInfoRec cur = vesInForce(par, idxA);
    const int level = vesOpenedLevel(cur);
    if (level < 0) {
        Handled = true;
        return false;
    }
    const int32_t k = cur.KeyIndex[level];
    if (k >= 0) { // a keyword level has no stop
        Handled = true;
        return false;
    }
    TStartStopKeyList* keys = Edit.StartStopKeys();
    const int32_t number = k + 32768;
    if (number >= ListCount(keys)) return false; // not the editor's: the highlighter's turn
    Handled = true;
    const StartStopInfo& key = *keys->GetPointer(number);
    const int32_t stopLen = std::max<int32_t>(key.StopLen, 0);
    const int32_t cOff = Nav2.GetParNb() == parNb ? std::min(Nav2.GetOffset(), length) : length;
    const UnicodeStringView text = vesParText(par);
    const TveCharSet& dels = Edit.Delimiters();

    int32_t hit = -1;
    if (stopLen > 0) {
        int32_t from = std::max(0, aOff - stopLen);
        // Never a stop made of the characters that decided the opening.
        if (idxA > 0) from = std::max(from, cur.DynOffset + int32_t(cur.StartKlen));
        const int32_t to = std::min({int64_t(cOff) + stopLen, int64_t(NextContextRun(par, idxA)), int64_t(length)});
        if (to - from >= stopLen) {
            UnicodeStringView hay = text.substr(size_t(from), size_t(to - from));
            if (!key.Attributes.Options.Contains(woMatchCase))
                hay = UnicodeStringView(Edit.GetUpText(&par, parNb, from, to - from), size_t(to - from));
            const UnicodeStringView needle(key.StopKey, size_t(stopLen));
            for (size_t at = hay.find(needle); at != UnicodeStringView::npos; at = hay.find(needle, at + 1)) {
                const int32_t q = from + int32_t(at);
                if (key.StopLeftCheck && !IsDelimiter(dels, text, q - 1)) continue;
                if (key.StopRightCheck && !IsDelimiter(dels, text, q + stopLen)) continue;
                hit = q;
                break;
            }
        }
    }
    int32_t end;
    if (hit >= 0) {
        end = hit + stopLen;
        // Records from the stop key's start to its end go; those before the scan position stay.
        const int32_t lo = std::max(idxA, vesDynBefore(par, hit));
        RemoveRecords(par, lo, std::max(lo, vesDynAfter(par, end)));
    } else if (key.ssOptions.Contains(ssoParStop) && cOff == length) {
        end = length;
    } else {
        return false;
    }
    if (idxA > 0) vesRun(par)[size_t(idxA - 1)].StopKLen = uint16_t(stopLen + (key.StopLeftCheck ? 1 : 0));

    DynInfoRec closing;
    int32_t next = -1;
    for (int32_t j = number + 1, n = keys->Count(); j < n && next < 0; ++j)
        if (keys->GetPointer(j)->Previous == number) next = j;
    if (next >= 0)
        closing = RangeRecord(cur, *keys->GetPointer(next), next, level);
    else
        closing = EnclosingState(list, parNb, idxA, level);
    closing.StartKlen = 0;
    closing.DynOffset = end;
    SetParExtras(par);
    TDynInfoArray& run = vesRun(par);
    // Before any context run starting there, which stays in force.
    const int32_t at = std::max(idxA, vesDynBefore(par, end));
    run.insert(run.begin() + at, closing);
    vesRefreshLineDynNbs(par);
    vesPlaceNav(Nav2, parNb, end, true);
    return true;
}

bool FindEditorStart(TCustomVelinEditBase& Edit, TVelinNavigator& Nav1, TVelinNavigator& Nav2) {
    const TStartStopKeyList& keys = *Edit.StartStopKeys();
    TParagraphsList& list = *Edit.IParList();
    const int32_t parNb = Nav1.GetParNb();
    ParInfo& par = *list.ParPointers(parNb);
    const int32_t length = GetParLength(par);
    const int32_t aOff = std::min(Nav1.GetOffset(), length);
    const int32_t idxA = Nav1.GetDynNb();
    const int32_t cOff = Nav2.GetParNb() == parNb ? std::clamp(Nav2.GetOffset(), aOff, length) : length;
    const int32_t longest = std::max<int32_t>(keys.LongestStartKey(), 0) + 1;
    const int32_t winStart = std::max(0, aOff - longest);
    const int32_t winEnd = std::min<int64_t>({int64_t(cOff) + longest, int64_t(length), int64_t(NextContextRun(par, idxA))});
    if (winEnd <= winStart) return false;
    const UnicodeStringView text = vesParText(par);
    const WideChar* raw = text.data();
    const WideChar* up = nullptr; // the upper-cased window: up[p - winStart] for offset p
    const int32_t count = keys.Count();

    // First units that can begin a key, by their low byte, on the raw and on the upper-cased text.
    std::bitset<256> rawFirst, upFirst;
    for (int32_t i = 0; i < count; ++i) {
        const StartStopInfo& key = *keys.GetPointer(i);
        if (key.StartLen <= 0) continue;
        (key.Attributes.Options.Contains(woMatchCase) ? rawFirst : upFirst).set(key.StartKey[0] & 0xFF);
    }
    if (upFirst.any()) up = Edit.GetUpText(&par, parNb, winStart, winEnd - winStart);

    const TveCharSet& dels = Edit.Delimiters();
    const TDynInfoArray& dyns = GetDynArray(par);
    int32_t index = vesDynAfter(par, winStart);
    for (int32_t p = winStart; p <= cOff && p < winEnd;) {
        while (index < int32_t(dyns.size()) && dyns[size_t(index)].DynOffset <= p) ++index;
        const DynInfoRec& cur = vesInForce(par, index);
        const int curLevel = vesOpenedLevel(cur);
        const bool allowed = !vesIsContextRun(cur) && (curLevel < 0 || cur.KeyIndex[curLevel] >= 0) &&
                             curLevel + 1 <= vesMaxLevel;
        const int32_t nextRecord = index < int32_t(dyns.size()) ? dyns[size_t(index)].DynOffset : length + 1;
        if (!allowed) {
            // Inside a range or a context run: on to the next record.
            p = std::max(p + 1, nextRecord);
            continue;
        }
        if (!rawFirst[raw[p] & 0xFF] && !(up != nullptr && upFirst[up[p - winStart] & 0xFF])) {
            ++p;
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            const StartStopInfo& key = *keys.GetPointer(i);
            const int32_t len = key.StartLen;
            if (len <= 0) continue;
            const int32_t end = p + len;
            if (end + (key.StartRightCheck ? 1 : 0) <= aOff || end > winEnd) continue;
            const WideChar* src = key.Attributes.Options.Contains(woMatchCase) ? raw + p
                                  : up != nullptr                                  ? up + (p - winStart)
                                                                                   : nullptr;
            if (src == nullptr || !std::equal(key.StartKey, key.StartKey + len, src)) continue;
            if (key.StartLeftCheck && !IsDelimiter(dels, text, p - 1)) continue;
            if (key.StartRightCheck && !IsDelimiter(dels, text, end)) continue;
            // A key before the scan position must not swallow a context run.
            if (p < aOff && std::any_of(dyns.begin() + index, dyns.end(), [&](const DynInfoRec& r) {
                    return r.DynOffset < end && vesIsContextRun(r);
                }))
                continue;

            const int newLevel = curLevel + 1;
            const DynInfoRec below = cur;
            if (newLevel > 0 && index > 0) vesRun(par)[size_t(index - 1)].StopKLen = 0;
            SetParExtras(par);
            RemoveRecords(par, vesDynAfter(par, p), vesDynAfter(par, end));
            DynInfoRec rec = RangeRecord(below, key, i, newLevel);
            rec.StartKlen = uint16_t(key.StartCheckLen + (key.StartRightCheck ? 1 : 0));
            rec.DynOffset = p;
            TDynInfoArray& run = vesRun(par);
            const int32_t first = vesDynBefore(par, p);
            if (first < int32_t(run.size()) && run[size_t(first)].DynOffset == p && !vesIsContextRun(run[size_t(first)]))
                run[size_t(first)] = rec;
            else
                run.insert(run.begin() + vesDynAfter(par, p), rec);
            vesRefreshLineDynNbs(par);
            vesPlaceNav(Nav2, parNb, end, true);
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

} // namespace

uint64_t vesStartStopParagraphsParsed() noexcept {
    return gParsedParagraphs.load();
}

bool FindStop(TVelinNavigator& Nav1, TVelinNavigator& Nav2) {
    TCustomVelinEditBase& edit = EditOf(Nav1);
    EnsureChecks(edit);
    bool handled = false;
    if (FindEditorStop(edit, Nav1, Nav2, handled)) return true;
    if (handled) return false;
    TVelinHighlighter* highlighter = edit.Highlighter();
    return highlighter != nullptr && highlighter->FindStop(&Nav1, &Nav2, ListCount(edit.StartStopKeys()));
}

bool FindStart(TVelinNavigator& Nav1, TVelinNavigator& Nav2) {
    TCustomVelinEditBase& edit = EditOf(Nav1);
    EnsureChecks(edit);
    const int32_t parNb = Nav1.GetParNb();
    vesPlaceNav(Nav1, parNb, Nav1.GetOffset(), true);
    ParInfo& par = *Nav1.Par();
    if (vesOpenedLevel(vesInForce(par, Nav1.GetDynNb())) >= vesMaxLevel) return false;
    TStartStopKeyList* keys = edit.StartStopKeys();
    if (edit.ApplyStartStopKeys() && ListCount(keys) > 0 && FindEditorStart(edit, Nav1, Nav2)) return true;
    TVelinHighlighter* highlighter = edit.Highlighter();
    return highlighter != nullptr && highlighter->FindStart(&Nav1, &Nav2, ListCount(keys));
}

void ApplyStartStopKeyListP(TVelinNavigator& Start, TVelinNavigator& Stop, DynInfoRec& FinalDyn) {
    TCustomVelinEditBase& edit = EditOf(Start);
    if (Stop.VEdit() != &edit) throw EListError();
    TParagraphsList& list = *edit.IParList();
    EnsureChecks(edit);
    edit.InvalidateUpText();
    TveScratchAttach attach(edit, {2, 3, 4});
    TVelinNavigator& a = attach[2];
    TVelinNavigator& b = attach[3];
    TVelinNavigator& c = attach[4];
    const int32_t count = list.Count();
    if (Stop.Pos() < Start.Pos()) Stop.Assign(Start);
    int32_t firstPar = Start.GetParNb();
    int32_t lastPar = Stop.GetParNb();
    const int32_t startPos = Start.Pos();
    bool changed = false;
    // A repetition that finds something without moving on can only close a level or pass to a
    // chained key; more of them in a row than that means a highlighter that never advances.
    const int32_t maxIdle = ListCount(edit.StartStopKeys()) + 2 * (vesMaxLevel + 1) + 2;

    for (;;) {
        if (Stop.GetOffset() >= GetParLength(*Stop.Par()) && lastPar + 1 < count)
            FinalDyn = *GetStartDynAttrib(*list.ParPointers(lastPar + 1));
        a.Assign(Start);
        for (int32_t p = firstPar; p <= lastPar; ++p) {
            ++gParsedParagraphs;
            ParInfo& par = *list.ParPointers(p);
            const int32_t length = GetParLength(par);
            if (p > firstPar) a.setParNb(p);
            if (p == lastPar) {
                b.Assign(Stop);
                vesPlaceNav(b, p, std::min(Stop.GetOffset(), length), true);
                const int32_t stopOff = b.GetOffset();
                const int32_t before = vesDynBefore(par, stopOff);
                if (stopOff != length && before < b.GetDynNb()) FinalDyn = GetDynArray(par)[size_t(b.GetDynNb() - 1)];
            } else {
                vesPlaceNav(b, p, length, true);
            }
            bool found = false;
            int32_t idle = 0;
            do {
                // Context runs are passed over whole.
                while (a.Pos() < b.Pos() && vesIsContextRun(vesInForce(par, a.GetDynNb()))) {
                    const int32_t index = a.GetDynNb();
                    if (index < GetDynCount(par) && GetDynArray(par)[size_t(index)].DynOffset < b.GetOffset())
                        vesPlaceNav(a, p, GetDynArray(par)[size_t(index)].DynOffset, true);
                    else
                        a.Assign(b);
                }
                // The old records between A and B go, up to the first context run, where C stops.
                const int32_t from = a.GetDynNb();
                const int32_t to = b.GetDynNb();
                int32_t k = from;
                while (k < to && !vesIsContextRun(GetDynArray(par)[size_t(k)])) ++k;
                if (k > from) {
                    ExpandRemovedSections(edit, p, from, k);
                    RemoveRecords(par, from, k);
                    vesRefreshLineDynNbs(par);
                    changed = true;
                    vesPlaceNav(b, p, b.GetOffset(), true);
                }
                if (k < to) {
                    vesPlaceNav(c, p, GetDynArray(par)[size_t(from)].DynOffset, false);
                } else {
                    c.Assign(b);
                }
                const int32_t before = a.Pos();
                found = false;
                if (FindStop(a, c)) found = changed = true;
                if (FindStart(a, c)) found = changed = true;
                if (c.GetParNb() != p) vesPlaceNav(c, p, length, true); // a highlighter left the paragraph
                vesPlaceNav(a, p, c.GetOffset(), true);
                if (c.Pos() > b.Pos()) {
                    vesPlaceNav(b, p, length, true);
                    if (p == lastPar && p + 1 < count) FinalDyn = *GetStartDynAttrib(*list.ParPointers(p + 1));
                } else {
                    vesPlaceNav(b, p, b.GetOffset(), true);
                }
                idle = a.Pos() > before ? 0 : idle + 1;
            } while ((a.Pos() < b.Pos() || found) && idle <= maxIdle);
            par.ParState.Include(vepSSDone);
            if (p < lastPar) HandOver(par, a.GetDynNb(), *list.ParPointers(p + 1));
        }
        list.fLastStartStopParsed = std::max(lastPar, 0);
        Stop.Assign(b);
        ParInfo& endPar = *list.ParPointers(lastPar);
        const int32_t endIndex = b.GetDynNb();
        if (vesSameState(vesInForce(endPar, endIndex), FinalDyn)) {
            // The next paragraph needs no parse, but it takes this record as its start attribute
            // all the same: equal states may differ in colours or key lengths (an edit can leave
            // a copy of any record of the same state there), and a full parse would hand this
            // one over.
            if (b.GetOffset() >= GetParLength(endPar) && lastPar + 1 < count) {
                ParInfo& next = *list.ParPointers(lastPar + 1);
                if (!SameRecord(vesInForce(endPar, endIndex), *GetStartDynAttrib(next)))
                    HandOver(endPar, endIndex, next);
            }
            break;
        }
        if (b.GetOffset() < GetParLength(endPar)) {
            // The state after the stretch changed inside the paragraph: parse the rest of it.
            firstPar = lastPar;
            if (Start.GetParNb() != lastPar) vesPlaceNav(Start, lastPar, 0, false);
            vesPlaceNav(Stop, lastPar, GetParLength(endPar), true);
            continue;
        }
        if (lastPar + 1 < count) {
            ParInfo& next = *list.ParPointers(lastPar + 1);
            next.ParState.Exclude(vepFormatted).Exclude(vepSSDone).Exclude(vepKeywDone);
            HandOver(endPar, endIndex, next);
            list.fUpdateStopPar = std::max(list.fUpdateStopPar, lastPar + 1);
            if (list.fModStopPar >= 0 && list.fModStopPar < lastPar + 1) list.fModStopPar = lastPar + 1;
        }
        break;
    }
    if (changed) {
        list.fNoCompleteFormat = false;
        InvalidateNavs(edit.INavigators(), startPos, Stop.GetParNb());
    }
}

} // namespace velin
