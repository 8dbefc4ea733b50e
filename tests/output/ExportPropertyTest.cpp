// The HTML export of random documents (style codes, markup characters, tabs, runs of spaces and
// random attribute runs), whole and in random selections, read back by a small tag reader: the
// tags nest and all close, and every character carries exactly the style, colours and font that a
// direct model of the text and its attributes gives it.
#include "tests/output/ExportSupport.h"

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
};

TEST_F(ExportProperty, RandomDocumentsReadBackWithTheirStyles) {
    std::mt19937 rng(11);
    const TColor colours[] = {vesNoColor, clNone, clRed, clGreen, clBlue, clYellow};
    const WideChar alphabet[] = {u'a', u'b', u' ', u' ', u'\t', u'<', u'&', u'>', 1, 2, 3, 4, 21, u'\u00E9'};
    edit.SetTabStops(3);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        const int pars = 1 + int(rng() % 4);
        for (int p = 0; p < pars; ++p) {
            if (p > 0) text += '\n';
            const int length = int(rng() % 14);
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
        }
    }
}

} // namespace
} // namespace velin
