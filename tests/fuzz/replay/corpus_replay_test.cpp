// Every input of the fuzz corpus, the hostile reproducers among them, runs clean here too.
#include "../vt_fuzz_harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

TEST(VtFuzzCorpus, EveryInputRuns)
{
    const std::filesystem::path dir = TARVEX_FUZZ_CORPUS;
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        runVtFuzzInput(bytes.data(), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 10);
}
