// Git joins the application: its commands on a lane of their own, so a push
// that waits a minute on the network never holds up file or terminal commands.

#include "git/git_module.hpp"

#include "git/git_commands.hpp"
#include "git/ssh_key.hpp"
#include "util/home_folder.hpp"

namespace velsor::git {
namespace {

using T = ArgType;
using R = ResultForm;
constexpr RunKind D = RunKind::Direct;
constexpr std::string_view kGitLane = "git";

// Each name here is the key a handler below passes to args.text, args.text_list or args.u32, and
// the type has to fit that accessor. Renaming or retyping an argument therefore means changing its
// handler as well.
constexpr ArgSpec kCwd[] = {{"cwd", T::Text}};
constexpr ArgSpec kCwdFiles[] = {{"cwd", T::Text}, {"files", T::TextList}};
constexpr ArgSpec kCwdMessage[] = {{"cwd", T::Text}, {"message", T::Text}};
constexpr ArgSpec kCwdRemote[] = {{"cwd", T::Text}, {"remote", T::Text}};
constexpr ArgSpec kRemoteAdd[] = {{"cwd", T::Text}, {"name", T::Text}, {"url", T::Text}};
constexpr ArgSpec kGitLog[] = {{"cwd", T::Text}, {"count", T::U32}};
constexpr ArgSpec kConfigUser[] = {{"cwd", T::Text}, {"username", T::Text}, {"email", T::Text}};
constexpr ArgSpec kEmail[] = {{"email", T::Text}};

// The result form of a row has to agree with how its handler builds the reply: Text goes with
// text_reply, None with null_reply, RecordList with list_json, and Record with the object
// status_reply writes.
constexpr CommandSpec kSpecs[] = {
    {"git_status", kCwd, R::Record, D, kGitLane},
    {"git_init", kCwd, R::Text, D, kGitLane},
    {"git_stage", kCwdFiles, R::None, D, kGitLane},
    {"git_unstage", kCwdFiles, R::None, D, kGitLane},
    {"git_commit", kCwdMessage, R::Text, D, kGitLane},
    {"git_push", kCwdRemote, R::Text, D, kGitLane},
    {"git_pull", kCwdRemote, R::Text, D, kGitLane},
    {"git_remote_add", kRemoteAdd, R::None, D, kGitLane},
    {"git_remote_list", kCwd, R::RecordList, D, kGitLane},
    {"git_log", kGitLog, R::RecordList, D, kGitLane},
    {"git_config_user", kConfigUser, R::None, D, kGitLane},
    {"setup_ssh_key", kEmail, R::Text, D, kGitLane},
};

// The record type picks the to_json overload, here for remotes and log entries. Starting from an
// explicit array makes an empty vector come out as [] and not as null.
template <typename Record>
nlohmann::ordered_json list_json(const std::vector<Record>& records) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : records) list.push_back(to_json(r));
    return list;
}

// The output becomes one JSON string, so line breaks and quotes in git's text are escaped. A
// failure keeps its error text as it is, outside any JSON.
Result<std::string> text_reply(const Result<std::string>& output) {
    if (!output) return fail(output.error());
    return write_json(nlohmann::json(*output));
}

// A success here carries no value, so a JSON null stands for it; a failure hands on its error
// text.
Result<std::string> null_reply(const Status& done) {
    if (!done) return fail(done.error());
    return write_json(nlohmann::json(nullptr));
}

// status_reply already returns finished JSON text. Passing it through text_reply would encode it a
// second time, and the caller would get a string instead of an object.
Result<std::string> git_status(CommandContext&, const Arguments& args) {
    return status_reply(args.text("cwd"));
}

Result<std::string> git_init(CommandContext&, const Arguments& args) { return text_reply(init(args.text("cwd"))); }

Result<std::string> git_commit(CommandContext&, const Arguments& args) {
    return text_reply(commit(args.text("cwd"), args.text("message")));
}

Result<std::string> git_stage(CommandContext&, const Arguments& args) {
    return null_reply(stage(args.text("cwd"), args.text_list("files")));
}

Result<std::string> git_unstage(CommandContext&, const Arguments& args) {
    return null_reply(unstage(args.text("cwd"), args.text_list("files")));
}

Result<std::string> git_remote_add(CommandContext&, const Arguments& args) {
    return null_reply(remote_add(args.text("cwd"), args.text("name"), args.text("url")));
}

Result<std::string> git_remote_list(CommandContext&, const Arguments& args) {
    auto remotes = VELSOR_TRY(remote_list(args.text("cwd")));
    return write_json(list_json(remotes));
}

Result<std::string> git_config_user(CommandContext&, const Arguments& args) {
    return null_reply(config_user(args.text("cwd"), args.text("username"), args.text("email")));
}

// The count goes on as given; log() caps it, so a request for 500 yields at most 100 entries.
Result<std::string> git_log(CommandContext&, const Arguments& args) {
    auto entries = VELSOR_TRY(log(args.text("cwd"), args.u32("count")));
    return write_json(list_json(entries));
}

// An empty remote is accepted and leaves the choice to git, as it does for git_push.
Result<std::string> git_pull(CommandContext&, const Arguments& args) {
    return text_reply(pull(args.text("cwd"), args.text("remote")));
}

Result<std::string> git_push(CommandContext&, const Arguments& args) {
    return text_reply(push(args.text("cwd"), args.text("remote")));
}

// The one handler that reads no cwd: the folder comes from home_folder(), and the caller supplies
// only the e-mail address.
Result<std::string> ssh_key(CommandContext&, const Arguments& args) {
    return text_reply(setup_ssh_key(home_folder(), args.text("email")));
}

}  // namespace

void install(Application& app) {
    using Handler = Result<std::string> (*)(CommandContext&, const Arguments&);
    // Holds the same twelve names as kSpecs in another order, since the name alone ties a handler
    // to its declaration. A new command needs a row in both tables.
    static constexpr std::pair<std::string_view, Handler> kCommands[] = {
        {"git_status", git_status},         {"git_init", git_init},
        {"git_commit", git_commit},         {"git_stage", git_stage},
        {"git_unstage", git_unstage},       {"git_remote_add", git_remote_add},
        {"git_remote_list", git_remote_list}, {"git_config_user", git_config_user},
        {"git_log", git_log},               {"git_pull", git_pull},
        {"git_push", git_push},             {"setup_ssh_key", ssh_key},
    };
    // Arguments, result form and lane are given only here; bind adds just the function to a name
    // already declared.
    app.commands().declare(kSpecs);
    for (const auto& [name, handler] : kCommands) app.commands().bind(name, handler);
}

}  // namespace velsor::git
