// The start-stop key list: keys that open and close ranges (comments, strings, tags), with their
// attributes and the values the range parser matches with, a text format and a form-stream format
// ("Keys").
#pragma once

#include "platform/Filer.h"
#include "platform/Strings.h"
#include "support/CharSet.h"
#include "support/DynArray.h"
#include "support/KeywordList.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velin {

class TPropertyRegistry;

enum TssOption : uint8_t {
    ssoParStop,     // the range also ends at its paragraph's end when no stop key is found there
    ssoDelStop,     // the range ends at the first delimiter
    ssoCollapsible, // each range becomes a collapsible block
};
using TssOptions = TSet<TssOption, ssoCollapsible>; // one byte

// One key, stored in place in the list's chunks; its address is stable until the list is cleared.
// StartKey / StopKey are the list's own zero-terminated copies in matching form (upper-cased with
// the list's mode unless woMatchCase), of StartLen / StopLen units: never null, StartLen >= 1.
// The four check flags are valid only while the list's DelChecked() is true.
struct StartStopInfo {
    TKeywordInfo Attributes;
    PWideChar StartKey = nullptr;
    PWideChar StopKey = nullptr;
    int16_t StartLen = 0;
    int16_t StopLen = 0;
    // The longest earlier start key that begins with this one (at least StartLen): how many
    // characters from a match's start can decide which key matches there.
    int16_t StartCheckLen = 0;
    UnicodeString StartKeyStr; // the keys as entered; they are what is saved
    UnicodeString StopKeyStr;
    int32_t Scope = 0; // Scope, Priority, Extra: set and used by the extended list
    int32_t Priority = 0;
    int32_t Extra = 0;
    // The first earlier key with the same options and the same matching start key, or -1.
    int16_t Previous = -1;
    TssOptions ssOptions;
    bool StartRightCheck = false;
    bool StartLeftCheck = false;
    bool StopRightCheck = false;
    bool StopLeftCheck = false;
};
using pStartStopInfo = StartStopInfo*;

// The matching start keys of a list's keys in a compressed trie, so that a new key finds its
// Previous and StartCheckLen in time linear in its length. Edge labels point into the keys' own
// StartKey buffers, which must stay as they were while the index refers to them.
class TStartKeyIndex {
public:
    TStartKeyIndex();
    void Clear() noexcept;
    // The first key added with these options and this matching start key, or -1.
    int16_t First(UnicodeStringView Start, TWordOptions Options) const noexcept;
    // The largest length of a key added whose matching start key begins with Start, or 0.
    int16_t LongestWithPrefix(UnicodeStringView Start) const noexcept;
    // Start stays readable at its address for as long as the index is not cleared. Out of memory
    // may leave the index describing more than the keys added (Clear it then).
    void Add(UnicodeStringView Start, TWordOptions Options, int16_t Index);
    void Swap(TStartKeyIndex& Other) noexcept;

private:
    struct TNode {
        const WideChar* Label; // the units on the edge from the parent
        int32_t LabelLen;
        int16_t Longest; // the longest key at or below this node
    };
    // Where Start ends: the node it reaches or the node below the edge it ends inside (Exact
    // false); -1 when no key begins with Start.
    int32_t Locate(UnicodeStringView Start, bool& Exact) const noexcept;
    static uint64_t EdgeKey(int32_t Node, WideChar First) noexcept { return uint64_t(Node) << 16 | First; }
    static uint64_t FirstKey(int32_t Node, TWordOptions Options) noexcept {
        return uint64_t(Node) << 8 | Options.Bits();
    }

    std::vector<TNode> fNodes;                     // fNodes[0] is the root, with an empty label
    std::unordered_map<uint64_t, int32_t> fEdges;  // (parent, first unit of the label) -> child
    std::unordered_map<uint64_t, int16_t> fFirsts; // (node, options byte) -> first key ending there
};

// Keys are only appended, or all removed by Clear, so a key's index (which ranges laid in the text
// refer to) is stable for its life. At most veMaxListKeys keys, each key at most 32767 units. The
// matching start key and the options of a key are not changed in place: later keys derive their
// Previous and StartCheckLen from them.
class TStartStopKeyList : public TPersistent {
public:
    static constexpr int16_t RecordsPerChunk = 512;

    TStartStopKeyList();
    ~TStartStopKeyList() override;
    TStartStopKeyList(const TStartStopKeyList&) = delete;
    TStartStopKeyList& operator=(const TStartStopKeyList&) = delete;

    // Frees every key, shrinks the capacity to 2 records and resets GlobalWordOptions to
    // {woMatchCase}; LongestStartKey and the longest stop length are kept.
    void Clear();
    int32_t Count() const noexcept { return fRecords->Count(); }
    // Record Index, read and written in place; EListError outside 0..Count-1.
    pStartStopInfo GetPointer(int32_t Index) const;
    int32_t Capacity() const noexcept { return fRecords->Capacity(); }

    // Appends a key and returns its index; ssOptions is {ssoParStop} when EndAtPar. An empty
    // StartKey would match everywhere and raises EListError; a key longer than 32767 units raises
    // ETextTooLong; a key beyond veMaxListKeys raises EListError. The list is unchanged then.
    int32_t AddStartStopKey(const UnicodeString& StartKey, const UnicodeString& StopKey, TWordOptions Options,
                            TVelinFontStyles Style, int32_t ContextNumber, TCursor Cursor, TColor Backgnd,
                            TColor Foregnd, bool EndAtPar);

    // Changing the mode rebuilds the matching keys of every key without woMatchCase.
    TveUpperCase UpperCaseType() const noexcept { return fUpperCaseType; }
    void SetUpperCaseType(TveUpperCase Value);
    // Empty for a new list; {woMatchCase} after Clear; then without woMatchCase once a key lacks
    // it, and with woFirstParWord / woFirstNonBlank once a key has them.
    TWordOptions GlobalWordOptions() const noexcept { return fGWOpt; }
    // The largest start and stop lengths ever added (a paragraph-stop key counts a stop of 2).
    int16_t LongestStartKey() const noexcept { return fLongestStartKey; }
    int16_t LongestStopKey() const noexcept { return fLongestStopKey; }
    // False after any change of the keys: the check flags must be derived again.
    bool DelChecked() const noexcept { return fDelChecked; }
    void SetDelChecked(bool Value) noexcept { fDelChecked = Value; }
    // Derives the four check flags of every key from Delimiters (a unit counts as a delimiter
    // when its value, capped at 255, is in the set) and sets DelChecked.
    void DeriveCheckFlags(const TveCharSet& Delimiters) noexcept;

    // Text format, one key a line:
    //   <start>|<stop>=<Options>,<Style>,<Context>,<Cursor>,<Backgnd>,<Foregnd>,<ssOptions>,<Scope>,<Priority>,
    // Saving clears IniStrings first (null: nothing happens). Loading empties the list as Clear
    // does (null: only that); lines without a separator, or with an empty start key, are skipped;
    // the key text is split at its first "|" (none: no stop key); seven fields are read, of the
    // seventh only bit 0 (paragraph stop). Errors of AddStartStopKey and EConvertError for a
    // non-number or a missing field pass through, and the list stays as it was.
    virtual void LoadFromIniStrings(TStrings* IniStrings);
    virtual void SaveToIniStrings(TStrings* IniStrings) const;

    // Form-stream format: a list of entries, each the two key strings, six integers (options +
    // 128 as the mark of this layout, style, context, cursor, background, foreground), the
    // paragraph-stop Boolean, scope, priority and ssOptions + 16 * Extra. Reading also accepts the
    // older entries without the mark: six integers and the Boolean, or eight integers and the
    // Boolean. Reading replaces the list; entries with an empty start key are dropped. Malformed
    // data raises the reader's EReadError (errors of AddStartStopKey pass through too), and the
    // list stays as it was.
    virtual void ReadData(TReader& Reader);
    virtual void WriteData(TWriter& Writer) const;
    // "Keys", written when the list is not empty.
    void DefineProperties(TFiler& Filer) override;

    // From another TStartStopKeyList: its mode and keys, every field of every key.
    void Assign(TPersistent* Source) override;

protected:
    // Makes the keys of Loaded (a list that was empty and has the same upper-case mode) the keys
    // of this list, as Clear and adding them again would, and leaves Loaded with the old keys: a
    // loader reads into a fresh list and calls this once everything was read.
    void TakeKeysFrom(TStartStopKeyList& Loaded) noexcept;

private:
    void DestroyRecords() noexcept;
    void EnsureIndex();

    // StartStopInfo records, constructed in place: 0..Count-1 are live. Never null.
    std::unique_ptr<TDynArray2> fRecords;
    TStartKeyIndex fIndex; // the matching start keys of every record, while fIndexValid
    bool fIndexValid = true;
    TveUpperCase fUpperCaseType = veuAscii;
    TWordOptions fGWOpt;
    int16_t fLongestStartKey = 0;
    int16_t fLongestStopKey = 0;
    bool fDelChecked = false;
};

} // namespace velin
