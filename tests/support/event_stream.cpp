#include "support/event_stream.hpp"

#include <curl/curl.h>

namespace velsor::test {

EventStream::EventStream(const std::string& base_url, const std::string& token) {
    m_thread = std::thread([this, url = base_url + "/events", auth = "Authorization: Bearer " + token] {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &EventStream::on_bytes);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                         +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                             return static_cast<EventStream*>(self)->m_stop.load() ? 1 : 0;
                         });
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        std::lock_guard lock(m_mutex);
        m_connected = true;  // also when it failed: nobody waits forever
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_connected; });
}

EventStream::~EventStream() {
    m_stop.store(true);
    m_thread.join();
}

size_t EventStream::on_bytes(char* data, size_t size, size_t count, void* self) {
    static_cast<EventStream*>(self)->take({data, size * count});
    return size * count;
}

void EventStream::take(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    m_connected = true;
    m_pending.append(bytes);
    size_t end;
    while ((end = m_pending.find("\n\n")) != std::string::npos) {
        std::string frame = m_pending.substr(0, end);
        m_pending.erase(0, end + 2);
        ServerEvent event;
        size_t at = 0;
        while (at <= frame.size()) {
            size_t eol = frame.find('\n', at);
            std::string line = frame.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            if (line.starts_with("event: ")) event.name = line.substr(7);
            else if (line.starts_with("data: ")) event.data = line.substr(6);
            if (eol == std::string::npos) break;
            at = eol + 1;
        }
        if (!event.name.empty()) m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
}

bool EventStream::wait_for(const std::function<bool(const std::vector<ServerEvent>&)>& done,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

std::vector<ServerEvent> EventStream::events() {
    std::lock_guard lock(m_mutex);
    return m_events;
}

}  // namespace velsor::test
