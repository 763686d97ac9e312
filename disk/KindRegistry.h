// The one registry of what a layer of a disk can be: every file-system
// family and every volume system or transform registers its kind (with its
// probe) from its own folder. The partition walk, the boot-record scan, the
// volume stack, volume selection and the desktop's drive list ask it; none
// of them names a family.
#pragma once

#include <string>
#include <vector>

#include "disk/VolumeKind.h"

namespace tarnwick {

class VolumeView;

// Adds a kind; `kind` must live as long as the program (a static object or
// a registered descriptor).
void RegisterVolumeKind(const VolumeKind* kind);

// The registered kinds of `role`, in probe order.
std::vector<const VolumeKind*> KindsOf(LayerRole role);

// The sector test of `kind` on a volume's first bytes: `head` holds at least
// `signatureOffset` + 1024 bytes of it (zeros where the volume ends).
ProbeMatch TestHead(const VolumeKind& kind, const std::uint8_t* head);

// Every file-system kind's probe run on `volume`: the strong matches in
// probe order, then the weak ones. Two strong matches mean the volume looks
// like both (a new file system written over an old one): callers offer both.
std::vector<ProbeMatch> IdentifyFileSystems(const VolumeView& volume);

// The kind that names `volume`: its first strong match, else the first weak
// match of a kind whose weak matches still open it; null when none.
const VolumeKind* FileSystemOf(const VolumeView& volume);

// The first volume-system or transform kind whose probe matches `volume`
// strongly (a nested layer below a partition); null when none.
ProbeMatch NestedLayerOf(const VolumeView& volume);

// The claims on an MBR partition type byte, those that need their probe
// first.
struct TypeClaim {
    const VolumeKind* kind = nullptr;
    const PartitionTypeClaim* claim = nullptr;
};
std::vector<TypeClaim> ClaimsOnMbrType(std::uint8_t type);

// The kind a system's type name stands for (libblkid's "vfat" with version
// "FAT32", "ext4", ...); null when no registered kind claims it.
const VolumeKind* KindOfSystemType(const std::string& type, const std::string& version);

}  // namespace tarnwick
