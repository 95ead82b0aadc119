// Every input of the SQL fuzz corpus runs clean here too.
#include "../sql_fuzz_harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

TEST(SqlFuzzCorpus, EveryInputRuns)
{
    const std::filesystem::path dir = TARVEX_SQL_FUZZ_CORPUS;
    int count = 0;
    // The corpus is listed at run time, so a new file in the folder joins the test by itself; a
    // broken promise aborts the test program.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        runSqlFuzzInput(bytes.data(), bytes.size());
        ++count;
    }
    // Guards against a pass over an empty or nearly empty folder.
    EXPECT_GT(count, 10);
}
