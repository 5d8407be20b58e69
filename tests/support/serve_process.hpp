#pragma once
// Test helper: runs the real `velsor --serve` binary and talks to it over HTTP
// the way the browser does (POST /ipc/<command> with the run's token).

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velsor::test {

struct HttpReply {
    long status = 0;     // 0 when no answer arrived
    std::string body;
    std::string error;   // the transport's text when status is 0
    std::map<std::string, std::string> headers;  // names in lower case; filled by send()

    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Runs `binary args...` with the environment changed as given (nullopt
// removes a variable) in its own process group; stdout and stderr are captured.
class ChildProcess {
public:
    ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, waiting at most `timeout`.
    std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout);
    // Waits for the exit (killing the group after `timeout`); the exit status, or -1.
    int wait(std::chrono::milliseconds timeout);
    // What the child wrote to standard error so far (after wait(): all of it).
    std::string stderr_text();
    void terminate();
    pid_t pid() const { return m_pid; }

private:
    void pump(std::chrono::milliseconds timeout);
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_out_buffer;
    std::string m_err_buffer;
    int m_status = -1;
    bool m_reaped = false;
};

// One request as a browser or another program might send it.
struct HttpRequest {
    std::string method = "POST";
    std::string path;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"; curl's own are left out unless named
    bool with_token = true;            // adds the bearer header
    long timeout_ms = 90000;           // above a command's longest time-out (60 s for a Git pull or push);
                                       // an endless answer (the event stream) ends here
};

// A running `velsor --serve` on a free loopback port.
class ServeInstance {
public:
    // `launcher` (e.g. a shell that lowers a limit, then execs) runs the binary
    // as its last arguments when given.
    ServeInstance(const std::string& binary, std::vector<std::string> extra_args,
                  std::map<std::string, std::optional<std::string>> env, const std::string& cwd = {},
                  std::vector<std::string> launcher = {});
    bool started() const { return !m_base_url.empty(); }
    const std::string& base_url() const { return m_base_url; }  // "http://127.0.0.1:PORT"
    const std::string& token() const { return m_token; }
    const std::string& first_line() const { return m_first_line; }

    HttpReply call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
    HttpReply post(const std::string& path, const std::string& body, bool with_token = true);
    HttpReply send(const HttpRequest& request);
    ChildProcess& process() { return m_process; }

private:
    ChildProcess m_process;
    std::string m_first_line;
    std::string m_base_url;
    std::string m_token;
};

// A socket connected to the instance on which `request` (raw HTTP, the
// authority and token filled in where it says {AUTHORITY} and {TOKEN}) was
// sent, for a peer that then misbehaves: stops reading, stops sending. -1 when
// it could not connect or send.
int send_raw(const ServeInstance& server, std::string request);

// The whole content of a file; empty when it cannot be read.
std::string read_whole_file(const std::string& path);

// A fresh empty folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace velsor::test
