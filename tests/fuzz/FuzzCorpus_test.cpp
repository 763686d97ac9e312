// Runs every fuzz target over its saved corpus (seeds and the inputs that once
// crashed or hung it), so the regressions stay fixed in the ordinary suite.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/FuzzTargets.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

TEST(FuzzCorpus, EveryTargetSurvivesItsSavedInputs) {
    auto names = fuzz::FuzzTargetNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        auto folder = test::SourceDir() / "fuzz" / "corpus" / name;
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(name + ": " + file.path().filename().string());
            auto bytes = test::ReadFileBytes(file.path());
            EXPECT_EQ(fuzz::FindFuzzTarget(name)(bytes.data(), bytes.size()), 0);
        }
    }
}

}  // namespace
}  // namespace tarnwick
