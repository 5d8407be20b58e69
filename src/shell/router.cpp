#include "shell/router.hpp"

#include "shell/updater.hpp"
#include "util/home_folder.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

namespace velsor::shell {

namespace {

constexpr std::string_view shell_version = "1.0.0";

std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::move(fallback);
}

Result<Json> resolve_directory(const std::string& which) {
    auto home = home_folder();
    if (!home) return fail("unknown path");
    const std::filesystem::path& h = *home;
    if (which == "home") return Json(h.string());
    if (which == "desktop") return Json((h / "Desktop").string());
    if (which == "document") return Json((h / "Documents").string());
    if (which == "download") return Json((h / "Downloads").string());
    if (which == "picture") return Json((h / "Pictures").string());
    if (which == "temp") return Json(env_or("TMPDIR", "/tmp"));
    if (which == "config") return Json(env_or("XDG_CONFIG_HOME", (h / ".config").string()));
    if (which == "data" || which == "local_data") return Json(env_or("XDG_DATA_HOME", (h / ".local/share").string()));
    if (which == "cache") return Json(env_or("XDG_CACHE_HOME", (h / ".cache").string()));
    return fail(fmt::format("unknown directory `{}`", which));
}

std::vector<DialogFilter> read_filters(const Json& options) {
    std::vector<DialogFilter> filters;
    if (!options.contains("filters") || !options["filters"].is_array()) return filters;
    for (const auto& f : options["filters"]) {
        DialogFilter filter{f.value("name", std::string{}), {}};
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const auto& e : f["extensions"])
                if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::optional<std::string> optional_string(const Json& o, const char* key) {
    if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return std::nullopt;
    return o[key].get<std::string>();
}

MessageKind message_kind(const Json& args) {
    auto kind = optional_string(args, "kind").value_or("info");
    return kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
}

std::string service_error(const std::string& name, const std::exception& error) {
    return fmt::format("invalid args for command `{}`: {}", name, error.what());
}

}  // namespace

Router::Router(const app_config::AppContext& context, const ShellHooks& hooks, Shell& shell, WindowQueries& window)
    : m_context(context), m_hooks(hooks), m_shell(shell), m_window(window) {}

void Router::route(const std::string& name, std::string_view body, const app_config::CallOrigin& origin,
                   CommandReply reply) {
    Json args = Json::object();
    if (!body.empty()) {
        args = Json::parse(body, nullptr, false);
        if (args.is_discarded()) {
            reply.reject("the call's arguments are not valid JSON");
            return;
        }
    }
    if (name.starts_with("plugin:")) {
        if (!m_context.permissions.allows(name, origin)) {
            reply.reject(app_config::acl_refusal(name));
            return;
        }
        // Arguments of the wrong shape (a path that cannot be made absolute, options
        // that are not an object) answer as an error instead of ending the program.
        CommandReply answer = reply;
        try {
            run_service(name, std::move(args), std::move(reply));
        } catch (const std::exception& error) {
            answer.reject(service_error(name, error));
        }
        return;
    }
    CommandReply copy = reply;
    bool known = m_hooks.on_command && m_hooks.on_command(CommandCall{name, std::move(args), std::move(reply)});
    if (!known) copy.reject(fmt::format("Command {} not found", name), RejectKind::NotFound);
}

void Router::run_service(const std::string& name, Json args, CommandReply reply) {
    auto op = name.substr(std::string_view("plugin:").size());
    // Answers that need no waiting are given at once.
    auto answer = [&](const Result<Json>& r) {
        if (r) reply.resolve(*r);
        else reply.reject(r.error());
    };
    auto str = [&](const char* key) { return optional_string(args, key).value_or(""); };
    namespace fs = std::filesystem;

    if (op == "app|name") return answer(Json(m_context.package.name));
    if (op == "app|version") return answer(Json(m_context.package.version.text()));
    if (op == "app|identifier") return answer(Json(m_context.config.identifier));
    if (op == "app|shell_version") return answer(Json(std::string(shell_version)));
    if (op == "app|bundle_type") return answer(Json("binary"));
    if (op == "event|listen" || op == "event|unlisten") return answer(Json(nullptr));
    if (op == "path|resolve_directory") return answer(resolve_directory(str("directory")));
    if (op == "path|join") {
        fs::path p;
        if (args.contains("paths") && args["paths"].is_array())
            for (const auto& part : args["paths"])
                if (part.is_string()) p /= part.get<std::string>();
        return answer(Json(p.string()));
    }
    if (op == "path|normalize") return answer(Json(fs::path(str("path")).lexically_normal().string()));
    if (op == "path|resolve") return answer(Json(fs::absolute(fs::path(str("path"))).lexically_normal().string()));
    if (op == "path|dirname") return answer(Json(fs::path(str("path")).parent_path().string()));
    if (op == "path|basename") return answer(Json(fs::path(str("path")).filename().string()));
    if (op == "path|extname") {
        auto ext = fs::path(str("path")).extension().string();
        return answer(Json(ext.empty() ? ext : ext.substr(1)));
    }
    if (op == "path|is_absolute") return answer(Json(fs::path(str("path")).is_absolute()));
    if (op.starts_with("window|")) {
        auto what = op.substr(std::string_view("window|").size());
        if (what == "toggle_maximize") {
            m_window.toggle_maximize();
            return answer(Json(nullptr));
        }
        auto value = m_window.window_query(what);
        if (!value.is_null()) return answer(value);
    }
    if (op == "process|exit") {
        int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
        reply.resolve(Json(nullptr));
        m_shell.request_exit(code);
        return;
    }
    if (op == "process|restart") {
        reply.resolve(Json(nullptr));
        m_shell.restart();
        return;
    }

    // Dialogs and the updater wait for the user or the network: never on the loop thread.
    auto work = [this, op, args = std::move(args), reply]() mutable {
        const Json options = args.contains("options") ? args["options"] : Json::object();
        auto title = optional_string(options, "title").value_or(optional_string(args, "title").value_or(""));
        if (op == "dialog|open") {
            OpenDialogOptions o{title, options.value("directory", false), options.value("multiple", false),
                                optional_string(options, "defaultPath"), read_filters(options)};
            auto picked = m_shell.open_dialog(o);
            if (!picked || picked->empty()) return reply.resolve(Json(nullptr));
            if (o.multiple) return reply.resolve(Json(*picked));
            return reply.resolve(Json(picked->front()));
        }
        if (op == "dialog|save") {
            SaveDialogOptions o{title, optional_string(options, "defaultPath"), read_filters(options)};
            auto picked = m_shell.save_dialog(o);
            return reply.resolve(picked ? Json(*picked) : Json(nullptr));
        }
        auto message = optional_string(args, "message").value_or("");
        if (op == "dialog|message") {
            m_shell.message_dialog(title, message, message_kind(args));
            return reply.resolve(Json(nullptr));
        }
        if (op == "dialog|ask") return reply.resolve(Json(m_shell.ask_dialog(title, message)));
        if (op == "dialog|confirm") return reply.resolve(Json(m_shell.confirm_dialog(title, message)));
        if (op == "updater|check") {
            auto r = check_for_update(m_context);
            return r ? reply.resolve(*r) : reply.reject(r.error());
        }
        if (op == "updater|download_and_install" || op == "updater|download" || op == "updater|install") {
            auto r = download_and_install(m_context);
            return r ? reply.resolve(Json(nullptr)) : reply.reject(r.error());
        }
        reply.reject(fmt::format("Command {} not found", "plugin:" + op), RejectKind::NotFound);
    };
    auto worker = [name, reply, work = std::move(work)]() mutable {
        try {
            work();
        } catch (const std::exception& error) {
            reply.reject(service_error(name, error));
        }
    };
    std::thread(std::move(worker)).detach();
}

}  // namespace velsor::shell
