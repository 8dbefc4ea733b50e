// TVelinEdit: a range of text with its dynamic attributes as one string (DynText), and that string
// laid into the text again (SetDynText), checked whole before anything changes.
#include "editor/VelinEdit.h"

#include "support/DynInfoStore.h"
#include "support/StartStopMatching.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velin {

namespace {

// The layout of the string: a header of HeaderUnits units starting with the 32-bit count, then
// RecordUnits units per record (the stored
// attribute from unit 0, its 32-bit offset from OffsetUnit), then the text.
constexpr size_t HeaderUnits = 4;
constexpr size_t RecordUnits = 62;
constexpr size_t OffsetUnit = 58;
constexpr size_t StoredUnits = vesDynInfoStoredSize / 2;
constexpr size_t CollapseStateByte = 7; // in the stored attribute

void Put32(WideChar* At, uint32_t Value) noexcept {
    At[0] = WideChar(Value & 0xFFFF);
    At[1] = WideChar(Value >> 16);
}

uint32_t Get32(const WideChar* At) noexcept {
    return uint32_t(At[0]) | (uint32_t(At[1]) << 16);
}

void PutRecord(WideChar* At, const DynInfoRec& Rec, int32_t Offset) noexcept {
    uint8_t bytes[vesDynInfoStoredSize];
    DynInfoRec stored = Rec;
    stored.DynOffset = Offset;
    vesWriteDynInfoRec(stored, bytes);
    for (size_t i = 0; i < StoredUnits; ++i) At[i] = WideChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    Put32(At + OffsetUnit, uint32_t(Offset));
}

// One record of a transfer string, read and checked.
struct TTransferRecord {
    DynInfoRec Rec;
    int32_t Offset;
};

// Reads DText's records and text, or raises EVelinInternalError for anything DynText could not
// have written: a short string, a count that does not fit, offsets that do not start at 0, go
// back, pass the text or fall between CR and LF, a 0 in the text, a break other than CR LF,
// collapse-state bits other than the two defined, or a collapse level below -1.
std::vector<TTransferRecord> ReadTransfer(const UnicodeString& DText, UnicodeStringView& Text) {
    const size_t length = DText.size();
    if (length < HeaderUnits) throw EVelinInternalError();
    const uint64_t count = Get32(DText.data());
    if (count < 1 || HeaderUnits + RecordUnits * count > length) throw EVelinInternalError();
    Text = UnicodeStringView(DText).substr(size_t(HeaderUnits + RecordUnits * count));
    if (Text.size() > size_t(std::numeric_limits<int32_t>::max())) throw ETextTooLong();
    for (size_t i = 0; i < Text.size(); ++i) {
        const WideChar c = Text[i];
        if (c == 0) throw EVelinInternalError();
        if (c == 13 && (i + 1 >= Text.size() || Text[i + 1] != 10)) throw EVelinInternalError();
        if (c == 10 && (i == 0 || Text[i - 1] != 13)) throw EVelinInternalError();
    }
    std::vector<TTransferRecord> records;
    records.reserve(size_t(count));
    int64_t previous = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const WideChar* at = DText.data() + HeaderUnits + RecordUnits * k;
        uint8_t bytes[vesDynInfoStoredSize];
        for (size_t i = 0; i < StoredUnits; ++i) {
            bytes[2 * i] = uint8_t(at[i] & 0xFF);
            bytes[2 * i + 1] = uint8_t(at[i] >> 8);
        }
        if (bytes[CollapseStateByte] & ~0x03) throw EVelinInternalError();
        const int64_t offset = Get32(at + OffsetUnit);
        if ((k == 0 && offset != 0) || offset < previous || offset > int64_t(Text.size()))
            throw EVelinInternalError();
        if (offset > 0 && size_t(offset) < Text.size() && Text[size_t(offset)] == 10)
            throw EVelinInternalError();
        DynInfoRec rec = vesReadDynInfoRec(bytes);
        if (rec.CollpsLevel < -1) throw EVelinInternalError();
        records.push_back({rec, int32_t(offset)});
        previous = offset;
    }
    return records;
}

// Start and Stop ordered, clamped and moved off the middle of a break.
void OrderedRange(TVelinEdit& Edit, int32_t& Start, int32_t& Stop) {
    if (Start > Stop) std::swap(Start, Stop);
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(&Edit);
    for (int32_t* end : {&Start, &Stop}) {
        nav.SetPos(std::clamp(*end, 0, Edit.CharCount()));
        const int32_t length = GetParLength(*nav.Par());
        if (nav.ParOffset() > length) nav.SetParOffset(length);
        *end = nav.Pos();
    }
}

} // namespace

UnicodeString TVelinEdit::DynText(int32_t Start, int32_t Stop) {
    OrderedRange(*this, Start, Stop);
    if (Start == Stop) return {};
    TVelinNavigator nav(nullptr);
    nav.SetVEdit(this);
    nav.SetPos(Start);
    nav.RightOfDyn();
    // A boundary is an offset inside the range where records start; the attribute right of it is
    // the one after all of them.
    std::vector<TTransferRecord> records{{nav.DynAttr(), 0}};
    while (nav.ForwardToDyn(Stop - 1)) {
        const int32_t at = nav.Pos();
        if (at >= Stop) break;
        nav.RightOfDyn();
        if (at == Start)
            records.front().Rec = nav.DynAttr();
        else
            records.push_back({nav.DynAttr(), at - Start});
    }
    const UnicodeString text = GetTextPart(Start, Stop);
    UnicodeString result(HeaderUnits + RecordUnits * records.size() + text.size(), u'\0');
    Put32(result.data(), uint32_t(records.size()));
    for (size_t k = 0; k < records.size(); ++k)
        PutRecord(result.data() + HeaderUnits + RecordUnits * k, records[k].Rec, records[k].Offset);
    std::copy(text.begin(), text.end(),
              result.begin() + ptrdiff_t(HeaderUnits + RecordUnits * records.size()));
    return result;
}

void TVelinEdit::SetDynText(int32_t Start, int32_t Stop, const UnicodeString& DText) {
    if (DText.empty()) return;
    UnicodeStringView text;
    const std::vector<TTransferRecord> records = ReadTransfer(DText, text);
    OrderedRange(*this, Start, Stop);
    if (int64_t(CharCount()) - (Stop - Start) + int64_t(text.size()) > std::numeric_limits<int32_t>::max())
        throw ETextTooLong();

    // The selection, carried over the edit by two registered navigators.
    TVelinNavigator selLeft(this), selRight(this);
    selLeft.Assign(*fSelStart);
    selRight.Assign(*fSelStop);
    selRight.SetAdjustRight(true);
    const bool extendsLeft = fSelLen < 0;
    {
        TveUpdateLock locked(*this);
        SetSelStart(Start);
        SetSelLength(Stop - Start);
        {
            // Dropping blanks or stray code pairs would move the text under the records' offsets.
            struct TKeepText {
                TVelinEditOptions& Options;
                bool& Strip;
                TVelinEditOptions OldOptions = Options;
                bool OldStrip = Strip;
                ~TKeepText() {
                    Options = OldOptions;
                    Strip = OldStrip;
                }
            } keep{fOptions, fStripStrayCtrlCodes};
            fOptions.Exclude(veoDiscardTrailingSpaces);
            fStripStrayCtrlCodes = false;
            SetSelText(UnicodeString(text));
        }
        const int32_t end = Start + int32_t(text.size());
        TParagraphsList& list = *fParagraphs;
        ExpandFoldsOver(Start, end);
        for (const TTransferRecord& r : records) {
            if (Start + r.Offset == end) continue; // covers no text
            DynInfoRec rec = r.Rec;
            if (rec.CollpsState.Contains(vedCollapsed)) list.fSectionsFolded = true;
            const bool set = rec.DynStyle & vesDynActive;
            if (set) {
                rec.Level = int8_t(-1);
                rec.DynStyle &= uint8_t(~vesDynHasLevel);
            }
            ftmpnav1->SetPos(Start + r.Offset);
            ftmpnav2->SetPos(end);
            SetDynStyleP(list, *ftmpnav1, *ftmpnav2, rec, set, true);
        }
        ftmpnav2->SetPos(end);
        InvalidateNavs(fNavigators, Start, ftmpnav2->ParNumber());
        list.fNoCompleteFormat = false;
    }
    if (extendsLeft) {
        SetSelStart(selRight.Pos());
        SetSelLength(selLeft.Pos() - selRight.Pos());
    } else {
        SetSelStart(selLeft.Pos());
        SetSelLength(selRight.Pos() - selLeft.Pos());
    }
}

} // namespace velin
