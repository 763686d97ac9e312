// The libFuzzer program of one target, chosen when it is built.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tarnwick::fuzz::FuzzTarget target = [] {
        auto t = tarnwick::fuzz::FindFuzzTarget(TARNWICK_FUZZ_TARGET);
        if (!t) {
            std::fprintf(stderr, "no fuzz target %s\n", TARNWICK_FUZZ_TARGET);
            std::abort();
        }
        return t;
    }();
    return target(data, size);
}
