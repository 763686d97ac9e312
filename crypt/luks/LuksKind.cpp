// LUKS volumes as a layer of the volume stack: a transform that needs a
// passphrase or a key file before what it holds can be read.
#include <vector>

#include "core/Text.h"
#include "crypt/luks/LuksHeader.h"
#include "disk/KindRegistry.h"
#include "disk/VolumeNode.h"

namespace tarnwick {
namespace {

VolumeKind LuksKind() {
    VolumeKind kind;
    kind.name = "luks";
    kind.role = LayerRole::Transform;
    kind.label = "LUKS";
    kind.displayName = "LUKS encrypted volume";
    kind.probeOrder = 10;
    kind.testSector = [](const std::uint8_t* s, const std::uint8_t* next) {
        ProbeMatch match;
        if (!next) return match;
        // The LUKS1 header runs 80 bytes into the second sector.
        std::uint8_t head[1024];
        std::copy(s, s + 512, head);
        std::copy(next, next + 512, head + 512);
        if (ParseLuksHeader(head, sizeof head)) match.confidence = ProbeConfidence::Strong;
        return match;
    };
    kind.openLayer = [](VolumeNode& node) {
        std::uint8_t head[1024] = {};
        node.view.Read(0, head, sizeof head);
        const std::optional<LuksHeader> header = ParseLuksHeader(head, sizeof head);
        if (!header) return;
        node.record.fileSystem = Format("LUKS%d", header->version);
        node.description =
            header->cipher.empty()
                ? Format("LUKS%d encrypted volume", header->version)
                : Format("LUKS%d encrypted volume, %s", header->version, header->cipher.c_str());
        // Unlocking comes with the keys; until then the volume is listed,
        // locked, with what it needs.
        node.record.needs = "a passphrase or key file";
    };
    return kind;
}

const VolumeKind kLuks = LuksKind();
const bool kRegistered = (RegisterVolumeKind(&kLuks), true);

}  // namespace
}  // namespace tarnwick
