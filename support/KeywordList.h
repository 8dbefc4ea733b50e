// The keyword list: keywords with the attributes the keyword matcher lays over their occurrences,
// in a string list with an INI-style text format and a form-stream format ("Strings").
#pragma once

#include "platform/Cursors.h"
#include "platform/Filer.h"
#include "platform/Graphics.h"
#include "platform/Set.h"
#include "platform/Strings.h"
#include "support/ParRecords.h"
#include "support/UpperCaseMode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velin {

class TPropertyRegistry;

enum TWordOption : uint8_t {
    woMatchCase,      // matched on the text as it stands; otherwise on upper-cased text
    woWholeWordsOnly, // bounded by delimiters on both sides
    woFirstParWord,   // preceded in its paragraph by delimiters only
    woFirstNonBlank,  // preceded in its paragraph by spaces and tabs only
    woStartPar,       // begins its paragraph
};
using TWordOptions = TSet<TWordOption, woStartPar>; // one byte

// Keys are numbered from 0 in 16-bit fields (a start-stop key's number is stored as number - 32768,
// which must stay negative), so no list holds more keys than this.
constexpr int32_t veMaxListKeys = 32768;

// The attributes of a keyword or of a start-stop range. Backgnd / Foregnd of -1 or clNone leave
// the colour beneath; ContextNumber 0 means the keyword is never laid.
struct TKeywordInfo {
    TWordOptions Options;
    TVelinFontStyles Style;
    int32_t ContextNumber = 0;
    TCursor Cursor = crDefault;
    TColor Backgnd = clNone;
    TColor Foregnd = clNone;

    bool operator==(const TKeywordInfo&) const noexcept = default;
};
using pKeyInfo = TKeywordInfo*;

// One keyword of a TKeywordList. KeywordTrans and KeyLen are derived from KeywordOrg, the
// options and the list's upper-case mode; they are valid while the list is not updating.
struct TKeyInfoLen {
    TKeywordInfo BasicPart;
    UnicodeString KeywordOrg;
    UnicodeString KeywordTrans; // KeywordOrg, upper-cased unless woMatchCase; same length
    int32_t KeyLen = 0;         // KeywordOrg's length in UTF-16 units
    int32_t Scope = 0;          // Scope, Priority, Extra: stored and streamed for the extended list
    int32_t Priority = 0;
    int32_t Extra = 0;
};
using pKeyInfoLen = TKeyInfoLen*;
using TKeyInfoLenList = std::vector<std::unique_ptr<TKeyInfoLen>>;

// A string list whose items are keywords, each owning a TKeyInfoLen.
//
// Every change (Insert/Add, Delete, Clear, AddKeyWord, Keywords / KeyInfos / Strings writes,
// UpperCaseType) recomputes the derived values, except inside BeginUpdate/EndUpdate, where they
// are recomputed once when the outermost bracket closes. A matcher must skip a list that is
// Updating() (its derived values may be stale) and keywords whose KeyLen is 0.
//
// Invariants while not updating: LongestKeyword() is the largest KeyLen (0 when empty);
// GlobalWordOptions() holds woMatchCase exactly when every keyword has it, woFirstParWord /
// woFirstNonBlank when some keyword has it, and never woWholeWordsOnly or woStartPar.
class TKeywordList : public TStrings {
public:
    TKeywordList();
    ~TKeywordList() override;
    TKeywordList(const TKeywordList&) = delete;
    TKeywordList& operator=(const TKeywordList&) = delete;

    int GetCount() const override { return int(fKeyList.size()); }
    UnicodeString Get(int Index) const override;
    // Replaces the keyword text and keeps its attributes.
    void Put(int Index, const UnicodeString& S) override;
    // A keyword with default attributes: no options or style, context 0, default cursor, no
    // colours. More than veMaxListKeys keywords raise EListError.
    void Insert(int Index, const UnicodeString& S) override;
    void Delete(int Index) override;
    void Clear() override;
    // Swaps the two entries whole.
    void Exchange(int Index1, int Index2) override;

    // From a TKeywordList (or a subclass): a copy of every entry, all fields. From another string
    // list: its lines as keywords with default attributes. More than veMaxListKeys lines raise
    // EListError and leave the list as it was.
    void Assign(TPersistent* Source) override;
    // The lines as keywords with default attributes, replacing the list only when all fit; the
    // text loads of the string list (Text, LoadFromStream) come here.
    void SetTextStr(const UnicodeString& Value) override;
    // The form-stream data as the defined property "Strings" (ReadData / WriteData), written when
    // the list is not empty.
    void DefineProperties(TFiler& Filer) override;

    // Appends a keyword with these attributes (Scope, Priority, Extra 0); returns its index.
    int AddKeyWord(const UnicodeString& KeyWord, TWordOptions Options, TVelinFontStyles Style,
                   int32_t ContextNumber, TCursor Cursor, TColor Backgnd, TColor Foregnd);

    UnicodeString Keywords(int Index) const { return Get(Index); }
    void SetKeywords(int Index, const UnicodeString& Value) { Put(Index, Value); }
    TKeywordInfo KeyInfos(int Index) const { return Entry(Index)->BasicPart; }
    // Also resets Scope, Priority and Extra of the entry to 0.
    void SetKeyInfos(int Index, const TKeywordInfo& Value);

    // The entries in keyword order; matchers and subclasses read (and subclasses write Scope and
    // Priority of) entries in place.
    const TKeyInfoLenList& KeyList() const noexcept { return fKeyList; }
    // Entry Index; EListError outside 0..Count-1.
    pKeyInfoLen Entry(int Index) const;

    TveUpperCase UpperCaseType() const noexcept { return fUpperCaseType; }
    void SetUpperCaseType(TveUpperCase Value);
    TWordOptions GlobalWordOptions() const noexcept { return fGWOptions; }
    int32_t LongestKeyword() const noexcept { return fLongestKeyword; }
    bool ResetKeywords() const noexcept { return fResetKeywords; }
    void SetResetKeywords(bool Value) noexcept { fResetKeywords = Value; }
    bool Updating() const noexcept { return fUpdating; }
    // Changes whenever the derived values are recomputed, and is never the same for two lists, so
    // a matcher may keep tables built from one list for as long as the stamp stays.
    uint64_t ChangeStamp() const noexcept { return fChangeStamp; }

    // Text format, one keyword a line:
    //   <keyword>=<Options>,<Style>,<ContextNumber>,<Cursor>,<Backgnd>,<Foregnd>,<Scope>,<Priority>,
    // every number a signed decimal followed by a comma. Saving clears IniStrings first (null:
    // nothing happens). Loading replaces the list (null: empties it) inside one update: lines
    // without a separator are skipped, the first six fields are read and the rest ignored; a
    // non-number or a missing field raises EConvertError, more than veMaxListKeys lines EListError,
    // and the list stays as it was.
    virtual void LoadFromIniStrings(TStrings* IniStrings);
    virtual void SaveToIniStrings(TStrings* IniStrings) const;

    // Form-stream format: a list of entries, each the keyword string and nine integers (options
    // + 128 as the mark of this layout, style, context, cursor, background, foreground, scope,
    // priority, extra). Reading also accepts the older entries of six integers and of eight
    // (options without the mark). Reading replaces the list; an entry with an empty keyword is
    // kept in its place (it never matches), so that every keyword keeps the number it was written
    // with. Malformed data raises the reader's EReadError, more than veMaxListKeys entries
    // EListError, and the list stays as it was.
    virtual void ReadData(TReader& Reader);
    virtual void WriteData(TWriter& Writer) const;

    // Publishes ResetKeywords (default false).
    static void RegisterProperties(TPropertyRegistry& R);
    const TPropertyRegistry* PublishedProperties() const override;

protected:
    void SetUpdateState(bool Updating) override;
    // Re-derives every entry's KeywordTrans and KeyLen, LongestKeyword and GlobalWordOptions.
    // Runs after each change outside an update and once when the outermost update ends.
    virtual void Recalculate();
    // Recalculate unless updating.
    void Changed();
    // Inserts a finished entry at Index (0..Count) without recalculating.
    void InsertEntry(int Index, std::unique_ptr<TKeyInfoLen> Item);
    // Makes Entries (at most veMaxListKeys) the whole list, inside one update; what a loader
    // calls once everything was read, so that a failure part-way changes nothing.
    void ReplaceEntries(TKeyInfoLenList Entries);

private:
    void CheckInsertIndex(int Index) const;
    void ReplaceByLines(const std::vector<UnicodeString>& Lines);

    TKeyInfoLenList fKeyList; // owned entries, in keyword order
    TWordOptions fGWOptions{woMatchCase};
    bool fUpdating = false; // between the outermost BeginUpdate and its EndUpdate
    TveUpperCase fUpperCaseType = veuAscii;
    bool fResetKeywords = false;

    uint64_t fChangeStamp = 0;

protected:
    int32_t fLongestKeyword = 0;
};

} // namespace velin
