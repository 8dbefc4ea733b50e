// Looking into the form stream a component writes, for the streaming tests.
#pragma once

#include "platform/Classes.h"

#include <vector>

namespace velin::test {

// The names of the properties that WriteComponent stores for Component, in order.
std::vector<UnicodeString> StoredPropertyNames(TComponent& Component);

} // namespace velin::test
