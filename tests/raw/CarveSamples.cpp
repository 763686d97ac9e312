/*
 * Locates the carver sample files and reads their list once per process. CarveSamplesFolder runs
 * make_carve_samples.py through MustRun with the "small" option when the folder has no
 * manifest.json yet. CarveSamples then parses that manifest's "files" array into entries of
 * family, full path and size. Both results are function-local statics, so the check, the script
 * run and the parse each happen only on first use.
 */
#include "tests/raw/CarveSamples.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

std::filesystem::path CarveFixtureScripts() {
    return SourceDir() / "tests" / "raw" / "fixtures";
}

const std::filesystem::path& CarveSamplesFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path dir = std::filesystem::path(TARNWICK_BINARY_DIR) / "carve-samples";
        if (!std::filesystem::exists(dir / "manifest.json"))
            MustRun("python3 " + Quote((CarveFixtureScripts() / "make_carve_samples.py").string()) +
                    " " + Quote(dir.string()) + " small");
        return dir;
    }();
    return folder;
}

const std::vector<CarveSample>& CarveSamples() {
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
