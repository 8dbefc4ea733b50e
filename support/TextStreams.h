// What plain-text streams of the paragraph list share: the break kinds, and the style-code pairs
// that switch a style on and off around nothing (left out by saving, removed by editing).
#pragma once

#include "platform/SysTypes.h"

#include <cstddef>
#include <cstdint>

namespace velin {

class TStream;

// Paragraph break written by saving: CR LF, LF CR, CR alone, LF alone.
enum TvesLineBreak : uint8_t { vsbCRLF, vsbLFCR, vsbCR, vsbLF };

// From index From on, the first style code whose run of immediately following style codes holds
// the same code again: true with First at the code and Second at its repetition. Any character
// that is not a style code ends a run.
bool vesFindStrayCodePair(UnicodeStringView Text, size_t From, size_t& First, size_t& Second) noexcept;
// Text with every such pair removed, scanning from the left and looking at the same index again
// after each removal.
UnicodeString vesStripStrayCodes(UnicodeStringView Text);

} // namespace velin
