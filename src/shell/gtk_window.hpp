#pragma once
// The GTK backend's one object, split by concern over several files:
// gtk_window.cpp (window, loop, exit, window facts), gtk_schemes.cpp (the app
// and asset schemes, navigation), gtk_bridge.cpp (page calls, events, work
// handed to the GTK thread), gtk_menus.cpp and gtk_dialogs.cpp.

#include "app_config/app_context.hpp"
#include "shell/backend_common.hpp"
#include "shell/loop_calls.hpp"
#include "shell/router.hpp"
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velsor::shell {

// GLib wants untyped callbacks; signals are connected with plain functions.
template <typename F>
GCallback to_gcallback(F* function) {
    return reinterpret_cast<GCallback>(function);
}

inline constexpr const char* app_scheme = "velsor";
inline constexpr const char* app_origin = "velsor://localhost";
inline constexpr const char* asset_scheme = "asset";

struct HttpResponse;
// Answers a request of one of the window's schemes.
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& response, const char* allow_origin = nullptr);

class MainWindow final : public Shell, public WindowQueries {
public:
    MainWindow(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks);
    int run(int argc, char** argv);

    // Shell
    void emit_json(const std::string& event, std::string json) override;
    void emit_json_tracked(const std::string& event, std::string json, std::function<void()> delivered) override;
    void emit_bytes_tracked(const std::string& event, std::string json, std::string_view bytes_key, std::string_view bytes,
                            std::function<void()> delivered) override;
    std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& options) override;
    std::optional<std::string> save_dialog(const SaveDialogOptions& options) override;
    void message_dialog(const std::string& title, const std::string& text, MessageKind kind) override;
    bool ask_dialog(const std::string& title, const std::string& text) override;
    bool confirm_dialog(const std::string& title, const std::string& text) override;
    std::expected<void, std::string> set_menu(MenuModel model, std::function<void(const std::string&)> on_activate) override;
    std::expected<void, std::string> open_with_system(const std::string& target) override;
    void request_exit(int code) override;
    void restart() override;
    bool headless() const override { return false; }

    // WindowQueries
    Json window_query(const std::string& operation) override;
    void toggle_maximize() override;

private:
    // window
    void create_window();
    void create_web_view();
    void begin_exit(int code, bool then_restart);
    void finish_exit();
    void save_state();
    void stop_after_loop();

    // schemes
    void register_schemes();
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
    void handle_asset_request(WebKitURISchemeRequest* request);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);

    // bridge
    void handle_call(WebKitURISchemeRequest* request, const std::string& path);
    void drain_events();
    static void on_event_delivered(GObject* view, GAsyncResult* result, gpointer data);
    WebKitUserContentManager* page_scripts();
    static void on_key_focus_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);

    // menus
    void build_menu_bar();
    GtkWidget* build_item(const MenuItem& given);
    void activate(const MenuItem& item);
    void show_about(const AboutInfo& info);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    void set_page_modal(bool modal);

    // dialogs
    int run_message(const std::string& title, const std::string& text, GtkMessageType type, GtkButtonsType buttons);

    const app_config::AppContext& m_context;
    ShellOptions m_options;
    ShellHooks m_hooks;
    std::string m_token;
    LoopCalls m_loop_calls;
    Router m_router;

    GtkWidget* m_window = nullptr;
    GtkWidget* m_box = nullptr;
    GtkWidget* m_menubar = nullptr;
    GtkAccelGroup* m_accel = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitWebContext* m_web_context = nullptr;

    std::mutex m_events_mutex;
    struct PendingEvent {
        std::string name, json;
        std::optional<std::string> bytes_key;  // set: `bytes` goes into the payload under this key
        std::string bytes;
        std::function<void()> delivered;
    };
    std::deque<PendingEvent> m_events;
    bool m_drain_posted = false;  // under m_events_mutex
    int m_calls_in_flight = 0;    // GTK thread only
    void queue_event(PendingEvent event);

    MenuModel m_menu;
    std::function<void(const std::string&)> m_on_menu;
    // GTK thread only. Set while the page's focus is in a part that takes its
    // own keys (a terminal, the assistant panel): keys with Ctrl go to the page
    // before the accelerators then.
    bool m_page_keys_first = false;
    // GTK thread only. Set while the page shows a modal dialog: the menu bar,
    // its accelerators included, does nothing then.
    bool m_page_modal = false;
    // The keys lately offered to the page, newest last, to know one when the
    // view hands it back unused; a key the page used never comes back.
    struct KeySeen {
        guint32 time;
        guint keyval;
        guint16 keycode;
        guint state;
        bool operator==(const KeySeen&) const = default;
    };
    std::deque<KeySeen> m_offered_keys;

    bool m_exiting = false, m_finished = false, m_restart = false;
    int m_exit_code = 0;
    int m_normal_width = 0, m_normal_height = 0;
};

}  // namespace velsor::shell
