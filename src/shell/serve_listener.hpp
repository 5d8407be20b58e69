#pragma once
// The serve backend's listening socket. It accepts connections itself and hands
// them to the HTTP server, so that it can give every connection an idle
// time-out and keep accepting after the process ran out of file descriptors
// (libsoup's own listener stops for good at the first failed accept).

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <expected>
#include <string>

namespace velsor::shell {

// A connection that sends or receives nothing for this long is closed.
inline constexpr unsigned kIdleConnectionSeconds = 30;

// The socket under a request's connection, so that the backend can close a
// connection the server is still reading from or writing to (a sender that
// stalled, a reader that stopped); null when the connection is gone.
GSocket* connection_socket(SoupServerMessage* msg);

class ServeListener {
public:
    ServeListener() = default;
    ~ServeListener();
    ServeListener(const ServeListener&) = delete;
    ServeListener& operator=(const ServeListener&) = delete;

    // Binds and listens on `host` (an address) and `port` (0: a free one);
    // accepting starts on the thread's main context.
    std::expected<void, std::string> listen(SoupServer* server, const std::string& host, uint16_t port);
    uint16_t port() const { return m_port; }

private:
    static gboolean on_incoming(GSocket*, GIOCondition, gpointer self);
    static gboolean on_retry(gpointer self);
    void watch();
    bool accept_one();

    SoupServer* m_server = nullptr;
    GSocket* m_socket = nullptr;
    GSource* m_source = nullptr;
    guint m_retry = 0;
    uint16_t m_port = 0;
    bool m_reported_failure = false;
};

}  // namespace velsor::shell
