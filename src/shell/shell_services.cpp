/*
 * Answers the page's built-in service calls, named "group|action", from a fixed table that pairs
 * each name with a handler and a run mode. A caller finds the entry with find_shell_service; the
 * handler gets the service context, the full name and the JSON arguments, and returns a JSON value
 * or a failure. Several names can share a handler, which then branches on the name. Handlers that
 * end or restart the program only leave that work in after_answer.
 */
#include "shell/shell_services.hpp"

#include "shell/updater.hpp"
#include "util/home_folder.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace velsor::shell {
namespace {

namespace fs = std::filesystem;
// Answer to app|shell_version, kept apart from the package's own version.
constexpr std::string_view shell_version = "1.0.0";

// A variable that is set but empty counts as unset: TMPDIR="" still gives the fallback.
std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::move(fallback);
}

// Absent keys and values of another type both give nullopt, while an empty string is a value. The
// contains test must come before the lookup, because operator[] on a const object requires the key
// to exist.
std::optional<std::string> optional_string(const Json& o, const char* key) {
    if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return std::nullopt;
    return o[key].get<std::string>();
}

// For callers that need not tell a missing argument from an empty one.
std::string string_arg(const Json& args, const char* key) { return optional_string(args, key).value_or(""); }

// Lenient about lists: no filters array gives no filters, and extensions that are not strings are
// dropped while their filter stays. Name "Images" with ["png", 3] becomes Images with png alone.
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

// An unknown or missing kind falls back to Info.
MessageKind message_kind(const Json& args) {
    auto kind = optional_string(args, "kind").value_or("info");
    return kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
}

// Dialog options come as {options: {...}} (open, save) or flat (message, ask, confirm).
Json dialog_options(const Json& args) { return args.contains("options") ? args["options"] : Json::object(); }
// The nested title wins over the flat one, even when it is empty; with neither, the title is
// empty.
std::string dialog_title(const Json& args) {
    return optional_string(dialog_options(args), "title").value_or(string_arg(args, "title"));
}

// ---- app ----------------------------------------------------------------

Result<Json> app_info(ServiceContext& c, std::string_view op, const Json&) {
    if (op == "app|name") return Json(c.app.package.name);
    if (op == "app|version") return Json(c.app.package.version.text());
    if (op == "app|identifier") return Json(c.app.config.identifier);
    if (op == "app|shell_version") return Json(std::string(shell_version));
    // Reached by elimination, without a test of the name: another app| entry in the table needs
    // its own branch above, or it would answer "binary".
    return Json("binary");  // app|bundle_type
}

// Events reach every listener of the page anyway; listening is the page's own affair.
Result<Json> event_listen(ServiceContext&, std::string_view, const Json&) { return Json(nullptr); }

// ---- path ---------------------------------------------------------------

Result<Json> path_resolve_directory(ServiceContext&, std::string_view, const Json& args) {
    auto home = home_folder();
    // Checked before the name is looked at, so even temp, which does not use the home folder,
    // fails without one.
    if (!home) return fail("unknown path");
    const fs::path& h = *home;
    auto which = string_arg(args, "directory");
    if (which == "home") return Json(h.string());
    // These four are fixed English names under the home folder; the user's XDG folder settings are
    // not consulted.
    if (which == "desktop") return Json((h / "Desktop").string());
    if (which == "document") return Json((h / "Documents").string());
    if (which == "download") return Json((h / "Downloads").string());
    if (which == "picture") return Json((h / "Pictures").string());
    if (which == "temp") return Json(env_or("TMPDIR", "/tmp"));
    // The XDG variable wins when set. With home /home/u and no XDG_CONFIG_HOME, the answer is
    // /home/u/.config.
    if (which == "config") return Json(env_or("XDG_CONFIG_HOME", (h / ".config").string()));
    if (which == "data" || which == "local_data") return Json(env_or("XDG_DATA_HOME", (h / ".local/share").string()));
    if (which == "cache") return Json(env_or("XDG_CACHE_HOME", (h / ".cache").string()));
    // A missing or non-string directory argument ends here too, as an empty name.
    return fail(fmt::format("unknown directory `{}`", which));
}

Result<Json> path_join(ServiceContext&, std::string_view, const Json& args) {
    // An absolute part replaces all before it: ["a", "b"] gives a/b, but ["a", "/b"] gives /b. Dot
    // segments are kept, so ["a", "../b"] gives a/../b.
    fs::path p;
    if (args.contains("paths") && args["paths"].is_array())
        for (const auto& part : args["paths"])
            if (part.is_string()) p /= part.get<std::string>();
    return Json(p.string());
}

Result<Json> path_part(ServiceContext&, std::string_view op, const Json& args) {
    // Works on the text of the path and follows no symbolic links; resolve alone also uses the
    // current directory. For /a/b/../c.txt, normalize gives /a/c.txt.
    fs::path p(string_arg(args, "path"));
    if (op == "path|normalize") return Json(p.lexically_normal().string());
    if (op == "path|resolve") return Json(fs::absolute(p).lexically_normal().string());
    // A trailing slash counts as an empty last part: for /a/b/ the dirname is /a/b and the
    // basename is empty.
    if (op == "path|dirname") return Json(p.parent_path().string());
    if (op == "path|basename") return Json(p.filename().string());
    if (op == "path|is_absolute") return Json(p.is_absolute());
    auto ext = p.extension().string();  // path|extname
    // The leading dot is cut: a.tar.gz gives gz. A name like .bashrc has no extension and gives an
    // empty string, as does a name that ends in a dot.
    return Json(ext.empty() ? ext : ext.substr(1));
}

// ---- window -------------------------------------------------------------

Result<Json> window_query(ServiceContext& c, std::string_view op, const Json&) {
    // The window is asked by the bare fact name: window|title becomes title. The cut relies on the
    // table routing only window| names here.
    auto value = c.window.window_query(std::string(op.substr(std::string_view("window|").size())));
    if (value.is_null()) {
        c.reject_kind = RejectKind::NotFound;  // a fact this backend does not know
        return fail(fmt::format("Command plugin:{} not found", op));
    }
    return value;
}

Result<Json> window_toggle_maximize(ServiceContext& c, std::string_view, const Json&) {
    c.window.toggle_maximize();
    return Json(nullptr);
}

// ---- process ------------------------------------------------------------

Result<Json> process_exit(ServiceContext& c, std::string_view, const Json& args) {
    // Anything but an integer, such as "3" or 1.5, exits with 0.
    int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    // Stored instead of called, since leaving at once could end the loop before the answer goes
    // out. It captures the shell and not the context, so the deferred call does not depend on the
    // context still being there.
    c.after_answer = [&shell = c.shell, code] { shell.request_exit(code); };
    return Json(nullptr);
}

Result<Json> process_restart(ServiceContext& c, std::string_view, const Json&) {
    // Deferred for the same reason as the exit.
    c.after_answer = [&shell = c.shell] { shell.restart(); };
    return Json(nullptr);
}

// ---- dialogs ------------------------------------------------------------

Result<Json> dialog_open(ServiceContext& c, std::string_view, const Json& args) {
    const Json options = dialog_options(args);
    OpenDialogOptions o{dialog_title(args), options.value("directory", false), options.value("multiple", false),
                        optional_string(options, "defaultPath"), read_filters(options)};
    auto picked = c.shell.open_dialog(o);
    // Cancelling answers null. The empty check also guarantees that front() below has an element.
    if (!picked || picked->empty()) return Json(nullptr);
    Json paths = Json::array();
    // File names on Linux may be any bytes, while JSON text must be UTF-8. One refused path fails
    // the whole pick instead of leaving a gap in the list.
    for (auto& path : *picked) paths.push_back(VELSOR_TRY(utf8::path_text_or_refusal(std::move(path))));
    // With multiple set the page gets an array even for one path; otherwise a bare string.
    return o.multiple ? paths : paths.front();
}

Result<Json> dialog_save(ServiceContext& c, std::string_view, const Json& args) {
    const Json options = dialog_options(args);
    auto picked = c.shell.save_dialog({dialog_title(args), optional_string(options, "defaultPath"), read_filters(options)});
    if (!picked) return Json(nullptr);
    return Json(VELSOR_TRY(utf8::path_text_or_refusal(std::move(*picked))));
}

Result<Json> dialog_message(ServiceContext& c, std::string_view, const Json& args) {
    // The call blocks until the user answers, so the null below also tells the page that the
    // message was dismissed.
    c.shell.message_dialog(dialog_title(args), string_arg(args, "message"), message_kind(args));
    return Json(nullptr);
}

Result<Json> dialog_ask(ServiceContext& c, std::string_view, const Json& args) {
    return Json(c.shell.ask_dialog(dialog_title(args), string_arg(args, "message")));
}

Result<Json> dialog_confirm(ServiceContext& c, std::string_view, const Json& args) {
    return Json(c.shell.confirm_dialog(dialog_title(args), string_arg(args, "message")));
}

// ---- updater ------------------------------------------------------------

Result<Json> updater_check(ServiceContext& c, std::string_view, const Json&) { return check_for_update(c.app); }

Result<Json> updater_install(ServiceContext& c, std::string_view, const Json&) {
    // Only a failure is passed on; success is answered with null.
    VELSOR_TRY(download_and_install(c.app));
    return Json(nullptr);
}

using R = ServiceRun;
// Names must match exactly, and the first match wins. Dialogs are marked Waiting because the
// shell's dialog calls block until the user answers; a new entry whose handler can block belongs
// with them.
constexpr ShellService kServices[] = {
    {"app|name", R::AtOnce, app_info},
    {"app|version", R::AtOnce, app_info},
    {"app|identifier", R::AtOnce, app_info},
    {"app|shell_version", R::AtOnce, app_info},
    {"app|bundle_type", R::AtOnce, app_info},
    {"event|listen", R::AtOnce, event_listen},
    {"event|unlisten", R::AtOnce, event_listen},
    {"path|resolve_directory", R::AtOnce, path_resolve_directory},
    {"path|join", R::AtOnce, path_join},
    {"path|normalize", R::AtOnce, path_part},
    {"path|resolve", R::AtOnce, path_part},
    {"path|dirname", R::AtOnce, path_part},
    {"path|basename", R::AtOnce, path_part},
    {"path|extname", R::AtOnce, path_part},
    {"path|is_absolute", R::AtOnce, path_part},
    {"window|title", R::AtOnce, window_query},
    {"window|inner_size", R::AtOnce, window_query},
    {"window|outer_size", R::AtOnce, window_query},
    {"window|inner_position", R::AtOnce, window_query},
    {"window|outer_position", R::AtOnce, window_query},
    {"window|scale_factor", R::AtOnce, window_query},
    {"window|is_maximized", R::AtOnce, window_query},
    {"window|is_minimized", R::AtOnce, window_query},
    {"window|is_fullscreen", R::AtOnce, window_query},
    {"window|is_focused", R::AtOnce, window_query},
    {"window|is_visible", R::AtOnce, window_query},
    {"window|is_decorated", R::AtOnce, window_query},
    {"window|is_resizable", R::AtOnce, window_query},
    {"window|is_always_on_top", R::AtOnce, window_query},
    {"window|is_maximizable", R::AtOnce, window_query},
    {"window|is_minimizable", R::AtOnce, window_query},
    {"window|is_closable", R::AtOnce, window_query},
    {"window|is_enabled", R::AtOnce, window_query},
    {"window|toggle_maximize", R::AtOnce, window_toggle_maximize},
    {"process|exit", R::AtOnce, process_exit},
    {"process|restart", R::AtOnce, process_restart},
    {"dialog|open", R::Waiting, dialog_open},
    {"dialog|save", R::Waiting, dialog_save},
    {"dialog|message", R::Waiting, dialog_message},
    {"dialog|ask", R::Waiting, dialog_ask},
    {"dialog|confirm", R::Waiting, dialog_confirm},
    {"updater|check", R::Waiting, updater_check},
    {"updater|download_and_install", R::Waiting, updater_install},
    {"updater|download", R::Waiting, updater_install},
    {"updater|install", R::Waiting, updater_install},
};

}  // namespace

std::span<const ShellService> shell_services() { return kServices; }

// Null for an unknown name. A found entry lies in the static table, so the pointer stays valid for
// the whole run.
const ShellService* find_shell_service(std::string_view name) {
    for (const auto& service : kServices)
        if (service.name == name) return &service;
    return nullptr;
}

}  // namespace velsor::shell
