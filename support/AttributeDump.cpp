// The readable highlighting dump.
#include "support/AttributeDump.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <cstdio>

namespace velin {

namespace {

// Six digits is a minimum width: 255 gives 0000FF, while a negative value goes through the
// unsigned cast and takes eight, -1 giving FFFFFFFF.
std::string Hex(int32_t Value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", uint32_t(Value));
    return buf;
}

// Escaping control characters keeps each run of text on one output line, so a line feed becomes
// \x0A and the dump can be compared line by line.
std::string Shown(UnicodeStringView Text) {
    std::string out;
    for (WideChar c : Text) {
        if (c < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
            out += buf;
        } else {
            out += Utf16ToUtf8(UnicodeString(1, c));
        }
    }
    return out;
}

} // namespace

std::string DumpDynRecord(const DynInfoRec& Rec, bool WithLengths) {
    // Without vesDynActive the other fields are ignored, and the lengths appear only if one of
    // them is non-zero.
    if (!(Rec.DynStyle & vesDynActive)) {
        std::string out = "plain";
        if (WithLengths && (Rec.StartKlen != 0 || Rec.StopKLen != 0))
            out.append(" len")
                .append(std::to_string(Rec.StartKlen))
                .append("/")
                .append(std::to_string(Rec.StopKLen));
        return out;
    }
    std::string out;
    // The range check bounds the loop below, which reads KeyIndex from 0 through Level, so at most
    // 16 entries.
    const bool opens = (Rec.DynStyle & vesDynHasLevel) && Rec.Level >= 0 && Rec.Level <= 15;
    if (opens) {
        out.append("L").append(std::to_string(Rec.Level)).append("[");
        for (int i = 0; i <= Rec.Level; ++i) {
            if (i > 0) out += ",";
            const int k = Rec.KeyIndex[i];
            // The sign tells the two kinds of key apart: 5 prints as kw5, while a start-stop key
            // is stored offset by -32768, so -32765 prints as ss3.
            out.append(k >= 0 ? "kw" : "ss").append(std::to_string(k >= 0 ? k : k + 32768));
        }
        out += "]";
    } else {
        // "run+" marks a record that has the level flag but a Level outside 0 to 15.
        out = (Rec.DynStyle & vesDynHasLevel) ? "run+" : "run";
    }
    auto field = [&out](const char* Name, const std::string& Value) {
        out.append(" ").append(Name).append(Value);
    };
    if (Rec.Context != 0) field("ctx", std::to_string(Rec.Context));
    // Only the low six bits are printed, so a DynStyle whose higher bits alone are set gets no st
    // field.
    if (Rec.DynStyle & 0x3F) field("st", std::to_string(Rec.DynStyle & 0x3F));
    if (!vesIsNoColor(Rec.Foregnd)) field("fg", Hex(Rec.Foregnd));
    if (!vesIsNoColor(Rec.Backgnd)) field("bg", Hex(Rec.Backgnd));
    if (Rec.Cursor != 0) field("cur", std::to_string(Rec.Cursor));
    if (Rec.CollpsLevel != 0) field("cl", std::to_string(Rec.CollpsLevel));
    if (Rec.CollpsState.Contains(vedCollapsible)) out += " collapsible";
    if (Rec.CollpsState.Contains(vedCollapsed)) out += " collapsed";
    // Unlike in a plain record, lengths of 0/0 are printed here too.
    if (WithLengths) field("len", std::to_string(Rec.StartKlen) + "/" + std::to_string(Rec.StopKLen));
    return out;
}

std::string DumpHighlight(const TParagraphsList& List, bool WithFlags, bool WithLengths) {
    std::string out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& par = *List.ParPointers(i);
        out.append("P").append(std::to_string(i));
        if (WithFlags) {
            out += " ";
            out += par.ParState.Contains(vepSSDone) ? "s" : "-";
            out += par.ParState.Contains(vepKeywDone) ? "k" : "-";
        }
        out.append(" start: ").append(DumpDynRecord(*GetStartDynAttrib(par), WithLengths)).append("\n");
        const UnicodeStringView text = vesParText(par);
        const TDynInfoArray& dyns = GetDynArray(par);
        if (dyns.empty()) {
            out.append("  \"").append(Shown(text)).append("\"\n");
            continue;
        }
        // Text ahead of the first record gets a line without an offset; substr cuts the count at
        // the end of the text.
        if (dyns.front().DynOffset > 0)
            out.append("  \"").append(Shown(text.substr(0, size_t(dyns.front().DynOffset)))).append("\"\n");
        for (size_t d = 0; d < dyns.size(); ++d) {
            const int32_t from = dyns[d].DynOffset;
            // A record covers the text up to the next record's offset, the last one up to the
            // paragraph's end.
            const int32_t to = d + 1 < dyns.size() ? dyns[d + 1].DynOffset : int32_t(text.size());
            // Clamping keeps a within the text, since substr throws past the end, and b no lower
            // than a, so b - a can't wrap. With 5 characters and a last record at 7, both become 5
            // and the text is empty, while the line still shows @7.
            const size_t a = std::min(size_t(std::max(from, 0)), text.size());
            const size_t b = std::clamp(size_t(std::max(to, 0)), a, text.size());
            out.append("  @")
                .append(std::to_string(from))
                .append(" ")
                .append(DumpDynRecord(dyns[d], WithLengths));
            out.append(" \"").append(Shown(text.substr(a, b - a))).append("\"\n");
        }
    }
    return out;
}

} // namespace velin
