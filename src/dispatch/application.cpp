/*
 * Gives the command table a lookup it calls for each command, so a shell attached after
 * construction is still found.
 */
#include "dispatch/application.hpp"

namespace velsor {

Application::Application() : m_commands(m_states, [this] { return shell(); }), m_lifecycle(m_commands) {}

}  // namespace velsor
