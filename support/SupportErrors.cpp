// Messages of the text store's exceptions.
#include "support/SupportErrors.h"

namespace velin {

ENotAVelinEdit::ENotAVelinEdit() : Exception(u"Internal error: component is not a TVelinEdit") {}

EVelinInternalError::EVelinInternalError() : Exception(u"Internal VelinEdit error") {}

ETextTooLong::ETextTooLong() : Exception(u"Text too long") {}

} // namespace velin
