#pragma once
// A window shell that does nothing, for handlers that need an application
// handle; menus and system handlers succeed.

#include "shell/detached_shell.hpp"

namespace velsor::test {

class FakeShell : public shell::DetachedShell {
public:
    std::expected<void, std::string> set_menu(shell::MenuModel, std::function<void(const std::string&)>) override {
        return {};
    }
    std::expected<void, std::string> open_with_system(const std::string&) override { return {}; }
};

}  // namespace velsor::test
