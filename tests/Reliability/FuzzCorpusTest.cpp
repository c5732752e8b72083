/*
 * Runs one test per Target: it feeds each entry of the target's corpus folder, read whole, to the
 * check and compares the string that comes back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/Checks.h"

// Replays the fuzz targets' kept inputs (the seeds and every input that once showed a fault)
// through the same checks that the fuzz targets run.
namespace qel::fuzz {
namespace {

using Check = std::string (*)(Bytes);

struct Target {
    const char* sName;
    Check check;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would print the
// struct's raw bytes.
void PrintTo(const Target& target, std::ostream* pStream) {
    *pStream << target.sName;
}

class FuzzCorpusTest : public testing::TestWithParam<Target> {};

TEST_P(FuzzCorpusTest, KeptInputsShowNoFault) {
    // The name is both folder and test suffix, so it must suit both; a missing folder makes the
    // iterator throw, which fails the test.
    const std::filesystem::path folder = std::filesystem::path(QEL_FUZZ_CORPUS) / GetParam().sName;
    int iInputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream stream(entry.path(), std::ios::binary);
        // Stream buffer iterators keep whitespace bytes, which formatted reads would skip.
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(stream),
                                              std::istreambuf_iterator<char>()};
        EXPECT_EQ(GetParam().check(input), "") << entry.path();
        ++iInputs;
    }
    // Without this count, an empty folder would pass with nothing checked.
    EXPECT_GT(iInputs, 0) << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest,
                         testing::Values(Target{"document", sDocumentCheck},
                                         Target{"utf", sUtfCheck}, Target{"admin", sAdminCheck},
                                         Target{"merge", sMergeCheck}),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.sName);
                         });

}  // namespace
}  // namespace qel::fuzz
