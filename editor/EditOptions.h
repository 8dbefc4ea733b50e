// The editor's option set and its line-break setting.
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

} // namespace velin
