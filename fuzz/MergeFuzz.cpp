/*
 * Hands each libFuzzer input to the merge check and aborts on a reported fault, which the fuzzer
 * records as a crash.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/Checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    const std::string sFault = qel::fuzz::sMergeCheck(qel::fuzz::Bytes(pData, iSize));
    if (!sFault.empty()) {
        std::fprintf(stderr, "fault: %s\n", sFault.c_str());
        std::abort();
    }
    return 0;
}
