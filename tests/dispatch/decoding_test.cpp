// Every argument type through the real dispatcher: each registered command is
// given a probe handler that answers with what it was handed, so one table
// shows both the decoded values and the exact refusal texts.

#include "support/call_helpers.hpp"
#include "support/fake_shell.hpp"
#include "support/program_register.hpp"
#include "ai/records/ai_arguments.hpp"
#include "mcp/server_config_record.hpp"
#include "terminal/env_var_record.hpp"

#include <gtest/gtest.h>

using namespace velsor;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

ordered_json probe_value(const Arguments& args, const ArgSpec& spec) {
    auto optional = [](const auto& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
    switch (spec.type) {
    case ArgType::Text: return args.text(spec.key);
    case ArgType::OptionalText: return optional(args.optional_text(spec.key));
    case ArgType::Boolean: return args.boolean(spec.key);
    case ArgType::OptionalBoolean: return optional(args.optional_boolean(spec.key));
    case ArgType::U16: return args.u16(spec.key);
    case ArgType::U32: return args.u32(spec.key);
    case ArgType::OptionalU32: return optional(args.optional_u32(spec.key));
    case ArgType::OptionalU64: return optional(args.optional_u64(spec.key));
    case ArgType::I64: return args.i64(spec.key);
    case ArgType::Bytes: return args.bytes(spec.key);
    case ArgType::TextList: return args.text_list(spec.key);
    case ArgType::Record:
    case ArgType::RecordList:
    case ArgType::OptionalRecordList: return optional(args.record(spec.key));
    case ArgType::AnyJson: return ordered_json::parse(args.value(spec.key).dump());
    case ArgType::AppHandle:
    case ArgType::State: break;
    }
    return nullptr;
}

class Decoding : public ::testing::Test {
protected:
    void SetUp() override {
        table.set_record_decoder(ai::kChatMessageListRecord, ai::decode_chat_messages);
        table.set_record_decoder(ai::kAiConfigRecord, ai::decode_ai_config);
        table.set_record_decoder(mcp::kMcpServerConfigRecord, mcp::decode_mcp_server_config);
        table.set_record_decoder(terminal::kEnvVarListRecord, terminal::decode_env_var_list);
        test::declare_program_register(table);
        for (const CommandSpec* declared : test::program_register()) {
            const CommandSpec& spec = *declared;
            table.bind(spec.name, [&spec](CommandContext&, const Arguments& args) -> Result<std::string> {
                ordered_json seen = ordered_json::object();
                for (const ArgSpec& arg : spec.args) {
                    if (arg.type != ArgType::AppHandle && arg.type != ArgType::State) {
                        seen[std::string(arg.key)] = probe_value(args, arg);
                    }
                }
                return "ok:" + seen.dump();
            });
        }
    }

    test::FakeShell fake;
    StateRegistry states;
    CommandTable table{states, [this] { return &fake; }};
};

struct Case {
    const char* command;
    const char* payload;
    const char* expected;  // "ok:{decoded}" or the whole error text
};

const std::string kMcpRequired = R"({"id":"a","name":"b"})";
const std::string kAi = R"("api_url":"u","api_key":"k","model":"m","temperature":1,"max_tokens":100)";

const Case kCases[] = {
    // text
    {"read_file", R"({})", "invalid args `path` for command `read_file`: command read_file missing required key path"},
    {"read_file", R"([1,2])", "invalid args `path` for command `read_file`: command read_file missing required key path"},
    {"read_file", R"({"path":null})", "invalid args `path` for command `read_file`: invalid type: null, expected a string"},
    {"read_file", R"({"path":5})", "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
    {"read_file", R"({"path":" a ","other":1})", R"(ok:{"path":" a "})"},
    // unsigned 32-bit and its optional form
    {"read_file_lines", R"({"path":"p","line":7})", R"(ok:{"path":"p","line":7,"context":null})"},
    {"read_file_lines", R"({"path":"p","line":7,"context":null})", R"(ok:{"path":"p","line":7,"context":null})"},
    {"read_file_lines", R"({"path":"p","line":7,"context":3.5})",
     "invalid args `context` for command `read_file_lines`: invalid type: floating point `3.5`, expected u32"},
    {"read_file_lines", R"({"path":"p","line":3.0})",
     "invalid args `line` for command `read_file_lines`: invalid type: floating point `3.0`, expected u32"},
    {"read_file_lines", R"({"path":"p","line":3e0})",
     "invalid args `line` for command `read_file_lines`: invalid type: floating point `3.0`, expected u32"},
    {"read_file_lines", R"({"path":"p","line":"3"})",
     "invalid args `line` for command `read_file_lines`: invalid type: string \"3\", expected u32"},
    {"read_file_lines", R"({"path":"p","line":4294967296})",
     "invalid args `line` for command `read_file_lines`: invalid value: integer `4294967296`, expected u32"},
    {"git_log", R"({"cwd":"/r","count":true})",
     "invalid args `count` for command `git_log`: invalid type: boolean `true`, expected u32"},
    // unsigned 16-bit
    {"pty_resize", R"({"sessionId":"s","cols":65535,"rows":0})", R"(ok:{"sessionId":"s","cols":65535,"rows":0})"},
    {"pty_resize", R"({"sessionId":"s","cols":70000,"rows":1})",
     "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
    {"pty_resize", R"({"sessionId":"s","cols":-1,"rows":1})",
     "invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
    // signed 64-bit
    {"cleanup_snapshots", R"({"retentionDays":-5,"retentionCount":9223372036854775807})",
     R"(ok:{"retentionDays":-5,"retentionCount":9223372036854775807})"},
    {"cleanup_snapshots", R"({"retentionDays":9223372036854775808,"retentionCount":1})",
     "invalid args `retentionDays` for command `cleanup_snapshots`: invalid value: integer `9223372036854775808`, expected i64"},
    // optional unsigned 64-bit
    {"bm25_search", R"({"query":"q"})", R"(ok:{"query":"q","topK":null})"},
    {"bm25_search", R"({"query":"q","topK":18446744073709551615})", R"(ok:{"query":"q","topK":18446744073709551615})"},
    {"bm25_search", R"({"query":"q","topK":-1})",
     "invalid args `topK` for command `bm25_search`: invalid value: integer `-1`, expected u64"},
    // boolean
    {"shell_confirm_response", R"({"approved":1})",
     "invalid args `approved` for command `shell_confirm_response`: invalid type: integer `1`, expected a boolean"},
    {"shell_confirm_response", R"({"approved":"true"})",
     "invalid args `approved` for command `shell_confirm_response`: invalid type: string \"true\", expected a boolean"},
    // byte array
    {"pty_write", R"({"sessionId":"s","data":[104,105]})", R"(ok:{"sessionId":"s","data":[104,105]})"},
    {"pty_write", R"({"sessionId":"s","data":[256]})",
     "invalid args `data` for command `pty_write`: invalid value: integer `256`, expected u8"},
    {"pty_write", R"({"sessionId":"s","data":"hi"})",
     "invalid args `data` for command `pty_write`: invalid type: string \"hi\", expected a sequence"},
    // list of text
    {"git_stage", R"({"cwd":"/r","files":["a",1]})",
     "invalid args `files` for command `git_stage`: invalid type: integer `1`, expected a string"},
    // the first failing argument decides; later ones are not looked at
    {"save_file", R"({"path":"p"})",
     "invalid args `content` for command `save_file`: command save_file missing required key content"},
    {"git_remote_add", R"({"cwd":1})",
     "invalid args `cwd` for command `git_remote_add`: invalid type: integer `1`, expected a string"},
    {"git_commit", R"({"cwd":"/r"})",
     "invalid args `message` for command `git_commit`: command git_commit missing required key message"},
    // optional list of EnvVar
    {"pty_spawn", R"({"cwd":"/","sessionId":"s"})", R"(ok:{"cwd":"/","sessionId":"s","envVars":null})"},
    {"pty_spawn", R"({"cwd":"/","sessionId":"s","envVars":null})", R"(ok:{"cwd":"/","sessionId":"s","envVars":null})"},
    {"pty_spawn", R"({"cwd":"/","sessionId":"s","envVars":[{"key":"A","value":"1","x":0},["B","2"]]})",
     R"(ok:{"cwd":"/","sessionId":"s","envVars":[{"key":"A","value":"1"},{"key":"B","value":"2"}]})"},
    {"pty_spawn", R"({"cwd":"/","sessionId":"s","envVars":[{"key":"A"}]})",
     "invalid args `envVars` for command `pty_spawn`: missing field `value`"},
    {"pty_spawn", R"({"cwd":"/","sessionId":"s","envVars":[["A"]]})",
     "invalid args `envVars` for command `pty_spawn`: invalid length 1, expected struct EnvVar with 2 elements"},
    {"pty_spawn", R"({"cwd":"/","sessionId":"s","envVars":[["A","1","2"]]})",
     "invalid args `envVars` for command `pty_spawn`: invalid length 3, expected fewer elements in array"},
    // McpServerConfig
    {"mcp_add_server", R"({"config":{"name":"b","id":"a"}})",
     R"(ok:{"config":{"id":"a","name":"b","command":"","args":[],"env":{},"enabled":true,"transport":"stdio","url":null}})"},
    {"mcp_add_server", R"({"config":["a","b","npx",["-y"],{"K":"V"},false,"http","http://x"]})",
     R"(ok:{"config":{"id":"a","name":"b","command":"npx","args":["-y"],"env":{"K":"V"},"enabled":false,"transport":"http","url":"http://x"}})"},
    {"mcp_add_server", R"({"config":{"id":"a","name":"b","transport":"HTTP"}})",
     "invalid args `config` for command `mcp_add_server`: unknown variant `HTTP`, expected `stdio` or `http`"},
    {"mcp_add_server", R"({"config":{"id":"a"}})", "invalid args `config` for command `mcp_add_server`: missing field `name`"},
    {"mcp_add_server", R"({"config":{"id":"a","name":"b","enabled":null}})",
     "invalid args `config` for command `mcp_add_server`: invalid type: null, expected a boolean"},
    {"mcp_add_server", R"({"config":"a"})",
     "invalid args `config` for command `mcp_add_server`: invalid type: string \"a\", expected struct McpServerConfig"},
    // AiConfig
    {"ai_save_config", R"({"config":{)" "\"api_url\":\"u\",\"api_key\":\"k\",\"model\":\"m\",\"temperature\":1,\"max_tokens\":100}}",
     R"(ok:{"config":{"api_url":"u","api_key":"k","model":"m","temperature":1.0,"max_tokens":100,"system_prompt":"","base_prompt":"","search_api_key":"","search_provider":"","provider_keys":{}}})"},
    {"ai_save_config", R"({"config":{"api_url":"u","api_key":"k","model":"m","temperature":1,"max_tokens":100,"system_prompt":null}})",
     "invalid args `config` for command `ai_save_config`: invalid type: null, expected a string"},
    {"ai_save_config", R"({"config":{"api_url":"u","api_key":"k","model":"m","temperature":0.5,"max_tokens":1.5}})",
     "invalid args `config` for command `ai_save_config`: invalid type: floating point `1.5`, expected u32"},
    {"ai_save_config", R"({"config":{"api_url":"u","api_key":"k","model":"m","temperature":0.5,"max_tokens":1,"provider_keys":{"a":1}}})",
     "invalid args `config` for command `ai_save_config`: invalid type: integer `1`, expected a string"},
    {"ai_save_config", R"({"config":["u","k","m",0.5]})",
     "invalid args `config` for command `ai_save_config`: invalid length 4, expected struct AiConfig with 10 elements"},
    {"ai_save_config", R"({"config":["u","k","m",0.5,9,"s"]})",
     R"(ok:{"config":{"api_url":"u","api_key":"k","model":"m","temperature":0.5,"max_tokens":9,"system_prompt":"s","base_prompt":"","search_api_key":"","search_provider":"","provider_keys":{}}})"},
    // task commands answer their decoding errors from the task
    {"ai_test_search", R"({"provider":"brave"})",
     "invalid args `apiKey` for command `ai_test_search`: command ai_test_search missing required key apiKey"},
    // list of ChatMessage
    {"ai_chat", R"({"sessionId":"s","messages":"hi"})",
     "invalid args `messages` for command `ai_chat`: invalid type: string \"hi\", expected a sequence"},
    {"ai_chat", R"({"sessionId":"s","messages":[{"content":"x"}]})",
     "invalid args `messages` for command `ai_chat`: missing field `role`"},
    {"ai_chat", R"({"sessionId":"s","messages":[["user","hi"]]})",
     "invalid args `messages` for command `ai_chat`: invalid length 2, expected struct ChatMessage with 4 elements"},
    {"ai_chat", R"({"sessionId":"s","messages":[{"role":"assistant","tool_calls":[{"id":"1","type":"function"}]}]})",
     "invalid args `messages` for command `ai_chat`: missing field `function`"},
    {"ai_chat", R"({"sessionId":"s","messages":[{"role":"user","content":[1]}]})",
     "invalid args `messages` for command `ai_chat`: invalid type: sequence, expected a string"},
    {"ai_chat", R"({"sessionId":"s","messages":[{"role":"user","content":"x"}]})",
     "invalid args `config` for command `ai_chat`: command ai_chat missing required key config"},
    {"ai_chat",
     R"({"sessionId":"s","messages":[{"role":"user","content":null},["tool","r",null,"c1"],{"role":"assistant","tool_calls":[["1","function",["f","{}"]]]}],"config":["u","k","m",1,2],"deepMode":true})",
     R"(ok:{"sessionId":"s","messages":[{"role":"user"},{"role":"tool","content":"r","tool_call_id":"c1"},{"role":"assistant","tool_calls":[{"id":"1","type":"function","function":{"name":"f","arguments":"{}"}}]}],"config":{"api_url":"u","api_key":"k","model":"m","temperature":1.0,"max_tokens":2,"system_prompt":"","base_prompt":"","search_api_key":"","search_provider":"","provider_keys":{}},"deepMode":true,"cwd":null,"currentSkillId":null})"},
    {"ai_chat", R"({"sessionId":"s","messages":[],"config":["u","k","m",1,2],"deepMode":"yes"})",
     "invalid args `deepMode` for command `ai_chat`: invalid type: string \"yes\", expected a boolean"},
    // any JSON value
    {"save_settings", R"({"settings":null})", R"(ok:{"settings":null})"},
    {"save_settings", R"({"settings":[1,{"b":1,"a":2}]})", R"(ok:{"settings":[1,{"a":2,"b":1}]})"},
    {"save_settings", R"({})",
     "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
    // commands without arguments ignore whatever they are sent
    {"get_debug_logs", R"({"x":1})", "ok:{}"},
};

TEST_F(Decoding, TableOfCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        auto answer = test::call(table, c.command, json::parse(c.payload));
        ASSERT_TRUE(answer.dispatched);
        ASSERT_TRUE(answer.answered);
        std::string got = answer.result ? *answer.result : answer.result.error();
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Decoding, NamesMatchExactly) {
    for (const char* name : {"Read_File", "read_file ", "read", "", "shell_confirm_responses", "x_read_file"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(test::call(table, name, json::object()).dispatched);
    }
}

}  // namespace

TEST(CommandRegister, HoldsTheSeventySixCommandsWithSixteenTasks) {
    CommandRegister all;
    for (const CommandSpec* spec : test::program_register()) all.declare(*spec);
    ASSERT_EQ(all.specs().size(), 76u);
    std::set<std::string_view> names;
    std::set<std::string_view> tasks;
    for (const CommandSpec* spec : all.specs()) {
        names.insert(spec->name);
        if (spec->kind == RunKind::Task) tasks.insert(spec->name);
        EXPECT_EQ(all.find(spec->name), spec);
    }
    EXPECT_EQ(names.size(), 76u);
    std::set<std::string_view> expected_tasks = {
        "open_file_or_dir", "ai_test_connection", "ai_test_search",   "ai_chat",           "ai_cancel_chat",
        "shell_confirm_response", "sync_mcp_tools", "check_python_env", "preload_python_env", "mcp_add_server",
        "mcp_remove_server", "mcp_restart_server", "mcp_list_servers", "mcp_list_tools",    "mcp_tool_logs",
        "search_files"};
    EXPECT_EQ(tasks, expected_tasks);
}
