/*
 * Checks the application menu in two parts: the model as built, and what choosing an item does.
 * For the second part build_app_menu passes its model and a callback to set_menu of a recording
 * shell, and the test calls that callback with ids as a real menu would. An id then ends as a
 * "menu-action" event, as an address opened with the system, or as nothing.
 */
#include "menu/app_menu.hpp"
#include "shell/backend_common.hpp"

#include <gtest/gtest.h>

using namespace velsor;

namespace {

// Records what the menu asks of the shell.
class RecordingShell final : public shell::Shell {
public:
    std::vector<std::pair<std::string, shell::Json>> events;
    std::vector<std::string> opened;
    shell::MenuModel installed;
    std::function<void(const std::string&)> activate;

    // The payload arrives as JSON text and is parsed at once, so malformed text throws here and
    // fails the test.
    void emit_json(const std::string& e, std::string p) override { events.emplace_back(e, shell::Json::parse(p)); }
    std::optional<std::vector<std::string>> open_dialog(const shell::OpenDialogOptions&) override { return {}; }
    std::optional<std::string> save_dialog(const shell::SaveDialogOptions&) override { return {}; }
    void message_dialog(const std::string&, const std::string&, shell::MessageKind) override {}
    bool ask_dialog(const std::string&, const std::string&) override { return false; }
    bool confirm_dialog(const std::string&, const std::string&) override { return false; }
    std::expected<void, std::string> set_menu(shell::MenuModel m, std::function<void(const std::string&)> a) override {
        installed = std::move(m);
        // Until this runs, activate is an empty function and calling it throws, so the menu has to
        // be built before a test chooses an item.
        activate = std::move(a);
        return {};
    }
    std::expected<void, std::string> open_with_system(const std::string& t) override {
        opened.push_back(t);
        return {};
    }
    void request_exit(int) override {}
    void restart() override {}
    bool headless() const override { return true; }
};

}  // namespace

TEST(AppMenu, SixSubmenusInOrderWithTheirItems) {
    auto model = menu::app_menu_model();
    std::vector<std::string> labels;
    for (const auto& s : model.submenus) labels.push_back(s.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Velsor", "File", "Edit", "View", "Window", "Help"}));
    struct Case { const char* id; const char* label; const char* accelerator; };
    const Case custom[] = {
        {"settings", "Settings...", "CmdOrCtrl+,"}, {"open", "Open...", "CmdOrCtrl+O"}, {"save", "Save", "CmdOrCtrl+S"},
        {"find", "Find in Document", "CmdOrCtrl+F"}, {"toggle_edit", "Toggle Edit Mode", "CmdOrCtrl+E"},
        {"dev_mode", "Developer Mode", "CmdOrCtrl+D"}, {"website", "Velsor Website", ""},
        {"feedback", "Send Feedback...", ""}, {"shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"},
        // No accelerator: Ctrl+Z must reach the focused editor, field or terminal of the page.
        {"undo", "Undo", ""}, {"redo", "Redo", ""},
    };
    for (const auto& c : custom) {
        const auto* item = shell::find_menu_item(model, c.id);
        // Stops before a null item is dereferenced; the message names the missing id.
        ASSERT_TRUE(item) << c.id;
        EXPECT_EQ(item->label, c.label);
        EXPECT_EQ(item->accelerator, c.accelerator);
    }
    // About is found by position, so it must stay the first item of the first submenu.
    const auto& about = model.submenus[0].children[0];
    EXPECT_EQ(about.role, shell::MenuItem::Role::About);
    ASSERT_TRUE(about.about);
    EXPECT_EQ(about.about->version, "2.7.1");
}

TEST(AppMenu, ForwardsExactlyTheInterfaceIds) {
    RecordingShell shell;
    ASSERT_TRUE(menu::build_app_menu(shell));
    // Sixteen ids: nine to forward, two that open an address, and five to ignore. "Open", "sav"
    // and "save_as" show that ids match whole and by case, not by prefix.
    for (const char* id : {"open", "save", "find", "settings", "dev_mode", "shortcuts", "toggle_edit", "undo", "redo", "website",
                           "feedback", "Open", "save_as", "sav", "", "quit"})
        shell.activate(id);
    std::vector<std::string> sent;
    for (const auto& [event, payload] : shell.events) {
        EXPECT_EQ(event, "menu-action");
        sent.push_back(payload.get<std::string>());
    }
    // The events keep the order of the calls, and website and feedback are absent because they go
    // to open_with_system instead.
    EXPECT_EQ(sent, (std::vector<std::string>{"open", "save", "find", "settings", "dev_mode", "shortcuts", "toggle_edit", "undo", "redo"}));
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://velsor.app", "mailto:feedback@velsor.app?subject=Velsor%20Feedback"}));
}
