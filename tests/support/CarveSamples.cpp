/*
 * Provides the carving test samples. CarveSamplesFolder builds the sample folder once per process
 * by running a Python script, and CarveSamples reads that folder's manifest.json into family, path
 * and size records. CarveSamples asks for the folder first, so the samples always exist before the
 * manifest is read.
 */
#include "tests/support/CarveSamples.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

std::filesystem::path CarveFixtureScripts() {
    return SourceDir() / "tests" / "raw" / "fixtures";
}

const std::filesystem::path& CarveSamplesFolder() {
    // The static initialiser runs once per process, and later calls return the same path.
    static const std::filesystem::path folder = [] {
        std::filesystem::path dir = std::filesystem::path(TARNWICK_BINARY_DIR) / "carve-samples";
        // Test programs running side by side share the folder: the first one
        // makes it while the others wait on the lock.
        const std::string make = "test -f " + Quote((dir / "manifest.json").string()) +
                                 " || python3 " +
                                 Quote((CarveFixtureScripts() / "make_carve_samples.py").string()) +
                                 " " + Quote(dir.string()) + " small";
        // Under flock the script runs only while the manifest is absent. A second program waits
        // for the lock, then finds the manifest and skips the build.
        MustRun("flock " + Quote(dir.string() + ".lock") + " sh -c " + Quote(make));
        return dir;
    }();
    return folder;
}

const std::vector<CarveSample>& CarveSamples() {
    // Parsed once. Each entry of the "files" array supplies a family, a file name relative to the
    // sample folder, and a size.
    static const std::vector<CarveSample> samples = [] {
        std::vector<CarveSample> out;
        std::ifstream in(CarveSamplesFolder() / "manifest.json");
        const auto manifest = nlohmann::json::parse(in);
        for (const auto& m : manifest["files"])
            out.push_back({m["family"], CarveSamplesFolder() / m["file"].get<std::string>(),
                           m["size"].get<std::int64_t>()});
        return out;
    }();
    return samples;
}

}  // namespace tarnwick::test
