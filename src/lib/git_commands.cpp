// The Git commands that the shell serves before the Git subsystem grows its own.

#include "git/git_runner.hpp"
#include "lib/command_bindings.hpp"

namespace velsor {
namespace {

constexpr std::chrono::seconds kGitTimeout{10};

Result<std::string> git_init(CommandContext&, const Arguments& args) {
    auto output = VELSOR_TRY(git::run_git(args.text("cwd"), {"init"}, kGitTimeout));
    return write_json(nlohmann::json(output));
}

}  // namespace

void register_git_commands(CommandTable& table) { table.bind("git_init", git_init); }

}  // namespace velsor
