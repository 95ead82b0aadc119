// libFuzzer entry point (built by tests/fuzz/run.sh with clang, ASan and UBSan).
#include "vt_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    runVtFuzzInput(data, size);
    return 0;
}
