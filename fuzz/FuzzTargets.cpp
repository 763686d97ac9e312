/*
 * Keeps a process-wide registry from name to fuzz function, filled by FuzzRegistration objects
 * during static initialization. A function-local static map exists before any registration,
 * whatever order the files initialize in. Unknown names give null, the names come back sorted, and
 * a repeated name replaces the earlier function.
 */
#include "fuzz/FuzzTargets.h"

#include <map>

namespace tarnwick::fuzz {
namespace {

std::map<std::string, FuzzTarget>& Targets() {
    static std::map<std::string, FuzzTarget> targets;
    return targets;
}

}  // namespace

FuzzRegistration::FuzzRegistration(const char* name, FuzzTarget target) {
    Targets()[name] = target;
}

FuzzTarget FindFuzzTarget(const std::string& name) {
    auto it = Targets().find(name);
    return it == Targets().end() ? nullptr : it->second;
}

std::vector<std::string> FuzzTargetNames() {
    std::vector<std::string> names;
    for (const auto& entry : Targets()) names.push_back(entry.first);
    return names;
}

}  // namespace tarnwick::fuzz
