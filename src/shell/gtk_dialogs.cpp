// The native dialogs and the system's handler for links and folders. Dialogs
// are asked for from the shell's serial queue and shown on the GTK thread.

#include "shell/gtk_window.hpp"
#include "util/process.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <functional>

namespace velsor::shell {
namespace {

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

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, file_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// GtkButton shows an activation from the keyboard as a 250 ms press before it
// clicks, and the file chooser activates its accept button on the way to an
// answer: for the Return key, then again once it has checked the name (after a
// click too). So every save and open waited up to half a second after the user
// had answered. The chooser's accept button is this one, which clicks at once.
struct InstantButton {
    GtkButton parent;
};
struct InstantButtonClass {
    GtkButtonClass parent;
};
G_DEFINE_TYPE(InstantButton, instant_button, GTK_TYPE_BUTTON)

void instant_button_class_init(InstantButtonClass* type) {
    GTK_BUTTON_CLASS(type)->activate = [](GtkButton* button) { gtk_button_clicked(button); };
}
void instant_button_init(InstantButton*) {}

// GTK's own rule for the desktop portal's chooser, which only its native
// dialog speaks: inside a Flatpak sandbox, or when GTK_USE_PORTAL starts with 1.
bool portal_requested() {
    const char* value = g_getenv("GTK_USE_PORTAL");
    return (value && value[0] == '1') || g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS);
}

// Runs a modal file chooser that `configure` has set up; `on_accept` reads the
// answer before the chooser goes.
void run_file_chooser(GtkWindow* parent, const std::string& title, GtkFileChooserAction action, const char* accept_label,
                      const std::function<void(GtkFileChooser*)>& configure,
                      const std::function<void(GtkFileChooser*)>& on_accept) {
    const char* shown_title = title.empty() ? nullptr : title.c_str();
    if (portal_requested()) {
        GtkFileChooserNative* native = gtk_file_chooser_native_new(shown_title, parent, action, accept_label, "_Cancel");
        configure(GTK_FILE_CHOOSER(native));
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) on_accept(GTK_FILE_CHOOSER(native));
        g_object_unref(native);
        return;
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(shown_title, parent, action, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    GtkWidget* accept =
        GTK_WIDGET(g_object_new(instant_button_get_type(), "label", accept_label, "use-underline", TRUE, nullptr));
    gtk_widget_set_can_default(accept, TRUE);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), accept, GTK_RESPONSE_ACCEPT);
    gtk_widget_show(accept);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    configure(GTK_FILE_CHOOSER(dialog));
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) on_accept(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

std::optional<std::vector<std::string>> MainWindow::open_dialog(const OpenDialogOptions& o) {
    return m_loop_calls.run<std::optional<std::vector<std::string>>>([&]() -> std::optional<std::vector<std::string>> {
        auto action = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        std::optional<std::vector<std::string>> result;
        run_file_chooser(GTK_WINDOW(m_window), o.title, action, "_Open",
            [&](GtkFileChooser* chooser) {
                gtk_file_chooser_set_select_multiple(chooser, o.multiple);
                if (o.default_path) gtk_file_chooser_set_current_folder(chooser, o.default_path->c_str());
                add_filters(chooser, o.filters);
            },
            [&](GtkFileChooser* chooser) {
                std::vector<std::string> paths;
                GSList* files = gtk_file_chooser_get_filenames(chooser);
                for (GSList* it = files; it; it = it->next) {
                    paths.emplace_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
                if (!paths.empty()) result = std::move(paths);
            });
        return result;
    }, std::nullopt);
}

std::optional<std::string> MainWindow::save_dialog(const SaveDialogOptions& o) {
    return m_loop_calls.run<std::optional<std::string>>([&]() -> std::optional<std::string> {
        std::optional<std::string> result;
        run_file_chooser(GTK_WINDOW(m_window), o.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
            [&](GtkFileChooser* chooser) {
                gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                if (o.default_path) {
                    std::filesystem::path p(*o.default_path);
                    std::error_code ec;
                    if (std::filesystem::is_directory(p, ec)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
                    else {
                        if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
                    }
                }
                add_filters(chooser, o.filters);
            },
            [&](GtkFileChooser* chooser) {
                if (char* name = gtk_file_chooser_get_filename(chooser)) {
                    result = name;
                    g_free(name);
                }
            });
        return result;
    }, std::nullopt);
}

void MainWindow::message_dialog(const std::string& title, const std::string& text, MessageKind kind) {
    auto type = kind == MessageKind::Error ? GTK_MESSAGE_ERROR : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    run_message(title, text, type, GTK_BUTTONS_OK);
}

bool MainWindow::ask_dialog(const std::string& title, const std::string& text) {
    return run_message(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
}

bool MainWindow::confirm_dialog(const std::string& title, const std::string& text) {
    return run_message(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL) == GTK_RESPONSE_OK;
}

int MainWindow::run_message(const std::string& title, const std::string& text, GtkMessageType type, GtkButtonsType buttons) {
    return m_loop_calls.run<int>([&] {
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window), GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? m_context.main_window().title.c_str() : title.c_str());
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return response;
    }, GTK_RESPONSE_CANCEL);
}

// Started from an argument vector in a session of its own, never through a shell.
std::expected<void, std::string> MainWindow::open_with_system(const std::string& target) {
    process::Command command{.program = "xdg-open", .args = {target}};
    if (auto started = process::start_detached(command); !started)
        return std::unexpected(fmt::format("Failed to execute child process “{}” ({})", command.program,
                                           started.error().message));
    return {};
}

}  // namespace velsor::shell
