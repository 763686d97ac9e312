// tarnwick: the command-line front end over the recovery engine.
#include <CLI/CLI.hpp>

#include "cli/CommandRegistry.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Velmora Tarnwick: finds the volumes of a disk or image, lists, searches and recovers "
        "live and deleted files, and carves files by their signatures. The source is only "
        "ever read.",
        "tarnwick"};
    // Exactly one subcommand must be given; each registered command adds itself to app before
    // parsing.
    app.require_subcommand(1);
    for (const auto& setup : tarnwick::cli::RegisteredCommands()) setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the message; a zero result, as for a help request, passes through, any
        // other parse error becomes kExitUsage.
        int code = app.exit(e);
        return code == 0 ? 0 : tarnwick::cli::kExitUsage;
    }
    // The subcommand's callback stored its result through SetExitCode.
    return tarnwick::cli::ExitCode();
}
