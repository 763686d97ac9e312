/*
 * Keeps one process-wide list of volume kinds sorted by probe order and runs probes against it. A
 * volume's first 4096 bytes are read once and handed to each kind's sector test. The whole-volume
 * test runs only when that result is not strong. Strong matches come before weak ones. MBR type
 * bytes and system type names are matched against the claims each kind lists.
 */
#include "disk/KindRegistry.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "disk/VolumeView.h"

namespace tarnwick {
namespace {

// A function-local static, so kinds registered from static initializers in other files find the
// list already constructed.
std::vector<const VolumeKind*>& Kinds() {
    static std::vector<const VolumeKind*> kinds;
    return kinds;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The most any kind's signature lies into its volume, plus the sector
// after it.
constexpr std::int64_t kHeadBytes = 4096;

ProbeMatch Probe(const VolumeKind& kind, const std::uint8_t* head, const VolumeView& volume) {
    ProbeMatch match = TestHead(kind, head);
    // The stronger of the two results is kept, and a tie keeps the head test's result.
    if (!match.Strong() && kind.testVolume) {
        ProbeMatch deeper = kind.testVolume(volume);
        if (deeper.confidence > match.confidence) match = deeper;
    }
    if (match) match.kind = &kind;
    return match;
}

}  // namespace

void RegisterVolumeKind(const VolumeKind* kind) {
    std::vector<const VolumeKind*>& kinds = Kinds();
    // Stable: kinds of equal order keep the order they registered in.
    auto at = std::upper_bound(kinds.begin(), kinds.end(), kind, [](const auto* a, const auto* b) {
        return a->probeOrder < b->probeOrder;
    });
    kinds.insert(at, kind);
}

std::vector<const VolumeKind*> KindsOf(LayerRole role) {
    std::vector<const VolumeKind*> out;
    for (const VolumeKind* kind : Kinds())
        if (kind->role == role) out.push_back(kind);
    return out;
}

ProbeMatch TestHead(const VolumeKind& kind, const std::uint8_t* head) {
    // The test gets two 512-byte sectors from signatureOffset, so they must lie within the
    // 4096-byte head; 3072 is the largest offset accepted.
    if (!kind.testSector || kind.signatureOffset < 0 || kind.signatureOffset + 1024 > kHeadBytes)
        return {};
    ProbeMatch match =
        kind.testSector(head + kind.signatureOffset, head + kind.signatureOffset + 512);
    if (match) match.kind = &kind;
    return match;
}

std::vector<ProbeMatch> IdentifyFileSystems(const VolumeView& volume) {
    std::vector<std::uint8_t> head(kHeadBytes, 0);
    // Unreadable or missing bytes read as zeros: whatever can be read counts.
    volume.Read(0, head.data(), kHeadBytes);
    std::vector<ProbeMatch> strong, weak;
    for (const VolumeKind* kind : KindsOf(LayerRole::FileSystem)) {
        ProbeMatch match = Probe(*kind, head.data(), volume);
        if (match.Strong())
            strong.push_back(match);
        else if (match)
            weak.push_back(match);
    }
    strong.insert(strong.end(), weak.begin(), weak.end());
    return strong;
}

const VolumeKind* FileSystemOf(const VolumeView& volume) {
    for (const ProbeMatch& match : IdentifyFileSystems(volume))
        if (match.Strong() || match.kind->weakOpens) return match.kind;
    return nullptr;
}

ProbeMatch NestedLayerOf(const VolumeView& volume) {
    std::vector<std::uint8_t> head(kHeadBytes, 0);
    volume.Read(0, head.data(), kHeadBytes);
    // Transforms are probed before volume systems, and only kinds that can open a layer are
    // probed; the first strong match wins.
    for (LayerRole role : {LayerRole::Transform, LayerRole::VolumeSystem})
        for (const VolumeKind* kind : KindsOf(role)) {
            if (!kind->openLayer) continue;
            ProbeMatch match = Probe(*kind, head.data(), volume);
            if (match.Strong()) return match;
        }
    return {};
}

std::vector<TypeClaim> ClaimsOnMbrType(std::uint8_t type) {
    std::vector<TypeClaim> probed, plain;
    for (const VolumeKind* kind : Kinds())
        for (const PartitionTypeClaim& claim : kind->mbrTypes)
            if (claim.type == type) (claim.needsProbe ? probed : plain).push_back({kind, &claim});
    probed.insert(probed.end(), plain.begin(), plain.end());
    return probed;
}

const VolumeKind* KindOfSystemType(const std::string& type, const std::string& version) {
    const std::string lowerType = Lower(type);
    for (const VolumeKind* kind : Kinds())
        for (const SystemTypeName& name : kind->systemTypes)
            if (name.type == lowerType && version.rfind(name.version, 0) == 0) return kind;
    return nullptr;
}

}  // namespace tarnwick
