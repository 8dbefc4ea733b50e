// Upper-casing by mode.
#include "support/UpperCaseMode.h"

#include "platform/CharCase.h"

namespace velin {

TveUpperCaseProc UserUpperCaseProc = nullptr;

void veUpperCaseBuffer(TveUpperCase Mode, PWideChar S, size_t Length) {
    if (S == nullptr || Length == 0) return;
    if (Mode == veuAnsi) {
        CharUpperBuffW(S, Length);
        return;
    }
    if (Mode == veuUserDefined) {
        if (TveUpperCaseProc proc = UserUpperCaseProc) {
            proc(S);
            return;
        }
    }
    for (size_t i = 0; i < Length; ++i) S[i] = AsciiUpperChar(S[i]);
}

UnicodeString veUpperCaseCopy(TveUpperCase Mode, UnicodeStringView S) {
    UnicodeString copy(S);
    // data() of a non-const string is terminated, so the user hook finds the end.
    veUpperCaseBuffer(Mode, copy.data(), copy.size());
    return copy;
}

} // namespace velin
