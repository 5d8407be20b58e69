/*
 * Takes connections off a listening socket from a main-loop source, hands each to libsoup as a
 * stream and shuts down those that are slow to send a request head. accept_one makes an entry in
 * m_connections for each socket; m_unproven lists, by age, those still counted against the cap.
 * Both hold bare pointers without references, so on_socket_gone must clear an entry when its
 * socket object goes. Time-outs and the cap only shut a socket down; its entry stays until the
 * server lets go.
 */
#include "shell/serve_listener.hpp"

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace velsor::shell {
namespace {

// After a failed accept (no descriptor left, most likely) the waiting
// connection stays queued; trying again at once would spin.
constexpr unsigned kRetryAfterFailedAcceptMs = 100;
constexpr const char* kSocketKey = "velsor-socket";

}  // namespace

ServeListener::~ServeListener() {
    // Sockets can outlive the listener in the server's hands, so their weak references must go, or
    // on_socket_gone would run with a dangling pointer.
    for (auto& [socket, connection] : m_connections) {
        if (connection.deadline) g_source_remove(connection.deadline);
        g_object_weak_unref(G_OBJECT(socket), &ServeListener::on_socket_gone, this);
    }
    if (m_retry) g_source_remove(m_retry);
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
    if (m_socket) {
        g_socket_close(m_socket, nullptr);
        g_object_unref(m_socket);
    }
}

std::expected<void, std::string> ServeListener::listen(SoupServer* server, const std::string& host, uint16_t port) {
    m_server = server;
    // A quarter of the soft limit, held between 1 and 256: a limit of 400 gives 100, 1024 gives
    // 256. The floor of 1 matters because track would otherwise take the front of an empty list.
    if (struct rlimit files {}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        m_unproven_cap = std::clamp<size_t>(files.rlim_cur / 4, 1, kMaxUnprovenConnections);
    }
    // Only numeric addresses parse here; a host name such as localhost is refused.
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return std::unexpected(fmt::format("{} is not an address", host));
    GSocketAddress* socket_address = g_inet_socket_address_new(address, port);
    GError* error = nullptr;
    m_socket = g_socket_new(g_inet_address_get_family(address), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    g_object_unref(address);
    // GLib's default backlog of 10 makes a burst of page loads wait for SYN retries.
    if (m_socket) g_socket_set_listen_backlog(m_socket, 128);
    // The chain stops at the first failure, so error is set at most once; a socket left from a
    // failed attempt is released by the destructor.
    bool ok = m_socket && g_socket_bind(m_socket, socket_address, TRUE, &error) && g_socket_listen(m_socket, &error);
    g_object_unref(socket_address);
    if (!ok) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected(message);
    }
    // on_incoming accepts until the call would block; a blocking socket would hang the loop there.
    g_socket_set_blocking(m_socket, FALSE);
    if (GSocketAddress* bound = g_socket_get_local_address(m_socket, nullptr)) {
        m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
    }
    watch();
    return {};
}

void ServeListener::watch() {
    m_source = g_socket_create_source(m_socket, G_IO_IN, nullptr);
    g_source_set_callback(m_source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&ServeListener::on_incoming)),
                          this, nullptr);
    g_source_attach(m_source, nullptr);
}

gboolean ServeListener::on_incoming(GSocket*, GIOCondition, gpointer self) {
    auto* listener = static_cast<ServeListener*>(self);
    while (listener->accept_one()) {
    }
    // A failed accept can leave the descriptor readable, so the source goes until the retry.
    // G_SOURCE_REMOVE makes GLib destroy it; only our own reference is dropped here.
    if (listener->m_retry) {
        g_source_unref(listener->m_source);
        listener->m_source = nullptr;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean ServeListener::on_retry(gpointer self) {
    auto* listener = static_cast<ServeListener*>(self);
    // The timer ends with this return, so its id must not be left for the destructor to remove.
    listener->m_retry = 0;
    listener->watch();
    return G_SOURCE_REMOVE;
}

GSocket* connection_socket(SoupServerMessage* msg) {
    GSocketAddress* remote = soup_server_message_get_remote_address(msg);
    return remote ? static_cast<GSocket*>(g_object_get_data(G_OBJECT(remote), kSocketKey)) : nullptr;
}

// True when a connection was taken and another may be waiting.
bool ServeListener::accept_one() {
    GError* error = nullptr;
    GSocket* client = g_socket_accept(m_socket, nullptr, &error);
    if (!client) {
        bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        if (!would_block) {
            // One line for a run of failures, not ten a second at the 100 ms retry; the next
            // successful accept resets the flag.
            if (!m_reported_failure)
                std::fprintf(stderr, "[serve] cannot accept a connection (%s); trying again\n", error->message);
            m_reported_failure = true;
            m_retry = g_timeout_add(kRetryAfterFailedAcceptMs, &ServeListener::on_retry, this);
        }
        g_error_free(error);
        return false;
    }
    m_reported_failure = false;
    g_socket_set_timeout(client, kIdleConnectionSeconds);
    track(client);
    GSocketConnection* connection = g_socket_connection_factory_create_connection(client);
    GSocketAddress* local = g_socket_get_local_address(client, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(client, nullptr);
    // The server keeps this address for the connection's life and shows no
    // socket for a connection it was handed as a stream.
    if (remote) g_object_set_data_full(G_OBJECT(remote), kSocketKey, g_object_ref(client), g_object_unref);
    if (!soup_server_accept_iostream(m_server, G_IO_STREAM(connection), local, remote, &error)) {
        std::fprintf(stderr, "[serve] cannot take a connection: %s\n", error->message);
        g_error_free(error);
    }
    // The server holds its own references to what it took. After a refusal, dropping these ends
    // the connection, and the weak reference then clears the entry track made.
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    g_object_unref(connection);
    g_object_unref(client);
    return true;
}

void ServeListener::track(GSocket* socket) {
    // Room is made before the new socket joins: with a cap of 256, the 257th unproven connection
    // shuts down the first.
    if (m_unproven.size() >= m_unproven_cap) close_oldest_unproven();
    Connection& connection = m_connections[socket];
    m_unproven.push_back(socket);
    // Told when the server lets the connection go, whoever closes it.
    g_object_weak_ref(G_OBJECT(socket), &ServeListener::on_socket_gone, this);
    arm_deadline(socket, connection);
}

void ServeListener::close_oldest_unproven() {
    GSocket* oldest = m_unproven.front();
    m_unproven.pop_front();
    m_connections[oldest].counted = false;  // the server drops it now
    g_socket_shutdown(oldest, TRUE, TRUE, nullptr);
}

struct HeadDeadline {
    ServeListener* listener;
    GSocket* socket;
};

void ServeListener::arm_deadline(GSocket* socket, Connection& connection) {
    if (connection.deadline) g_source_remove(connection.deadline);
    // The timer owns its HeadDeadline: the last argument frees it whether the timer fires or is
    // removed.
    connection.deadline = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, connection.authorised ? kIdleConnectionSeconds : kRequestHeadSeconds,
        &ServeListener::on_head_deadline, new HeadDeadline{this, socket},
        [](gpointer data) { delete static_cast<HeadDeadline*>(data); });
}

gboolean ServeListener::on_head_deadline(gpointer data) {
    // The weak reference removes this timer before the socket goes, so it is still there.
    const auto* deadline = static_cast<HeadDeadline*>(data);
    // Returning G_SOURCE_REMOVE ends the timer, so the stored id is cleared to keep later code
    // from removing a stale one.
    deadline->listener->m_connections[deadline->socket].deadline = 0;
    g_socket_shutdown(deadline->socket, TRUE, TRUE, nullptr);
    return G_SOURCE_REMOVE;
}

// The socket is already being torn down, so the pointer serves only as a key.
void ServeListener::on_socket_gone(gpointer self, GObject* socket) {
    auto* listener = static_cast<ServeListener*>(self);
    auto* gone = reinterpret_cast<GSocket*>(socket);
    auto found = listener->m_connections.find(gone);
    if (found == listener->m_connections.end()) return;
    if (found->second.deadline) g_source_remove(found->second.deadline);
    if (found->second.counted) listener->m_unproven.remove(gone);
    listener->m_connections.erase(found);
}

void ServeListener::head_started(GSocket* socket) {
    auto found = m_connections.find(socket);
    if (found != m_connections.end()) arm_deadline(socket, found->second);
}

// Stopping the timer leaves the rest of the exchange to the socket's idle time-out. authorised is
// never taken back: a later refused request on the same connection neither shortens its next wait
// nor counts it again.
void ServeListener::head_read(GSocket* socket, bool authorised) {
    auto found = m_connections.find(socket);
    if (found == m_connections.end()) return;
    Connection& connection = found->second;
    if (connection.deadline) g_source_remove(connection.deadline);
    connection.deadline = 0;
    if (authorised) connection.authorised = true;
    if (authorised && connection.counted) {
        connection.counted = false;
        m_unproven.remove(socket);
    }
}

}  // namespace velsor::shell
