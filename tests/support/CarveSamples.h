// Real files of every family the default signatures carry, made once per
// build by tests/raw/fixtures/make_carve_samples.py (small set), with their
// manifest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

struct CarveSample {
    std::string family;  // also the extension the carver should name
    std::filesystem::path path;
    std::int64_t size = 0;
};

// The samples' folder (with manifest.json), built on first use.
const std::filesystem::path& CarveSamplesFolder();
const std::vector<CarveSample>& CarveSamples();
// The fixture scripts' folder.
std::filesystem::path CarveFixtureScripts();

}  // namespace tarnwick::test
