// Editors side by side on threads of their own, as the command-line tool runs them: four editors,
// each loading its own document, editing it, highlighting it (two of them sharing their keyword
// pass among threads), laying it out for a device and exporting RTF and HTML, all at once; each
// gets exactly what the same work gives on one thread.
#include "tests/output/ExportSupport.h"
#include "tests/testlib/AttributeDump.h"

#include "platform/Canvas.h"
#include "platform/Streams.h"

#include <random>
#include <sstream>
#include <thread>

namespace velin {
namespace {

const char* const kCKeys = R"([keywords]
if=3,1,1,0,536870911,255,0,0,
int=3,1,5,0,536870911,128,0,0,
while=3,1,5,0,536870911,128,0,0,
return=3,1,5,0,536870911,128,0,0,
[startstop]
"|"=1,0,2,0,536870911,32768,1,0,0,
//|=1,2,3,0,536870911,8421504,1,0,0,
/*|*/=1,2,3,0,536870911,8421504,0,0,0,
#|=1,0,0,0,536870911,16711680,1,0,0,
)";

const char* const kOtherKeys = R"([keywords]
x=3,2,9,0,536870911,255,0,0,
value=3,1,8,0,536870911,128,0,0,
in=1,4,7,0,536870911,64,0,0,
[startstop]
{|}=1,0,0,0,536870911,255,0,0,0,
'|'=1,0,2,0,536870911,32768,1,0,0,
)";

struct TJob {
    const char* Keys;
    int Paragraphs;
    uint32_t Seed;
    int KeywordThreads;
    int32_t Width;
};

// C-like lines with comments over paragraphs, strings, braces and static style codes.
std::string Document(const TJob& Job) {
    static const char* const words[] = {"int",   "x",
                                        "if",    "(",
                                        ")",     "return",
                                        "value", "while",
                                        "in",    "{",
                                        "}",     ";",
                                        "/*",    "*/",
                                        "//",    "\"s\"",
                                        "'c'",   "#",
                                        "\x02",  "\x01",
                                        "\t",    "longerwordwithoutbreaks"};
    std::mt19937 rng(Job.Seed);
    std::string text;
    for (int p = 0; p < Job.Paragraphs; ++p) {
        for (uint32_t n = rng() % 12; n > 0; --n) text += std::string(words[rng() % std::size(words)]) + " ";
        text += "\r\n";
    }
    return text + "end";
}

std::string DumpLines(const TParagraphsList& List) {
    std::ostringstream out;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const ParInfo& par = *List.ParPointers(i);
        for (int32_t l = 0; l < GetLineCount(par); ++l) {
            const LineInfo line = vesLineAt(par, l);
            out << line.Start << '-' << line.Stop << ' ' << line.LineWidth << ' ';
        }
        out << '\n';
    }
    return out.str();
}

std::string Bytes(TMemoryStream& Stream) {
    return std::string(Stream.Bytes().begin(), Stream.Bytes().end());
}

// Everything one editor does for one document, on the calling thread; what it produced.
std::string WorkOn(const TJob& Job) {
    TVelinEdit edit(nullptr);
    test::SetUpExportEditor(edit);
    edit.SetUpdateMode(umOnNeed);
    edit.SetKeywordThreads(Job.KeywordThreads);
    test::LoadKeys(edit, Job.Keys);
    {
        const std::string text = Document(Job);
        TMemoryStream in;
        in.WriteBuffer(text.data(), int64_t(text.size()));
        in.SetPosition(0);
        edit.LoadFromStream(in, true);
    }
    // Ranges first, then an edit near the start that leaves offset shifts deferred on the chunks
    // after it, and the keyword pass over all of it at once.
    const int32_t last = edit.ParagraphCount() - 1;
    edit.DoDynParse(0, last, true);
    edit.SetSelStart(5);
    edit.SetSelText(u"int /* x");
    edit.UpdateDynAttributes(0, edit.ParagraphCount() - 1);
    std::string out = test::DumpHighlight(*edit.IParList());

    TBitmap device(1, 1);
    edit.FormatText(&device.Canvas(), Job.Width);
    out += DumpLines(*edit.IParList());
    edit.FormatText(nullptr, 0);
    out += edit.IParList()->CheckInvariants();

    TVelinToRTF rtf(nullptr);
    TVelinToHTML html(nullptr);
    rtf.SetVelinEdit(&edit);
    html.SetVelinEdit(&edit);
    TMemoryStream rtfOut, htmlOut;
    rtf.SaveToStream(rtfOut, false, false);
    html.SaveToStream(htmlOut, true, true);
    out += Bytes(rtfOut) + Bytes(htmlOut);
    edit.CheckIntegrity();
    return out;
}

// WorkOn, with what it raised as its result (a thread must not end by an exception).
std::string Work(const TJob& Job) {
    try {
        return WorkOn(Job);
    } catch (const std::exception& e) {
        return std::string("raised: ") + e.what();
    }
}

TEST(EditorsOnThreads, FourEditorsHighlightLayOutAndExportAsOnOneThread) {
    headless::InstallHeadlessBackEnd().Reset();
    // The first two share their keyword pass among two threads of their own (a stretch of at least
    // twice 16,384 paragraphs).
    const TJob jobs[4] = {
        {kCKeys, 34000, 1, 2, 400},
        {kOtherKeys, 34000, 2, 2, 250},
        {kCKeys, 3000, 3, 1, 160},
        {kOtherKeys, 3000, 4, 0, 600},
    };
    std::string alone[4];
    for (int k = 0; k < 4; ++k) alone[k] = Work(jobs[k]);
    for (int k = 1; k < 4; ++k) ASSERT_NE(alone[0], alone[k]);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string together[4];
        {
            std::vector<std::thread> threads;
            for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { together[k] = Work(jobs[k]); });
            for (std::thread& t : threads) t.join();
        }
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(together[k] == alone[k]); // (too long to print)
        }
    }
}

} // namespace
} // namespace velin
