// libFuzzer entry point (built by tests/fuzz_sql/run.sh with clang, ASan and UBSan).
#include "sql_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    runSqlFuzzInput(data, size);
    return 0;
}
