// Keyword matching: laying the editor's and its highlighter's keywords over a stretch of one
// paragraph as dynamic attributes.
#pragma once

#include "support/Navigator.h"

namespace velin {

// Lays the attached highlighter's keywords, then the editor's own, between Start and Stop (same
// paragraph, Start at or before Stop). On return Start stands at the end of the last keyword laid
// when that lies beyond it, and Stop at the end of any keyword reaching past it, both after the
// records at their offset. Navigators of the editor at or after the first keyword laid are
// invalidated.
void ApplyKeywordsListP(TVelinNavigator& Start, TVelinNavigator& Stop);

} // namespace velin
