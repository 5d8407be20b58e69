// Git joins the application: its commands on a lane of their own, so a push
// that waits a minute on the network never holds up file commands.

#include "git/git_module.hpp"

#include "git/git_runner.hpp"

namespace velsor::git {
namespace {

constexpr std::chrono::seconds kGitTimeout{10};
constexpr std::string_view kGitLane = "git";

Result<std::string> git_init(CommandContext&, const Arguments& args) {
    auto output = VELSOR_TRY(run_git(args.text("cwd"), {"init"}, kGitTimeout));
    return write_json(nlohmann::json(output));
}

}  // namespace

void install(Application& app) { app.commands().bind("git_init", git_init, kGitLane); }

}  // namespace velsor::git
