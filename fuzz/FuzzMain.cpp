// libFuzzer's entry into one fuzz target; which one is chosen when the program is built.
#include "fuzz/FuzzTargets.h"

#ifndef VARDEL_FUZZ_TARGET
#error "VARDEL_FUZZ_TARGET must name the target function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vardel::fuzz::VARDEL_FUZZ_TARGET(data, size);
}
