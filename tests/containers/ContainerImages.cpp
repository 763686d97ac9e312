/*
 * Builds one copy of the sample raw disk in each container format and hands out descriptions of
 * those copies. ContainerImages runs the external tools only on its first call, inside a
 * function-local static initializer, so every later call returns the same vector. That first call
 * writes into ContainerFolder's single temporary folder. ContainerOf searches the vector by format
 * name.
 */
#include "tests/containers/ContainerImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/support/TestSupport.h"

namespace tarnwick::test {

// Built on first call; the returned reference stays valid for the rest of the program.
const std::filesystem::path& RawSampleDisk() {
    static const std::filesystem::path path = SampleDisks() / "mbr.img";
    return path;
}

// A function-local static, so every image goes into one shared folder that lasts until the program
// exits.
const std::filesystem::path& ContainerFolder() {
    static TempDir dir;  // removed with the images when the program ends
    return dir.path();
}

const std::vector<ContainerImage>& ContainerImages() {
    // The immediately invoked lambda initialises the static once, so the tools run only on the
    // first call.
    static const std::vector<ContainerImage> images = [] {
        const std::filesystem::path dir = ContainerFolder();
        const std::string raw = Quote(RawSampleDisk().string());
        const auto at = [&](const std::string& name) { return dir / name; };
        // E01 in 2 MiB segments (the compressed disk is about 7 MiB: four of them).
        MustRun("mkdir -p " + Quote(at("e01").string()) +
                " && ewfacquire -u -q -c deflate:fast -S 2MiB -t " +
                Quote(at("e01/disk").string()) + " " + raw + " >/dev/null");
        // With -d -a 3 --numeric-suffixes=1, the pieces are named disk.img.001, disk.img.002 and
        // so on, starting at 1. That matches the first piece named below.
        MustRun("mkdir -p " + Quote(at("split").string()) + " && split -b 30M -d -a 3 " +
                "--numeric-suffixes=1 " + raw + " " + Quote(at("split/disk.img.").string()));
        MustRun("qemu-img convert -O qcow2 " + raw + " " + Quote(at("disk.qcow2").string()));
        MustRun("qemu-img convert -O vmdk " + raw + " " + Quote(at("disk.vmdk").string()));
        // force_size keeps the disk's exact size instead of rounding it to a
        // CHS geometry.
        MustRun("qemu-img convert -O vpc -o force_size=on " + raw + " " +
                Quote(at("disk.vhd").string()));
        MustRun("qemu-img convert -O vhdx " + raw + " " + Quote(at("disk.vhdx").string()));

        std::vector<ContainerImage> out;
        // A set is every file of its folder.
        auto set = [&](const std::string& format, const std::filesystem::path& first) {
            ContainerImage image{format, first, {}};
            // Every entry of the folder is taken, so each multi-file set needs a folder of its
            // own, as e01 and split have.
            for (const auto& entry : std::filesystem::directory_iterator(first.parent_path()))
                image.files.push_back(entry.path());
            // directory_iterator gives no fixed order; sorting puts disk.E01 before disk.E02, and
            // so on.
            std::sort(image.files.begin(), image.files.end());
            out.push_back(image);
        };
        set("E01", at("e01/disk.E01"));
        set("split raw", at("split/disk.img.001"));
        // The extension is the lowercased format name, so "VMDK" becomes disk.vmdk. Each of these
        // is a single file, so files holds only path.
        for (const char* format : {"qcow2", "VMDK", "VHD", "VHDX"}) {
            std::string extension = format;
            for (char& c : extension) c = static_cast<char>(std::tolower(c));
            const std::filesystem::path path = at("disk." + extension);
            out.push_back({format, path, {path}});
        }
        return out;
    }();
    return images;
}

const ContainerImage& ContainerOf(const std::string& format) {
    for (const ContainerImage& image : ContainerImages())
        if (image.format == format) return image;
    // A non-fatal failure: the caller goes on with an empty image.
    ADD_FAILURE() << "no " << format << " image";
    // Static, so the returned reference outlives the call.
    static const ContainerImage none;
    return none;
}

}  // namespace tarnwick::test
