// The fixed failures of the text store and the navigator, each with its exact message.
#pragma once

#include "platform/Exceptions.h"

namespace velin {

// A navigator bound to a component that is not an editor.
class ENotAVelinEdit : public Exception {
public:
    ENotAVelinEdit();
};

// An inconsistent dynamic-attribute request (for example removing a record that does not start at
// the navigator's offset).
class EVelinInternalError : public Exception {
public:
    EVelinInternalError();
};

// A text or a text buffer that would pass the 32-bit position limit.
class ETextTooLong : public Exception {
public:
    ETextTooLong();
};

} // namespace velin
