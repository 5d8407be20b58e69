#pragma once
// A shell with no window behind it: events and dialogs go nowhere, menus and
// system handlers are refused. It stands for the window once its loop has
// ended, so that late exit steps never reach a destroyed backend.

#include "shell/shell.hpp"

namespace velsor::shell {

class DetachedShell : public Shell {
public:
    void emit_json(const std::string&, std::string) override {}
    std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions&) override { return {}; }
    std::optional<std::string> save_dialog(const SaveDialogOptions&) override { return {}; }
    void message_dialog(const std::string&, const std::string&, MessageKind) override {}
    bool ask_dialog(const std::string&, const std::string&) override { return false; }
    bool confirm_dialog(const std::string&, const std::string&) override { return false; }
    std::expected<void, std::string> set_menu(MenuModel, std::function<void(const std::string&)>) override {
        return std::unexpected(std::string("The window is not running"));
    }
    std::expected<void, std::string> open_with_system(const std::string&) override {
        return std::unexpected(std::string("The window is not running"));
    }
    void request_exit(int) override {}
    void restart() override {}
    bool headless() const override { return true; }
};

}  // namespace velsor::shell
