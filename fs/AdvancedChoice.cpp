/*
 * Parses the typed candidate count; text that does not start with a positive decimal in range
 * gives 3.
 */
#include "fs/AdvancedChoice.h"

#include <cerrno>
#include <cstdlib>

namespace tarnwick {

std::int64_t CandidateMaximum(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value <= 0) return 3;
    return value;
}

}  // namespace tarnwick
