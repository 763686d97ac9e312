/*
 * Keeps every family descriptor in one registry and answers lookups by label, by volume kind, or
 * by kind first and label second. Static FamilyRegistration objects fill the registry. Labels are
 * lowered when stored and when looked up, so matching ignores case. A lookup returns the first
 * match in registration order, so a label shared by two families goes to the one registered first.
 * Scanner creation and candidate search go through the target's family and yield null or nullopt
 * where the family lacks that function.
 */
#include "fs/FamilyRegistry.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <utility>

#include "disk/KindRegistry.h"
#include "disk/VolumeRecord.h"

namespace tarnwick {
namespace {

// A deque keeps the descriptors where they are while others register.
std::deque<FamilyDescriptor>& Families() {
    // A function-local static is built on first use, so registrations from static objects in other
    // translation units find it constructed whatever their initialization order.
    static std::deque<FamilyDescriptor> families;
    return families;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    // The cast to unsigned char keeps bytes at or above 0x80 out of tolower's undefined negative
    // range; folding is done byte by byte.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool FamilyDescriptor::Supports(RecoveryMode mode) const {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

FamilyRegistration::FamilyRegistration(FamilyDescriptor descriptor) {
    // Stored labels are lowered so the plain equality in FamilyForLabel matches any case: "FAT64"
    // is kept as "fat64" and found by "Fat64".
    for (std::string& label : descriptor.labels) label = Lower(label);
    Families().push_back(std::move(descriptor));
    // The address handed to RegisterVolumeKind must be the stored element's, not the moved-from
    // parameter's; deque push_back leaves earlier elements' addresses intact.
    const FamilyDescriptor& family = Families().back();
    if (family.kind.testSector || family.kind.testVolume) RegisterVolumeKind(&family.kind);
}

const FamilyDescriptor* FamilyForLabel(const std::string& label) {
    const std::string lower = Lower(label);
    for (const FamilyDescriptor& family : Families())
        if (std::find(family.labels.begin(), family.labels.end(), lower) != family.labels.end())
            return &family;
    return nullptr;
}

const FamilyDescriptor* FamilyForKind(const VolumeKind* kind) {
    if (!kind) return nullptr;
    for (const FamilyDescriptor& family : Families())
        if (&family.kind == kind) return &family;
    return nullptr;
}

const FamilyDescriptor* FamilyForTarget(const ScanTarget& target) {
    // A kind set by a probe or the user outranks the label; the label decides only when the kind
    // is null or belongs to no family.
    if (const FamilyDescriptor* family = FamilyForKind(target.kind)) return family;
    return FamilyForLabel(target.fileSystem);
}

const FamilyDescriptor* FamilyForVolume(const VolumeRecord& volume) {
    if (const FamilyDescriptor* family = FamilyForKind(volume.kind)) return family;
    const std::size_t first = volume.fileSystem.find_first_not_of(' ');
    // Leading blanks are skipped: "  FAT64" looks up "FAT64". An empty or all-blank label gives
    // null without a lookup; trailing blanks are kept.
    return first == std::string::npos ? nullptr : FamilyForLabel(volume.fileSystem.substr(first));
}

void TreatVolumeAs(VolumeRecord& volume, const std::string& label) {
    volume.fileSystem = label;
    const FamilyDescriptor* family = FamilyForLabel(label);
    // Clearing the kind for an unread label stops an earlier kind from overriding the user's
    // choice in FamilyForKind-first lookups.
    volume.kind = family ? &family->kind : nullptr;
}

bool LabelSupportsMode(const std::string& label, RecoveryMode mode) {
    const FamilyDescriptor* family = FamilyForLabel(label);
    return family && family->Supports(mode);
}

std::unique_ptr<FileSystemScanner> CreateScanner(const ScanTarget& target,
                                                 const ScanContext& context) {
    const FamilyDescriptor* family = FamilyForTarget(target);
    if (!family || !family->createScanner) return nullptr;
    return family->createScanner(target, context);
}

std::optional<CandidateLists> RunCandidateSearch(const ScanTarget& target, std::int64_t maximum,
                                                 Reporter& reporter, WorkerControl& control) {
    const FamilyDescriptor* family = FamilyForTarget(target);
    if (!family || !family->searchCandidates) return std::nullopt;
    return family->searchCandidates(target, maximum, reporter, control);
}

std::vector<const FamilyDescriptor*> TreatAsFamilies() {
    std::vector<const FamilyDescriptor*> out;
    for (const FamilyDescriptor& family : Families())
        if (!family.treatAsEntry.empty()) out.push_back(&family);
    // stable_sort keeps registration order among families with equal treatAsOrder.
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) {
        return a->treatAsOrder < b->treatAsOrder;
    });
    return out;
}

std::vector<const FamilyDescriptor*> RegisteredFamilies() {
    std::vector<const FamilyDescriptor*> out;
    for (const FamilyDescriptor& family : Families()) out.push_back(&family);
    return out;
}

}  // namespace tarnwick
