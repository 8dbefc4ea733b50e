// Style-code pairs that switch a style on and off around nothing, shared by saving and editing.
#pragma once

#include "platform/SysTypes.h"

#include <cstddef>

namespace velin {

// From index From on, the first style code whose run of immediately following style codes holds
// the same code again: true with First at the code and Second at its repetition. Any character
// that is not a style code ends a run.
bool vesFindStrayCodePair(UnicodeStringView Text, size_t From, size_t& First, size_t& Second) noexcept;
// Text with every such pair removed, scanning from the left and looking at the same index again
// after each removal.
UnicodeString vesStripStrayCodes(UnicodeStringView Text);

} // namespace velin
