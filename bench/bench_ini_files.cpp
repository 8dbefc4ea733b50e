// INI text with many sections: loading it from a stream, and looking every section up by name.
#include "platform/IniFiles.h"
#include "platform/Strings.h"
#include "platform/SysUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace velin;

namespace {

bool Smoke() {
    return std::getenv("VELIN_BENCH_SMOKE") != nullptr;
}

int SectionCount() {
    return Smoke() ? 500 : 20000;
}

// SectionCount() sections of two entries and a blank line: about 1.2 MB of UTF-8 at full size.
const std::string& IniText() {
    // The lambda runs once, on the first call; later calls return the same string, and both
    // benchmarks make that call before their timed loops.
    static const std::string text = [] {
        std::string t;
        // The index goes into the section name, its key and its count value, so no section name
        // repeats: i = 7 gives [Keywords 7], keyword_7=... and count=7.
        for (int i = 0; i < SectionCount(); ++i) {
            const std::string n = std::to_string(i);
            t += "[Keywords " + n + "]\r\nkeyword_" + n + "=2,1,1,0,536870911,536870911,0,0,\r\ncount=" + n +
                 "\r\n\r\n";
        }
        return t;
    }();
    return text;
}

// Empties the stream first, so a longer earlier content leaves no tail. Writing moves the position
// behind the text, so callers set it to 0 before loading.
void Fill(TMemoryStream& Stream) {
    Stream.SetSize(0);
    Stream.WriteBuffer(IniText().data(), int64_t(IniText().size()));
}

void BM_IniLoadManySections(benchmark::State& state) {
    TMemoryStream stream;
    Fill(stream);
    for (auto _ : state) {
        // Each iteration loads the same bytes into a new object, hence the rewind; destroying that
        // object is timed too.
        stream.SetPosition(0);
        TMemIniFile ini;
        ini.LoadFromStream(stream);
        benchmark::DoNotOptimize(ini.SectionExists(u"Keywords 0"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.Size());
    state.counters["sections"] = SectionCount();
}
BENCHMARK(BM_IniLoadManySections)->Unit(benchmark::kMillisecond);

void BM_IniReadEverySection(benchmark::State& state) {
    TMemoryStream stream;
    Fill(stream);
    stream.SetPosition(0);
    TMemIniFile ini;
    ini.LoadFromStream(stream);
    TStringList names, values;
    ini.ReadSections(names);
    // Adds up lines over all passes, so the reported rate is per line returned, not per section.
    int64_t lines = 0;
    for (auto _ : state) {
        for (int i = 0; i < names.Count(); ++i) {
            ini.ReadSectionValues(names.Strings(i), values);
            lines += values.Count();
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_IniReadEverySection)->Unit(benchmark::kMillisecond);

} // namespace
