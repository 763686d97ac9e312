/*
 * Runs the nested-disk fixture script once per program into a folder of its own and returns the
 * same description on every later call.
 */
#include "tests/support/NestedDisk.h"

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

const NestedDisk& NestedSampleDisk() {
    // Never deleted, so the folder is never torn down while the static disk below still names
    // files in it.
    static TempDir* dir = new TempDir;  // lives as long as the program
    static const NestedDisk disk = [] {
        MustRun(Quote((FixtureDir() / "make-nested-disk.sh").string()) + " " +
                Quote(dir->path().string()));
        // hasLuks records whether the script left a nested.luks file behind.
        return NestedDisk{*dir / "nested.img", std::filesystem::exists(*dir / "nested.luks")};
    }();
    return disk;
}

}  // namespace tarnwick::test
