#pragma once
// The one door between the program and its window shell. Commands, start-up and
// subsystems see only this header; whether a GTK window or the headless HTTP
// server stands behind it is decided in run_shell().

#include "app_config/app_context.hpp"
#include "runtime/command_reply.hpp"
#include "util/json_text.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::shell {

using Json = nlohmann::json;

// One answer type from here to the dispatcher.
using velsor::CommandReply;
using velsor::RejectKind;

// The call's argument object, read and parsed only when called: on the lane
// that runs the command, never on the thread that received the call.
using CallPayload = std::function<Result<Json>()>;

struct CommandCall {
    std::string name;
    CallPayload payload;  // normally an object of camelCase argument keys
    CommandReply reply;
};

// Returns true when the name is one of the program's commands (the call is then
// answered by the hook, now or later); false lets the shell answer
// "Command {} not found" itself.
using CommandHook = std::function<bool(CommandCall&&)>;

enum class RunEvent { Ready, ExitRequested };

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots; "*" is every file
};

struct OpenDialogOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> default_path;
    std::vector<DialogFilter> filters;
};

struct SaveDialogOptions {
    std::string title;
    std::optional<std::string> default_path;  // a folder, a file name or a full path
    std::vector<DialogFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

// Native application menu. Predefined items are carried out by the shell itself
// (editing commands go to the web view, Quit asks the loop to exit); the others
// call the activation handler with their id.
struct AboutInfo {
    std::string name, version, copyright, website, website_label;
};

struct MenuItem {
    enum class Kind { Action, Separator, Submenu, Predefined };
    enum class Role { None, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize, Fullscreen, CloseWindow, Quit, Hide, About };
    Kind kind = Kind::Action;
    Role role = Role::None;
    std::string id;
    std::string label;
    std::string accelerator;  // "CmdOrCtrl+Shift+S" style; empty for none
    std::vector<MenuItem> children;
    std::optional<AboutInfo> about;  // for Role::About
};

struct MenuModel {
    std::vector<MenuItem> submenus;  // each of Kind::Submenu
};

// The shell's services for commands. Every member may be called from any
// thread except the GTK thread; dialog calls block until the user answers.
class Shell {
public:
    virtual ~Shell() = default;

    // Sends an event to every listener of the page, in emission order. Payloads
    // keep their key order when given as ordered_json.
    virtual void emit_json(const std::string& event, std::string payload_json) = 0;
    void emit(const std::string& event, const Json& payload) {
        emit_json(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    void emit(const std::string& event, const nlohmann::ordered_json& payload) {
        emit_json(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    // Like emit_json, then calls `delivered` once, on any thread, when the page
    // has taken the event or never can (no page, page gone). A producer that can
    // outrun the page (terminal output) counts its undelivered bytes with this
    // and waits, so no queue grows without bound.
    virtual void emit_json_tracked(const std::string& event, std::string payload_json, std::function<void()> delivered) {
        emit_json(event, std::move(payload_json));
        if (delivered) delivered();
    }
    // Like emit_json_tracked for a payload that carries raw bytes: the page gets
    // the object `payload_json` with one more key, `bytes_key`, whose value is
    // `bytes` as numbers 0 to 255. The window hands the bytes over beside the
    // JSON rather than as number text, which costs four characters per byte.
    virtual void emit_bytes_tracked(const std::string& event, std::string payload_json, std::string_view bytes_key,
                                    std::string_view bytes, std::function<void()> delivered) {
        emit_json_tracked(event, json_with_bytes(std::move(payload_json), bytes_key, bytes), std::move(delivered));
    }

    // The object `payload_json` with `bytes_key` added last, holding `bytes` as
    // a JSON array of numbers: an event's raw bytes as JSON text.
    static std::string json_with_bytes(std::string payload_json, std::string_view bytes_key, std::string_view bytes) {
        static const auto texts = [] {  // "0," … "255,": no JSON value per byte
            std::array<std::string, 256> t;
            for (int i = 0; i < 256; ++i) t[i] = std::to_string(i) + ",";
            return t;
        }();
        while (!payload_json.empty() && payload_json.back() != '}') payload_json.pop_back();
        if (payload_json.empty()) payload_json = "{}";
        payload_json.pop_back();
        payload_json.reserve(payload_json.size() + bytes_key.size() + bytes.size() * 4 + 8);
        while (!payload_json.empty() && std::isspace(static_cast<unsigned char>(payload_json.back()))) payload_json.pop_back();
        if (payload_json.empty()) payload_json = "{";
        if (payload_json.back() != '{') payload_json += ',';
        payload_json += Json(std::string(bytes_key)).dump();
        payload_json += ":[";
        for (unsigned char b : bytes) payload_json += texts[b];
        if (!bytes.empty()) payload_json.pop_back();
        payload_json += "]}";
        return payload_json;
    }

    // nullopt: cancelled. A single pick gives one path.
    virtual std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions&) = 0;
    virtual std::optional<std::string> save_dialog(const SaveDialogOptions&) = 0;
    virtual void message_dialog(const std::string& title, const std::string& text, MessageKind) = 0;
    virtual bool ask_dialog(const std::string& title, const std::string& text) = 0;      // Yes / No
    virtual bool confirm_dialog(const std::string& title, const std::string& text) = 0;  // OK / Cancel

    virtual std::expected<void, std::string> set_menu(MenuModel, std::function<void(const std::string& id)> on_activate) = 0;

    // Starts the system's handler for a URL or folder (xdg-open), never a shell.
    virtual std::expected<void, std::string> open_with_system(const std::string& target) = 0;

    virtual void request_exit(int code) = 0;
    virtual void restart() = 0;

    virtual bool headless() const = 0;
};

// Decides whether the asset scheme may serve a local file; the file workspace
// installs its sensitive-path guard here. Without one every regular file is served.
using AssetGuard = std::function<bool(const std::filesystem::path&)>;

struct ShellOptions {
    bool serve = false;
    std::string serve_host = "127.0.0.1";
    uint16_t serve_port = 0;  // 0: a free port
    bool automation = false;  // only honoured in test builds
    std::filesystem::path state_dir;  // where the window state is kept
    std::filesystem::path web_data_dir;  // local storage of the page
};

struct ShellHooks {
    // Receives the running backend before set-up, and null once its loop has ended.
    std::function<void(Shell*)> on_attach;
    CommandHook on_command;
    // Reads a call's body as the named command's arguments expect it (its byte
    // arguments straight into bytes); safe from any thread. Without it the
    // body is read as plain JSON.
    std::function<std::expected<Json, std::string>(std::string_view command, const json_text::TextSource& body)>
        read_call_body;
    std::function<std::expected<void, std::string>(Shell&)> on_setup;  // before Ready
    std::function<void(Shell&, RunEvent)> on_run_event;
    // After the loop has ended, while the backend still stands (its dialogs
    // answer as cancelled, its events go nowhere): the place to wait for the
    // handlers that may still call it. Gets the exit code.
    std::function<void(Shell&, int exit_code)> on_stopped;
    AssetGuard asset_guard;
};

// Builds the chosen backend and runs its loop on the calling thread until the
// application exits; returns the process exit code.
int run_shell(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks);


}  // namespace velsor::shell
