// The HTML and RTF export of random documents (style codes, markup and RTF syntax characters, tabs,
// runs of spaces, form feeds, characters in and outside the code page, random attribute runs),
// whole and in random selections, read back by small readers: HTML tags nest and all close, RTF
// groups balance, and every character carries exactly the style, colours and font that a direct
// model of the text and its attributes gives it.
#include "tests/output/ExportSupport.h"

#include "platform/Encoding.h"

#include <cctype>
#include <random>

namespace velin {
namespace {

// One character as a reader sees it.
struct TStyledChar {
    WideChar C;
    uint8_t Kinds; // bold, italic, underline, strike-out, -, alternate font (bits 0..5)
    std::string Fore, Back;
    bool operator==(const TStyledChar&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TStyledChar& C) {
    return Out << "'" << Utf16ToUtf8(UnicodeString(1, C.C)) << "' kinds " << int(C.Kinds) << " fg " << C.Fore
               << " bg " << C.Back;
}

std::string Hex(TColor C) {
    if (vesIsNoColor(C)) return "";
    const TColor rgb = ColorToRGB(C);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    return text;
}

// Reads the paragraph lines of an exported HTML text: the tags must nest; returns the characters
// with the styles of the tags open around them (line breaks as LF), or fails the test.
std::vector<TStyledChar> ReadBody(const std::string& Html) {
    std::vector<TStyledChar> out;
    const size_t div = Html.find("<DIV ALIGN=LEFT>\r\n");
    const size_t end = Html.rfind("</DIV>");
    if (div == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no DIV in " << Html;
        return out;
    }
    struct Open {
        std::string Name;
        std::string Fore, Back;
        bool Alt = false;
    };
    std::vector<Open> stack;
    const UnicodeString body = Utf8ToUtf16(Html.substr(div + 18, end - div - 18));
    auto add = [&](WideChar C) {
        TStyledChar s{C, 0, "", ""};
        for (const Open& o : stack) {
            if (o.Name == "B") s.Kinds |= 1;
            if (o.Name == "I") s.Kinds |= 2;
            if (o.Name == "U") s.Kinds |= 4;
            if (o.Name == "S") s.Kinds |= 8;
            if (o.Alt) s.Kinds |= 32;
            if (o.Name == "FONT" && !o.Alt) {
                s.Fore = o.Fore;
                s.Back = o.Back;
            }
        }
        out.push_back(s);
    };
    auto styleValue = [](const std::string& Tag, const std::string& Name) {
        const size_t at = Tag.find(Name + ": ");
        if (at == std::string::npos || (at > 0 && Tag[at - 1] == '-')) return std::string();
        return Tag.substr(at + Name.size() + 2, 7);
    };
    for (size_t i = 0; i < body.size();) {
        const WideChar c = body[i];
        if (c == u'\r' || c == u'\n') {
            ++i;
        } else if (c == u'<') {
            const size_t close = body.find(u'>', i);
            const std::string tag = Utf16ToUtf8(body.substr(i + 1, close - i - 1));
            i = close + 1;
            if (tag == "BR") {
                if (!stack.empty() && stack.back().Name == "A")
                    ADD_FAILURE() << "line break inside an anchor";
                out.push_back({u'\n', 0, "", ""});
            } else if (tag[0] == '/') {
                if (stack.empty() || stack.back().Name != tag.substr(1)) {
                    ADD_FAILURE() << "</" << tag.substr(1) << "> closes "
                                  << (stack.empty() ? "nothing" : stack.back().Name) << " in " << Html;
                    return out;
                }
                stack.pop_back();
            } else {
                Open o;
                o.Name = tag.substr(0, tag.find(' '));
                if (o.Name == "FONT") {
                    o.Alt = tag.find("FACE=") != std::string::npos;
                    o.Fore = styleValue(tag, "color");
                    o.Back = styleValue(tag, "background-color");
                }
                stack.push_back(o);
            }
        } else if (c == u'&') {
            const size_t semi = body.find(u';', i);
            const UnicodeString entity = body.substr(i, semi - i + 1);
            i = semi + 1;
            if (entity == u"&nbsp;")
                add(u'\u00A0');
            else if (entity == u"&lt;")
                add(u'<');
            else if (entity == u"&gt;")
                add(u'>');
            else if (entity == u"&amp;")
                add(u'&');
            else
                ADD_FAILURE() << "entity " << Utf16ToUtf8(entity);
        } else {
            add(c);
            ++i;
        }
    }
    if (!stack.empty()) ADD_FAILURE() << stack.size() << " tags left open in " << Html;
    return out;
}

// Reads an exported RTF document (stream bytes): the colour table, then the text with the
// character formatting in force (\par as LF, \page as a form feed); bold, italic, underline and
// the alternate font as kinds, the colours resolved through the table.
std::vector<TStyledChar> ReadRtf(const std::string& Rtf) {
    std::vector<TStyledChar> out;
    std::vector<std::string> table;
    int red = 0, green = 0, blue = 0;
    int depth = 0;
    int special = -1; // depth of the font or colour table group, while inside it
    bool inColours = false;
    uint8_t kinds = 0;
    int fore = 0, back = -1;
    auto colour = [&](int Index) {
        if (Index < 0) return std::string();
        if (size_t(Index) >= table.size()) {
            ADD_FAILURE() << "colour " << Index << " not in the table";
            return std::string();
        }
        return table[size_t(Index)];
    };
    auto add = [&](WideChar C) { out.push_back({C, kinds, colour(fore), colour(back)}); };
    for (size_t i = 0; i < Rtf.size();) {
        const char c = Rtf[i];
        if (c == '{') {
            ++depth;
            ++i;
        } else if (c == '}') {
            if (depth == special) {
                special = -1;
                inColours = false;
            }
            --depth;
            ++i;
        } else if (c == '\r' || c == '\n') {
            ++i;
        } else if (c == '\\') {
            const char next = Rtf[i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                if (special < 0) add(WideChar(next));
                i += 2;
                continue;
            }
            size_t j = i + 1;
            while (j < Rtf.size() && std::isalpha(uint8_t(Rtf[j]))) ++j;
            const std::string word = Rtf.substr(i + 1, j - i - 1);
            size_t k = j;
            if (k < Rtf.size() && Rtf[k] == '-') ++k;
            while (k < Rtf.size() && std::isdigit(uint8_t(Rtf[k]))) ++k;
            const bool hasValue = k > j;
            const int value = hasValue ? std::stoi(Rtf.substr(j, k - j)) : 0;
            if (k < Rtf.size() && Rtf[k] == ' ') ++k;
            i = k;
            if (word == "fonttbl" || word == "colortbl") {
                special = depth;
                inColours = word == "colortbl";
            } else if (word == "red")
                red = value;
            else if (word == "green")
                green = value;
            else if (word == "blue")
                blue = value;
            else if (special >= 0)
                continue;
            else if (word == "plain")
                kinds = 0, fore = 0, back = -1;
            else if (word == "b")
                kinds |= 1;
            else if (word == "i")
                kinds |= 2;
            else if (word == "ul")
                kinds |= 4;
            else if (word == "f")
                kinds = uint8_t(value == 1 ? kinds | 32 : kinds & ~32);
            else if (word == "cf")
                fore = value;
            else if (word == "highlight")
                back = value;
            else if (word == "par")
                out.push_back({u'\n', 0, "", ""});
            else if (word == "page")
                out.push_back({u'\f', 0, "", ""});
            else if (word == "u") {
                add(WideChar(value < 0 ? value + 65536 : value));
                ++i; // the one fallback character \uc1 announces
            }
        } else if (inColours && c == ';') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", red, green, blue);
            table.push_back(hex);
            ++i;
        } else {
            if (special < 0) {
                const uint8_t byte = uint8_t(c);
                add(byte < 128 ? WideChar(byte) : TEncoding::Windows1252()->GetString(&byte, 1)[0]);
            }
            ++i;
        }
    }
    if (depth != 0) ADD_FAILURE() << "unbalanced groups: " << depth;
    return out;
}

class ExportProperty : public test::ExportFixture {
protected:
    // What the characters Start .. Stop read as: codes toggle the static style, the attribute in
    // force at offset j is the last record at or before j (earlier paragraphs' staying in force).
    std::vector<TStyledChar> Model(int32_t Start, int32_t Stop) {
        std::vector<TStyledChar> out;
        TParagraphsList& list = *edit.IParList();
        TVelinFontStyles style;
        const DynInfoRec* attr = &DefaultDynInfo;
        int32_t pos = 0;
        for (int32_t p = 0; p < list.Count(); ++p) {
            const ParInfo& par = *list.ParPointers(p);
            const UnicodeStringView text = vesParText(par);
            const TDynInfoArray& recs = GetDynArray(par);
            size_t k = 0;
            for (int32_t j = 0; j <= int32_t(text.size()); ++j, ++pos) {
                while (k < recs.size() && recs[k].DynOffset <= j) attr = &recs[k++];
                if (j == int32_t(text.size())) {
                    if (pos >= Start && pos < Stop) out.push_back({u'\n', 0, "", ""});
                    pos += 2; // past the CR and the LF of the break
                    break;
                }
                const WideChar c = text[size_t(j)];
                if (vesIsStyleCode(c)) {
                    XORStyleCode(style, c);
                    continue;
                }
                if (pos < Start || pos >= Stop) continue;
                uint8_t bits = style.Bits();
                TColor fg = vesNoColor, bg = vesNoColor;
                if (attr->DynStyle & 0x80) {
                    bits = attr->DynStyle & 0x3F;
                    fg = attr->Foregnd;
                    bg = attr->Backgnd;
                }
                const bool colours = !vesIsNoColor(fg) || !vesIsNoColor(bg);
                if (bits & 0x10) {
                    if (vesIsNoColor(fg)) fg = 255;
                    if (vesIsNoColor(bg)) bg = clWindow;
                }
                TStyledChar s{c, uint8_t(bits & 0x2F), (colours || (bits & 0x10)) ? Hex(fg) : "",
                              (colours || (bits & 0x10)) ? Hex(bg) : ""};
                const bool spaceBeforeSpace =
                    c == u' ' && j + 1 < int32_t(text.size()) && text[size_t(j) + 1] == u' ';
                if (c == u'\t') {
                    for (int32_t t = 0; t < edit.TabStops(); ++t)
                        out.push_back({u'\u00A0', s.Kinds, s.Fore, s.Back});
                } else {
                    if (spaceBeforeSpace) s.C = u'\u00A0';
                    out.push_back(s);
                }
            }
        }
        // The range's last paragraph gets its line break from the export too.
        out.push_back({u'\n', 0, "", ""});
        return out;
    }

    // The RTF of Start .. Stop: each paragraph after the first begins with a break, a page break
    // when the range holds its first character and that is a form feed (the paragraph holding
    // Stop excepted; the form feed is then not written), and the text ends with one more break.
    std::vector<TStyledChar> RtfModel(int32_t Start, int32_t Stop) {
        std::vector<TStyledChar> out;
        TParagraphsList& list = *edit.IParList();
        TVelinNavigator a(&edit), b(&edit);
        a.SetPos(Start);
        b.SetPos(Stop);
        const int32_t startPar = a.ParNumber(), stopPar = b.ParNumber();
        TVelinFontStyles style;
        const DynInfoRec* attr = &DefaultDynInfo;
        for (int32_t p = 0; p <= stopPar; ++p) {
            const ParInfo& par = *list.ParPointers(p);
            const UnicodeStringView text = vesParText(par);
            const TDynInfoArray& recs = GetDynArray(par);
            const int32_t from = p == startPar ? a.ParOffset() : 0;
            const int32_t to = p == stopPar ? b.ParOffset() : int32_t(text.size());
            size_t k = 0;
            int32_t j = 0;
            if (p >= startPar) {
                if (from == 0 && p != stopPar && !text.empty() && text[0] == 12) {
                    out.push_back({u'\f', 0, "", ""});
                    j = 1;
                } else if (p > startPar) {
                    out.push_back({u'\n', 0, "", ""});
                }
            }
            for (; j < int32_t(text.size()); ++j) {
                while (k < recs.size() && recs[k].DynOffset <= j) attr = &recs[k++];
                const WideChar c = text[size_t(j)];
                if (vesIsStyleCode(c)) {
                    XORStyleCode(style, c);
                    continue;
                }
                if (p < startPar || j < from || j >= to) continue;
                uint8_t bits = style.Bits();
                std::string fg = "#000000", bg;
                if (attr->DynStyle & 0x80) bits = attr->DynStyle & 0x3F;
                const bool active = attr->DynStyle & 0x80;
                if (active && (!vesIsNoColor(attr->Foregnd) || !vesIsNoColor(attr->Backgnd))) {
                    if (!vesIsNoColor(attr->Foregnd)) fg = Hex(attr->Foregnd);
                    bg = Hex(attr->Backgnd);
                } else if (bits & 0x10) {
                    fg = Hex(255);
                    bg = Hex(clWindow);
                }
                out.push_back({c, uint8_t(bits & 0x27), fg, bg});
            }
            while (k < recs.size()) attr = &recs[k++];
        }
        out.push_back({u'\n', 0, "", ""});
        return out;
    }
};

TEST_F(ExportProperty, RandomDocumentsReadBackWithTheirStyles) {
    std::mt19937 rng(11);
    const TColor colours[] = {vesNoColor, clNone, clRed, clGreen, clBlue, clYellow};
    const WideChar alphabet[] = {u'a',  u'b',      u' ',      u' ',      u'\t',     u'<',      u'&',     u'>',
                                 1,     2,         3,         4,         21,        12,        u'{',     u'}',
                                 u'\\', u'\u00E9', u'\u0152', u'\u0100', u'\u0081', u'\u20AC', u'\u4E2D'};
    edit.SetTabStops(3);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        const int pars = 1 + int(rng() % 4);
        for (int p = 0; p < pars; ++p) {
            if (p > 0) text += '\n';
            const int length = int(rng() % 30);
            for (int i = 0; i < length; ++i)
                text += Utf16ToUtf8(UnicodeString(1, alphabet[rng() % std::size(alphabet)]));
        }
        Load(text);
        TParagraphsList& list = *edit.IParList();
        // Start styles as a load leaves them: each paragraph continues the codes of the one before.
        TVelinFontStyles carried;
        for (int32_t p = 0; p < list.Count(); ++p) {
            ParInfo& par = *list.ParPointers(p);
            SetStartAttrib(par, carried);
            for (const WideChar c : vesParText(par)) XORStyleCode(carried, c);
            std::vector<Rec> recs;
            const int32_t length = GetParLength(par);
            int32_t offset = 0;
            while (length > 0 && rng() % 3 != 0) {
                offset += int32_t(rng() % 4);
                if (offset > length) break;
                const uint8_t style = uint8_t((rng() % 2 ? 0x80 : 0) | (rng() % 64));
                recs.push_back({offset, style, 0, colours[rng() % std::size(colours)],
                                colours[rng() % std::size(colours)]});
            }
            SetRecords(p, recs);
        }
        const int32_t count = edit.CharCount();
        EXPECT_EQ(Model(0, count), ReadBody(HtmlBytes())) << HtmlBytes();
        EXPECT_EQ(RtfModel(0, count), ReadRtf(RtfBytes())) << RtfBytes();
        for (int s = 0; s < 3 && count > 0; ++s) {
            int32_t a = int32_t(rng() % uint32_t(count + 1)), b = int32_t(rng() % uint32_t(count + 1));
            if (a > b) std::swap(a, b);
            Select(a, b);
            a = edit.SelStartNav()->Pos();
            b = edit.SelStopNav()->Pos();
            // Ranges begin and end at characters or at paragraph ends, never inside a break.
            auto insideBreak = [&](int32_t Pos) {
                TVelinNavigator nav(&edit);
                nav.SetPos(Pos);
                return nav.ParOffset() > GetParLength(*nav.Par());
            };
            if (a == b || insideBreak(a) || insideBreak(b)) continue;
            SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
            const std::string sel = Utf16ToUtf8(html.Selection());
            EXPECT_EQ(Model(a, b), ReadBody(sel)) << sel;
            const std::string rtfSel = rtf.FormatForClipboard();
            EXPECT_EQ(RtfModel(a, b), ReadRtf(rtfSel)) << rtfSel;
        }
    }
}

} // namespace
} // namespace velin
