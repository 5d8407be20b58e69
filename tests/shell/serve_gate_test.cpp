// Who gets through to the real program in --serve mode, and what a local file
// may do once served.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velsor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string port_of(const std::string& base_url) { return base_url.substr(base_url.rfind(':') + 1); }

// Encodes every byte outside [A-Za-z0-9._-] the way the page does.
std::string encode(const std::string& text) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and a negative byte would also
    // index outside the hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
        else {
            static constexpr char hex[] = "0123456789ABCDEF";
            // The high four bits give the first digit and the low four the second: "/" is 0x2F and
            // becomes "%2F", and "%" itself becomes "%25".
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

// A raw connection, for what curl will not send: headers without their body.
class RawConnection {
public:
    // Connects to the loopback address and blocks until that succeeds or fails. A failure is only
    // recorded, so a test that depends on the connection asks connected() first.
    explicit RawConnection(const std::string& port) {
        // Close-on-exec keeps this socket out of programs the test starts later; a copy held there
        // would keep the connection open after the destructor closed this one.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool connected() const { return m_connected; }
    // The result of the write is dropped on purpose: what became of the text shows in what is read
    // back afterwards.
    void send_text(const std::string& text) { (void)!::write(m_fd, text.data(), text.size()); }
    // What came until `marker` arrived, the server closed, or `timeout` passed.
    std::string read_until(std::string_view marker, std::chrono::milliseconds timeout) {
        std::string got;
        // The deadline is fixed once and each poll gets only the time left, so a server that
        // trickles bytes cannot stretch the wait. The marker is sought in everything gathered so
        // far, which finds it even when two reads split it.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.find(marker) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    // Everything until the server closes, or what came within `timeout`.
    std::string read_until_closed(std::chrono::milliseconds timeout, bool* closed = nullptr) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // Zero is an orderly close and a negative result an error such as a reset; after poll
            // reported the socket ready, both count as closed.
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Every test gets its own running program with fresh data and work folders, so a settings file
// found there can only come from that test's calls.
class ServeGate : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{},
                                                 std::map<std::string, std::optional<std::string>>{{"LOCALAPPDATA", data.path()}},
                                                 work.path());
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
        port = port_of(server->base_url());
        // The cookie's name carries the port. Browsers do not separate cookies by port, so two
        // runs on the same machine would otherwise overwrite each other's.
        cookie = "Cookie: velsor_token_" + port + "=" + server->token();
        origin = "http://127.0.0.1:" + port;
    }
    // The run's token with its first character changed, whatever that character is.
    std::string wrong_token() const {
        std::string wrong = server->token();
        // The replacement always differs from what was there: "0" becomes "1" and anything else
        // becomes "0". The length stays the same, so a refusal cannot come from the length alone.
        wrong[0] = wrong[0] == '0' ? '1' : '0';
        return wrong;
    }
    fs::path settings_file() const { return fs::path(data.path()) / "velsor" / "settings.json"; }

    // Members are destroyed in reverse order, so the server declared after the two folders goes
    // first and does not lose them while it is still running.
    TempDir data;
    TempDir work;
    std::unique_ptr<ServeInstance> server;
    std::string port, cookie, origin;
};

TEST_F(ServeGate, OnlyTheRunsOwnPageAndTokenGetACommandRun) {
    const std::string token = server->token();
    std::string flipped = token;
    flipped[0] = flipped[0] == 'a' ? 'b' : 'a';
    const std::string json = "Content-Type: application/json";
    const std::string same_origin = "Sec-Fetch-Site: same-origin";
    // A page on the same host but another port. Browsers call that same-site, though not
    // same-origin, and send the cookie along, so the cookie alone must not be enough.
    const std::string other_page = "Origin: http://127.0.0.1:9";
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        // True has the request carry the run's real token in its Authorization header. The rows
        // with false rely on their listed headers alone.
        bool bearer;
        long status;
    };
    // The two codes part the reasons: 401 where no valid token or cookie came, 403 where one did
    // but the origin, content type or Host is wrong. The prefix and "token and more" rows rule out
    // comparing only part of the token.
    const Case refused[] = {
        {"no token", {json, same_origin}, false, 401},
        {"wrong token", {json, "Authorization: Bearer " + flipped}, false, 401},
        {"token prefix", {json, "Authorization: Bearer " + token.substr(0, token.size() - 1)}, false, 401},
        {"token and more", {json, "Authorization: Bearer " + token + "0"}, false, 401},
        {"wrong cookie", {json, same_origin, "Cookie: velsor_token_" + port + "=" + flipped}, false, 401},
        {"another run's cookie", {json, same_origin, "Cookie: velsor_token_1=" + token}, false, 401},
        {"cross-origin form", {cookie, "Content-Type: application/x-www-form-urlencoded", other_page, "Sec-Fetch-Site: same-site"}, false, 403},
        {"JSON from a page on another port", {cookie, json, other_page, "Sec-Fetch-Site: same-site"}, false, 403},
        {"plain text from the own page", {cookie, "Content-Type: text/plain;charset=UTF-8", same_origin}, false, 403},
        {"cookie with no origin at all", {cookie, json}, false, 403},
        {"wrong Host", {json, "Host: velsor.example:" + port}, true, 403},
        {"Host of another port", {json, "Host: 127.0.0.1:1"}, true, 403},
    };
    const std::string body = R"({"settings":{"theme":"dark"}})";
    for (const auto& c : refused) {
        auto reply = server->send({"POST", "/ipc/save_settings", body, c.headers, c.bearer});
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    }
    // Checked once after the loop, this covers all the refused rows, because nothing in between
    // removes the file.
    EXPECT_FALSE(fs::exists(settings_file())) << "a refused call ran";

    const Case accepted[] = {
        {"right token", {json}, true, 200},
        {"cookie, JSON, own page", {cookie, json, same_origin}, false, 200},
        {"cookie, JSON, own origin", {cookie, "Content-Type: application/json; charset=utf-8", "Origin: " + origin}, false, 200},
    };
    for (const auto& c : accepted) {
        // Removed before each call, so that the file found afterwards was written by this row and
        // not by the one before.
        fs::remove(settings_file());
        auto reply = server->send({"POST", "/ipc/save_settings", body, c.headers, c.bearer});
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_TRUE(fs::exists(settings_file())) << c.what;
    }
    // Menu activations pass the same gate.
    EXPECT_EQ(server->send({"POST", "/menu/file-open", "{}", {cookie, "Content-Type: text/plain", same_origin}, false}).status, 403);
}

TEST_F(ServeGate, OnlyTheRightAddressSetsTheCookie) {
    // The wrong token must earn neither the page nor a cookie. If the cookie were set before the
    // check, the next request would get in with it.
    auto wrong = server->send({"GET", "/?token=" + wrong_token(), "", {}, false});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_FALSE(wrong.headers.contains("set-cookie"));
    // What a wrong address would have left behind opens nothing.
    auto with_wrong_cookie =
        server->send({"GET", "/index.html", "", {"Cookie: velsor_token_" + port + "=" + wrong_token()}, false});
    EXPECT_EQ(with_wrong_cookie.status, 401);

    // Browsers send "none" when the user opens an address directly, which is how the printed
    // address with its token is reached.
    auto right = server->send({"GET", "/?token=" + server->token(), "", {"Sec-Fetch-Site: none"}, false});
    EXPECT_EQ(right.status, 200);
    EXPECT_NE(right.body.find("<html"), std::string::npos);
    EXPECT_NE(right.headers["set-cookie"].find("velsor_token_" + port + "=" + server->token()), std::string::npos);
    EXPECT_NE(right.headers["set-cookie"].find("HttpOnly"), std::string::npos);
    EXPECT_NE(right.headers["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos);
    // The page's own files load with the cookie; a page elsewhere cannot pull them in.
    EXPECT_EQ(server->send({"GET", "/index.html", "", {cookie, "Sec-Fetch-Site: same-origin"}, false}).status, 200);
    // Even with a valid cookie the request is refused when the browser says that another site
    // caused it.
    EXPECT_EQ(server->send({"GET", "/index.html", "", {cookie, "Sec-Fetch-Site: cross-site"}, false}).status, 403);

    auto events = server->send({"GET", "/events", "", {}, true, 1500});
    EXPECT_EQ(events.status, 200);
    EXPECT_EQ(events.headers["content-type"], "text/event-stream");
    // Without the token the stream is closed to a caller just as the commands are.
    EXPECT_EQ(server->send({"GET", "/events", "", {}, false, 1500}).status, 401);
}

TEST_F(ServeGate, ALocalFileIsServedInertAndItsPathDecodedOnce) {
    auto folder = fs::path(work.path());
    // The script would call a command if the picture were opened as a document on the program's
    // own origin. The sandbox policy checked below keeps it from running.
    std::ofstream(folder / "picture.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg"><script>fetch('/ipc/load_settings')</script></svg>)";
    // Two files tell one decoding from two. The name "a%41.png" travels as "a%2541.png"; decoded
    // once it is "a%41.png" again and answers "percent", decoded twice it would be "aA.png" and
    // answer "letter".
    std::ofstream(folder / "a%41.png") << "percent";
    std::ofstream(folder / "aA.png") << "letter";

    auto svg = server->send({"GET", "/asset/" + encode((folder / "picture.svg").string()), "", {}, true});
    EXPECT_EQ(svg.status, 200);
    EXPECT_EQ(svg.headers["content-type"], "image/svg+xml");
    EXPECT_EQ(svg.headers["content-security-policy"], "sandbox; default-src 'none'");
    // With nosniff the browser keeps to the declared type instead of guessing one from the
    // content.
    EXPECT_EQ(svg.headers["x-content-type-options"], "nosniff");

    EXPECT_EQ(server->send({"GET", "/asset/" + encode((folder / "a%41.png").string()), "", {}, true}).body, "percent");
    // An image on a page at another port carries the cookie too.
    auto embedded = server->send({"GET", "/asset/" + encode((folder / "aA.png").string()), "", {cookie, "Sec-Fetch-Site: same-site"}, false});
    EXPECT_EQ(embedded.status, 403);
}

TEST_F(ServeGate, ARefusedBodyIsNeverRead) {
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    struct Case {
        const char* what;
        // Kept as the whole header value, because one row needs a wrong token and the other the
        // right one: the size is refused even for a caller who is let in.
        std::string authorization;
        const char* length;
        const char* status_line;
    };
    const Case cases[] = {
        {"wrong token", "Bearer " + wrong_token(), "1000", "HTTP/1.1 401"},
        {"oversize body", "Bearer " + server->token(), "536870913", "HTTP/1.1 413"},  // 512 MiB + 1
    };
    for (const auto& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        // Only the headers are sent: the answer must come without waiting for the body.
        connection.send_text("POST /ipc/save_settings HTTP/1.1\r\n" + host + "Authorization: " + c.authorization +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + c.length + "\r\n\r\n{");
        bool closed = false;
        // One byte of the announced body has been sent. A server that waited for the rest would
        // run into these ten seconds, and the answer would be empty or the connection still open.
        auto answer = connection.read_until_closed(10s, &closed);
        EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
        // Closing matters as well as answering: on a connection kept open, the unread body would
        // be taken for the start of the next request.
        EXPECT_TRUE(closed) << c.what;
    }
    EXPECT_FALSE(fs::exists(settings_file()));
    // A body just within the limit is not refused for its size.
    auto fitting = server->send({"POST", "/ipc/load_settings", "{}", {"Content-Type: application/json"}, true});
    EXPECT_EQ(fitting.status, 200);
}

TEST_F(ServeGate, EveryPathIsAnsweredWhateverBytesItHolds) {
    struct Case {
        const char* method;
        std::string path;
        int status;
        // Empty text is found at position 0 of any answer, so such rows check only the status
        // line.
        const char* says;  // part of the answer; empty for any
    };
    // Nearly the longest head the server reads; a longer one ends the connection unanswered.
    const std::string long_name(60000, 'a');
    // The same bytes get different answers by route: "%ff" is 400 under /menu/ and /ipc/, where
    // the name must be UTF-8, but 404 as a page or file path, where it simply names nothing. A
    // malformed escape is 400 everywhere.
    const Case cases[] = {
        {"POST", "/menu/%ff", 400, "not UTF-8"},
        {"POST", "/menu/\xff", 400, "not UTF-8"},
        {"POST", "/menu/%C0%AF", 400, "not UTF-8"},      // an overlong "/"
        {"POST", "/menu/%ED%A0%80", 400, "not UTF-8"},   // a lone surrogate
        {"POST", "/menu/%00", 400, "percent escape"},
        {"POST", "/menu/%zz", 400, ""},  // the server's own check of the address
        {"POST", "/menu/%4", 400, ""},
        {"POST", "/menu/%", 400, ""},
        {"POST", "/menu/" + long_name, 404, "not found"},
        {"POST", "/ipc/%ff", 400, "not UTF-8"},
        {"POST", "/ipc/%C0%80", 400, "not UTF-8"},
        {"POST", "/ipc/a%00b", 400, "percent escape"},
        {"POST", "/ipc/%g0", 400, ""},
        {"POST", "/ipc/" + long_name, 404, "not found"},
        {"GET", "/%ff", 404, ""},
        {"GET", "/%", 400, ""},
        {"GET", "/asset/%ff", 404, ""},
        {"GET", "/asset/%zz", 400, ""},
    };
    // "Connection: close" makes the server end the connection after its answer, so
    // read_until_closed returns then instead of waiting out its ten seconds. The tail stops short
    // of the blank line, letting each request add its own headers first.
    const std::string request_tail = "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + server->token() +
                                     "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    // A plain call on a new connection shows that the program survived the odd address and still
    // answers.
    auto normal_call_answers = [&] {
        return server->send({"POST", "/ipc/load_settings", "{}", {"Content-Type: application/json"}, true, 10000}).status == 200;
    };
    for (const auto& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        std::string body = std::string(c.method) == "POST" ? "{}" : "";
        connection.send_text(std::string(c.method) + " " + c.path + " HTTP/1.1\r\n" + request_tail +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        auto answer = connection.read_until_closed(10s);
        // Cut to 40 characters so that a failure does not print the 60000-letter name.
        std::string shown = c.path.substr(0, 40);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << c.method << " " << shown << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find(c.says), std::string::npos) << c.method << " " << shown << ": " << answer.substr(0, 300);
        // ASSERT stops at the first path that breaks the program; going on would blame every later
        // row for it.
        ASSERT_TRUE(normal_call_answers()) << "after " << c.method << " " << shown << "\n" << server->process().stderr_text();
    }
    // The event stream opens whatever bytes its query holds, and stays open;
    // a query that is no address at all the server refuses itself.
    const std::pair<const char*, const char*> streams[] = {
        {"?x=%ff", "HTTP/1.1 200 "}, {"?%C0%80=%ED%A0%80", "HTTP/1.1 200 "}, {"?%ff=%zz", "HTTP/1.1 400 "}, {"?x=%00&&=&%", "HTTP/1.1 400 "}};
    for (const auto& [query, status_line] : streams) {
        RawConnection stream(port);
        ASSERT_TRUE(stream.connected());
        // The tail already ends its last header line, so one more line break closes the head.
        stream.send_text(std::string("GET /events") + query + " HTTP/1.1\r\n" + request_tail + "\r\n");
        // An event stream has no end to wait for, so reading stops at the greeting it sends once
        // open. A refused query never sends that, and the loop ends when the server closes.
        auto head = stream.read_until(": connected", 10s);
        EXPECT_TRUE(head.starts_with(status_line)) << query << ": " << head;
        // The stream is still open during this call, which shows that it does not occupy the
        // server for others.
        ASSERT_TRUE(normal_call_answers()) << "after /events" << query;
    }
}

TEST(ServeConnections, AnIdleConnectionIsClosed) {
    TempDir data;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}});
    ASSERT_TRUE(server.started());
    RawConnection silent(port_of(server.base_url()));
    ASSERT_TRUE(silent.connected());
    bool closed = false;
    // The minute is only the test's patience; the server has to close the connection by itself
    // before it runs out.
    silent.read_until_closed(60s, &closed);
    EXPECT_TRUE(closed) << "a connection that sends nothing is held open";
}

TEST(ServeConnections, AcceptingGoesOnAfterRunningOutOfDescriptors) {
    TempDir data;
    // The shell lowers its own descriptor limit and then replaces itself with the program, passed
    // as "$0" with its arguments in "$@". The limit therefore binds the server but not this test
    // process.
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}}, {},
                         {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\""});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    {
        std::vector<std::unique_ptr<RawConnection>> flood;
        // A hundred connections are more than the 64 descriptors allow, so the server must meet a
        // failing accept. They are not checked for success, because how many get through does not
        // matter here.
        for (int i = 0; i < 100; ++i) flood.push_back(std::make_unique<RawConnection>(port_of(server.base_url())));
        // Time for the server to run out while the flood is still held; the closing brace then
        // drops all the connections at once.
        std::this_thread::sleep_for(500ms);
    }
    // Time for the server to notice the closed connections and free their descriptors before the
    // call that has to succeed.
    std::this_thread::sleep_for(500ms);
    auto reply = server.send({"POST", "/ipc/load_settings", "{}", {"Content-Type: application/json"}, true, 10000});
    EXPECT_EQ(reply.status, 200) << reply.error << "\n" << server.process().stderr_text();
}

// A byte of the request's head every second: never idle, never a whole head.
TEST(ServeConnections, AHeadSentAByteAtATimeIsCutOffAtItsDeadline) {
    TempDir data;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}});
    ASSERT_TRUE(server.started());
    RawConnection slow(port_of(server.base_url()));
    ASSERT_TRUE(slow.connected());
    // The head is 150 bytes and lacks the blank line that would end it. At one byte a second it
    // would take about 150 seconds, far beyond the 25 allowed below.
    const std::string head = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(100, 'x');
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        slow.send_text(head.substr(i, 1));
        // Reading doubles as the one-second pause between bytes, and it ends the loop as soon as
        // the server hangs up.
        slow.read_until_closed(1s, &closed);
    }
    EXPECT_TRUE(closed) << "a head dripped a byte a second is held open";
    // The bound is measured from the first byte, so a limit that starts again with each byte
    // received would fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);

    // A whole head at once passes.
    RawConnection quick(port_of(server.base_url()));
    quick.send_text("POST /ipc/load_settings HTTP/1.1\r\nHost: " + server.base_url().substr(7) + "\r\nAuthorization: Bearer " +
                    server.token() + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    // Reading stops at the end of the head, because this request does not ask for the connection
    // to be closed and waiting for that could use up the whole time.
    EXPECT_TRUE(quick.read_until("\r\n\r\n", 10s).starts_with("HTTP/1.1 200 "));
}

// Strangers' connections that never send a request cannot hold every
// descriptor: past the cap the oldest go, and the page's calls are answered
// while the flood still stands.
TEST(ServeConnections, AFloodOfSilentConnectionsKeepsNoCallOut) {
    TempDir data;
    // The limit applies to the server only; this process has to hold all 400 sockets itself.
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}}, {},
                         {"/bin/sh", "-c", "ulimit -n 128 && exec \"$0\" \"$@\""});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    std::vector<std::unique_ptr<RawConnection>> flood;
    // The connections stay in the vector to the end of the test, so unlike the test above, nothing
    // is freed unless the server closes it.
    for (int i = 0; i < 400; ++i) flood.push_back(std::make_unique<RawConnection>(port_of(server.base_url())));
    // Several calls in a row, since a single one might get through on a descriptor that happened
    // to be free.
    for (int call = 0; call < 3; ++call) {
        auto reply = server.send({"POST", "/ipc/load_settings", "{}", {"Content-Type: application/json"}, true, 10000});
        EXPECT_EQ(reply.status, 200) << call << ": " << reply.error << "\n" << server.process().stderr_text();
    }
    size_t open = 0;
    for (auto& connection : flood) {
        bool closed = false;
        // A connection the server has dropped reports its end at once, and only one still open
        // uses the ten milliseconds, so the whole count takes about four seconds at worst.
        connection->read_until_closed(10ms, &closed);
        open += !closed;
    }
    EXPECT_LE(open, 32u) << "a quarter of the 128 descriptors at most";
}

}  // namespace
