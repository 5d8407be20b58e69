// Call bodies through the real program in --serve mode: a body that stops
// halfway holds up no other call, in any lane (the direct commands, the pieces
// of a call, the shell services), and is answered once it has been silent too long.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

using namespace velsor::test;
using namespace std::chrono_literals;

namespace {

// A sender that writes its headers and the start of its body, then nothing more.
class StalledSender {
public:
    StalledSender(const ServeInstance& server, const std::string& path, const std::string& extra_header = {})
        : m_socket(send_raw(server, "POST " + path +
                                        " HTTP/1.1\r\nHost: {AUTHORITY}\r\nAuthorization: Bearer {TOKEN}\r\n"
                                        "Content-Type: application/json\r\nContent-Length: 200\r\n" +
                                        extra_header + "\r\n{\"")) {}
    ~StalledSender() {
        if (m_socket >= 0) ::close(m_socket);
    }
    bool sent() const { return m_socket >= 0; }
    // Whether the connection is open with no answer yet, without waiting.
    bool waiting() {
        char byte;
        return ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // Everything the program sends until it closes, waiting at most `timeout` for each piece.
    std::string answer(std::chrono::seconds timeout) {
        timeval limit{static_cast<time_t>(timeout.count()), 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    int m_socket = -1;
};

TEST(CallBodies, AStalledBodyHoldsUpNoOtherCallAndIsAnsweredOnceSilentTooLong) {
    TempDir data;
    TempDir work;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}}, work.path());
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    auto settings = server.call("load_settings");
    ASSERT_EQ(settings.status, 200) << settings.body;

    // One stalled body for each way a call can wait for its lane.
    std::vector<std::unique_ptr<StalledSender>> stalled;
    stalled.push_back(std::make_unique<StalledSender>(server, "/ipc/save_settings"));
    stalled.push_back(std::make_unique<StalledSender>(server, "/ipc/write_file", "X-Velsor-Piece: p1 0 last\r\n"));
    stalled.push_back(std::make_unique<StalledSender>(server, "/ipc/plugin:dialog%7Cmessage"));
    stalled.push_back(std::make_unique<StalledSender>(server, "/ipc/plugin:path%7Cbasename"));
    for (auto& s : stalled) ASSERT_TRUE(s->sent());

    // The same kinds of call, whole, are answered while those bodies still wait.
    EXPECT_EQ(server.call("load_settings").body, settings.body);
    std::string target = (std::filesystem::path(work.path()) / "out.bin").string();
    auto piece = server.send({"POST", "/ipc/write_file", R"({"path":")" + target + R"(","contents":[111,107]})",
                              {"Content-Type: application/json", "X-Velsor-Piece: p2 0 last"}});
    EXPECT_EQ(piece.status, 200) << piece.body;
    EXPECT_EQ(read_whole_file(target), "ok");
    EXPECT_EQ(server.call("plugin:dialog%7Cmessage", {{"message", "m"}, {"title", "t"}}).status, 200);
    EXPECT_EQ(server.call("plugin:path%7Cbasename", {{"path", "/a/b.md"}}).body, R"("b.md")");
    // Not one of them waited for a stalled body to be given up.
    for (auto& s : stalled) EXPECT_TRUE(s->waiting()) << "a stalled call was answered or closed already";

    // Silence past the idle limit (20 s) is answered, and the call never ran.
    for (auto& s : stalled) {
        std::string answer = s->answer(90s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << answer;
        EXPECT_NE(answer.find(R"("the call's body stopped arriving: nothing came for 20 s")"), std::string::npos) << answer;
    }
    EXPECT_EQ(server.call("load_settings").body, settings.body);
}

}  // namespace
