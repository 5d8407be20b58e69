#pragma once
// Test helper: reads the server-sent events of a running `velsor --serve`, as
// the page's EventSource does, on a thread of its own.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velsor::test {

struct ServerEvent {
    std::string name;
    std::string data;  // the JSON text of the payload
};

class EventStream {
public:
    // Connects to base_url + "/events" with the token; returns once connected.
    EventStream(const std::string& base_url, const std::string& token);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Waits until `done` holds for the events received so far; false on time-out.
    bool wait_for(const std::function<bool(const std::vector<ServerEvent>&)>& done, std::chrono::milliseconds timeout);
    std::vector<ServerEvent> events();

private:
    static size_t on_bytes(char* data, size_t size, size_t count, void* self);
    void take(std::string_view bytes);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    std::vector<ServerEvent> m_events;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace velsor::test
