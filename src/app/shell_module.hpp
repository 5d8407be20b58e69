#pragma once
// The application's own door: the start-up path state (always the first
// state) and the application's commands. Only start-up includes this.

#include "dispatch/application.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace velsor {

// The document or folder named on the command line, handed out once.
class InitialFile {
public:
    explicit InitialFile(std::optional<std::string> path) : m_path(std::move(path)) {}
    // The path the first time, nothing afterwards.
    std::optional<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_path, std::nullopt);
    }

private:
    std::mutex m_mutex;
    std::optional<std::string> m_path;
};

void install_application_shell(Application& app, std::optional<std::string> initial_file);

}  // namespace velsor
