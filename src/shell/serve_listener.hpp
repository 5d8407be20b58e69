#pragma once
// The serve backend's listening socket. It accepts connections itself and hands
// them to the HTTP server, so that it can give every connection an idle
// time-out and keep accepting after the process ran out of file descriptors
// (libsoup's own listener stops for good at the first failed accept).

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <expected>
#include <list>
#include <string>
#include <unordered_map>

namespace velsor::shell {

// A connection that sends or receives nothing for this long is closed.
inline constexpr unsigned kIdleConnectionSeconds = 30;
// A request's whole head (request line and headers) must arrive within this
// time of the server starting to wait for it: a byte now and then keeps a
// connection from being idle, never from this. A connection that carried an
// authorised request waits for its next head as long as it may stay idle.
inline constexpr unsigned kRequestHeadSeconds = 10;
// At most this many connections that have not yet carried an authorised
// request, and never more than a quarter of the descriptors the process may
// open: past it the oldest of them is closed, so that strangers cannot hold
// every descriptor and keep the page's own calls out.
inline constexpr size_t kMaxUnprovenConnections = 256;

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

    // The server began to wait for a request's head on `socket`'s connection.
    void head_started(GSocket* socket);
    // The head is in; `authorised`: the request passed the gate, and its
    // connection no longer counts against the cap.
    void head_read(GSocket* socket, bool authorised);

private:
    struct Connection {
        guint deadline = 0;
        bool authorised = false;  // it carried a request that passed the gate
        bool counted = true;      // against the cap, in m_unproven
    };
    static gboolean on_head_deadline(gpointer data);
    static void on_socket_gone(gpointer self, GObject* socket);
    void track(GSocket* socket);
    void close_oldest_unproven();
    void arm_deadline(GSocket* socket, Connection& connection);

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
    size_t m_unproven_cap = kMaxUnprovenConnections;
    std::unordered_map<GSocket*, Connection> m_connections;
    std::list<GSocket*> m_unproven;  // oldest first
};

}  // namespace velsor::shell
