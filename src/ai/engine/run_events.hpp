#pragma once
// What a chat run tells the page while it goes on: "ai-stream" events of one
// session. The page shows and stores every text of a run, so none of them
// carries a configured key (a service may echo the key it was sent, a tool may
// print one).

#include "util/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velsor::shell {
class Shell;
}

namespace velsor::ai {

class RunEvents {
public:
    RunEvents(shell::Shell& shell, std::string session_id, std::vector<std::string> keys);

    std::string without_keys(std::string text) const;
    void stream(std::string_view type, const std::string& content) const;

    // The run ends: an "error" event with `event_text`, the command's error text.
    Status end_with_error(const std::string& event_text, std::string result_text) const;
    // The user stopped the run: a "done" event and no error.
    Status end_cancelled() const;

    shell::Shell& shell() const { return m_shell; }
    const std::string& session_id() const { return m_session_id; }

private:
    shell::Shell& m_shell;
    std::string m_session_id;
    std::vector<std::string> m_keys;
};

}  // namespace velsor::ai
