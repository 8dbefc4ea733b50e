// The HTML entity table of the exporters: HTML 4 entity names by single-byte character code.
#pragma once

#include "platform/SysTypes.h"

#include <array>
#include <cstdint>

namespace velin {

struct SpecCharRec {
    uint8_t c;             // the character: ASCII, Latin-1, or a Windows-1252 code (128, 153)
    UnicodeStringView Tag; // its entity, "&" to ";"
};

// ">", "<", "&", the double quote, the tab, the Latin-1 characters 161 .. 255 but the soft hyphen
// (173), then the trade mark and euro signs under their Windows-1252 codes. Each code once.
inline constexpr std::array<SpecCharRec, 101> vesSpecChars = {
    {{62, u"&gt;"},      {60, u"&lt;"},      {38, u"&amp;"},     {34, u"&quot;"},    {9, u"&#9;"},
     {161, u"&iexcl;"},  {162, u"&cent;"},   {163, u"&pound;"},  {164, u"&curren;"}, {165, u"&yen;"},
     {166, u"&brvbar;"}, {167, u"&sect;"},   {168, u"&uml;"},    {169, u"&copy;"},   {170, u"&ordf;"},
     {171, u"&laquo;"},  {172, u"&not;"},    {174, u"&reg;"},    {175, u"&macr;"},   {176, u"&deg;"},
     {177, u"&plusmn;"}, {178, u"&sup2;"},   {179, u"&sup3;"},   {180, u"&acute;"},  {181, u"&micro;"},
     {182, u"&para;"},   {183, u"&middot;"}, {184, u"&cedil;"},  {185, u"&sup1;"},   {186, u"&ordm;"},
     {187, u"&raquo;"},  {188, u"&frac14;"}, {189, u"&frac12;"}, {190, u"&frac34;"}, {191, u"&iquest;"},
     {192, u"&Agrave;"}, {193, u"&Aacute;"}, {194, u"&Acirc;"},  {195, u"&Atilde;"}, {196, u"&Auml;"},
     {197, u"&Aring;"},  {198, u"&AElig;"},  {199, u"&Ccedil;"}, {200, u"&Egrave;"}, {201, u"&Eacute;"},
     {202, u"&Ecirc;"},  {203, u"&Euml;"},   {204, u"&Igrave;"}, {205, u"&Iacute;"}, {206, u"&Icirc;"},
     {207, u"&Iuml;"},   {208, u"&ETH;"},    {209, u"&Ntilde;"}, {210, u"&Ograve;"}, {211, u"&Oacute;"},
     {212, u"&Ocirc;"},  {213, u"&Otilde;"}, {214, u"&Ouml;"},   {215, u"&times;"},  {216, u"&Oslash;"},
     {217, u"&Ugrave;"}, {218, u"&Uacute;"}, {219, u"&Ucirc;"},  {220, u"&Uuml;"},   {221, u"&Yacute;"},
     {222, u"&THORN;"},  {223, u"&szlig;"},  {224, u"&agrave;"}, {225, u"&aacute;"}, {226, u"&acirc;"},
     {227, u"&atilde;"}, {228, u"&auml;"},   {229, u"&aring;"},  {230, u"&aelig;"},  {231, u"&ccedil;"},
     {232, u"&egrave;"}, {233, u"&eacute;"}, {234, u"&ecirc;"},  {235, u"&euml;"},   {236, u"&igrave;"},
     {237, u"&iacute;"}, {238, u"&icirc;"},  {239, u"&iuml;"},   {240, u"&eth;"},    {241, u"&ntilde;"},
     {242, u"&ograve;"}, {243, u"&oacute;"}, {244, u"&ocirc;"},  {245, u"&otilde;"}, {246, u"&ouml;"},
     {247, u"&divide;"}, {248, u"&oslash;"}, {249, u"&ugrave;"}, {250, u"&uacute;"}, {251, u"&ucirc;"},
     {252, u"&uuml;"},   {253, u"&yacute;"}, {254, u"&thorn;"},  {255, u"&yuml;"},   {153, u"&trade;"},
     {128, u"&euro;"}}};

// The entity of C in vesSpecChars; empty when the table has none.
constexpr UnicodeStringView vesSpecCharTag(uint8_t C) noexcept {
    for (const SpecCharRec& rec : vesSpecChars)
        if (rec.c == C) return rec.Tag;
    return {};
}

} // namespace velin
