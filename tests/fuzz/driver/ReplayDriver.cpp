// Stand-in for libFuzzer when the compiler has none: replays the seed corpus of the target
// (tests/fuzz/corpus/<target>/, or the files and folders given as arguments) and then a fixed,
// seeded run of pseudo-random inputs, some of them mutations of the seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A file gives one seed, a folder one for each regular file directly in it; subfolders are not
// entered. A missing path is neither, so it yields no seeds.
std::vector<std::vector<uint8_t>> LoadSeeds(const std::filesystem::path& where) {
    std::vector<std::vector<uint8_t>> seeds;
    std::error_code ec;
    auto add = [&](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    if (std::filesystem::is_regular_file(where, ec)) {
        add(where);
    } else if (std::filesystem::is_directory(where, ec)) {
        for (auto& entry : std::filesystem::directory_iterator(where, ec))
            if (entry.is_regular_file()) add(entry.path());
    }
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> seeds;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            auto more = LoadSeeds(argv[i]);
            seeds.insert(seeds.end(), more.begin(), more.end());
        }
    } else {
        // The corpus folder is named after the executable: a target run as fuzz_form_reader reads
        // VELIN_FUZZ_CORPUS_DIR/fuzz_form_reader, so renaming the binary loses its seeds.
        std::string name = std::filesystem::path(argv[0]).filename().string();
        seeds = LoadSeeds(std::filesystem::path(VELIN_FUZZ_CORPUS_DIR) / name);
    }
    for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937 rng(12345);
    const int runs = 3000;
    for (int i = 0; i < runs; ++i) {
        std::vector<uint8_t> input;
        // With seeds, even runs mutate a copy of one and odd runs are random, 1500 each; without
        // seeds all 3000 are random.
        if (!seeds.empty() && (i % 2) == 0) {
            input = seeds[rng() % seeds.size()];
            int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                case 0:
                    // The empty checks here and below avoid a remainder by zero, which is
                    // undefined.
                    if (!input.empty()) input[rng() % input.size()] = uint8_t(rng());
                    break;
                case 1:
                    input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()), uint8_t(rng()));
                    break;
                case 2:
                    if (!input.empty()) input.erase(input.begin() + rng() % input.size());
                    break;
                case 3:
                    // The new size is below the old one, so this only shortens: 10 bytes become 0
                    // to 9.
                    if (!input.empty()) input.resize(rng() % input.size());
                    break;
                }
            }
        } else {
            input.resize(rng() % 512);
            // A quarter of the bytes are drawn from 0 to 23 and the rest from the full range, so
            // about 32% fall below 24.
            for (auto& b : input) b = uint8_t(rng() % 4 == 0 ? rng() % 24 : rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    // Reached only if every input returned: a target reports failure by ending the process, and
    // its return value is ignored.
    std::printf("%zu seeds and %d generated inputs replayed\n", seeds.size(), runs);
    return 0;
}
