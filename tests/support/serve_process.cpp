/*
 * Launches a program with captured output, and on top of that a `--serve` instance that tests
 * reach over HTTP or a raw socket. ChildProcess forks, then collects both pipes through pump(),
 * which its reading and waiting methods call while they wait. ServeInstance takes its address and
 * token from the first line the child prints, so requests make sense only once started() is true.
 * call() and post() both end in send(), which builds a new curl handle each time. Two small file
 * helpers close the set.
 */
#include "support/serve_process.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velsor::test {
namespace {

using Clock = std::chrono::steady_clock;

// curl takes a return value other than the byte count as a write error and aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd) {
    std::vector<std::string> env_strings;
    // Inherited variables named in `env` are dropped here and those with a value are added below.
    // With A=0, B=2, C=3 inherited and {A: "1", B: nullopt} given, the child gets C=3 and A=1.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (!env.contains(name)) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env) {
        if (v) env_strings.push_back(k + "=" + *v);
    }
    std::vector<char*> envp;
    // envp points into the strings of env_strings, and argv into arg_strings, so neither vector
    // may change from here to the execve. Both are built before the fork, which leaves the child
    // only plain system calls to make.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{binary};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps stray copies of the pipe ends out of executed programs; a write end left
    // open elsewhere would hold back end of file. dup2 clears the flag on descriptors 1 and 2, so
    // the child's output survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    // Parent and child both call setpgid, so the group exists whichever runs first. terminate()
    // and wait() signal -m_pid and depend on it.
    if (m_pid == 0) {
        ::setpgid(0, 0);
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // wait() reports 126 when the folder cannot be entered and 127 when the program cannot be
        // executed. _exit skips the exit handlers and stream flushing copied from the test
        // process.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(m_pid, m_pid);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its own write ends by now; otherwise read() would never report end of
    // file.
    m_out = out[0];
    m_err = err[0];
    ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    ::fcntl(m_err, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // SIGTERM first, then up to five seconds to exit before wait() kills the group. Waiting also
    // reaps the child, so no zombie remains.
    terminate();
    wait(std::chrono::seconds(5));
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
}

void ChildProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[2];
    nfds_t n = 0;
    if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
    if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
    // With both pipes closed there is nothing to poll, so it sleeps instead, which keeps the loops
    // in wait() from spinning.
    if (n == 0) {
        ::usleep(static_cast<useconds_t>(timeout.count() * 1000));
        return;
    }
    ::poll(fds, n, static_cast<int>(timeout.count()));
    char buffer[8192];
    // Both pipes are emptied whichever one was ready, so a child that fills stderr does not block
    // while a test waits for stdout. The descriptors are non-blocking: a read with no data returns
    // -1 and ends the inner loop.
    for (int* fd : {&m_out, &m_err}) {
        if (*fd < 0) continue;
        std::string& into = fd == &m_out ? m_out_buffer : m_err_buffer;
        for (;;) {
            ssize_t got = ::read(*fd, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, static_cast<size_t>(got));
                continue;
            }
            // Zero means end of file, and -1 marks the pipe as finished for the other methods. A
            // failed read leaves it open for the next pump.
            if (got == 0) {
                ::close(*fd);
                *fd = -1;
            }
            break;
        }
    }
}

std::optional<std::string> ChildProcess::read_stdout_line(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the deadline is checked, so a line that has already
        // arrived is returned even with a zero timeout.
        auto nl = m_out_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_out_buffer.substr(0, nl);
            m_out_buffer.erase(0, nl + 1);
            return line;
        }
        // Text without a final newline is not returned when the output ends; it stays in the
        // buffer.
        if (Clock::now() >= deadline || (m_out < 0)) return std::nullopt;
        pump(std::chrono::milliseconds(20));
    }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    auto deadline = Clock::now() + timeout;
    while (!m_reaped) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        // The status is kept, so a later wait() returns it without calling waitpid again. A child
        // ended by a signal gives -1.
        if (r == m_pid) {
            m_reaped = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (r < 0) break;
        // Past the deadline the whole group is killed, including helpers the child started in it.
        // The new deadline spaces out further kills until the child is reaped.
        if (Clock::now() >= deadline) {
            ::kill(-m_pid, SIGKILL);
            deadline = Clock::now() + std::chrono::seconds(5);
        }
        // Serves as the pause between checks and keeps the pipes from filling, which could stop
        // the child from ever exiting.
        pump(std::chrono::milliseconds(20));
    }
    while (m_out >= 0 || m_err >= 0) pump(std::chrono::milliseconds(20));
    // Both pipes have reached end of file here, which is why stderr_text() is complete after
    // wait().
    return m_status;
}

std::string ChildProcess::stderr_text() {
    pump(std::chrono::milliseconds(0));
    return m_err_buffer;
}

void ChildProcess::terminate() {
    // Once reaped, the process number may be given to another process, so no signal is sent.
    if (m_pid > 0 && !m_reaped) ::kill(-m_pid, SIGTERM);
}

ServeInstance::ServeInstance(const std::string& binary, std::vector<std::string> extra_args,
                             std::map<std::string, std::optional<std::string>> env, const std::string& cwd,
                             std::vector<std::string> launcher)
    : m_process(launcher.empty() ? binary : launcher.front(),
                [&] {
                    std::vector<std::string> args;
                    // With launcher {"sh", "run.sh"} and extra argument "-x", this runs sh with
                    // run.sh, the binary, --serve and -x.
                    if (!launcher.empty()) {
                        args.assign(launcher.begin() + 1, launcher.end());
                        args.push_back(binary);
                    }
                    args.push_back("--serve");
                    args.insert(args.end(), extra_args.begin(), extra_args.end());
                    return args;
                }(),
                [&] {
                    // The memory backend keeps GSettings changes out of the user's stored
                    // settings; try_emplace lets a value from the caller win.
                    env.try_emplace("GSETTINGS_BACKEND", "memory");
                    return env;
                }(),
                cwd) {
    auto line = m_process.read_stdout_line(std::chrono::seconds(20));
    if (!line) return;
    m_first_line = *line;
    const std::string prefix = "Serving ";
    auto token_at = line->find("/?token=");
    if (!line->starts_with(prefix) || token_at == std::string::npos) return;
    m_base_url = line->substr(prefix.size(), token_at - prefix.size());
    m_token = line->substr(token_at + 8);
}

HttpReply ServeInstance::call(const std::string& command, const nlohmann::json& args) {
    return post("/ipc/" + command, args.dump());
}

HttpReply ServeInstance::post(const std::string& path, const std::string& body, bool with_token) {
    return send({"POST", path, body, {"Content-Type: application/json"}, with_token});
}

HttpReply ServeInstance::send(const HttpRequest& request) {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.error = "curl_easy_init failed";
        return reply;
    }
    std::string url = m_base_url + request.path;
    // curl does not copy this list, so it is freed only after the transfer. The valueless
    // "Expect:" entry stops curl from sending "Expect: 100-continue" and pausing before a large
    // body.
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    std::string auth = "Authorization: Bearer " + m_token;
    if (request.with_token) headers = curl_slist_append(headers, auth.c_str());
    // curl adds its own type for bodies; a request that names none sends none.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The body goes out only with POST; for other methods it is ignored.
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // Called once per header line. "Content-Type: text/html\r\n" is stored as content-type with
    // the value text/html; the status line has no colon and is skipped. A repeated header keeps
    // its last value.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        std::string line(data, size * count);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
            (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
        }
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    CURLcode rc = curl_easy_perform(curl);
    // A time-out after the headers still tells the status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Status and error can both be set: an event stream cut off by the timeout has its status and
    // the time-out text.
    if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

int send_raw(const ServeInstance& server, std::string request) {
    // The server must have started: on an empty base URL substr throws.
    std::string authority = server.base_url().substr(std::string_view("http://").size());
    auto fill = [&](std::string_view mark, const std::string& value) {
        for (size_t at; (at = request.find(mark)) != std::string::npos;) request.replace(at, mark.size(), value);
    };
    fill("{AUTHORITY}", authority);
    fill("{TOKEN}", server.token());
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(authority.substr(authority.rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A partial send counts as failure. MSG_NOSIGNAL makes a closed connection an error return
    // instead of a SIGPIPE that would end the test program.
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    if (!sent) {
        ::close(fd);
        return -1;
    }
    // The caller owns the socket and has to close it.
    return fd;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velsor-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace velsor::test
