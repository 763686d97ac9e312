// The last component of a path, for messages about a source.
#pragma once

#include <string>

namespace tarnwick {

inline std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarnwick
