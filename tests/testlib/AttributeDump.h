// The readable highlighting dump under the name the tests use; it lives in support/ so that the
// command-line tool prints the same form.
#pragma once

#include "support/AttributeDump.h"

namespace velin::test {

using velin::DumpDynRecord;
using velin::DumpHighlight;

} // namespace velin::test
