// Paragraph, display-line and dynamic-attribute records, the inline style codes, and the free
// routines that read and write these records.
#pragma once

#include "platform/Set.h"
#include "platform/SmallBlocks.h"
#include "platform/SysTypes.h"

#include <cstdint>
#include <vector>

namespace velin {

class TParagraphsList;

// ---- Colours -------------------------------------------------------------------------------------

// Colours are 32-bit platform colour values; both of these mean "no colour set".
constexpr int32_t vesNoColor = -1;
constexpr int32_t vesClNone = 0x1FFFFFFF;
constexpr bool vesIsNoColor(int32_t Color) noexcept {
    return Color == vesNoColor || Color == vesClNone;
}

// ---- Styles and flag sets ------------------------------------------------------------------------

// Styles 0..3 coincide with the platform's bold, italic, underline and strike-out.
enum TVelinFontStyle : uint8_t { vfsBold, vfsItalic, vfsUnderline, vfsStrikeOut, vfsHighlight, vfsAltFont };
using TVelinFontStyles = TSet<TVelinFontStyle, vfsAltFont>; // one byte

// The inline style codes: each occurrence in a paragraph's text toggles one style from there on.
constexpr WideChar veCodeItalic = 1;
constexpr WideChar veCodeBold = 2;
constexpr WideChar veCodeHighlight = 3;
constexpr WideChar veCodeAltFont = 4;
constexpr WideChar veCodeUnderline = 21;
constexpr bool vesIsStyleCode(WideChar C) noexcept {
    return (C >= 1 && C <= 4) || C == 21;
}

enum TParState : uint8_t {
    vepHasExtra,      // extended form: ParExtra is valid
    vepOwnTextBuffer, // ParText is the paragraph's own buffer (StrAlloc), not a shared one
    vepFormatted,     // the line records are up to date
    vepSSDone,        // start-stop keys applied
    vepKeywDone,      // keywords applied
    vepParseAll,      // the paragraph must be parsed whole
    vepNoWrap,        // never wrap this paragraph
    vepHidden,        // hidden inside a collapsed block
};
using TParStates = TSet<TParState, vepHidden>; // one byte

// Bits 0..4 together hold the block level 0..31 (vesBlockLevel).
enum TBlockState : uint8_t {
    vebLevel1,
    vebLevel2,
    vebLevel4,
    vebLevel8,
    vebLevel16,
    vebCollapsed,  // the level-1 block that starts here is collapsed
    vebEndBlock,   // one or more blocks end at this paragraph
    vebStartBlock, // one or more blocks start at this paragraph
};
using TBlockStates = TSet<TBlockState, vebStartBlock>; // one byte
constexpr uint8_t vesBlockLevelMask = 0x1F;
constexpr int vesBlockLevel(TBlockStates State) noexcept {
    return State.Bits() & vesBlockLevelMask;
}
// State with its level bits replaced by Level (0..31), the flag bits kept.
constexpr TBlockStates vesWithBlockLevel(TBlockStates State, int Level) noexcept {
    return TBlockStates::FromBits(uint8_t((State.Bits() & ~vesBlockLevelMask) | (Level & vesBlockLevelMask)));
}

enum dInfoCollpsState : uint8_t { vedCollapsible, vedCollapsed };
using dInfoCollpsStates = TSet<dInfoCollpsState, vedCollapsed>; // one byte

// ---- Dynamic attributes --------------------------------------------------------------------------

// Bits of DynInfoRec::DynStyle above the style bits.
constexpr uint8_t vesDynHasLevel = 0x40; // Level is valid (with vesDynActive)
constexpr uint8_t vesDynActive = 0x80;   // clear: ends the attribute before it, back to static formatting

// One dynamic attribute. In a paragraph's run DynOffset is the character offset where it starts;
// in a start record (ParExtraInfo::StartDynAttrib) it is the number of paragraphs pointing to it.
// Copied by value; written out only through vesWriteDynInfoRec (58 bytes).
struct DynInfoRec {
    int32_t DynOffset;
    uint8_t DynStyle; // bits 0..5 a TVelinFontStyles, bit 6 vesDynHasLevel, bit 7 vesDynActive
    int8_t Level;     // nesting level 0..15 of the range this record opens
    int8_t CollpsLevel;
    dInfoCollpsStates CollpsState;
    int32_t Backgnd; // colour
    int32_t Foregnd; // colour
    int32_t Context; // 0 = none
    int16_t Cursor;  // 0 = default
    int16_t KeyIndex[16];
    // The length of a matched keyword, or of the start and stop keys of a start-stop range.
    union {
        uint32_t Klen;
        struct {
            uint16_t StartKlen;
            uint16_t StopKLen;
        };
    };
};
using pDynInfoRec = DynInfoRec*;
// Runs are made and dropped by the hundred thousand while highlighting: their buffers come from
// the small-block slabs (larger ones from the heap).
using TDynInfoArray = std::vector<DynInfoRec, TSmallBlockAllocator<DynInfoRec>>;

// The absence of a dynamic attribute: all zero but both colours -1. Shared, never counted or freed,
// and read-only: it lives in read-only storage, so a write through a pointer to it faults at once.
extern const DynInfoRec DefaultDynInfo;
// DefaultDynInfo as the pointer type the records hold.
inline pDynInfoRec vesDefaultDynInfo() noexcept {
    return const_cast<pDynInfoRec>(&DefaultDynInfo);
}

int DynToLevel(const DynInfoRec& Rec) noexcept;
int32_t DynToContext(const DynInfoRec& Rec) noexcept;
int DynToCollapseLevel(const DynInfoRec& Rec) noexcept;

// ---- Display lines and paragraphs ----------------------------------------------------------------

struct LineInfo {
    int32_t Start;                // offset of the line's first character
    int32_t Stop;                 // offset past its last character (next line's Start; ParLength on the last)
    int32_t LineWidth;            // pixels of the text as laid out
    int32_t TotalWidth;           // pixels including justification spaces and trailing blanks
    int32_t TotalColumns;         // reserved
    int32_t Spaces;               // stretchable spaces used for justification
    int32_t JustifyStart;         // offset from which spaces stretch; Stop (or ParLength) when not justified
    TVelinFontStyles StartAttrib; // static style in force at Start
    uint32_t StartDynNb;          // index of the first dynamic attribute at or after Start
    bool Hidden;                  // reserved
};

// The extended part of a paragraph, owned by it.
struct ParExtraInfo {
    // One for nearly every highlighted paragraph: from the small-block slabs.
    static void* operator new(size_t Bytes) { return SmallBlockAllocate(Bytes); }
    static void operator delete(void* Block, size_t Bytes) noexcept { SmallBlockRelease(Block, Bytes); }
    // The members are ordered so that none needs padding: the record fills a 128-byte block.
    int32_t Foregnd = vesNoColor;
    int32_t Backgnd = vesNoColor;
    int32_t ParLength = 0;
    uint32_t BlocksCollapsed = 0; // bit k: the block of level k + 2 starting here is collapsed
    LineInfo FirstLine{};
    // In force at offset 0; DefaultDynInfo or a heap record (new) shared by reference count.
    pDynInfoRec StartDynAttrib = vesDefaultDynInfo();
    std::vector<LineInfo> Lines; // display lines 2..n
    TDynInfoArray DynCodes;      // sorted by DynOffset, equal offsets in insertion order, all in 0..ParLength
    TObject* pObject = nullptr;  // not owned
    uint8_t StartBlockCount = 0;
    uint8_t StopBlockCount = 0;
    int32_t HiddenLinesBefore = 0; // reserved
};
// (With the library's plain three-pointer vectors; a checking library's larger ones may not fit.)
static_assert(sizeof(ParExtraInfo) <= 128 || sizeof(std::vector<int>) > 3 * sizeof(void*));

// One paragraph. Trivially copyable: the list moves records by copying bytes, and what they point
// to (text, extra record, start record) moves with them.
// Compact form (vepHasExtra clear): Short holds the length (below 65535) and the single line's width.
// Extended form: ParExtra holds the length, the lines, the attributes and the colours.
struct ParInfo {
    WideChar* ParText; // the characters and a 0 at ParLength; may be null only when empty
    int32_t StartOffset;
    int32_t StartLine;
    TParStates ParState;
    TBlockStates BlockState;
    union {
        struct {
            uint16_t ParLength;
            uint16_t LineWidth;
        } Short;
        ParExtraInfo* ParExtra;
    };
};
using pParInfo = ParInfo*;

// One shared text buffer created by loading: a stretch of one of the list's text blocks, which
// own the memory (TTextBlock).
struct TBufferRecord {
    WideChar* Buf;
    int32_t FreeSpace;
    int32_t StopIndex;
};

// Memory that loading cuts the shared buffers from (BulkAllocate), or that an insertion put its
// paragraphs' text in (BulkAllocate, or text given to the list from std::malloc); given back once
// no paragraph's text lies in it any more, or with the whole list.
struct TTextBlock {
    WideChar* Data;
    size_t Units;          // the size asked for, in characters
    int32_t Shared = -1;   // paragraphs of the list whose text lies here; -1 until counted
    bool FromHeap = false; // from std::malloc, else from BulkAllocate
};

// Longest length the compact form holds.
constexpr int32_t vesMaxCompactLength = 65534;

// ---- Style codes ---------------------------------------------------------------------------------

// Flips the style that Code toggles; any other character leaves Style unchanged.
void XORStyleCode(TVelinFontStyles& Style, WideChar Code) noexcept;
// Text without the characters 1, 2, 3, 4 and 21.
UnicodeString StripCodes(UnicodeStringView Text);

// ---- Length, extended form, text buffer ----------------------------------------------------------

inline int32_t GetParLength(const ParInfo& Par) noexcept {
    return Par.ParState.Contains(vepHasExtra) ? Par.ParExtra->ParLength : Par.Short.ParLength;
}
// Promotes the paragraph when Length does not fit the compact form.
void SetParLength(ParInfo& Par, int32_t Length);
// Promotes a compact paragraph to the extended form (one-way); nothing on an extended one.
void SetParExtras(ParInfo& Par);
// Gives the paragraph (Par, or item Index of List when Par is null) a buffer of its own holding
// length + 1 characters; an empty paragraph gets no buffer (ParText null). The shared buffer stays.
void MakeOwnTextBuffer(TParagraphsList* List, int32_t Index, ParInfo* Par);
// The text as a view; empty for a null ParText.
inline UnicodeStringView vesParText(const ParInfo& Par) noexcept {
    if (Par.ParText == nullptr) return {};
    const int32_t length = GetParLength(Par);
    return UnicodeStringView(Par.ParText, size_t(length > 0 ? length : 0));
}

// ---- Dynamic attributes of a paragraph -----------------------------------------------------------

int32_t GetDynCount(const ParInfo& Par) noexcept;
// A count above 0 promotes; new records are zero-filled.
void SetDynCount(ParInfo& Par, int32_t Count);
// The run; empty for a compact paragraph.
const TDynInfoArray& GetDynArray(const ParInfo& Par) noexcept;
// Replaces the run; promotes only for a non-empty run.
void SetParDyns(ParInfo& Par, const TDynInfoArray& Dyns);
pDynInfoRec GetStartDynAttrib(const ParInfo& Par) noexcept;
// Record null means DefaultDynInfo. An active record (bit 7) promotes the paragraph and is stored
// either as a fresh copy counted 1 (Copy) or shared with its count raised; an inactive one resets an
// extended paragraph to DefaultDynInfo. The old record is released after the new one is taken.
void SetStartDynAttrib(ParInfo& Par, pDynInfoRec Rec, bool Copy);
// Releases one reference; frees the record when its count drops from 1 to 0. Ignores null and
// DefaultDynInfo.
void RemoveRef(pDynInfoRec Rec) noexcept;

// ---- Display lines -------------------------------------------------------------------------------

int32_t GetLineCount(const ParInfo& Par) noexcept;
LineInfo GetFirstLine(const ParInfo& Par) noexcept;
// A compact paragraph stays compact when the record says no more than the compact form holds
// (the whole paragraph, Start 0, a width of 0..65535 with TotalWidth equal to it, no justification,
// no start style); otherwise it is promoted and the whole record stored.
void SetFirstLine(ParInfo& Par, const LineInfo& Line);
TVelinFontStyles GetStartAttrib(const ParInfo& Par) noexcept;
void SetStartAttrib(ParInfo& Par, TVelinFontStyles Style);

// ---- Paragraph colours ---------------------------------------------------------------------------

int32_t vesGetParBackgnd(const ParInfo& Par) noexcept;
void vesSetParBackgnd(ParInfo& Par, int32_t Color);
int32_t vesGetParForegnd(const ParInfo& Par) noexcept;
void vesSetParForegnd(ParInfo& Par, int32_t Color);

// ---- Collapsible blocks --------------------------------------------------------------------------

// Level 1: vebCollapsed; 2..33: BlocksCollapsed (false on a compact paragraph); otherwise false.
bool vesGetParCollapsed(const ParInfo& Par, int Level) noexcept;
// Level of the text just before the blocks that start here. A compact paragraph with vebStartBlock
// stands for one starting block.
int vesGetParBlockStartLevel(const ParInfo& Par) noexcept;
// Level of the text just after the blocks that end here (compact: one ending block).
int vesGetParBlockEndLevel(const ParInfo& Par) noexcept;
// Folding levels of one display line of the paragraph, for the folding bar.
void vesGetParLevels(const ParInfo& Par, const LineInfo& Line, int& StartLevel, int& EndLevel, int& BarLevel,
                     bool& Collapsed) noexcept;

// Store-internal block routines, used by text insertion and the block operations of the list.
// Level >= 2 promotes and sets bit Level - 2 (ignored above 33); level 1 is vebCollapsed.
void SetParCollapsed(ParInfo& Par, int Level, bool Collapsed);
// Marks (or clears) the start of the blocks between OuterLevel and the paragraph's level. A count
// other than 1 needs the extended form and promotes the paragraph.
void SetBlockStartMark(ParInfo& Par, int OuterLevel);
void SetBlockEndMark(ParInfo& Par, int OuterLevel);
// Collapsed at any level from 1 to Level.
bool ParCollapsedUpTo(const ParInfo& Par, int Level) noexcept;

// Hidden by the blocks around it: collapsed at a level it continues (1 .. its block start level),
// so it is not the first paragraph of that collapsed block.
bool vesParHiddenByBlocks(const ParInfo& Par) noexcept;
// A collapsed block starts here (collapsed at a level above the block start level).
bool vesParStartsCollapsedBlock(const ParInfo& Par) noexcept;
// Display lines the paragraph adds to the visible line count: none when hidden, only the first
// when a collapsed block starts at it, otherwise all of them.
int32_t vesParVisibleLineCount(const ParInfo& Par) noexcept;

// ---- Columns -------------------------------------------------------------------------------------

// Display columns: a tab advances to the next multiple of TabWidth (<= 0 counts as 1); with
// IgnoreCodes the style codes take no column; any other character takes one.
// Offset of the character at Column: a tab that would jump past Column leaves the result on the tab;
// at most the paragraph length.
int32_t ColToOffset(const ParInfo& Par, int32_t Column, int32_t TabWidth, bool IgnoreCodes) noexcept;
// Column of Offset (clamped to 0..length).
int32_t OffsetToCol(const ParInfo& Par, int32_t Offset, int32_t TabWidth, bool IgnoreCodes) noexcept;
// Columns by which Column lies beyond the character ColToOffset finds.
int32_t ColToExtra(const ParInfo& Par, int32_t Column, int32_t TabWidth, bool IgnoreCodes) noexcept;

} // namespace velin
