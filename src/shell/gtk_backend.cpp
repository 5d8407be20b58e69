/*
 * Runs the application in a GTK window that holds one WebKit view, and serves that view's page
 * through two custom URI schemes. Page calls arrive as POST requests on the app scheme, pass a
 * token check and go to the router, whose replies are finished on the loop thread. Events travel
 * the other way through a locked queue that the loop drains into the page. GTK and WebKit are used
 * on the loop thread, so the public methods either post a task or wait for one. Each way out goes
 * through begin_exit and then finish_exit, except a failed set-up, which stops the loop directly.
 */
#include "shell/gtk_backend.hpp"

#include "shell/backend_common.hpp"
#include "shell/responses.hpp"
#include "shell/router.hpp"
#include "shell/window_state.hpp"
#include "util/url_scheme.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <future>
#include <mutex>

namespace velsor::shell {
namespace {

// GLib wants untyped callbacks; signals are connected with plain functions.
template <typename F>
GCallback to_gcallback(F* function) {
    // The cast drops the signature, so the compiler no longer checks it. The function's parameters
    // and return type must match what the signal passes and expects.
    return reinterpret_cast<GCallback>(function);
}

// The origin starts with the scheme and is written out again in the page list inside
// create_window, so a change to one must be made in all three places. The asset scheme is a
// separate origin from the page, which is why asset answers carry an Access-Control-Allow-Origin
// header.
constexpr const char* app_scheme = "velsor";
constexpr const char* app_origin = "velsor://localhost";
constexpr const char* asset_scheme = "asset";

// The page's bootstrap, compiled in; its hash is part of the served policy.
constexpr const char* bootstrap_script =
#include "shell/inject/bootstrap.js.inc"
    ;

// Reads synchronously in 64 KiB chunks until the stream reports 0 for its end or a negative count
// for an error; both return what has been collected so far. A request without a body gives a null
// stream, which becomes an empty string.
std::string read_stream(GInputStream* stream) {
    std::string out;
    if (!stream) return out;
    char buffer[65536];
    for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Answers a scheme request from a response held in memory. g_bytes_new copies the body, so `r` may
// be a temporary that is gone before WebKit has read the stream. Callers run on the loop thread.
void finish(WebKitURISchemeRequest* request, const HttpResponse& r, const char* allow_origin = nullptr) {
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With explicit headers WebKit takes the type from them, not from set_content_type.
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    // These replace rather than append, so a Content-Type among the response's own headers wins
    // over the one set above, and a name given twice keeps its last value.
    for (const auto& [k, v] : r.headers) soup_message_headers_replace(headers, k.c_str(), v.c_str());
    if (allow_origin) soup_message_headers_replace(headers, "Access-Control-Allow-Origin", allow_origin);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds its own references by now; these calls drop the ones created here. The
    // headers are not freed because their ownership has passed to the response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// GTK's glob patterns are case-sensitive, so each letter becomes a two-character class while
// digits and dots are copied as they are. For example "mp3" gives "*.[mM][pP]3", which also
// matches "SONG.MP3". The extension is expected without its leading dot, and "*" alone matches
// every name.
std::string file_pattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string pattern = "*.";
    for (char c : ext) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            pattern += fmt::format("[{}{}]", static_cast<char>(std::tolower(c)), static_cast<char>(std::toupper(c)));
        else
            pattern += c;
    }
    return pattern;
}

// Each new filter has a floating reference that the chooser takes over, so nothing is released
// here. The extensions of one filter are alternatives: a file is shown if it matches any of its
// patterns.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, file_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// The window, its view and its menu, offered to the rest of the shell as both Shell and
// WindowQueries. The object is handed as a raw pointer to signal handlers, idle tasks and scheme
// callbacks, so it must stay at one address and outlive the loop.
class GtkBackend final : public Shell, public WindowQueries {
public:
    // Members are initialised in the order they are declared, which puts m_hooks before m_router;
    // the router is therefore given hooks that have already been moved into place. The object
    // passes itself twice, once for each interface the router needs.
    GtkBackend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks)
        : m_context(context), m_options(options), m_hooks(std::move(hooks)), m_router(m_context, m_hooks, *this, *this),
          m_token(make_run_token()) {}

    int run(int argc, char** argv);

    // ---- Shell -------------------------------------------------------------
    void emit_json(const std::string& event, std::string json) override { emit_json_tracked(event, std::move(json), {}); }
    // Can be called from any thread: the event is queued under the lock and sent later by the
    // loop. `delivered` runs on the loop thread after the script call completes, including when
    // that call fails; an empty function means nobody is waiting.
    void emit_json_tracked(const std::string& event, std::string json, std::function<void()> delivered) override {
        {
            std::lock_guard lock(m_events_mutex);
            m_events.push_back({event, std::move(json), std::move(delivered)});
        }
        // Posted after the lock is released. A task is posted for each event, but the first one to
        // run takes everything queued, so later ones may find an empty queue and do nothing.
        post_to_loop([this] { drain_events(); });
    }

    // Blocks the caller until the user answers. A cancelled dialog, or an accepted one that yields
    // no local path, returns nullopt, so a returned list has at least one entry.
    std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& o) override {
        return on_loop<std::optional<std::vector<std::string>>>([&]() -> std::optional<std::vector<std::string>> {
            auto action = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
            GtkFileChooserNative* dialog =
                gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), GTK_WINDOW(m_window), action,
                                            "_Open", "_Cancel");
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_select_multiple(chooser, o.multiple);
            if (o.default_path) gtk_file_chooser_set_current_folder(chooser, o.default_path->c_str());
            add_filters(chooser, o.filters);
            std::optional<std::vector<std::string>> result;
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                std::vector<std::string> paths;
                // The list and each string in it belong to the caller: every name is copied, then
                // freed, and the list nodes are freed after the loop.
                GSList* files = gtk_file_chooser_get_filenames(chooser);
                for (GSList* it = files; it; it = it->next) {
                    paths.emplace_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
                if (!paths.empty()) result = std::move(paths);
            }
            // GtkFileChooserNative is not a widget, so it is released with g_object_unref and not
            // with gtk_widget_destroy as the other dialogs are.
            g_object_unref(dialog);
            return result;
        });
    }

    // Blocks like open_dialog and returns nullopt when the user cancels. GTK itself asks before an
    // existing file is chosen, so a returned path has already been confirmed for overwriting.
    std::optional<std::string> save_dialog(const SaveDialogOptions& o) override {
        return on_loop<std::optional<std::string>>([&]() -> std::optional<std::string> {
            GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                o.title.empty() ? nullptr : o.title.c_str(), GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
                "_Cancel");
            auto* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (o.default_path) {
                std::filesystem::path p(*o.default_path);
                std::error_code ec;
                // An existing directory is opened with no suggested name. Anything else is split:
                // "/tmp/notes.txt" opens /tmp and suggests "notes.txt", while a bare "notes.txt"
                // has no parent and sets just the name. With the error code overload, a path that
                // cannot be examined counts as not a directory instead of throwing.
                if (std::filesystem::is_directory(p, ec)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
                else {
                    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
                }
            }
            add_filters(chooser, o.filters);
            std::optional<std::string> result;
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                if (char* name = gtk_file_chooser_get_filename(chooser)) {
                    result = name;
                    g_free(name);
                }
            }
            g_object_unref(dialog);
            return result;
        });
    }

    void message_dialog(const std::string& title, const std::string& text, MessageKind kind) override {
        auto type = kind == MessageKind::Error ? GTK_MESSAGE_ERROR : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
        run_message(title, text, type, GTK_BUTTONS_OK);
    }
    // Closing the dialog by other means gives a response that is not YES, so it counts as a no.
    // confirm_dialog treats anything but OK in the same way.
    bool ask_dialog(const std::string& title, const std::string& text) override {
        return run_message(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
    }
    bool confirm_dialog(const std::string& title, const std::string& text) override {
        return run_message(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL) == GTK_RESPONSE_OK;
    }

    // Replaces the whole menu bar. The callback and the model are stored first because
    // build_menu_bar reads m_menu; the widgets get their own copies of the items and look up
    // m_on_menu when activated.
    std::expected<void, std::string> set_menu(MenuModel model, std::function<void(const std::string&)> on_activate) override {
        return on_loop<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
            m_on_menu = std::move(on_activate);
            m_menu = std::move(model);
            build_menu_bar();
            return {};
        });
    }

    // Success means that xdg-open was started, not that it managed to open the target, since the
    // spawn does not wait for it. The target is passed as one argument with no shell in between,
    // so spaces and quotes in it need no escaping.
    std::expected<void, std::string> open_with_system(const std::string& target) override {
        const gchar* argv[] = {"xdg-open", target.c_str(), nullptr};
        GError* error = nullptr;
        auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                              G_SPAWN_STDIN_FROM_DEV_NULL);
        // The set-up function runs in the child before the exec and gives it a process group of
        // its own, so a signal sent to this program's group, such as Ctrl+C in the terminal, does
        // not reach the opener.
        if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, +[](gpointer) { setpgid(0, 0); },
                           nullptr, nullptr, &error)) {
            std::string message = error->message;
            g_error_free(error);
            return std::unexpected(message);
        }
        return {};
    }

    // Returns at once; the exit starts when the loop gets to the task. This lets any thread ask
    // for it, including one that is in the middle of serving a page call.
    void request_exit(int code) override {
        post_to_loop([this, code] { begin_exit(code, false); });
    }
    void restart() override {
        post_to_loop([this] { begin_exit(0, true); });
    }
    bool headless() const override { return false; }

    // ---- WindowQueries -------------------------------------------------------
    Json window_query(const std::string& op) override {
        // GTK reports sizes and positions in logical pixels, and the answers are multiplied by the
        // scale factor: a width of 800 at scale 2 is returned as 1600. Before the window is
        // realised there is no GdkWindow, so the state is taken as 0 and the maximized, minimized
        // and fullscreen queries answer false. An unknown query gives JSON null.
        return on_loop<Json>([&]() -> Json {
            auto* w = GTK_WINDOW(m_window);
            GdkWindow* gdk = gtk_widget_get_window(m_window);
            auto state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
            int width = 0, height = 0, x = 0, y = 0;
            gtk_window_get_size(w, &width, &height);
            gtk_window_get_position(w, &x, &y);
            double scale = gtk_widget_get_scale_factor(m_window);
            if (op == "title") return gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
            if (op == "inner_size" || op == "outer_size") return Json{{"width", width * scale}, {"height", height * scale}};
            if (op == "inner_position" || op == "outer_position") return Json{{"x", x * scale}, {"y", y * scale}};
            if (op == "scale_factor") return scale;
            if (op == "is_maximized") return (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
            if (op == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            if (op == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            if (op == "is_focused") return gtk_window_is_active(w) != 0;
            if (op == "is_visible") return gtk_widget_get_visible(m_window) != 0;
            if (op == "is_decorated") return gtk_window_get_decorated(w) != 0;
            if (op == "is_resizable") return gtk_window_get_resizable(w) != 0;
            if (op == "is_always_on_top") return false;
            if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" || op == "is_enabled") return true;
            return nullptr;
        });
    }
    void toggle_maximize() override {
        post_to_loop([this] {
            if (gtk_window_is_maximized(GTK_WINDOW(m_window))) gtk_window_unmaximize(GTK_WINDOW(m_window));
            else gtk_window_maximize(GTK_WINDOW(m_window));
        });
    }

private:
    // Runs `work` on the loop thread and waits for it; inline when already there.
    template <typename T, typename F>
    T on_loop(F&& work) {
        // The thread that is dispatching the loop owns the default context. Posting from there and
        // waiting would block the very thread that has to run the task, so the work is done
        // directly. This is the path taken by menu handlers and the set-up hook.
        if (g_main_context_is_owner(g_main_context_default())) return work();
        std::promise<T> promise;
        auto future = promise.get_future();
        // Capturing by reference works because this frame stays blocked in future.get() until the
        // task has produced its value. The caller must not hold a lock that the loop thread may
        // need meanwhile. T cannot be void, since the result is passed to set_value.
        post_to_loop([&] { promise.set_value(work()); });
        return future.get();
    }

    // Shared by the message, question and confirmation dialogs; returns the raw GTK response for
    // the caller to compare. gtk_dialog_run spins a nested loop, so posted tasks and events
    // continue to be handled while the dialog is open.
    int run_message(const std::string& title, const std::string& text, GtkMessageType type, GtkButtonsType buttons) {
        return on_loop<int>([&] {
            // The text goes through "%s" because GTK treats this argument as a printf format; a
            // message such as "100% done" would otherwise be read as a directive. An empty title
            // falls back to the main window's configured title.
            GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window), GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? m_context.main_window().title.c_str() : title.c_str());
            int response = gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
            return response;
        });
    }

    // Runs on the loop thread and sends the queued events in the order they were added.
    void drain_events() {
        std::deque<PendingEvent> batch;
        {
            std::lock_guard lock(m_events_mutex);
            // Swapping leaves the queue empty and ends the lock at once, so other threads can add
            // events while this batch is being sent. Those events go out with the task that their
            // own emit posted.
            batch.swap(m_events);
        }
        for (auto& [name, json, delivered] : batch) {
            // The dictionary entries become the script's `name` and `payload` variables, so the
            // keys here must match the names used in the script. g_variant_new_string requires
            // valid UTF-8.
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
            g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(json.c_str()));
            // The payload travels as a string argument, never spliced into script text.
            webkit_web_view_call_async_javascript_function(
                m_view, "const b = window.__VELSOR__; if (b && b.deliver) b.deliver(name, payload);", -1,
                g_variant_builder_end(&builder), nullptr, nullptr, nullptr, on_event_delivered,
                delivered ? new std::function<void()>(std::move(delivered)) : nullptr);
        }
    }

    // The script has run (or failed, or the view is gone): the page holds the event.
    static void on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
        if (error) g_error_free(error);
        // A null pointer stands for an event sent without a callback. Otherwise this function owns
        // the heap copy made in drain_events and deletes it after the single call.
        if (auto* delivered = static_cast<std::function<void()>*>(data)) {
            (*delivered)();
            delete delivered;
        }
    }

    // ---- schemes ---------------------------------------------------------------
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkBackend*>(self)->handle_app_request(request);
    }
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkBackend*>(self)->handle_asset_request(request);
    }

    // Serves the page's files and its command calls from one scheme. Only a POST under /ipc/ is a
    // command; any other request, including a GET of such a path, is looked up as an application
    // asset.
    void handle_app_request(WebKitURISchemeRequest* request) {
        std::string path = webkit_uri_scheme_request_get_path(request);
        const char* method_raw = webkit_uri_scheme_request_get_http_method(request);
        std::string method = method_raw ? method_raw : "GET";
        if (method != "POST" || !path.starts_with("/ipc/")) return finish(request, serve_app_asset(m_context, path));

        // Only the program's own page in its own view carries this run's token.
        bool own_view = webkit_uri_scheme_request_get_web_view(request) == m_view;
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* auth = headers ? soup_message_headers_get_one(headers, "Authorization") : nullptr;
        // The header must equal "Bearer " followed by the token exactly. Both this and the view
        // check have to pass before the command name is decoded or the body is read.
        bool token_ok = auth && std::string_view(auth) == "Bearer " + m_token;
        if (!own_view || !token_ok)
            return finish(request, {401, "application/json", Json("the call does not come from the application's page").dump(), {}});
        // "/ipc/" is 5 characters long, so "/ipc/open%20file" leaves "open%20file", which decodes
        // to "open file". A name that cannot be decoded is answered with 400.
        auto name = percent_decode(std::string_view(path).substr(5));
        if (!name) return finish(request, {400, "application/json", "\"bad command name\"", {}});
        std::string body = read_stream(webkit_uri_scheme_request_get_http_body(request));
        // The reply may come after this handler has returned, so an extra reference keeps the
        // request alive until then. It is released in the posted task, after finish has run; the
        // task also makes sure that WebKit is called on the loop thread, whichever thread replies.
        g_object_ref(request);
        CommandReply reply([request](int status, std::string json) {
            post_to_loop([request, status, json = std::move(json)] {
                finish(request, {status, "application/json", json, {}});
                g_object_unref(request);
            });
        });
        m_router.route(*name, body, {m_context.main_window().label, true}, std::move(reply));
    }

    // Serves a local file named by the request path. The leading slash is cut before decoding, so
    // "/%2Ftmp%2Fa.png" becomes "/tmp/a.png". The asset guard from the hooks is passed along with
    // the path, and a Range header, if there is one, is handed over unparsed.
    void handle_asset_request(WebKitURISchemeRequest* request) {
        std::string path = webkit_uri_scheme_request_get_path(request);
        auto file = percent_decode(path.empty() ? path : std::string_view(path).substr(1));
        // The error carries the allowed origin as well, so the page can read the status of a
        // failed fetch instead of seeing just a network error.
        if (!file) return finish(request, {400, "text/plain", "Bad path", {}}, app_origin);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
        finish(request, serve_local_file(*file, range ? std::optional<std::string>(range) : std::nullopt, m_hooks.asset_guard),
               app_origin);
    }

    // ---- navigation --------------------------------------------------------------
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        // FALSE leaves other decisions, such as those about responses, to WebKit's default
        // handling. TRUE, returned below, tells it that the decision has been made here.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string scheme = url_scheme(uri).value_or("");
        bool same_app = uri.starts_with(std::string(app_origin) + "/");
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (same_app || scheme == "about" || scheme == "blob" || scheme == "data")) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Web and mail links leave the view and go to the desktop's opener, whether they were
        // plain navigations or asked for a new window. Any other scheme is dropped, and so is a
        // new-window request for the application's own pages. A URI without a scheme gives an
        // empty string and is dropped too.
        if (scheme == "http" || scheme == "https" || scheme == "mailto") {
            auto opened = static_cast<GtkBackend*>(self)->open_with_system(uri);
            if (!opened) std::fprintf(stderr, "[shell] cannot open %s: %s\n", uri.c_str(), opened.error().c_str());
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // ---- menu --------------------------------------------------------------------
    void build_menu_bar() {
        if (m_menubar) gtk_widget_destroy(m_menubar);
        m_menubar = gtk_menu_bar_new();
        for (const auto& sub : m_menu.submenus) gtk_menu_shell_append(GTK_MENU_SHELL(m_menubar), build_item(sub));
        gtk_box_pack_start(GTK_BOX(m_box), m_menubar, FALSE, FALSE, 0);
        // The view is packed from the end and expands; placing the bar at index 0 keeps it first
        // in the box after each rebuild.
        gtk_box_reorder_child(GTK_BOX(m_box), m_menubar, 0);
        gtk_widget_show_all(m_menubar);
    }

    // The shell's own texts and keys for predefined items that come without them.
    static std::pair<const char*, const char*> predefined_defaults(MenuItem::Role role) {
        using R = MenuItem::Role;
        // An underscore marks the mnemonic letter, as build_item creates its labels with
        // mnemonics. An empty accelerator means no key, and a role without an entry gets neither
        // text nor key.
        switch (role) {
            case R::Undo: return {"_Undo", "CmdOrCtrl+Z"};
            case R::Redo: return {"_Redo", "CmdOrCtrl+Shift+Z"};
            case R::Cut: return {"Cu_t", "CmdOrCtrl+X"};
            case R::Copy: return {"_Copy", "CmdOrCtrl+C"};
            case R::Paste: return {"_Paste", "CmdOrCtrl+V"};
            case R::SelectAll: return {"Select _All", "CmdOrCtrl+A"};
            case R::Minimize: return {"Mi_nimize", ""};
            case R::Maximize: return {"Ma_ximize", ""};
            case R::Fullscreen: return {"Toggle _Full Screen", "F11"};
            case R::CloseWindow: return {"_Close Window", "CmdOrCtrl+W"};
            case R::Quit: return {"_Quit", "CmdOrCtrl+Q"};
            case R::Hide: return {"_Hide", ""};
            case R::About: return {"_About", ""};
            default: return {"", ""};
        }
    }

    // Turns one model item into a widget, calling itself for the children of a submenu. It works
    // on a copy so that defaults can be filled in without touching the model: a text or key set in
    // the model wins over the default.
    GtkWidget* build_item(const MenuItem& given) {
        if (given.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
        MenuItem item = given;
        if (item.kind == MenuItem::Kind::Predefined) {
            auto [label, accelerator] = predefined_defaults(item.role);
            if (item.label.empty()) item.label = label;
            if (item.accelerator.empty()) item.accelerator = accelerator;
        }
        GtkWidget* widget = gtk_menu_item_new_with_mnemonic(item.label.c_str());
        if (item.kind == MenuItem::Kind::Submenu) {
            GtkWidget* menu = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(menu), m_accel);
            for (const auto& child : item.children) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(child));
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
            // A submenu returns here, before the key and activate handling, so an accelerator or
            // id given to it has no effect.
            return widget;
        }
        guint key = 0;
        GdkModifierType mods = static_cast<GdkModifierType>(0);
        if (!item.accelerator.empty()) {
            auto acc = parse_accelerator(item.accelerator);
            // GDK looks keys up by name and does not know punctuation by its character, so "," has
            // to become "comma". Both "Plus" and "=" are bound to the `equal` key.
            std::string name = acc.key;
            if (name == "Plus" || name == "=") name = "equal";
            if (name == "-") name = "minus";
            if (name == ",") name = "comma";
            if (name == "/") name = "slash";
            key = gdk_keyval_from_name(name.c_str());
            // GTK expects the lower-case key with Shift given as a modifier. "CmdOrCtrl+Shift+Z"
            // thus becomes the key z with Control and Shift. Longer names such as "F11" are left
            // alone.
            if (key != GDK_KEY_VoidSymbol && name.size() == 1) key = gdk_keyval_to_lower(key);
            if (acc.primary) mods = static_cast<GdkModifierType>(mods | GDK_CONTROL_MASK);
            if (acc.shift) mods = static_cast<GdkModifierType>(mods | GDK_SHIFT_MASK);
            if (acc.alt) mods = static_cast<GdkModifierType>(mods | GDK_MOD1_MASK);
        }
        bool editing = item.kind == MenuItem::Kind::Predefined &&
                       (item.role == MenuItem::Role::Undo || item.role == MenuItem::Role::Redo || item.role == MenuItem::Role::Cut ||
                        item.role == MenuItem::Role::Copy || item.role == MenuItem::Role::Paste || item.role == MenuItem::Role::SelectAll);
        // An unknown key name gives GDK_KEY_VoidSymbol and no accelerator gives 0; in both cases
        // the item is still built and works with the mouse.
        if (key && key != GDK_KEY_VoidSymbol) {
            if (editing) {
                // Shown only: the page (and the terminal in it) handles these keys itself.
                GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
            } else {
                gtk_widget_add_accelerator(widget, "activate", m_accel, key, mods, GTK_ACCEL_VISIBLE);
            }
        }
        // The handler gets its own copy of the item, so the model can be replaced while old
        // widgets still exist. The closure's destroy function deletes the pair when the signal
        // handler goes away with its widget.
        auto* data = new std::pair<GtkBackend*, MenuItem>(this, item);
        g_signal_connect_data(widget, "activate", to_gcallback(+[](GtkMenuItem*, gpointer p) {
                                  auto* d = static_cast<std::pair<GtkBackend*, MenuItem>*>(p);
                                  d->first->activate(d->second);
                              }),
                              data, +[](gpointer p, GClosure*) { delete static_cast<std::pair<GtkBackend*, MenuItem>*>(p); },
                              static_cast<GConnectFlags>(0));
        return widget;
    }

    // Carries out a chosen menu item. Predefined roles handled in the switch return from it and do
    // not reach the menu callback; an unhandled role falls through and is reported by its id, like
    // an ordinary item. Items without an id are ignored.
    void activate(const MenuItem& item) {
        using R = MenuItem::Role;
        if (item.kind == MenuItem::Kind::Predefined) {
            switch (item.role) {
                case R::Undo: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_UNDO);
                case R::Redo: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_REDO);
                case R::Cut: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_CUT);
                case R::Copy: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_COPY);
                case R::Paste: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE);
                case R::SelectAll: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
                case R::Minimize: return gtk_window_iconify(GTK_WINDOW(m_window));
                case R::Maximize: return toggle_maximize();
                case R::Fullscreen: {
                    // The current state is read from the GdkWindow, not from a flag kept here, so
                    // the toggle stays right when the window manager changed the mode itself.
                    GdkWindow* gdk = gtk_widget_get_window(m_window);
                    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(GTK_WINDOW(m_window));
                    else gtk_window_fullscreen(GTK_WINDOW(m_window));
                    return;
                }
                case R::CloseWindow:
                // There is one window, so closing it and quitting are the same thing: both take
                // the normal exit path without a restart.
                case R::Quit: return begin_exit(0, false);
                case R::Hide: return gtk_window_iconify(GTK_WINDOW(m_window));
                case R::About: return show_about(item.about.value_or(AboutInfo{m_context.config.product_name, m_context.config.version, "", "", ""}));
                default: break;
            }
        }
        if (m_on_menu && !item.id.empty()) m_on_menu(item.id);
    }

    void show_about(const AboutInfo& info) {
        // Optional fields that are empty are not set, which keeps their lines out of the dialog.
        // The call returns when the user closes it.
        GtkWidget* dialog = gtk_about_dialog_new();
        auto* about = GTK_ABOUT_DIALOG(dialog);
        gtk_about_dialog_set_program_name(about, info.name.c_str());
        gtk_about_dialog_set_version(about, info.version.c_str());
        if (!info.copyright.empty()) gtk_about_dialog_set_copyright(about, info.copyright.c_str());
        if (!info.website.empty()) gtk_about_dialog_set_website(about, info.website.c_str());
        if (!info.website_label.empty()) gtk_about_dialog_set_website_label(about, info.website_label.c_str());
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(m_window));
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }

    // ---- exit ----------------------------------------------------------------------
    // Gives the page a bounded moment to flush unsaved work, then stops the loop.
    void begin_exit(int code, bool then_restart) {
        // The close button, the menu, the page and request_exit can all lead here. The first call
        // decides the exit code and whether to restart; later ones are ignored while the page is
        // still finishing.
        if (m_exiting) return;
        m_exiting = true;
        m_exit_code = code;
        m_restart = then_restart;
        // Saved before the page is asked, so the window's position is stored even if the page uses
        // up its time.
        save_state();
        auto* cancellable = g_cancellable_new();
        // Limits the wait to 3000 ms. Cancelling completes the script call with an error, and its
        // callback ignores the result, so finish_exit is reached both when the page is done and
        // when it takes too long.
        g_timeout_add(3000, +[](gpointer c) -> gboolean {
            g_cancellable_cancel(G_CANCELLABLE(c));
            return G_SOURCE_REMOVE;
        }, cancellable);
        webkit_web_view_call_async_javascript_function(
            m_view, "if (window.__VELSOR_BEFORE_CLOSE__) await window.__VELSOR_BEFORE_CLOSE__(); return true;", -1,
            nullptr, nullptr, nullptr, cancellable,
            +[](GObject*, GAsyncResult*, gpointer self) { static_cast<GtkBackend*>(self)->finish_exit(); }, this);
        g_object_unref(cancellable);
    }

    void finish_exit() {
        // The exit hook must run once, so a second arrival stops here.
        if (m_finished) return;
        m_finished = true;
        if (m_hooks.on_run_event) m_hooks.on_run_event(*this, RunEvent::ExitRequested);
        // The restart comes after the exit hook, so the hook has done its work before the program
        // is replaced. If exec_self returns, the loop is still stopped and the program ends
        // normally.
        if (m_restart) exec_self();
        gtk_main_quit();
    }

    void save_state() {
        WindowState s;
        auto* w = GTK_WINDOW(m_window);
        s.maximized = gtk_window_is_maximized(w);
        gtk_window_get_size(w, &s.width, &s.height);
        int x = 0, y = 0;
        gtk_window_get_position(w, &x, &y);
        s.x = x;
        s.y = y;
        // While maximized, GTK reports the maximized size. The last normal size is stored in its
        // place: a 1200x800 window maximized on a 1920x1080 screen is saved as maximized with
        // 1200x800, so un-maximizing after the next start has a sensible size to return to. If no
        // normal size was seen, the width is still 0 and the reported size is kept.
        if (s.maximized && m_normal_width > 0) {
            s.width = m_normal_width;
            s.height = m_normal_height;
        }
        save_window_state(m_options.state_dir, s);
    }

    void create_window();

    // A reference, not a copy: the context must outlive the backend. The window icon also points
    // straight into its pixel data.
    const app_config::AppContext& m_context;
    ShellOptions m_options;
    ShellHooks m_hooks;
    Router m_router;
    // Created once per backend, injected into the page by create_window and compared with the
    // Authorization header of each command call.
    std::string m_token;

    GtkWidget* m_window = nullptr;
    GtkWidget* m_box = nullptr;
    GtkWidget* m_menubar = nullptr;
    GtkAccelGroup* m_accel = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitWebContext* m_web_context = nullptr;

    // Guards m_events alone. The widgets, the menu and the exit flags have no lock because they
    // are used on the loop thread.
    std::mutex m_events_mutex;
    struct PendingEvent {
        std::string name, json;
        std::function<void()> delivered;
    };
    std::deque<PendingEvent> m_events;

    MenuModel m_menu;
    std::function<void(const std::string&)> m_on_menu;

    // m_exiting is set when an exit begins and m_finished when the page has had its turn; between
    // the two the loop is still running.
    bool m_exiting = false, m_finished = false, m_restart = false;
    int m_exit_code = 0;
    // The last size seen while not maximized, updated by the configure-event handler and read by
    // save_state. Zero means that none has been seen yet.
    int m_normal_width = 0, m_normal_height = 0;
};

// Sets everything up in dependency order: storage and web context, then schemes and scripts, then
// the view, then the window around it. Loading the page comes last, because its first request
// already needs the scheme handlers and its first script needs the token.
void GtkBackend::create_window() {
    const auto& cfg = m_context.main_window();
    auto web_data = m_options.web_data_dir.empty() ? std::string() : m_options.web_data_dir.string();
    WebKitWebsiteDataManager* data_manager =
        web_data.empty() ? webkit_website_data_manager_new(nullptr)
                         : webkit_website_data_manager_new("base-data-directory", (web_data + "/data").c_str(),
                                                           "base-cache-directory", (web_data + "/cache").c_str(), nullptr);
    m_web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);

    auto* security = webkit_web_context_get_security_manager(m_web_context);
    // Marking the schemes as secure lets the page use features reserved for secure contexts and
    // load assets without mixed-content blocking. Marking them as CORS-enabled lets requests
    // between the two origins go through the usual CORS checks instead of being refused outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme);
    webkit_web_context_register_uri_scheme(m_web_context, app_scheme, &GtkBackend::on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_web_context, asset_scheme, &GtkBackend::on_asset_request, this, nullptr);

    bool automation = false;
#ifdef VELSOR_AUTOMATION
    automation = m_options.automation;
    if (automation) {
        webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(m_web_context, "automation-started", to_gcallback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Velsor");
                             webkit_application_info_set_version(info, 2, 7, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view", to_gcallback(+[](WebKitAutomationSession*, gpointer s) {
                                                  // Hands the session the application's existing view
                                                  // instead of creating one. m_view is still null when
                                                  // this handler is connected, but it is read when the
                                                  // signal fires.
                                                  return static_cast<GtkBackend*>(s)->m_view;
                                              }), self);
                         }), this);
    }
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& source) {
        // Only the application's own page ever sees the token, whatever else
        // the top frame might be navigated to.
        const gchar* own_pages[] = {"velsor://localhost/*", nullptr};
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    // Scripts run in the order they are added. The second assigns to a property of
    // window.__VELSOR__, so the bootstrap has to come first. Both run at document start, before
    // the page's own scripts.
    add_script(bootstrap_script);
    add_script(fmt::format("window.__VELSOR__.token = '{}';", m_token));  // hex only

    // These properties can be set only at construction, which is why the view is made with
    // g_object_new. It takes its own reference to the content manager, so the local one is dropped
    // next.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager", content,
                                          "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), this);
    g_signal_connect(m_view, "close", to_gcallback(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkBackend*>(self)->begin_exit(0, false);
                     }), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), cfg.title.c_str());
    // Describes 256x256 RGBA pixels at 8 bits per channel, with rows of 256 * 4 = 1024 bytes, so
    // the buffer must hold 262144 bytes. The pixbuf does not copy them, and no destroy function is
    // given because the context owns the data and must keep it alive.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(m_context.window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 256, 256, 256 * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(m_window), icon);
    g_object_unref(icon);
    GdkGeometry hints{};
    // An unset minimum becomes 0, which places no limit on that dimension.
    hints.min_width = static_cast<int>(cfg.min_width.value_or(0));
    hints.min_height = static_cast<int>(cfg.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    int width = static_cast<int>(cfg.width), height = static_cast<int>(cfg.height);
    auto saved = load_window_state(m_options.state_dir);
    if (saved) {
        // A saved size is raised to the configured minimum: a saved width of 300 with a minimum of
        // 400 opens at 400. Without saved state, the configured size is used.
        width = std::max(saved->width, hints.min_width);
        height = std::max(saved->height, hints.min_height);
    }
    gtk_window_set_default_size(GTK_WINDOW(m_window), width, height);
    // The position is restored only when both coordinates were saved; otherwise the window manager
    // places the window. Maximizing comes after the default size, so that size is the one to
    // return to.
    if (saved && saved->x && saved->y) gtk_window_move(GTK_WINDOW(m_window), *saved->x, *saved->y);
    if (saved && saved->maximized) gtk_window_maximize(GTK_WINDOW(m_window));

    m_accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(m_window), m_accel);
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);

    // TRUE stops GTK from destroying the window. It and the view must survive while the page
    // flushes its work, and the loop ends later in finish_exit.
    g_signal_connect(m_window, "delete-event", to_gcallback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkBackend*>(self)->begin_exit(0, false);
                         return TRUE;
                     }), this);
    g_signal_connect(m_window, "configure-event", to_gcallback(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                         auto* b = static_cast<GtkBackend*>(self);
                         // Sizes are recorded only while the window is not maximized, so the last
                         // normal size is still there for save_state. FALSE lets GTK go on
                         // handling the event.
                         if (!gtk_window_is_maximized(GTK_WINDOW(w))) gtk_window_get_size(GTK_WINDOW(w), &b->m_normal_width, &b->m_normal_height);
                         return FALSE;
                     }), this);

    gtk_widget_show_all(m_window);
    webkit_web_view_load_uri(m_view, fmt::format("{}/{}", app_origin, cfg.url).c_str());
}

// Returns the process exit code: 101 when no display can be opened or set-up fails, otherwise the
// code given to begin_exit. Blocks until the loop is stopped.
int GtkBackend::run(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to open the window: no display is available (set DISPLAY, or use --serve)\n");
        return 101;
    }
    create_window();
    // The set-up hook and Ready run once the loop is going, before any page call.
    g_idle_add(+[](gpointer self) -> gboolean {
        auto* b = static_cast<GtkBackend*>(self);
        if (b->m_hooks.on_setup) {
            auto setup = b->m_hooks.on_setup(*b);
            if (!setup) {
                std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
                // A failed set-up stops the loop directly: Ready is not sent, the window state is
                // not saved and the exit hook is not called.
                b->m_exit_code = 101;
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            }
        }
        if (b->m_hooks.on_run_event) b->m_hooks.on_run_event(*b, RunEvent::Ready);
        return G_SOURCE_REMOVE;
    }, this);
    gtk_main();
    return m_exit_code;
}

}  // namespace

int run_gtk_backend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks) {
    GtkBackend backend(context, options, std::move(hooks));
    // GTK gets an argument list with just a program name, so it does not parse the user's command
    // line. The name is a writable array because gtk_init_check takes non-const strings. The
    // backend lives on this stack frame for as long as the loop runs.
    char arg0[] = "velsor";
    char* argv[] = {arg0, nullptr};
    return backend.run(1, argv);
}

}  // namespace velsor::shell
