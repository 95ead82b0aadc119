// The table of code point facts the text path reads gives what utf8proc's answers work out to,
// for every code point, whichever order and threads first ask.
#include "vt_unicode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(VtFactTable, EveryCodePointReadsAsWorkedOutFromUtf8proc)
{
    // Each thread asks in its own order, so blocks are first filled from both ends, from the
    // middle of a block and by several threads at once.
    const std::vector<uint32_t> strides{1, 0x10FFFF, 257, 4099};
    std::vector<std::vector<uint32_t>> wrong(strides.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < strides.size(); ++t) {
        threads.emplace_back([&, t] {
            uint32_t cp = uint32_t(t * 97);
            for (uint32_t n = 0; n <= 0x10FFFF; ++n, cp = (cp + strides[t]) % 0x110000) {
                const uint8_t facts = tarvex::vt::factsOf(cp) & ~tarvex::vt::kKnown;
                if (facts != tarvex::vt::codepointFacts(cp) && wrong[t].size() < 10)
                    wrong[t].push_back(cp);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t < strides.size(); ++t)
        EXPECT_TRUE(wrong[t].empty()) << "thread " << t << ", first wrong code point U+" << std::hex
                                      << (wrong[t].empty() ? 0 : wrong[t][0]);
}

} // namespace
