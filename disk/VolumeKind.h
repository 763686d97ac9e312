// What a layer of a disk is, as a typed kind that its own folder registers:
// a file system (fs/<family>), a volume system (a partition table, later LVM
// or RAID) or a transform (later: decryption). Kinds are compared by
// identity, never by their labels; labels are display text and the names
// `--as` and "Treat file system as:" take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

class VolumeView;
struct VolumeNode;

enum class LayerRole {
    Medium,        // the file, device or container the user opened
    VolumeSystem,  // finds volumes in its parent (partition tables, the boot-record scan)
    Transform,     // one volume made readable from its parent (decryption)
    FileSystem,    // a leaf: a family's scanner reads it
};

enum class ProbeConfidence : int {
    None = 0,
    // The first bytes look right but something a sound volume has is missing
    // (an NTFS boot sector without its name, a FAT jump with an unsound BPB).
    Weak = 1,
    // Signature and geometry hold.
    Strong = 2,
};

struct VolumeKind;

// What one probe says of a volume.
struct ProbeMatch {
    const VolumeKind* kind = nullptr;
    ProbeConfidence confidence = ProbeConfidence::None;
    // The size the volume's own structures give (boot sector, superblock); 0
    // when they give none.
    std::int64_t sizeBytes = 0;

    bool Strong() const { return confidence == ProbeConfidence::Strong; }
    explicit operator bool() const { return confidence != ProbeConfidence::None; }
};

// What an MBR partition type byte says, as the family that claims it spells
// it in the volume list: its label and the status texts of the table walk
// (primary entries, entries in the extended chain). A status with "%d"
// counts the finds of this kind so far.
struct PartitionTypeClaim {
    std::uint8_t type = 0;
    std::string label;
    std::string status;
    std::string chainStatus;
    // Taken only when the kind's probe finds its boot record in the volume
    // (type 0x07 is NTFS or exFAT); else the type alone decides.
    bool needsProbe = false;
    // Not taken for entries of the extended chain.
    bool primaryOnly = false;
};

// A file-system type name as libblkid or the mount table gives it, with the
// version prefix that tells variants apart ("vfat" FAT32 and FAT16 are two
// kinds); an empty version matches any.
struct SystemTypeName {
    std::string type;
    std::string version;
};

// No I/O: tests one sector where the kind keeps its signature, with the
// sector after it when at hand (else null). The boot-record scan runs it on
// every sector of a disk.
using SectorTest = std::function<ProbeMatch(const std::uint8_t* sector, const std::uint8_t* next)>;
// A test that reads the volume: what the sector test cannot see (a backup
// superblock when the first is lost).
using VolumeTest = std::function<ProbeMatch(const VolumeView& volume)>;

struct VolumeKind {
    // Short stable id ("fat32", "ext", "luks"), for JSON and diagnostics.
    std::string name;
    LayerRole role = LayerRole::FileSystem;
    // The volume list's label for a volume found by its probe ("FAT32",
    // "extX", "FAT64").
    std::string label;
    // What a user calls it when it differs from the label ("exFAT" for
    // "FAT64"); the drive list and JSON show it.
    std::string displayName;

    // --- Recognition ---
    // Probes run in this order; the first strong match names a volume, and
    // further strong matches are reported beside it.
    int probeOrder = 100;
    // Where the signature sector lies from the volume's first byte: 0 for a
    // boot sector, 1024 for an ext superblock or an HFS+ volume header.
    std::int64_t signatureOffset = 0;
    SectorTest testSector;
    VolumeTest testVolume;  // optional
    // A weak match still names a volume that nothing matches strongly (an
    // ext superblock with odd geometry still reads).
    bool weakOpens = false;

    // --- Volume systems and transforms ---
    // Fills a node of this kind: its children (the volumes it holds, or the
    // volume it makes readable), or, where it needs something from the user
    // (a key, a missing member), says what in the node's `needs`.
    std::function<void(VolumeNode& node)> openLayer;

    // --- How finds are listed ---
    // The boot-record scan's and the GPT walk's size text ("%lld" MiB).
    std::string sizeFormat = "%lld  MB";
    // Status when the scan or the GPT walk finds one ("%d" counts them).
    std::string foundStatus;
    // Status when only a weak match is found (no row is listed for it).
    std::string weakStatus;
    // A copy of the boot sector just behind the volume's last sector is the
    // same volume, not another (NTFS).
    bool backupAtEnd = false;
    // The scan lists no volume larger than this (0: no bound).
    std::int64_t maxListedMiB = 0;
    // Listed by the GPT walk when its probe matches weakly too (an NTFS boot
    // sector without its name still names its type in a GPT entry).
    bool gptTakesWeak = false;
    // The GPT walk lists a volume of this kind by the kind's label; false
    // keeps the entry's own name ("Linux filesystem" says as much as "extX").
    bool gptListsOwnLabel = true;
    std::vector<PartitionTypeClaim> mbrTypes;
    std::vector<SystemTypeName> systemTypes;
};

}  // namespace tarnwick
