// The editor's option set, its line-break setting and the small enumerations of its properties.
#pragma once

#include "platform/Set.h"

#include <cstdint>

namespace velin {

// Stored as a 32-bit set, bit n = value n.
enum TVelinEditOption : uint8_t {
    veoKeepColumnPos,
    veoPutExtraSpaces,
    veoWrapCaret,
    veoInsertKeyActive,
    veoWideOverwriteCaret,
    veoLargeWordSelect,
    veoAutoScrollBars,
    veoNoDragnDrop,
    veoAutoIndent,
    veoBackIndent,
    veoWindowsSelColors,
    veoFullLineSelect,
    veoDiscardTrailingSpaces,
    veoNoFineScroll,
    veoNoLineSelection,
    veoNoDefaultPopup,
    veoBlockSelection,
    veoAutoLineBreak,
    veoPlainClipboard,
    veoPersistentBlocks,
    veoNoOverwriteBlocks,
    veoSmartTabs,
    veoKeepParBackgnd,
    veoFixedBackground,
};
using TVelinEditOptions = TSet<TVelinEditOption, veoFixedBackground, uint32_t>;

constexpr TVelinEditOptions vesDefaultEditOptions{veoPutExtraSpaces, veoWrapCaret, veoInsertKeyActive,
                                                  veoWideOverwriteCaret, veoAutoScrollBars};

// The paragraph break written when the editor saves text; the same order as TvesLineBreak.
enum TVelinLineBreak : uint8_t { vbCRLF, vbLFCR, vbCR, vbLF };

enum TBorderStyle : uint8_t { bsNone, bsSingle };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Which non-printing characters are drawn as marks.
enum TveNonPrintChar : uint8_t { veNPSpace, veNPTab, veNPReturn };
using TveNonPrintChars = TSet<TveNonPrintChar, veNPReturn, uint8_t>;

// When paragraphs waiting for layout and highlighting are handled: at once, when they are
// displayed, or in the background between messages.
enum TveUpdateMode : uint8_t { umImmediate, umOnNeed, umBackground };

} // namespace velin
