/*
 * Builds the drive selection page's lists from sysfs, the mount table and file-system probes, and
 * describes image files named on the command line. EnumerateSystemDrives walks /sys/block in
 * sorted order and reports each disk. It then reports each of the disk's partitions, or the whole
 * disk when it has none, as a volume once a type is known for it. That type comes from libblkid,
 * else the udev database, else the mount table, and is then named through WindowsFileSystemName.
 * VolumeFromImage asks the volume families' own probes first and libblkid only when none
 * recognises the image.
 */
#include "app/DriveCatalog.h"

#include <blkid/blkid.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "core/Text.h"
#include "disk/KindRegistry.h"
#include "disk/VolumeView.h"
#include "disk/sources/SourceFactory.h"

namespace tarnwick {
namespace fs = std::filesystem;
namespace {

// Reads only the first line, trimmed of blanks at both ends; a missing or unreadable file gives an
// empty string.
std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    std::size_t first = 0;
    while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    return line.substr(first);
}

// The sysfs size file counts 512-byte sectors; digits are read up to the first non-digit, so
// "2048" gives 2048 and empty or non-numeric text gives 0, which makes the caller skip the device.
long long SectorsOf(const fs::path& sysEntry) {
    std::string text = ReadFirstLine(sysEntry / "size");
    long long sectors = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Once past 2^52 no further digit is appended, so a long run of digits cannot overflow the
        // long long.
        if (sectors > (1LL << 52)) break;  // a bound against a nonsense size file
        sectors = sectors * 10 + (c - '0');
    }
    return sectors;
}

struct Mount {
    std::string point;
    std::string type;
};

// Mount points and types by device, from the mount table (getmntent_r
// undoes its escapes, such as \040 for a blank).
std::map<std::string, Mount> MountPoints() {
    std::map<std::string, Mount> mounts;
    std::FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (!table) return mounts;
    mntent entry{};
    char buffer[4096];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        std::string device = entry.mnt_fsname;
        // Only real device nodes are kept; proc, tmpfs and other pseudo-mounts name no /dev path.
        if (device.rfind("/dev/", 0) != 0) continue;
        std::error_code ec;
        // Resolves link names such as those under /dev/mapper or /dev/disk/by-uuid to the node
        // itself, so the key matches the "/dev/<name>" the enumeration builds; if resolution fails
        // the name is kept as written.
        fs::path real = fs::canonical(device, ec);
        // emplace does not overwrite, so a device mounted at several points maps to its first
        // entry in the table.
        mounts.emplace(ec ? device : real.string(), Mount{entry.mnt_dir, entry.mnt_type});
    }
    ::endmntent(table);
    return mounts;
}

// udev keeps what it probed as root; readable by everyone.
ProbedType FromUdevDatabase(const std::string& path) {
    ProbedType probed;
    struct stat st {};
    // Only a block device has a udev record keyed by major:minor; anything else gives an empty
    // result.
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return probed;
    // For example device 8:1 reads /run/udev/data/b8:1.
    std::ifstream in("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)));
    std::string line;
    while (std::getline(in, line)) {
        // 13 and 16 are the lengths of the two prefixes, leaving only the value; a later matching
        // line overrides an earlier one.
        if (line.rfind("E:ID_FS_TYPE=", 0) == 0) probed.type = line.substr(13);
        if (line.rfind("E:ID_FS_VERSION=", 0) == 0) probed.version = line.substr(16);
    }
    return probed;
}

// Shorter names sort first, then alphabetically, so "sda2" comes before "sda10" and "sdz" before
// "sdaa".
bool NaturalLess(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::string WindowsFileSystemName(const std::string& blkidType, const std::string& version) {
    // The families name their own types; the rest keep what Windows calls them.
    if (const VolumeKind* kind = KindOfSystemType(blkidType, version)) return kind->displayName;
    std::string type = blkidType;
    // The comparison is case-insensitive, but an unmatched type is returned exactly as given, not
    // lowercased.
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (type == "iso9660") return "CDFS";
    if (type == "udf") return "UDF";
    if (type == "refs") return "ReFS";
    return blkidType;
}

ProbedType ProbeFileSystem(const std::string& path) {
    ProbedType probed;
    blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
    // A probe that cannot be created, such as on a device the user may not read, falls back to the
    // udev record.
    if (probe == nullptr) return FromUdevDatabase(path);
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    // A nonzero result means nothing found or conflicting signatures; the result then stays empty,
    // with no udev fallback.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value)
            probed.type = value;
        if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0 && value)
            probed.version = value;
    }
    blkid_free_probe(probe);
    return probed;
}

std::string SizeTextMiB(long long bytes) {
    // Whole MiB by integer division: 1610612736 bytes gives "1536  MB".
    return Format("%d  MB", static_cast<int>(bytes / 1048576));
}

void EnumerateSystemDrives(const fs::path& sysBlock, const DriveSink& sink) {
    std::error_code ec;
    std::vector<std::string> names;
    // With an error code, an unreadable sysBlock yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(sysBlock, ec)) {
        std::string name = entry.path().filename().string();
        // RAM disks and unused loop devices are not media anyone recovers from.
        if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) continue;
        // Unused loop devices report zero sectors, so this drops them along with any entry whose
        // size cannot be read.
        if (SectorsOf(entry.path()) <= 0) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    // The mount table is read once per enumeration and shared by every addVolume call.
    auto mounts = MountPoints();
    // Without a stop callback the enumeration runs to the end.
    auto stopped = [&sink] { return sink.stop && sink.stop(); };

    // A volume is reported only when some type was found, so a partition with no recognisable file
    // system is left out.
    auto addVolume = [&](const std::string& device, long long sectors) {
        ProbedType probed = ProbeFileSystem(device);
        auto mount = mounts.find(device);
        // A device nobody may probe still names its type in the mount table.
        if (probed.type.empty() && mount != mounts.end()) probed.type = mount->second.type;
        if (probed.type.empty()) return;
        VolumeRecord record;
        record.fileSystem = WindowsFileSystemName(probed.type, probed.version);
        record.kind = KindOfSystemType(probed.type, probed.version);
        // A mounted volume is addressed by its mount point, an unmounted one by its device node.
        record.rootPath = mount != mounts.end() ? mount->second.point : device;
        record.volumeName = device;
        // sysfs sectors are always 512-byte units, whatever the device's own sector size.
        record.sizeText = SizeTextMiB(sectors * 512);
        record.sizeBytes = SectorsToBytes(sectors).value_or(0);
        record.startSector = 0;
        if (sink.volume) sink.volume(record);
    };

    for (const std::string& name : names) {
        if (stopped()) return;
        fs::path entry = sysBlock / name;
        std::string device = "/dev/" + name;
        std::string model = ReadFirstLine(entry / "device" / "model");
        // Each disk is reported before any of its volumes, so the sink sees a disk ahead of its
        // partitions.
        if (sink.disk) sink.disk({device, model.empty() ? device : model});

        std::vector<std::string> parts;
        // A subdirectory holding a "partition" file is a partition of this disk, such as
        // /sys/block/sda/sda1.
        for (const auto& sub : fs::directory_iterator(entry, ec))
            if (fs::exists(sub.path() / "partition")) parts.push_back(sub.path().filename());
        std::sort(parts.begin(), parts.end(), NaturalLess);
        if (parts.empty()) addVolume(device, SectorsOf(entry));  // a volume without a table
        for (const std::string& part : parts) {
            // Stop is checked before every probe, because a probe can block for long on a slow or
            // failing device.
            if (stopped()) return;
            addVolume("/dev/" + part, SectorsOf(entry / part));
        }
    }
}

// Collects everything with no stop callback, so it returns only after every device has been
// probed.
DriveCatalog EnumerateSystemDrives(const fs::path& sysBlock) {
    DriveCatalog catalog;
    DriveSink sink;
    sink.disk = [&catalog](const DiskSource& disk) { catalog.disks.push_back(disk); };
    sink.volume = [&catalog](const VolumeRecord& volume) { catalog.volumes.push_back(volume); };
    EnumerateSystemDrives(sysBlock, sink);
    return catalog;
}

// The image path serves as both the device path and the display text.
DiskSource DiskFromImage(const std::string& path) {
    return {path, path};
}

bool VolumeFromImage(const std::string& path, VolumeRecord& record) {
    std::error_code ec;
    // A file whose size cannot be read is the only case reported as unreadable.
    const auto fileBytes = fs::file_size(path, ec);
    if (ec) return false;
    // A split set or a container image holds other than its first file's
    // bytes; one that does not open says why when the wizard opens it.
    OpenedSource source = OpenSource(path);
    // A source that opens reports its medium's size, such as that of a whole split set; otherwise
    // the first file's own size is used.
    const std::int64_t bytes =
        source.source ? source.source->MediumBytes() : static_cast<std::int64_t>(fileBytes);
    // The families' own probes first: the system's gives up at the first read
    // error anywhere it looks (a dying disk), knows no container formats and
    // takes a hybrid image for its other half (an HFS+ volume for CDFS).
    record.kind =
        source.source
            ? FileSystemOf(VolumeView(source.source.get(), 0, source.source->MediumBytes()))
            : nullptr;
    if (record.kind) {
        record.fileSystem = record.kind->displayName;
    } else {
        // Reached when the source did not open or no family recognised it.
        ProbedType probed = ProbeFileSystem(path);
        record.fileSystem =
            probed.type.empty() ? "unknown" : WindowsFileSystemName(probed.type, probed.version);
        record.kind = KindOfSystemType(probed.type, probed.version);
    }
    record.rootPath = path;
    record.volumeName = path;
    record.sizeText = SizeTextMiB(static_cast<long long>(bytes));
    record.sizeBytes = static_cast<std::int64_t>(bytes);
    // Images are read from their start, so the volume begins at sector 0.
    record.startSector = 0;
    return true;
}

}  // namespace tarnwick
