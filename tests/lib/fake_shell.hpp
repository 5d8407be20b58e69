/*
 * Answers the shell's calls at once without showing or opening anything. Dialogs behave as if the
 * user had cancelled or said no, while setting a menu and opening a file report success, so a
 * handler under test runs on without a window.
 */
#pragma once
// A window shell that does nothing, for handlers that need an application handle.

#include "shell/shell.hpp"

namespace velsor::test {

class FakeShell : public shell::Shell {
public:
    void emit_json(const std::string&, std::string) override {}
    // The empty braces make an optional without a value, not an empty list of paths.
    std::optional<std::vector<std::string>> open_dialog(const shell::OpenDialogOptions&) override { return {}; }
    std::optional<std::string> save_dialog(const shell::SaveDialogOptions&) override { return {}; }
    void message_dialog(const std::string&, const std::string&, shell::MessageKind) override {}
    bool ask_dialog(const std::string&, const std::string&) override { return false; }
    bool confirm_dialog(const std::string&, const std::string&) override { return false; }
    // Here the same braces mean success, since an expected<void> built from nothing holds no
    // error.
    std::expected<void, std::string> set_menu(shell::MenuModel, std::function<void(const std::string&)>) override {
        return {};
    }
    std::expected<void, std::string> open_with_system(const std::string&) override { return {}; }
    void request_exit(int) override {}
    void restart() override {}
    bool headless() const override { return true; }
};

}  // namespace velsor::test
