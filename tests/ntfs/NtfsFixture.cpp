/*
 * Builds the NTFS test volume by running make-volume.sh under a file lock and loads the
 * tab-separated manifest that the script writes into a map keyed by path. The script's contents
 * decide whether a build happens: its sha256 is kept in a stamp file, and an unchanged script
 * reuses the image already in the build folder. NtfsFixture keeps its result in function-local
 * statics, so the build runs at most once per process and later calls get the same volume or the
 * same failure text.
 */
#include "tests/ntfs/NtfsFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// The fraction after the dot is added as a raw nanosecond count, so the manifest must write it
// with nine digits: "12.000000500" gives 12000000500.
std::int64_t Nanoseconds(const std::string& text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) return std::stoll(text) * 1000000000;
    return std::stoll(text.substr(0, dot)) * 1000000000 + std::stoll(text.substr(dot + 1));
}

// A line is used only if it splits into exactly seven tab-separated fields: state, type, size,
// hash, mtime, atime and path. A later line with the same path replaces the earlier one.
std::map<std::string, NtfsManifestEntry> ReadManifest(const std::filesystem::path& path) {
    std::map<std::string, NtfsManifestEntry> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
        if (f.size() != 7) continue;
        NtfsManifestEntry e;
        e.deleted = f[0] == "deleted";
        e.folder = f[1] == "d";
        e.size = std::stoull(f[2]);
        e.sha256 = f[3];
        e.mtime = Nanoseconds(f[4]);
        e.atime = Nanoseconds(f[5]);
        out[f[6]] = e;
    }
    return out;
}

}  // namespace

const NtfsFixtureVolume* NtfsFixture(std::string* why) {
    static std::string failure;
    // The lambda runs once, on the first call, and both statics keep its outcome for every later
    // caller.
    static const NtfsFixtureVolume* volume = []() -> const NtfsFixtureVolume* {
        if (::geteuid() != 0) {
            // This message does not begin with "making", so NTFS_FIXTURE_OR_SKIP skips the test
            // instead of failing it.
            failure = "the NTFS fixture needs root for its ntfs-3g mount";
            return nullptr;
        }
        const std::filesystem::path dir =
            std::filesystem::path(TARNWICK_BINARY_DIR) / "ntfs-fixture";
        const std::string script = Quote((FixtureDir() / "ntfs" / "make-volume.sh").string());
        const std::string image = Quote((dir / "volume.img").string());
        const std::string manifest = Quote((dir / "volume.manifest").string());
        const std::string stamp = Quote((dir / "stamp").string());
        // The shell computes the hash. The stamp is removed before the script runs and written
        // only after it succeeds, so a failed or interrupted build is done again next time.
        const std::string hash = "$(sha256sum " + script + " | cut -c1-64)";
        // A lock keeps parallel test programs from building it twice.
        CommandResult r = Run("mkdir -p " + Quote(dir.string()) + " && flock " +
                              Quote(dir.string() + ".lock") + " bash -c " +
                              Quote("[ \"$(cat " + stamp + " 2>/dev/null)\" = \"" + hash +
                                    "\" ] || { rm -f " + stamp + " && " + script + " " + image +
                                    " " + manifest + " && echo " + hash + " > " + stamp + "; }"));
        if (r.exitCode != 0) {
            failure = "making the NTFS fixture failed:\n" + r.output;
            return nullptr;
        }
        // The volume lives until the process ends and is never deleted.
        auto* v = new NtfsFixtureVolume;
        v->image = dir / "volume.img";
        v->manifest = ReadManifest(dir / "volume.manifest");
        return v;
    }();
    if (!volume && why) *why = failure;
    return volume;
}

}  // namespace tarnwick::test
