// Writes the export samples the outside readers check (readers_check.py): for every golden input
// and for a highlighted source file of the library, <name>.rtf (stream bytes), <name>.html (UTF-8),
// <name>.txt (the exported text as the editor holds it, style codes left out, LF between
// paragraphs), <name>.htmltxt (the text the HTML must read as), <name>.tabs (TabStops) and
// <name>.runs (a few highlighted runs: occurrence, bold, italic, colour, text; tab-separated).
// Usage: export_samples <output folder> <repository root>
#include "tests/output/ExportSupport.h"

#include <filesystem>
#include <iostream>

using namespace velin;

namespace {

namespace fs = std::filesystem;

std::string Hex(TColor C) {
    if (vesIsNoColor(C)) return "-";
    const TColor rgb = ColorToRGB(C);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    return text;
}

// The range's text without style codes, paragraphs joined by LF.
std::string PlainText(TVelinEdit& Edit, int32_t Start, int32_t Stop) {
    UnicodeString text = StripCodes(Edit.GetTextPart(Start, Stop));
    UnicodeString out;
    for (const WideChar c : text)
        if (c != u'\r') out += c;
    return Utf16ToUtf8(out);
}

// What an HTML reader recovers from the export: spaces followed by a space and tabs as
// non-breaking spaces, each paragraph ended by a line break.
std::string HtmlText(TVelinEdit& Edit, int32_t Start, int32_t Stop) {
    const UnicodeString text = Utf8ToUtf16(PlainText(Edit, Start, Stop));
    UnicodeString out;
    for (size_t i = 0; i < text.size(); ++i) {
        const WideChar c = text[i];
        if (c == u' ' && i + 1 < text.size() && text[i + 1] == u' ')
            out += u'\u00A0';
        else if (c == u'\t')
            out.append(size_t(std::max(Edit.TabStops(), 0)), u'\u00A0');
        else
            out += c;
    }
    return Utf16ToUtf8(out) + "\n";
}

// Up to Max runs of active attributes with bold, italic or a text colour lying inside the range
// (offsets in the range's plain text), whose text has no tabs, no double spaces and at least two
// characters other than spaces; the runs of each kind spread over the whole range.
std::string Runs(TVelinEdit& Edit, int32_t Start, int32_t Stop, size_t Max) {
    struct Run {
        std::string Text;
        bool Bold, Italic;
        std::string Colour;
        int32_t Pos;
    };
    std::vector<Run> runs;
    TParagraphsList& list = *Edit.IParList();
    for (int32_t p = 0; p < list.Count(); ++p) {
        const ParInfo& par = *list.ParPointers(p);
        const TDynInfoArray& recs = GetDynArray(par);
        for (size_t k = 0; k < recs.size(); ++k) {
            const DynInfoRec& r = recs[k];
            const int32_t from = par.StartOffset + r.DynOffset;
            const int32_t to =
                par.StartOffset + (k + 1 < recs.size() ? recs[k + 1].DynOffset : GetParLength(par));
            if (!(r.DynStyle & 0x80) || from < Start || to > Stop || to <= from) continue;
            const bool bold = r.DynStyle & 1, italic = r.DynStyle & 2;
            if (!bold && !italic && vesIsNoColor(r.Foregnd)) continue;
            const std::string text = PlainText(Edit, from, to);
            size_t letters = 0;
            for (const char c : text) letters += c != ' ';
            if (letters < 2 || text.find('\t') != std::string::npos || text.find("  ") != std::string::npos ||
                text.find('\n') != std::string::npos)
                continue;
            runs.push_back({text, bold, italic, Hex(r.Foregnd), from});
        }
    }
    const std::string plain = PlainText(Edit, Start, Stop);
    std::string out;
    const size_t step = runs.size() > Max ? runs.size() / Max : 1;
    for (size_t i = 0; i < runs.size() && i / step < Max; i += step) {
        const Run& r = runs[i];
        // The occurrence of the run's text in the plain text: count those before it.
        const size_t at = PlainText(Edit, Start, r.Pos).size();
        size_t occurrence = 0;
        for (size_t f = plain.find(r.Text); f != std::string::npos && f < at; f = plain.find(r.Text, f + 1))
            ++occurrence;
        out += std::to_string(occurrence) + "\t" + (r.Bold ? "1" : "0") + "\t" + (r.Italic ? "1" : "0") +
               "\t" + r.Colour + "\t" + r.Text + "\n";
    }
    return out;
}

void WriteSample(const fs::path& Out, const std::string& Name, TVelinEdit& Edit, int32_t SelStart,
                 int32_t SelStop) {
    TVelinToRTF rtf(nullptr);
    TVelinToHTML html(nullptr);
    rtf.SetVelinEdit(&Edit);
    html.SetVelinEdit(&Edit);
    int32_t start = 0, stop = Edit.CharCount();
    std::string rtfBytes, htmlBytes;
    if (SelStart >= 0) {
        Edit.SetSelStart(SelStart);
        Edit.SetSelLength(SelStop - SelStart);
        start = Edit.SelStartNav()->Pos();
        stop = Edit.SelStopNav()->Pos();
        rtfBytes = rtf.FormatForClipboard();
        htmlBytes = Utf16ToUtf8(html.Selection());
    } else {
        TMemoryStream a, b;
        rtf.SaveToStream(a, false, false);
        html.SaveToStream(b, true, false);
        rtfBytes.assign(a.Bytes().begin(), a.Bytes().end());
        htmlBytes.assign(b.Bytes().begin(), b.Bytes().end());
    }
    const std::string base = (Out / Name).string();
    test::WriteFile(base + ".rtf", rtfBytes);
    test::WriteFile(base + ".html", htmlBytes);
    test::WriteFile(base + ".txt", PlainText(Edit, start, stop));
    test::WriteFile(base + ".htmltxt", HtmlText(Edit, start, stop));
    test::WriteFile(base + ".runs", Runs(Edit, start, stop, 12));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: export_samples <output folder> <repository root>\n";
        return 2;
    }
    try {
        headless::InstallHeadlessBackEnd().Reset();
        const fs::path out = argv[1];
        const fs::path root = argv[2];
        const fs::path golden = root / "tests/output/golden";
        fs::create_directories(out);
        for (const auto& entry : fs::directory_iterator(golden)) {
            if (entry.path().extension() != ".in") continue;
            const std::string name = entry.path().stem().string();
            const test::GoldenInput g = test::ReadGoldenInput(golden.string(), name);
            TVelinEdit edit(nullptr);
            test::SetUpExportEditor(edit);
            edit.SetTabStops(g.TabStops);
            test::LoadKeys(edit, g.Keys);
            test::LoadAndHighlight(edit, test::DecodeMarkers(g.Text));
            WriteSample(out, name, edit, g.SelStart, g.SelStop);
        }
        // A real source file, highlighted as C code.
        TVelinEdit edit(nullptr);
        test::SetUpExportEditor(edit);
        test::LoadKeys(edit, test::ReadFile((root / "tests/editor/golden/c_like.keys").string()));
        test::LoadAndHighlight(edit, test::ReadFile((root / "support/KeywordMatching.cpp").string()));
        WriteSample(out, "source_KeywordMatching", edit, -1, -1);
    } catch (const std::exception& e) {
        std::cerr << "export_samples: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
