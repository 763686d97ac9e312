// Fuzzing entry points: one per engine entry point that reads untrusted bytes.
// Each target registers itself under the stem of its file in fuzz/targets/;
// libFuzzer programs and the regression-corpus test look them up by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::fuzz {

using FuzzTarget = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzRegistration {
    FuzzRegistration(const char* name, FuzzTarget target);
};

FuzzTarget FindFuzzTarget(const std::string& name);
std::vector<std::string> FuzzTargetNames();

}  // namespace tarnwick::fuzz
