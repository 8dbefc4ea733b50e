// Paragraph layout throughput: a C++ corpus (the compiler's own headers, cycled up to 20 MB, or a
// generated text where they are missing) wrapped at 80 average characters on the headless font.
#include "editor/VelinEdit.h"
#include "headless/HeadlessBackEnd.h"
#include "tests/testlib/TextBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

// Header files under Root in path order (empty when the folder is missing).
std::vector<std::filesystem::path> Headers(const std::filesystem::path& Root) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(Root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

// Bytes of C++ text: the headers one after another, again from the first until Size is reached.
std::string Corpus(size_t Size) {
    std::string text;
    const std::vector<std::filesystem::path> files = Headers("/usr/include/c++/12");
    while (text.size() < Size && !files.empty()) {
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (text.size() >= Size) break;
        }
    }
    for (uint32_t i = 0; text.size() < Size; ++i)
        text += "    template <class T> inline void function_" + std::to_string(i % 977) +
                "(const T& value, int count) { return helper(value, count * " + std::to_string(i) + "); }\n";
    text.resize(Size);
    return text;
}

// One paragraph per line (CR dropped); bytes above 127 are taken as Latin-1.
std::vector<UnicodeString> Paragraphs(const std::string& Text) {
    std::vector<UnicodeString> pars(1);
    for (unsigned char c : Text) {
        if (c == '\n')
            pars.emplace_back();
        else if (c != '\r')
            pars.back().push_back(WideChar(c));
    }
    return pars;
}

// Lays the corpus out as a formatting pass does: every paragraph whole, in order, start lines and
// totals kept in step. With FontEachParagraph the font is set up (and the space measured) for every
// paragraph; otherwise only for the first, the next starting in the font the last one ended in.
void WrapCorpus(benchmark::State& state, bool FontEachParagraph) {
    headless::InstallHeadlessBackEnd();
    const size_t size = Smoke() ? 200 * 1024 : 20 * 1024 * 1024;
    const std::string corpus = Corpus(size);
    TVelinEdit edit(nullptr);
    edit.SetApplyKeyWords(false);
    edit.UpdateFontDependantFields();
    // 80 characters of the average width between the margins.
    edit.SetWidth(80 * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin());
    TParagraphsList& list = *edit.IParList();
    test::LoadParagraphs(list, Paragraphs(corpus));
    TCanvas& canvas = edit.MeasuringCanvas();
    const int32_t width = edit.DisplayClientWidth();
    int32_t spaceRun = 1, spaceKern = 0;

    for (auto _ : state) {
        int32_t line = 0;
        for (int32_t i = 0; i < list.Count(); ++i) {
            ParInfo& par = *list.ParPointers(i);
            par.StartLine = line;
            int32_t first = 0, last = 0, change = 0, count = 0;
            ReformatParP(edit, &canvas, FontEachParagraph || i == 0, width, &par, i, first, last, true,
                         spaceRun, spaceKern, change, count);
            line += count;
        }
        list.fTrueLineCount = list.fVisibleLineCount = line;
        benchmark::DoNotOptimize(line);
    }
    // Bytes of the corpus as read (one per character).
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.size()));
    state.counters["lines"] = double(list.fTrueLineCount);
    state.counters["paragraphs"] = double(list.Count());
}

void BM_WrapCorpus(benchmark::State& state) {
    WrapCorpus(state, false);
}
BENCHMARK(BM_WrapCorpus)->Unit(benchmark::kMillisecond);

void BM_WrapCorpusFontEachParagraph(benchmark::State& state) {
    WrapCorpus(state, true);
}
BENCHMARK(BM_WrapCorpusFontEachParagraph)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// One word without blanks of range(0) characters wrapped at 40 characters: each line's break looks
// at the word only as far as a line reaches, so the cost grows with the length, not its square.
// range(1): 0 plain letters, 1 with an attribute every 1,000 characters (measured in pieces),
// 2 with "-" as a word-wrap character that never occurs.
void BM_WrapLongWord(benchmark::State& state) {
    headless::InstallHeadlessBackEnd();
    const int32_t length = Smoke() ? 20'000 : int32_t(state.range(0));
    TVelinEdit edit(nullptr);
    edit.SetApplyKeyWords(false);
    edit.UpdateFontDependantFields();
    edit.SetWidth(40 * edit.SpaceWidth() + edit.LeftMargin() + edit.RightMargin());
    if (state.range(1) == 2) edit.SetWordWrapChars(u"-");
    TParagraphsList& list = *edit.IParList();
    UnicodeString word;
    for (int32_t i = 0; i < length; ++i) word.push_back(WideChar(u'a' + i % 26));
    test::LoadParagraphs(list, {word});
    if (state.range(1) == 1)
        for (int32_t offset = 1000; offset < length; offset += 1000) test::AddAttribute(list, 0, offset);
    TCanvas& canvas = edit.MeasuringCanvas();
    const int32_t width = edit.DisplayClientWidth();
    int32_t spaceRun = 1, spaceKern = 0, count = 0;
    for (auto _ : state) {
        int32_t first = 0, last = 0, change = 0;
        ReformatParP(edit, &canvas, true, width, list.ParPointers(0), 0, first, last, true, spaceRun,
                     spaceKern, change, count);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    state.counters["lines"] = double(count);
}
BENCHMARK(BM_WrapLongWord)
    ->ArgsProduct({{20'000, 200'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
