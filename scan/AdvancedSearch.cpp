/*
 * Keeps a process-wide table of candidate searches keyed by file-system family. Registration
 * objects fill the table, and a target is sent to the search registered for its label's family.
 */
#include "scan/AdvancedSearch.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>

#include "scan/FileSystemScanner.h"
#include "scan/ScannerRegistry.h"

namespace tarnwick {
namespace {

// A function-local static, so registrations made during static initialisation elsewhere find the
// map already constructed.
std::map<std::string, CandidateSearch>& Searches() {
    static std::map<std::string, CandidateSearch> searches;
    return searches;
}

}  // namespace

std::int64_t CandidateMaximum(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // Non-numeric, out-of-range, zero or negative text gives 3; trailing text is ignored, so
    // "12abc" gives 12.
    if (end == text.c_str() || errno == ERANGE || value <= 0) return 3;
    return value;
}

CandidateSearchRegistration::CandidateSearchRegistration(const std::string& family,
                                                         CandidateSearch search) {
    // A second registration for the same family replaces the first.
    Searches()[family] = std::move(search);
}

bool HasCandidateSearch(const std::string& label) {
    return Searches().count(FamilyForLabel(label)) > 0;
}

std::optional<CandidateLists> RunCandidateSearch(const ScanTarget& target, std::int64_t maximum,
                                                 Reporter& reporter, WorkerControl& control) {
    auto it = Searches().find(FamilyForLabel(target.fileSystem));
    if (it == Searches().end()) return std::nullopt;
    return it->second(target, maximum, reporter, control);
}

}  // namespace tarnwick
