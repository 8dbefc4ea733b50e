// The editor under random use: short seeded runs of the random-use driver, the sequences kept
// from failures (random_cases/*.seq), and the long run that tests/random_use.py drives through
// the environment.
#include "tests/editor/RandomUse.h"

#include "tests/testlib/HighlightSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace velin;
using namespace velin::test;

namespace {

namespace fs = std::filesystem;

// Runs Sequence; a failure reports the steps up to the failing one, in the form the script replays.
void ExpectRuns(const TRandomSequence& Sequence, const std::string& Origin) {
    try {
        RunSequence(Sequence);
    } catch (const TRandomUseFailure& f) {
        const size_t upTo = f.Step < 0 ? 0 : std::min(Sequence.size(), size_t(f.Step) + 1);
        ADD_FAILURE() << Origin << ": " << f.what()
                      << "\nsteps up to the failure (tests/random_use.py --replay FILE shrinks them):\n"
                      << FormatSequence(TRandomSequence(Sequence.begin(), Sequence.begin() + long(upTo)));
    }
}

const char* Env(const char* Name) {
    const char* value = std::getenv(Name);
    return value != nullptr && *value != 0 ? value : nullptr;
}

} // namespace

// The format thread runs in background mode, hence the suite's name.
class RandomUseThread : public testing::TestWithParam<uint32_t> {};

TEST_P(RandomUseThread, ShortRunKeepsTheModelTheInvariantsAndAFreshHighlight) {
    ExpectRuns(GenerateSequence(GetParam(), 500), "seed " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUseThread, testing::Values(1u, 2u, 3u, 2024u));

// Every sequence kept from a failure found once runs clean.
TEST(RandomUseCases, KeptSequencesRunClean) {
    ASSERT_TRUE(fs::is_directory("random_cases")) << "run from tests/editor, not " << fs::current_path();
    int cases = 0;
    for (const auto& entry : fs::directory_iterator("random_cases")) {
        if (entry.path().extension() != ".seq") continue;
        SCOPED_TRACE(entry.path().string());
        ExpectRuns(ParseSequence(ReadFile(entry.path().string())), entry.path().filename().string());
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST(RandomUseCases, SequencesReadBackAndUnknownStepsAreRefused) {
    const TRandomSequence sequence = GenerateSequence(77, 40);
    ASSERT_EQ(40u, sequence.size());
    const TRandomSequence back = ParseSequence("# a comment\n" + FormatSequence(sequence));
    ASSERT_EQ(sequence.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(sequence[i].Op, back[i].Op);
        EXPECT_EQ(sequence[i].Seed, back[i].Seed);
    }
    EXPECT_THROW(ParseSequence("no-such-operation 1\n"), std::runtime_error);
    EXPECT_THROW(ParseSequence("replace\n"), std::runtime_error);
    EXPECT_THROW(ParseSequence("replace 99999999999\n"), std::runtime_error);
    // Another seed draws other steps.
    EXPECT_NE(FormatSequence(sequence), FormatSequence(GenerateSequence(78, 40)));
}

// The long run: VELIN_RANDOM_STEPS steps from VELIN_RANDOM_SEED, or the steps of the file
// VELIN_RANDOM_SEQUENCE; with VELIN_RANDOM_WRITE the generated steps are written there first, so
// that they survive a crash.
TEST(RandomUseLongRunThread, FromTheEnvironment) {
    const char* steps = Env("VELIN_RANDOM_STEPS");
    const char* file = Env("VELIN_RANDOM_SEQUENCE");
    if (steps == nullptr && file == nullptr)
        GTEST_SKIP() << "set VELIN_RANDOM_STEPS or VELIN_RANDOM_SEQUENCE";
    TRandomSequence sequence;
    std::string origin;
    if (file != nullptr) {
        sequence = ParseSequence(ReadFile(file));
        origin = file;
    } else {
        const char* seed = Env("VELIN_RANDOM_SEED");
        const uint32_t s = seed != nullptr ? uint32_t(std::strtoul(seed, nullptr, 10)) : 1u;
        sequence = GenerateSequence(s, std::atoi(steps));
        origin = "seed " + std::to_string(s);
    }
    if (const char* out = Env("VELIN_RANDOM_WRITE")) WriteFile(out, FormatSequence(sequence));
    ExpectRuns(sequence, origin);
}
