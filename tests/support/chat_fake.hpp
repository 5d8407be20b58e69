#pragma once
// Test helper: runs tests/support/chat_fake.mjs (the scripted loopback stand-in
// for a chat-completions or search service) and drives it over its control
// paths. See the script's head for the form of a reply.

#include "support/serve_process.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace velsor::test {

class ChatFake {
public:
    ChatFake();
    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Queues replies (a JSON array, or one reply object).
    void script(const nlohmann::json& replies);
    // The requests received so far: [{method, path, headers: [[n, v]], body}].
    nlohmann::json requests();
    void reset();

private:
    HttpReply control(const std::string& method, const std::string& path, const std::string& body);
    ChildProcess m_process;
    int m_port = 0;
};

// A loopback port on which nothing listens (bound, then released).
int closed_port();

}  // namespace velsor::test
