/*
 * Gathers each command's setup function with its order number into a list held as a function-local
 * static, so registrations made by static objects in other files find it already built.
 * RegisteredCommands returns the setups sorted by that number, and the exit code a callback sets
 * is kept here until main reads it.
 */
#include "cli/CommandRegistry.h"

#include <algorithm>
#include <utility>

namespace tarnwick::cli {
namespace {

std::vector<std::pair<int, CommandSetup>>& Registry() {
    static std::vector<std::pair<int, CommandSetup>> commands;
    return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
    Registry().emplace_back(order, std::move(setup));
}

std::vector<CommandSetup> RegisteredCommands() {
    auto sorted = Registry();
    // A stable sort keeps equal order numbers in the order they registered.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CommandSetup> out;
    for (auto& entry : sorted) out.push_back(entry.second);
    return out;
}

namespace {
int exitCode = kExitOk;
}

void SetExitCode(int code) {
    exitCode = code;
}
int ExitCode() {
    return exitCode;
}

}  // namespace tarnwick::cli
