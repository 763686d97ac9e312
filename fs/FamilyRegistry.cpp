#include "fs/FamilyRegistry.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <utility>

namespace tarnwick {
namespace {

// A deque keeps the descriptors where they are while others register.
std::deque<FamilyDescriptor>& Families() {
    static std::deque<FamilyDescriptor> families;
    return families;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool FamilyDescriptor::Supports(RecoveryMode mode) const {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

FamilyRegistration::FamilyRegistration(FamilyDescriptor descriptor) {
    for (std::string& label : descriptor.labels) label = Lower(label);
    Families().push_back(std::move(descriptor));
}

const FamilyDescriptor* FamilyForLabel(const std::string& label) {
    const std::string lower = Lower(label);
    for (const FamilyDescriptor& family : Families())
        if (std::find(family.labels.begin(), family.labels.end(), lower) != family.labels.end())
            return &family;
    return nullptr;
}

bool LabelSupportsMode(const std::string& label, RecoveryMode mode) {
    const FamilyDescriptor* family = FamilyForLabel(label);
    return family && family->Supports(mode);
}

std::unique_ptr<FileSystemScanner> CreateScanner(const ScanTarget& target,
                                                 const ScanContext& context) {
    const FamilyDescriptor* family = FamilyForLabel(target.fileSystem);
    if (!family || !family->createScanner) return nullptr;
    return family->createScanner(target, context);
}

std::optional<CandidateLists> RunCandidateSearch(const ScanTarget& target, std::int64_t maximum,
                                                 Reporter& reporter, WorkerControl& control) {
    const FamilyDescriptor* family = FamilyForLabel(target.fileSystem);
    if (!family || !family->searchCandidates) return std::nullopt;
    return family->searchCandidates(target, maximum, reporter, control);
}

std::vector<const FamilyDescriptor*> RegisteredFamilies() {
    std::vector<const FamilyDescriptor*> out;
    for (const FamilyDescriptor& family : Families()) out.push_back(&family);
    return out;
}

}  // namespace tarnwick
