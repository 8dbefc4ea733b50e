// TVelinEdit: the undo list: recording replacements, undoing and redoing them, its limits and
// its stream.
#include "editor/VelinEdit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace velin {

namespace {

// Sets a flag for a scope and restores its previous value on every exit path.
class TUndoFlagScope {
public:
    // The old value is taken in the initializer, before the body overwrites the flag, so scopes on
    // the same flag can nest.
    TUndoFlagScope(bool& Flag, bool Value) : fFlag(Flag), fOld(Flag) { fFlag = Value; }
    ~TUndoFlagScope() { fFlag = fOld; }
    TUndoFlagScope(const TUndoFlagScope&) = delete;
    TUndoFlagScope& operator=(const TUndoFlagScope&) = delete;

private:
    bool& fFlag;
    bool fOld;
};

[[noreturn]] void BadStream(const char16_t* Why) {
    throw EReadError(UnicodeString(u"Invalid undo stream: ") + Why);
}

// Bytes go out lowest first whatever the machine's own order: 258 becomes 2, 1, 0, 0. GetInt32 is
// the exact inverse, and negative values survive the trip through uint32_t.
void PutInt32(uint8_t* At, int32_t Value) noexcept {
    const uint32_t v = uint32_t(Value);
    for (int i = 0; i < 4; ++i) At[i] = uint8_t(v >> (8 * i));
}

int32_t GetInt32(const uint8_t* At) noexcept {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(At[i]) << (8 * i);
    return int32_t(v);
}

void WriteInt32(TStream& Stream, int32_t Value) {
    uint8_t bytes[4];
    PutInt32(bytes, Value);
    Stream.WriteBuffer(bytes, 4);
}

// A short read is an error here, so no caller ever sees a partly filled number.
int32_t ReadInt32(TStream& Stream) {
    uint8_t bytes[4];
    if (Stream.Read(bytes, 4) != 4) BadStream(u"it ends early");
    return GetInt32(bytes);
}

// Units as little-endian byte pairs, a stretch at a time.
void WriteUnits(TStream& Stream, const WideChar* Units, int64_t Count) {
    // One stretch is 16384 bytes, that is 8192 units; a longer text takes several rounds, and a
    // count of 0 writes nothing.
    uint8_t bytes[16384];
    while (Count > 0) {
        const int64_t n = std::min<int64_t>(Count, sizeof bytes / 2);
        for (int64_t i = 0; i < n; ++i) {
            bytes[2 * i] = uint8_t(Units[i]);
            bytes[2 * i + 1] = uint8_t(Units[i] >> 8);
        }
        Stream.WriteBuffer(bytes, 2 * n);
        Units += n;
        Count -= n;
    }
}

void ReadUnits(TStream& Stream, WideChar* Units, int64_t Count) {
    uint8_t bytes[16384];
    while (Count > 0) {
        const int64_t n = std::min<int64_t>(Count, sizeof bytes / 2);
        if (Stream.Read(bytes, 2 * n) != 2 * n) BadStream(u"it ends early");
        for (int64_t i = 0; i < n; ++i) Units[i] = WideChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        Units += n;
        Count -= n;
    }
}

} // namespace

bool TVelinEdit::CanUndo() const noexcept {
    return fUndoLevel >= (fInUndo ? 2 : 1);
}

bool TVelinEdit::CanRedo() const noexcept {
    const int32_t count = UndoCount();
    return fInUndo ? fUndoLevel <= count : fUndoLevel < count;
}

// The list runs from oldest to newest. Records below fUndoLevel can be undone, those from
// fUndoLevel on can be redone, and fUndoTotalSize is the sum of all their sizes. Whatever adds,
// drops or swaps a record has to keep these three in step.
void TVelinEdit::ClearUndo() noexcept {
    fUndoList.clear();
    fUndoLevel = 0;
    fUndoTotalSize = 0;
}

// Dropping the oldest record moves the others down one index, so the level follows. At level 0 the
// front is itself a redo record and the level stays. The list must not be empty.
void TVelinEdit::RemoveUndoFront() noexcept {
    fUndoTotalSize -= fUndoList.front().Size();
    fUndoList.pop_front();
    if (fUndoLevel > 0) --fUndoLevel;
}

// The clamp matters only when the dropped record was an undo record; dropping a redo record leaves
// the level as it is.
void TVelinEdit::RemoveUndoBack() noexcept {
    fUndoTotalSize -= fUndoList.back().Size();
    fUndoList.pop_back();
    fUndoLevel = std::min(fUndoLevel, UndoCount());
}

// With level 3, removing index 1 lowers the level to 2, while removing index 3, a redo record,
// leaves it at 3.
void TVelinEdit::RemoveUndo(int32_t Index) {
    if (Index < 0 || Index >= UndoCount()) throw EListError();
    fUndoTotalSize -= fUndoList[size_t(Index)].Size();
    fUndoList.erase(fUndoList.begin() + Index);
    if (Index < fUndoLevel) --fUndoLevel;
}

TUndoRecord TVelinEdit::UndoList(int32_t Index) const {
    if (Index < 0 || Index >= UndoCount()) throw EListError();
    const TUndoEntry& e = fUndoList[size_t(Index)];
    return {e.UndoStart, e.UndoStop, e.LockCount, e.TextOrEmpty()};
}

// Redo records go first, newest first, then the oldest undo records. With 10 records at level 6, a
// limit of 4 drops the 4 redo records and then the 2 oldest. A negative value means no limit, and
// 0 also stops RecordReplacement from recording.
void TVelinEdit::SetUndoMaxLevel(int32_t Value) noexcept {
    if (Value >= 0) {
        while (UndoCount() > std::max(fUndoLevel, Value)) RemoveUndoBack();
        while (fUndoLevel > Value) RemoveUndoFront();
    }
    fUndoMaxLevel = Value;
}

// The same order of sacrifice as for the level limit, measured by the records' sizes. Zero or less
// means no limit.
void TVelinEdit::SetUndoMaxSpace(int32_t Value) noexcept {
    if (Value > 0) {
        while (fUndoLevel < UndoCount() && fUndoTotalSize > Value) RemoveUndoBack();
        while (!fUndoList.empty() && fUndoTotalSize > Value) RemoveUndoFront();
    }
    fUndoMaxSpace = Value;
}

// Call this before the text changes, since it copies the selected text about to be replaced. It
// returns the record that FinishRecord completes afterwards, or null when nothing is recorded. A
// new edit first discards the redo records, because their offsets belong to a text that will no
// longer exist.
TUndoEntry* TVelinEdit::RecordReplacement() {
    const TComponentState state = ComponentState();
    if (fInUndo || state.Contains(csLoading) || state.Contains(csDesigning) || fUndoMaxLevel == 0)
        return nullptr;
    while (UndoCount() > fUndoLevel) RemoveUndoBack();
    const int32_t start = fSelStart->Pos(), stop = fSelStop->Pos();
    // Level 0 must count as fresh: the redo records are gone by now, so the list is empty and
    // back() below would be invalid.
    bool fresh = stop > start || fUndoLevel == 0 || fUndoBreak;
    if (!fresh) {
        const TUndoEntry& last = fUndoList.back();
        // Typing goes on in the last record when it starts where that record's insertion ended, at
        // the same lock depth. After typing one character at 10 the record spans 10 to 11, and the
        // next one typed at 11 extends it. A record that only deleted text has equal offsets and
        // is never extended.
        fresh = start != last.UndoStop || last.UndoStart == last.UndoStop || last.LockCount != fLockedCount;
    }
    fUndoBreak = false;
    if (!fresh) return &fUndoList.back();

    TUndoEntry entry;
    entry.UndoStart = entry.UndoStop = start;
    entry.LockCount = fLockedCount;
    entry.TextLength = stop - start;
    if (entry.TextLength > 0) {
        // Allocated at its exact size: a record holds little beyond the text it keeps.
        entry.Text = NewUndoText(size_t(entry.TextLength) + 1);
        fSelStart->GetTextBuf(entry.Text.get(), entry.TextLength);
    }
    while (fUndoMaxLevel > 0 && fUndoLevel >= fUndoMaxLevel && !fUndoList.empty()) RemoveUndoFront();
    fUndoTotalSize += entry.Size();
    fUndoList.push_back(std::move(entry));
    ++fUndoLevel;
    if (fUndoMaxSpace > 0 && fUndoTotalSize > fUndoMaxSpace) {
        // No redo records are left at this point: the oldest go, the new one last of all.
        while (!fUndoList.empty() && fUndoTotalSize > fUndoMaxSpace) RemoveUndoFront();
        // The new record alone exceeds the space limit, so this replacement cannot be undone, and
        // neither can anything before it.
        if (fUndoList.empty()) return nullptr;
    }
    return &fUndoList.back();
}

// Returns the run of spaces and tabs directly before the selection. It has to be taken before the
// replacement, which may trim these blanks; FinishRecord then puts them into the record.
UnicodeString TVelinEdit::BlanksBeforeSelection() const {
    const UnicodeStringView text = vesParText(*fSelStart->Par());
    size_t from = std::min(size_t(std::max(fSelStart->ParOffset(), 0)), text.size());
    const size_t end = from;
    while (from > 0 && (text[from - 1] == u' ' || text[from - 1] == u'\t')) --from;
    return UnicodeString(text.substr(from, end - from));
}

void TVelinEdit::FinishRecord(TUndoEntry& Record, const UnicodeString& BlanksBefore) {
    Record.UndoStop = fSelStop->Pos();
    // A selection start now lying before the recorded start means blanks were trimmed. With a
    // recorded start of 10 and a selection now at 8, the last 2 blanks are put in front of the
    // kept text and the record starts at 8, so undoing brings them back.
    const int32_t trimmed = std::min(Record.UndoStart - fSelStart->Pos(), int32_t(BlanksBefore.size()));
    if (trimmed <= 0) return;
    auto text = NewUndoText(size_t(Record.TextLength) + size_t(trimmed) + 1);
    std::copy_n(BlanksBefore.data() + BlanksBefore.size() - size_t(trimmed), trimmed, text.get());
    // The extra unit copies the terminator, which TextOrEmpty supplies even for a record without
    // text.
    std::copy_n(Record.TextOrEmpty(), size_t(Record.TextLength) + 1, text.get() + trimmed);
    Record.Text = std::move(text);
    Record.TextLength += trimmed;
    Record.UndoStart -= trimmed;
    fUndoTotalSize += trimmed;
}

// A record that was merely being extended has a stop beyond its start and stays, because its
// earlier typing is still in the text.
void TVelinEdit::DropRecorded(TUndoEntry* Record) noexcept {
    // A record made by the failed replacement is the last one and inserted nothing yet.
    if (Record != nullptr && !fUndoList.empty() && Record == &fUndoList.back() &&
        Record->UndoStop == Record->UndoStart && fUndoLevel == UndoCount())
        RemoveUndoBack();
}

// Replaces the record's range by its text and leaves the inverse at the same index, so one record
// serves undo and redo in turn. Typing "abc" at 5 gives the range 5 to 8 without text; undoing it
// stores 5 to 5 with "abc", and redoing that gives 5 to 8 again.
int32_t TVelinEdit::SwapUndoRecord(int32_t Index) {
    TUndoEntry& stored = fUndoList[size_t(Index)];
    // A loaded list may stem from another text: a range outside this one, or one ending between CR
    // and LF, is not applied.
    auto splitsBreak = [this](int32_t Pos) {
        ftmpnav1->SetPos(Pos);
        // An offset past the paragraph's length lies inside its break: with 3 characters and CR
        // LF, offset 3 is before the break and offset 4 splits it.
        return ftmpnav1->ParOffset() > GetParLength(*ftmpnav1->Par());
    };
    if (stored.UndoStart < 0 || stored.UndoStop < stored.UndoStart || stored.UndoStop > CharCount() ||
        splitsBreak(stored.UndoStart) || splitsBreak(stored.UndoStop)) {
        // The other records build on the text this one would have produced, so the whole list
        // goes.
        ClearUndo();
        throw EReadError(u"Invalid undo list: a record does not fit the text");
    }
    TUndoEntry old = std::move(stored);
    fUndoTotalSize -= old.Size();

    SetSelStart(old.UndoStart);
    SetSelLength(old.UndoStop - old.UndoStart);
    TUndoEntry inverse;
    inverse.UndoStart = inverse.UndoStop = fSelStart->Pos();
    inverse.LockCount = old.LockCount;
    inverse.TextLength = fSelStop->Pos() - fSelStart->Pos();
    if (inverse.TextLength > 0) {
        inverse.Text = NewUndoText(size_t(inverse.TextLength) + 1);
        fSelStart->GetTextBuf(inverse.Text.get(), inverse.TextLength);
    }
    fUndoTotalSize += inverse.Size();
    // The inverse is in place before the text changes, so the list and its total already agree if
    // a change handler looks at them. The reference is not used after that, as a handler may have
    // removed the record.
    stored = std::move(inverse);

    // The old text may become the text of the restored paragraphs; it is then theirs.
    TParagraphsList::TTextDonation donation{old.Text.get(), size_t(old.TextLength) + 1};
    fRestoredText = {old.TextOrEmpty(), old.TextLength, &donation};
    // Runs on success and on failure alike. It clears fRestoredText, which points into the local
    // record, and gives up ownership if the text was taken over, as it would otherwise be freed
    // twice.
    auto settle = [&] {
        fRestoredText = {};
        if (donation.Data == nullptr) (void)old.Text.release();
    };
    try {
        SetSelTextBuf(old.TextOrEmpty());
    } catch (...) {
        settle();
        throw;
    }
    settle();
    // Where the restored text ends now, which a change handler may have altered; the list itself
    // may have been changed by one.
    if (!fDestroyPending && Index < UndoCount()) fUndoList[size_t(Index)].UndoStop = fSelStart->Pos();
    return old.LockCount;
}

// Undoes one record, or a run of neighbours sharing the same nonzero lock depth, which were made
// under one update lock. With depths 0, 1, 1 and level 3, the last two are undone together and the
// level ends at 1.
void TVelinEdit::Undo() {
    if (fInUndo || fUndoLevel <= 0) return;
    TRunningScope running(*this);
    BeginUpdate();
    {
        TUndoFlagScope undoing(fInUndo, true);
        try {
            for (;;) {
                --fUndoLevel;
                const int32_t lock = SwapUndoRecord(fUndoLevel);
                if (fDestroyPending) return;
                if (lock == 0 || fUndoLevel <= 0 || fUndoLevel > UndoCount() ||
                    fUndoList[size_t(fUndoLevel - 1)].LockCount != lock)
                    break;
            }
        } catch (...) {
            // The scope object restores the flag only after this handler, but EndUpdate must
            // already run outside undo mode, as it does on the normal path.
            fInUndo = false;
            EndUpdate();
            throw;
        }
    }
    EndUpdate();
}

// The mirror of Undo: with depths 0, 1, 1 and level 1, both locked records are redone and the
// level ends at 3.
void TVelinEdit::Redo() {
    if (fInUndo || fUndoLevel >= UndoCount()) return;
    TRunningScope running(*this);
    BeginUpdate();
    {
        TUndoFlagScope undoing(fInUndo, true);
        try {
            for (;;) {
                const int32_t lock = SwapUndoRecord(fUndoLevel);
                if (fDestroyPending) return;
                // The level rises only after the swap, and the clamp covers a list that a change
                // handler has shortened meanwhile.
                fUndoLevel = std::min(fUndoLevel + 1, UndoCount());
                if (lock == 0 || fUndoLevel >= UndoCount() || fUndoList[size_t(fUndoLevel)].LockCount != lock)
                    break;
            }
        } catch (...) {
            fInUndo = false;
            EndUpdate();
            throw;
        }
    }
    EndUpdate();
}

// Writes the level and the count, then for each record its size in units, a header, the text and a
// terminating 0. LoadUndo reads the same layout, so the two must change together.
void TVelinEdit::SaveUndo(TStream& Stream) const {
    WriteInt32(Stream, fUndoLevel);
    WriteInt32(Stream, UndoCount());
    for (const TUndoEntry& e : fUndoList) {
        if (e.Size() > std::numeric_limits<int32_t>::max()) throw EWriteError(u"Undo record too large");
        WriteInt32(Stream, int32_t(e.Size()));
        // Header bytes after the three numbers stay zero.
        uint8_t header[2 * TUndoEntry::HeaderUnits] = {};
        PutInt32(header, e.UndoStart);
        PutInt32(header + 4, e.UndoStop);
        PutInt32(header + 8, e.LockCount);
        Stream.WriteBuffer(header, sizeof header);
        const WideChar terminator = 0;
        WriteUnits(Stream, e.TextOrEmpty(), e.TextLength);
        WriteUnits(Stream, &terminator, 1);
    }
}

// The current list is cleared first and the new one is built aside, so a stream that fails any
// check leaves the editor with an empty list, not half a history.
void TVelinEdit::LoadUndo(TStream& Stream) {
    ClearUndo();
    std::deque<TUndoEntry> loaded;
    int64_t total = 0;
    const int64_t available = Stream.Size() - Stream.Position();
    if (available < 8) BadStream(u"no header");
    const int32_t level = ReadInt32(Stream);
    const int32_t count = ReadInt32(Stream);
    if (count < 0 || level < 0 || level > count) BadStream(u"level or count out of range");
    // Each record takes its size field and at least 13 units.
    if (int64_t(count) * (4 + 2 * 13) > available - 8) BadStream(u"more records than the stream holds");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t size = ReadInt32(Stream);
        if (size < 13) BadStream(u"a record smaller than 13 units");
        // Checked before allocating, so a false size cannot ask for more memory than the stream
        // could fill.
        if (int64_t(size) * 2 > Stream.Size() - Stream.Position())
            BadStream(u"a record larger than the stream");
        uint8_t header[2 * TUndoEntry::HeaderUnits];
        if (Stream.Read(header, sizeof header) != int64_t(sizeof header)) BadStream(u"it ends early");
        TUndoEntry e;
        e.UndoStart = GetInt32(header);
        e.UndoStop = GetInt32(header + 4);
        e.LockCount = GetInt32(header + 8);
        if (e.UndoStart < 0 || e.UndoStop < e.UndoStart || e.LockCount < 0)
            BadStream(u"a record with offsets or lock depth out of range");
        // The size counts 13 units besides the text: a size of 16 means 3 characters.
        e.TextLength = size - 13;
        e.Text = NewUndoText(size_t(e.TextLength) + 1);
        ReadUnits(Stream, e.Text.get(), int64_t(e.TextLength) + 1);
        if (e.Text[size_t(e.TextLength)] != 0) BadStream(u"a record text without its terminator");
        if (std::find(e.Text.get(), e.Text.get() + e.TextLength, WideChar(0)) != e.Text.get() + e.TextLength)
            BadStream(u"a record text holding a 0");
        // A record without text holds no buffer, as in RecordReplacement.
        if (e.TextLength == 0) e.Text.reset();
        total += e.Size();
        loaded.push_back(std::move(e));
    }
    // Undo and redo records alike replace their range by their text. Applied in turn from this
    // text, backwards over the undo records and forwards over the redo records, each range must lie
    // within the text length reached so far.
    auto checkHistory = [&](int32_t From, int32_t To, int32_t Step) {
        int64_t length = CharCount();
        for (int32_t i = From; i != To; i += Step) {
            const TUndoEntry& e = loaded[size_t(i)];
            if (e.UndoStop > length) BadStream(u"a record beyond the text");
            // With a text of 10, a record from 4 to 7 holding one character leaves 10 + 1 - 3 = 8,
            // so the next record applied must end at 8 or before.
            length += int64_t(e.TextLength) - (e.UndoStop - e.UndoStart);
            if (length > std::numeric_limits<int32_t>::max())
                BadStream(u"a history longer than a text can be");
        }
    };
    // Both walks start from the current text: undo records from the newest down to index 0, redo
    // records from the level up. At level 0 the first walk has nothing to do.
    checkHistory(level - 1, -1, -1);
    checkHistory(level, count, 1);
    fUndoList = std::move(loaded);
    fUndoLevel = level;
    fUndoTotalSize = total;
}

} // namespace velin
