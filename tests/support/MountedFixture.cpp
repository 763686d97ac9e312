/*
 * Builds a root-only fixture volume at most once per process for each script, and caches the
 * result by script path, failure included. Across processes a lock file and a stamp holding the
 * script's SHA-256 let the shell step skip the script when a finished build of its current text is
 * already there. Callers get pointers into the static cache, so every test sees the same image.
 */
#include "tests/support/MountedFixture.h"

#include <unistd.h>

#include <map>
#include <memory>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

const MountedFixture* BuildMountedFixture(const std::string& script, std::string* why) {
    struct Built {
        std::unique_ptr<MountedFixture> fixture;
        std::string failure;
    };
    // Failures are cached too, so a later call for a script that could not be built returns null
    // with the same message without running anything again.
    static std::map<std::string, Built> built;
    auto [it, fresh] = built.try_emplace(script);
    Built& b = it->second;
    if (fresh) {
        if (::geteuid() != 0) {
            b.failure = script + " needs root for its loop device and mount";
        } else {
            std::string name = std::filesystem::path(script).stem().string();
            const std::filesystem::path dir =
                std::filesystem::path(TARNWICK_BINARY_DIR) / "mounted-fixtures" / name;
            const std::string path = Quote((FixtureDir() / script).string());
            const std::string image = Quote((dir / "volume.img").string());
            const std::string truth = Quote((dir / "truth").string());
            const std::string stamp = Quote((dir / "stamp").string());
            const std::string hash = "$(sha256sum " + path + " | cut -c1-64)";
            // Under flock on dir.lock, bash compares the stamp with the script's hash. On a
            // mismatch it deletes the stamp before running the script and writes the hash only
            // after the script succeeds, so a build that fails or is cut off leaves no stamp and
            // is redone next time.
            CommandResult r = Run("mkdir -p " + Quote(dir.string()) + " && flock " +
                                  Quote(dir.string() + ".lock") + " bash -c " +
                                  Quote("[ \"$(cat " + stamp + " 2>/dev/null)\" = \"" + hash +
                                        "\" ] || { rm -f " + stamp + " && " + path + " " + image +
                                        " " + truth + " && echo " + hash + " > " + stamp + "; }"));
            if (r.exitCode == 0)
                b.fixture.reset(new MountedFixture{dir / "volume.img", dir / "truth"});
            else
                b.failure = "making " + script + " failed:\n" + r.output;
        }
    }
    // `why` is written only on failure and only when the caller passed one.
    if (!b.fixture && why) *why = b.failure;
    return b.fixture.get();
}

}  // namespace tarnwick::test
