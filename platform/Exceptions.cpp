// Messages of the host layer's exceptions.
#include "platform/Exceptions.h"

#include "platform/SysUtils.h"

namespace velin {

// Builds each exception's UTF-16 text in the base constructor and converts it to UTF-8 there, so
// what() can return a pointer to a stored string without converting anything. The derived
// constructors pass up a fixed text or one assembled from names. fUtf8 is made from fMessage, not
// from the moved-from parameter, so the order of the two members matters.
Exception::Exception(UnicodeString message) : fMessage(std::move(message)), fUtf8(Utf16ToUtf8(fMessage)) {}

EListError::EListError() : Exception(u"List index out of bounds") {}

EAssignError::EAssignError(const UnicodeString& sourceName, const UnicodeString& destName)
    : EConvertError(u"Cannot assign a " + sourceName + u" to a " + destName) {}

EInvalidCast::EInvalidCast() : Exception(u"Invalid class typecast") {}

EAbstractError::EAbstractError() : Exception(u"Abstract Error") {}

EReadError::EReadError() : EStreamError(u"Stream read error") {}

EWriteError::EWriteError() : EStreamError(u"Stream write error") {}

EFCreateError::EFCreateError(const UnicodeString& fileName, const UnicodeString& reason)
    : EStreamError(u"Cannot create file \"" + fileName + u"\". " + reason) {}

EFOpenError::EFOpenError(const UnicodeString& fileName, const UnicodeString& reason)
    : EStreamError(u"Cannot open file \"" + fileName + u"\". " + reason) {}

} // namespace velin
