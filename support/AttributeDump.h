// A compact, readable dump of the highlighting of a paragraph list, for golden files, for comparing
// two parses of the same text, and for the command-line tool's dump.
#pragma once

#include "support/VESupport.h"

#include <string>

namespace velin {

// One record as "L<level>[keys] ctx<n> st<style> fg<c> bg<c> cur<n> cl<n> len<start>/<stop>"; keys
// are kw<n> for keyword levels and ss<n> for start-stop levels (n = the key's number), a context
// run reads "run ...", a plain record "plain". Fields of value 0 or no colour are left out;
// WithLengths false leaves out the key lengths.
std::string DumpDynRecord(const DynInfoRec& Rec, bool WithLengths = true);

// Per paragraph: "P<n> <flags> start: <record>", then one line per record of its run, indented:
// "@<offset> <record> \"<text it covers up to the next record>\"". Flags: s (vepSSDone),
// k (vepKeywDone). Text is shown as UTF-8 with control characters as \xNN.
std::string DumpHighlight(const TParagraphsList& List, bool WithFlags = false, bool WithLengths = true);

} // namespace velin
