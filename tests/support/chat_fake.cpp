/*
 * Starts a Node script as a child process, learns its port from the first line it prints, and
 * steers it with HTTP requests to paths under /__fake/. Public calls go through control(), which
 * makes one curl handle per request and reports transport failures in the reply instead of
 * throwing. Only script() turns a refusal into an exception.
 */
#include "support/chat_fake.hpp"

#include <curl/curl.h>

#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velsor::test {
namespace {

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

ChatFake::ChatFake() : m_process(VELSOR_NODE, {VELSOR_CHAT_FAKE}, {}) {
    auto line = m_process.read_stdout_line(std::chrono::seconds(20));
    if (!line) return;
    // With exceptions off, text that is not JSON gives a discarded value, which is no object; the
    // port then stays 0 and started() is false.
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (parsed.is_object() && parsed.contains("port")) m_port = parsed["port"].get<int>();
}

void ChatFake::script(const nlohmann::json& replies) {
    auto list = replies.is_array() ? replies : nlohmann::json::array({replies});
    auto reply = control("POST", "/__fake/replies", list.dump());
    if (reply.status != 200) throw std::runtime_error("the fake refused the script: " + reply.body + reply.error);
}

nlohmann::json ChatFake::requests() { return control("GET", "/__fake/requests", "").json(); }

void ChatFake::reset() { control("POST", "/__fake/reset", ""); }

HttpReply ChatFake::control(const std::string& method, const std::string& path, const std::string& body) {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    std::string address = url() + path;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // A script can carry megabytes of body (a runtime archive); a loaded machine takes its time with it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (method == "POST") {
        // curl keeps only the pointer, so body has to outlive curl_easy_perform.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.error = curl_easy_strerror(rc);
    }
    curl_easy_cleanup(curl);
    return reply;
}

int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_port asks the kernel to pick a free port, and getsockname reads back which
    // one. Without a listen() call, connections to it are refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace velsor::test
