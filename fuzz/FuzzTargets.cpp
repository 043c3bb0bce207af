/*
 * Ties each target's name to its function, for the seeds and tests to share, and turns a broken
 * check into an abort that the fuzzer notices.
 */
#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace vardel::fuzz {

const std::vector<NamedTarget>& Targets() {
    static const std::vector<NamedTarget> targets = {
        {"record-loop", RecordLoop},
        {"nal-scan", NalScan},
        {"sps-parse", SpsParse},
        {"adts-split", AdtsSplit},
    };
    return targets;
}

void Check(bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();  // libFuzzer keeps the input as a crash
}

}  // namespace vardel::fuzz
