#pragma once
// The door every subsystem plugs in through. Each subsystem folder offers one
// `install(Application&)` that adds its managed states, binds its command
// handlers (naming a lane of its own where its commands may wait long), hands
// over the readers of its record arguments and adds its lifecycle steps.
// Start-up only lists the installs in order.

#include "dispatch/command_table.hpp"
#include "dispatch/lifecycle.hpp"
#include "dispatch/managed_states.hpp"

#include <atomic>
#include <filesystem>
#include <functional>

namespace velsor {

// Decides whether the asset scheme may serve a local file.
using AssetGuard = std::function<bool(const std::filesystem::path&)>;

class Application {
public:
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    StateRegistry& states() { return m_states; }
    CommandTable& commands() { return m_commands; }
    Lifecycle& lifecycle() { return m_lifecycle; }

    void set_asset_guard(AssetGuard guard) { m_asset_guard = std::move(guard); }
    const AssetGuard& asset_guard() const { return m_asset_guard; }

    // The running window shell, or null before it is built and after its loop ends.
    void attach_shell(shell::Shell* shell) { m_shell.store(shell); }
    shell::Shell* shell() const { return m_shell.load(); }

private:
    std::atomic<shell::Shell*> m_shell{nullptr};
    StateRegistry m_states;
    CommandTable m_commands;
    Lifecycle m_lifecycle;
    AssetGuard m_asset_guard;
};

}  // namespace velsor
