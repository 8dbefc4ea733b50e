// Editors set up for export tests: text with style-code markers, key lists, crafted attributes,
// and the exporters' output as bytes.
#pragma once

#include "headless/HeadlessBackEnd.h"
#include "output/VelinToFormat.h"
#include "platform/SysUtils.h"
#include "tests/testlib/HighlightSetup.h"
#include "tests/testlib/TextBuilder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velin::test {

// "{b}" bold code, "{i}" italic, "{u}" underline, "{h}" highlight, "{a}" alternate font and
// "{ff}" a form feed become the characters they name; everything else stays.
inline std::string DecodeMarkers(const std::string& Text) {
    static const std::pair<const char*, char> markers[] = {{"{b}", 2}, {"{i}", 1}, {"{u}", 21},
                                                           {"{h}", 3}, {"{a}", 4}, {"{ff}", 12}};
    std::string out;
    for (size_t i = 0; i < Text.size();) {
        bool found = false;
        for (const auto& [name, code] : markers) {
            const size_t n = std::char_traits<char>::length(name);
            if (Text.compare(i, n, name) == 0) {
                out += code;
                i += n;
                found = true;
                break;
            }
        }
        if (!found) out += Text[i++];
    }
    return out;
}

// One golden input: header lines "keys: <list>" (golden/<list>.keys beside it), "tabstops: n",
// "select: start stop", then "---" and the text with markers (its last line break dropped).
struct GoldenInput {
    std::string Keys;
    int32_t TabStops = 8;
    int32_t SelStart = -1;
    int32_t SelStop = -1;
    std::string Text;
};
// Throws std::runtime_error for an unreadable file or an unknown header line.
inline GoldenInput ReadGoldenInput(const std::string& Folder, const std::string& Name) {
    std::istringstream in(ReadFile(Folder + "/" + Name + ".in"));
    GoldenInput g;
    std::string line;
    while (std::getline(in, line) && line != "---") {
        if (line.rfind("keys: ", 0) == 0)
            g.Keys = ReadFile(Folder + "/" + line.substr(6) + ".keys");
        else if (line.rfind("tabstops: ", 0) == 0)
            g.TabStops = std::stoi(line.substr(10));
        else if (line.rfind("select: ", 0) == 0)
            std::istringstream(line.substr(8)) >> g.SelStart >> g.SelStop;
        else
            throw std::runtime_error("unknown header line in " + Name + ".in: " + line);
    }
    g.Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!g.Text.empty() && g.Text.back() == '\n') g.Text.pop_back();
    return g;
}

// Fixed fonts and colours (so no system colour or installed font matters) and static styles on.
inline void SetUpExportEditor(TVelinEdit& Edit) {
    Edit.Font().SetName(u"Arial");
    Edit.Font().SetSize(10);
    Edit.Font().SetColor(clBlack);
    Edit.AltFont().SetName(u"Courier New");
    Edit.AltFont().SetSize(12);
    Edit.SetColor(clWhite);
    Edit.IParList()->SetStaticFormat(true);
}

// An editor with fixed fonts and colours (so no system colour or installed font matters).
class ExportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        headless::InstallHeadlessBackEnd().Reset();
        SetUpExportEditor(edit);
        rtf.SetVelinEdit(&edit);
        html.SetVelinEdit(&edit);
    }

    // The text (UTF-8, markers decoded, LF or CR LF between paragraphs), highlighted with Keys.
    void Load(const std::string& Text, const std::string& Keys = "") {
        LoadKeys(edit, Keys);
        LoadAndHighlight(edit, DecodeMarkers(Text));
    }

    // Replaces paragraph Par's attributes by Records (offset, style bits with bit 7 set for an
    // active record, context, foreground, background) and chains the start attributes.
    struct Rec {
        int32_t Offset;
        uint8_t Style;
        int32_t Context;
        TColor Fore = vesNoColor;
        TColor Back = vesNoColor;
    };
    void SetRecords(int32_t Par, const std::vector<Rec>& Records) {
        TDynInfoArray dyns;
        for (const Rec& r : Records) {
            DynInfoRec d = DefaultDynInfo;
            d.DynOffset = r.Offset;
            d.DynStyle = r.Style;
            d.Context = r.Context;
            d.Foregnd = r.Fore;
            d.Backgnd = r.Back;
            dyns.push_back(d);
        }
        SetParDyns(*edit.IParList()->ParPointers(Par), dyns);
        ChainStartAttributes(*edit.IParList());
    }

    std::string RtfBytes() {
        TMemoryStream stream;
        rtf.SaveToStream(stream, false, false);
        return std::string(stream.Bytes().begin(), stream.Bytes().end());
    }
    std::string HtmlBytes() {
        TMemoryStream stream;
        html.SaveToStream(stream, true, false);
        return std::string(stream.Bytes().begin(), stream.Bytes().end());
    }
    void Select(int32_t Start, int32_t Stop) {
        edit.SetSelStart(Start);
        edit.SetSelLength(Stop - Start);
    }

    TVelinEdit edit{nullptr};
    TVelinToRTF rtf{nullptr};
    TVelinToHTML html{nullptr};
};

// The RTF header of the fixture's editor up to the colour table's end, with Colours after the four
// fixed entries (black, red, white, white).
inline std::string RtfHeader(const std::string& Colours = "") {
    return "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\deftab720{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil "
           "Courier New;}}\r\n"
           "{\\colortbl\r\n"
           "\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red255\\green255\\blue255;"
           "\\red255\\green255\\blue255;" +
           Colours + "}";
}

} // namespace velin::test
