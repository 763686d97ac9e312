// Each command of the command-line program registers itself from its own file,
// so adding a command touches no other file.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::cli {

using CommandSetup = std::function<void(CLI::App& app)>;

struct CommandRegistration {
    CommandRegistration(int order, CommandSetup setup);
};

// The registered commands, in their order.
std::vector<CommandSetup> RegisteredCommands();

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure =
    1;  // the work failed (the source cannot be opened, nothing found)
inline constexpr int kExitUsage = 2;  // bad arguments
// The work finished, but not everything came out whole: files incomplete or
// failed, or unreadable sectors met (a listing may miss what they held).
inline constexpr int kExitIncomplete = 3;

// A command's callback records its result here; main returns it.
void SetExitCode(int code);
int ExitCode();

}  // namespace tarnwick::cli
