/*
 * Makes the terminal functions callable as commands: tables declare names and argument types, and
 * small handlers fetch the shared PtyState or the HOME folder, call the terminal code and answer
 * in JSON text or with an error. install adds the PtyState, then declares and binds the commands.
 * It also registers two lifecycle steps, one that connects the event gate to the shell at set-up
 * and one that hangs up the sessions at exit.
 */
#include "terminal/terminal_module.hpp"

#include "dispatch/application.hpp"
#include "terminal/env_var_record.hpp"
#include "terminal/provider_secrets.hpp"
#include "terminal/pty_state.hpp"
#include "terminal/shell_env.hpp"
#include "terminal/terminal_logs.hpp"
#include "util/home_folder.hpp"

#include <nlohmann/json.hpp>

namespace velsor::terminal {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Passed to hang_up_all once for the whole table, so more open sessions do not lengthen the exit.
constexpr auto kExitBound = std::chrono::seconds(2);

using T = ArgType;
using R = ResultForm;
constexpr RunKind D = RunKind::Direct;
// The terminals' commands keep their order on a lane of their own.
constexpr std::string_view kLane = "pty";

// The handlers look arguments up by these names, so a name changed here must change there too. The
// record constant ties envVars to the decoder set in install.
constexpr ArgSpec kPtySpawn[] = {{"app", T::AppHandle},
                                 {"cwd", T::Text},
                                 {"sessionId", T::Text},
                                 {"envVars", T::OptionalRecordList, kEnvVarListRecord}};
constexpr ArgSpec kPtyWrite[] = {{"app", T::AppHandle}, {"sessionId", T::Text}, {"data", T::Bytes}};
constexpr ArgSpec kPtyResize[] = {{"app", T::AppHandle}, {"sessionId", T::Text}, {"cols", T::U16}, {"rows", T::U16}};
constexpr ArgSpec kAppSession[] = {{"app", T::AppHandle}, {"sessionId", T::Text}};
constexpr ArgSpec kFilename[] = {{"filename", T::Text}};

// Each name must be spelt as in its bind call in install. The four pty commands share a lane, so a
// write cannot overtake the spawn before it; the log and start-up file commands name none.
constexpr CommandSpec kCommands[] = {
    {"pty_spawn", kPtySpawn, R::None, D, kLane},
    {"pty_write", kPtyWrite, R::None, D, kLane},
    {"pty_resize", kPtyResize, R::None, D, kLane},
    {"pty_kill", kAppSession, R::None, D, kLane},
    {"list_terminal_logs", {}, R::RecordList, D},
    {"read_terminal_log", kFilename, R::Text, D},
    {"delete_terminal_log", kFilename, R::None, D},
    {"get_shell_env_vars", {}, R::Pairs, D},
    {"parse_shell_functions", {}, R::RecordList, D},
};

// Commands without a result still have to answer with JSON text, hence the word null.
Result<std::string> answer_null(Status status) {
    if (!status) return std::unexpected(std::move(status.error()));
    return "null";
}

std::optional<std::vector<EnvVar>> env_vars_of(const Arguments& args) {
    auto record = args.record("envVars");
    // A missing list stays distinct from an empty one: nullopt here, an empty vector below.
    if (!record) return std::nullopt;
    std::vector<EnvVar> vars;
    // at and get throw on an absent key or a value that is no string, so this relies on
    // decode_env_var_list for records that have both as text.
    for (const auto& v : *record) vars.push_back({v.at("key").get<std::string>(), v.at("value").get<std::string>()});
    return vars;
}

Result<std::string> pty_spawn(CommandContext& ctx, const Arguments& args) {
    return answer_null(ctx.states.get<PtyState>().spawn({args.text("cwd"), args.text("sessionId"), env_vars_of(args)}));
}

Result<std::string> pty_write(CommandContext& ctx, const Arguments& args) {
    return answer_null(ctx.states.get<PtyState>().write(args.text("sessionId"), args.bytes("data")));
}

Result<std::string> pty_resize(CommandContext& ctx, const Arguments& args) {
    return answer_null(ctx.states.get<PtyState>().resize(args.text("sessionId"), args.u16("cols"), args.u16("rows")));
}

Result<std::string> pty_kill(CommandContext& ctx, const Arguments& args) {
    // kill reports no status, and an unknown id is no error, so the answer is null in either case.
    ctx.states.get<PtyState>().kill(args.text("sessionId"));
    return "null";
}

Result<std::string> list_terminal_logs_command(CommandContext& ctx, const Arguments&) {
    auto& state = ctx.states.get<PtyState>();
    OrderedJson list = OrderedJson::array();
    // The live set is a snapshot taken before the folder is walked. A session started in between
    // is not in it, but its log is new and far from the retention limit.
    for (const auto& entry : list_terminal_logs(state.log_folder(), std::chrono::system_clock::now(), state.live_log_paths()))
        list.push_back(to_json(entry));
    // With the default handler dump throws on bytes that are not UTF-8; replace writes U+FFFD for
    // them. The -1 keeps the text on one line.
    return list.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<std::string> read_terminal_log_command(CommandContext& ctx, const Arguments& args) {
    auto text = VELSOR_TRY(read_terminal_log(ctx.states.get<PtyState>().log_folder(), args.text("filename")));
    // The strict default of dump is enough here: read_log_file has replaced invalid bytes, and
    // strip_escape_sequences removes whole characters, since it stops only after an ASCII letter.
    return Json(text).dump();
}

Result<std::string> delete_terminal_log_command(CommandContext& ctx, const Arguments& args) {
    return answer_null(delete_terminal_log(ctx.states.get<PtyState>().log_folder(), args.text("filename")));
}

Json pairs_json(const std::vector<EnvPair>& pairs) {
    // Starting as an array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    // Gives ["PATH","/bin"] for each variable. A Json object would sort by name and merge a
    // variable that a function exports twice; the list keeps order and repeats.
    for (const auto& [name, value] : pairs) list.push_back({name, value});
    return list;
}

// The start-up files are the POSIX shell's: they live under HOME, whatever
// USERPROFILE says.
Result<std::string> get_shell_env_vars(CommandContext&, const Arguments&) {
    auto home = env_folder("HOME");
    // Without a HOME folder the answer is an empty list, not an error.
    return pairs_json(home ? shell_env_vars(*home) : std::vector<EnvPair>{}).dump();
}

Result<std::string> parse_shell_functions(CommandContext&, const Arguments&) {
    OrderedJson list = OrderedJson::array();
    if (auto home = env_folder("HOME"))
        for (const auto& f : shell_functions(*home)) list.push_back({{"name", f.name}, {"env_vars", pairs_json(f.env_vars)}});
    return list.dump();
}

}  // namespace

void install(Application& app) {
    // Both lifecycle steps below keep this reference, so the PtyState has to stay in the
    // application's states until the exit step has run.
    auto& state = app.states().add(std::make_shared<PtyState>());
    // SettingsSecrets is looked up and not added here, so it is expected among the states before
    // install runs.
    app.states().get<SettingsSecrets>().add(provider_secrets());
    app.commands().declare(kCommands);
    app.commands().set_record_decoder(kEnvVarListRecord, decode_env_var_list);
    app.commands().bind("pty_spawn", pty_spawn);
    app.commands().bind("pty_write", pty_write);
    app.commands().bind("pty_resize", pty_resize);
    app.commands().bind("pty_kill", pty_kill);
    app.commands().bind("list_terminal_logs", list_terminal_logs_command);
    app.commands().bind("read_terminal_log", read_terminal_log_command);
    app.commands().bind("delete_terminal_log", delete_terminal_log_command);
    app.commands().bind("get_shell_env_vars", get_shell_env_vars);
    app.commands().bind("parse_shell_functions", parse_shell_functions);

    // The shell is handed over only when the set-up steps run, so the gate is attached there. The
    // inner function keeps the shell by reference, which must therefore outlive the gate's use of
    // it.
    app.lifecycle().add_setup_step([&state](shell::Shell& shell) -> Status {
        state.gate().attach([&shell](const std::string& event, std::string payload, std::optional<std::string_view> data,
                                     std::function<void()> delivered) {
            // Raw bytes travel beside the JSON payload under the name "data", so terminal output
            // need not be valid JSON text. Just one branch runs, which is why both may move
            // payload and delivered.
            if (data) shell.emit_bytes_tracked(event, std::move(payload), "data", *data, std::move(delivered));
            else shell.emit_json_tracked(event, std::move(payload), std::move(delivered));
        });
        return {};
    });
    // Sessions still open are ended here without closing their logs, which is why those list as
    // recovered at the next start.
    app.lifecycle().add_exit_step([&state](shell::Shell&) { state.hang_up_all(kExitBound); });
}

}  // namespace velsor::terminal
