#include "dispatch/command_register.hpp"

#include <array>

namespace velsor {
namespace {

using T = ArgType;
using R = ResultForm;
constexpr RunKind D = RunKind::Direct;
constexpr RunKind K = RunKind::Task;

constexpr ArgSpec kPath[] = {{"path", T::Text}};
constexpr ArgSpec kReadLines[] = {{"path", T::Text}, {"line", T::U32}, {"context", T::OptionalU32}};
constexpr ArgSpec kSaveFile[] = {{"path", T::Text}, {"content", T::Text}};
constexpr ArgSpec kWriteFile[] = {{"path", T::Text}, {"contents", T::Bytes}};
constexpr ArgSpec kFilePathContent[] = {{"filePath", T::Text}, {"content", T::Text}};
constexpr ArgSpec kFilePath[] = {{"filePath", T::Text}};
constexpr ArgSpec kSnapshotContent[] = {{"filePath", T::Text}, {"snapshotId", T::Text}};
constexpr ArgSpec kCleanup[] = {{"retentionDays", T::I64}, {"retentionCount", T::I64}};
constexpr ArgSpec kInitialFile[] = {{"InitialFile", T::State}};
constexpr ArgSpec kApp[] = {{"app", T::AppHandle}};
constexpr ArgSpec kCreateFile[] = {{"path", T::Text}, {"template", T::Text}};
constexpr ArgSpec kRename[] = {{"oldPath", T::Text}, {"newPath", T::Text}};
constexpr ArgSpec kSearchFiles[] = {{"dir", T::Text}, {"query", T::Text}};
constexpr ArgSpec kCopy[] = {{"src", T::Text}, {"destDir", T::Text}};
constexpr ArgSpec kAppPath[] = {{"app", T::AppHandle}, {"path", T::Text}};
constexpr ArgSpec kPtySpawn[] = {
    {"app", T::AppHandle}, {"cwd", T::Text}, {"sessionId", T::Text}, {"envVars", T::OptionalEnvVarList}};
constexpr ArgSpec kPtyWrite[] = {{"app", T::AppHandle}, {"sessionId", T::Text}, {"data", T::Bytes}};
constexpr ArgSpec kPtyResize[] = {
    {"app", T::AppHandle}, {"sessionId", T::Text}, {"cols", T::U16}, {"rows", T::U16}};
constexpr ArgSpec kAppSession[] = {{"app", T::AppHandle}, {"sessionId", T::Text}};
constexpr ArgSpec kCwd[] = {{"cwd", T::Text}};
constexpr ArgSpec kCwdFiles[] = {{"cwd", T::Text}, {"files", T::TextList}};
constexpr ArgSpec kCwdMessage[] = {{"cwd", T::Text}, {"message", T::Text}};
constexpr ArgSpec kCwdRemote[] = {{"cwd", T::Text}, {"remote", T::Text}};
constexpr ArgSpec kRemoteAdd[] = {{"cwd", T::Text}, {"name", T::Text}, {"url", T::Text}};
constexpr ArgSpec kGitLog[] = {{"cwd", T::Text}, {"count", T::U32}};
constexpr ArgSpec kConfigUser[] = {{"cwd", T::Text}, {"username", T::Text}, {"email", T::Text}};
constexpr ArgSpec kEmail[] = {{"email", T::Text}};
constexpr ArgSpec kAiConfig[] = {{"config", T::AiConfig}};
constexpr ArgSpec kTestSearch[] = {{"provider", T::Text}, {"apiKey", T::Text}};
constexpr ArgSpec kAiChat[] = {{"app", T::AppHandle},      {"sessionId", T::Text},   {"messages", T::ChatMessageList},
                               {"config", T::AiConfig},    {"deepMode", T::Boolean},
                               {"cwd", T::OptionalText},   {"currentSkillId", T::OptionalText}};
constexpr ArgSpec kDirContent[] = {{"dir", T::Text}, {"content", T::Text}};
constexpr ArgSpec kDir[] = {{"dir", T::Text}};
// `requestId` names the question answered, so that a late answer never settles a newer one.
constexpr ArgSpec kConfirm[] = {{"app", T::AppHandle}, {"approved", T::Boolean}, {"requestId", T::OptionalText}};
constexpr ArgSpec kUrl[] = {{"url", T::Text}};
constexpr ArgSpec kSettings[] = {{"settings", T::AnyJson}};
constexpr ArgSpec kBm25Init[] = {{"Bm25State", T::State}, {"dir", T::Text}};
constexpr ArgSpec kBm25Search[] = {{"Bm25State", T::State}, {"query", T::Text}, {"topK", T::OptionalU64}};
constexpr ArgSpec kMcpAdd[] = {{"McpState", T::State}, {"config", T::McpServerConfig}};
constexpr ArgSpec kMcpId[] = {{"McpState", T::State}, {"id", T::Text}};
constexpr ArgSpec kMcp[] = {{"McpState", T::State}};
constexpr ArgSpec kFilename[] = {{"filename", T::Text}};

constexpr std::span<const ArgSpec> kNoArgs{};

constexpr std::array<CommandSpec, 69> kCommands = {{
    {"read_file", kPath, R::Text, D},
    {"read_file_binary", kPath, R::Bytes, D},
    {"read_file_lines", kReadLines, R::Text, D},
    {"save_file", kSaveFile, R::None, D},
    {"list_directory", kPath, R::Record, D},
    {"write_file", kWriteFile, R::None, D},
    {"get_file_size", kPath, R::Number, D},
    {"create_snapshot", kFilePathContent, R::Boolean, D},
    {"list_snapshots", kFilePath, R::RecordList, D},
    {"get_snapshot_content", kSnapshotContent, R::Text, D},
    {"get_snapshot_stats", kNoArgs, R::Record, D},
    {"cleanup_snapshots", kCleanup, R::Number, D},
    {"get_initial_file", kInitialFile, R::TextOrNull, D},
    {"open_file_or_dir", kApp, R::TextOrNull, K},
    {"create_file", kCreateFile, R::None, D},
    {"create_directory", kPath, R::None, D},
    {"rename_entry", kRename, R::None, D},
    {"delete_to_trash", kPath, R::None, D},
    {"search_files", kSearchFiles, R::TextList, D},
    {"copy_file_to_dir", kCopy, R::Text, D},
    {"watch_directory", kAppPath, R::None, D},
    {"unwatch_directory", kApp, R::None, D},
    {"pty_spawn", kPtySpawn, R::None, D},
    {"pty_write", kPtyWrite, R::None, D},
    {"pty_resize", kPtyResize, R::None, D},
    {"pty_kill", kAppSession, R::None, D},
    {"git_status", kCwd, R::Record, D},
    {"git_init", kCwd, R::Text, D},
    {"git_stage", kCwdFiles, R::None, D},
    {"git_unstage", kCwdFiles, R::None, D},
    {"git_commit", kCwdMessage, R::Text, D},
    {"git_push", kCwdRemote, R::Text, D},
    {"git_pull", kCwdRemote, R::Text, D},
    {"git_remote_add", kRemoteAdd, R::None, D},
    {"git_remote_list", kCwd, R::RecordList, D},
    {"git_log", kGitLog, R::RecordList, D},
    {"git_config_user", kConfigUser, R::None, D},
    {"setup_ssh_key", kEmail, R::Text, D},
    {"ai_save_config", kAiConfig, R::None, D},
    {"ai_load_config", kNoArgs, R::Record, D},
    {"ai_test_connection", kAiConfig, R::Text, K},
    {"ai_test_search", kTestSearch, R::Text, K},
    {"ai_chat", kAiChat, R::None, K},
    {"ai_save_memory", kDirContent, R::None, D},
    {"ai_load_memories", kDir, R::RecordList, D},
    {"ai_cancel_chat", kAppSession, R::None, K},
    {"shell_confirm_response", kConfirm, R::None, K},
    {"sync_mcp_tools", kApp, R::None, K},
    {"open_external_url", kUrl, R::None, D},
    {"check_python_env", kNoArgs, R::Record, K},
    {"preload_python_env", kApp, R::None, K},
    {"save_settings", kSettings, R::None, D},
    {"load_settings", kNoArgs, R::AnyJson, D},
    {"bm25_init", kBm25Init, R::None, D},
    {"bm25_search", kBm25Search, R::RecordList, D},
    {"mcp_add_server", kMcpAdd, R::None, K},
    {"mcp_remove_server", kMcpId, R::None, K},
    {"mcp_restart_server", kMcpId, R::None, K},
    {"mcp_list_servers", kMcp, R::RecordList, K},
    {"mcp_list_tools", kMcp, R::RecordList, K},
    {"mcp_tool_logs", kMcp, R::RecordList, K},
    {"get_debug_logs", kNoArgs, R::RecordList, D},
    {"clear_debug_logs", kNoArgs, R::None, D},
    {"list_terminal_logs", kNoArgs, R::RecordList, D},
    {"read_terminal_log", kFilename, R::Text, D},
    {"delete_terminal_log", kFilename, R::None, D},
    {"get_system_env_vars", kNoArgs, R::Pairs, D},
    {"get_shell_env_vars", kNoArgs, R::Pairs, D},
    {"parse_shell_functions", kNoArgs, R::RecordList, D},
}};

// The shortest names are 7 bytes ("ai_chat", "git_log"), the longest 22
// ("shell_confirm_response"): anything else is refused without comparing.
constexpr size_t kShortestName = 7;
constexpr size_t kLongestName = 22;

}  // namespace

std::span<const CommandSpec> command_register() { return kCommands; }

const CommandSpec* find_command_spec(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const CommandSpec& spec : kCommands) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

}  // namespace velsor
