// The three upper-casing modes shared by the keyword lists and the editor's upper-cased text copy,
// and the module-wide user upper-casing hook.
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>

namespace velin {

enum TveUpperCase : uint8_t {
    veuAscii,       // only a..z change
    veuAnsi,        // the platform's locale-independent simple mapping (CharUpperW)
    veuUserDefined, // UserUpperCaseProc, or the ASCII rule while it is null
};

// Upper-cases a zero-terminated string in place. It must not change the string's length: callers
// keep exactly as many units as they passed.
using TveUpperCaseProc = void (*)(PWideChar S);

// The function of veuUserDefined; null until the application sets it. Read on the thread that
// owns the editors.
extern TveUpperCaseProc UserUpperCaseProc;

// Upper-cases the Length units at S (S[Length] must be 0) in place with Mode.
void veUpperCaseBuffer(TveUpperCase Mode, PWideChar S, size_t Length);
// S upper-cased with Mode; always of S's length.
UnicodeString veUpperCaseCopy(TveUpperCase Mode, UnicodeStringView S);

} // namespace velin
