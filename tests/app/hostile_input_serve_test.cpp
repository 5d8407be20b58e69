// Hostile bodies and a killed save's debris, through the real program in --serve mode.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

using namespace velsor::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Starts a server process of its own for each test, so a crash or a stuck request in one cannot
// spoil the next.
class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        // LOCALAPPDATA points at a temporary folder, which keeps the settings of whoever runs the
        // tests out of reach and lets a test look for settings.json there.
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{},
                                                 std::map<std::string, std::optional<std::string>>{
                                                     {"LOCALAPPDATA", data.path()}},
                                                 work.path());
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a server that did not start.
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    // The program still answers, and its settings file is as it was.
    void expect_alive() {
        // An ordinary call that has to be answered by the same process that just took the bad
        // body.
        EXPECT_EQ(server->call("get_initial_file").status, 200) << server->process().stderr_text();
    }
    // Both folders are declared before the server. Members are destroyed in reverse order, so the
    // process goes away before the folders it uses.
    TempDir data;
    TempDir work;
    std::unique_ptr<ServeInstance> server;
};

// Wraps the number 1 in depth pairs: nested(2, "[", "]") gives [[1]].
std::string nested(size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) text += open;
    text += '1';
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST_F(HostileInput, BodiesThatAreNotOneBoundedValueAreRefusedAndTheProgramRunsOn) {
    const std::string deep_settings = R"({"settings":)" + nested(100000, R"({"a":)", "}") + "}";
    struct Case {
        const char* what;
        std::string body;
        std::string error;  // a part of the error text
    };
    // The NUL is added as a single character, because a string made from a plain literal would end
    // at it. A parser that stops at the NUL would accept the first object and never notice the
    // second.
    std::string nul_tail = R"({"settings":{"a":1}})";
    nul_tail += '\0';
    nul_tail += R"({"settings":{"a":2}})";
    std::string nul_garbage = R"({"settings":{"a":1}})";
    // The length of 10 counts the NUL and the nine characters after it.
    nul_garbage += std::string("\0 not json", 10);
    std::string nul_in_string = R"({"settings":{"a":"x)";
    // JSON allows control characters in strings only when escaped, so a raw NUL is a syntax error
    // even here.
    nul_in_string += '\0';
    nul_in_string += R"("}})";
    // The limit is 128 levels, and the body's own object counts as one. 128 arrays inside it make
    // 129 and are refused, while the 127 objects at the end of the test make 128 and pass.
    const Case cases[] = {
        {"objects 100,000 deep", deep_settings, "nested too deeply"},
        {"arrays 100,000 deep", R"({"settings":)" + nested(100000, "[", "]") + "}", "nested too deeply"},
        {"129 levels", R"({"settings":)" + nested(128, "[", "]") + "}", "nested too deeply"},
        {"a NUL, then another value", nul_tail, "not valid JSON"},
        {"a NUL, then text", nul_garbage, "not valid JSON"},
        {"a NUL inside a string", nul_in_string, "not valid JSON"},
    };
    for (const auto& c : cases) {
        auto reply = server->post("/ipc/save_settings", c.body);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_NE(reply.body.find(c.error), std::string::npos) << c.what << ": " << reply.body;
        expect_alive();
    }
    // This has to come before the accepted save below, which may create the file.
    EXPECT_FALSE(fs::exists(fs::path(data.path()) / "velsor" / "settings.json"));
    // 127 levels under the body's own object are still a value.
    EXPECT_EQ(server->post("/ipc/save_settings", R"({"settings":)" + nested(127, R"({"a":)", "}") + "}").status, 200);
}

TEST_F(HostileInput, FileBytesAreReadStraightAndAnythingElseKeepsItsError) {
    const fs::path file = fs::path(work.path()) / "out.bin";
    struct Case {
        // Kept as text rather than as a JSON value, so that spacing and wrong types reach the
        // server exactly as written.
        std::string contents;  // the JSON text of the argument
        long status;
        std::string result;  // the file's bytes, or the error text
    };
    // 0 and 255 are the ends of the accepted range, and 256 and -1 lie just beyond them. The
    // expected string in the first case needs its length of 4, since it holds a NUL in the middle.
    const Case cases[] = {
        {"[104,105,0,255]", 200, std::string("hi\0\xff", 4)},
        {"[]", 200, ""},
        {" [ 1 , 2 ] ", 200, "\x01\x02"},
        {"[1,256]", 400, "invalid args `contents` for command `write_file`: invalid value: integer `256`, expected u8"},
        {"[1,-1]", 400, "invalid args `contents` for command `write_file`: invalid value: integer `-1`, expected u8"},
        {"[1,[2]]", 400, "invalid args `contents` for command `write_file`: invalid type: sequence, expected u8"},
        {"[1,\"a\"]", 400, "invalid args `contents` for command `write_file`: invalid type: string \"a\", expected u8"},
        {"[1.5]", 400, "invalid args `contents` for command `write_file`: invalid type: floating point `1.5`, expected u8"},
        {"\"hi\"", 400, "invalid args `contents` for command `write_file`: invalid type: string \"hi\", expected a sequence"},
    };
    for (const auto& c : cases) {
        // Without this, the bytes written by an earlier case could make a later one pass.
        fs::remove(file);
        auto reply = server->post("/ipc/write_file", R"({"path":)" + json(file.string()).dump() +
                                                         R"(,"contents":)" + c.contents + "}");
        EXPECT_EQ(reply.status, c.status) << c.contents << ": " << reply.body;
        // On success the file is compared; on failure the reply is one JSON string that has to
        // match in full.
        if (c.status == 200) EXPECT_EQ(read_whole_file(file.string()), c.result) << c.contents;
        else EXPECT_EQ(reply.json(), c.result) << c.contents;
    }
}

// What a save killed mid-write leaves: listings never show it, and the next
// listing or write in that folder removes it once it is old enough that no
// save can still be writing it.
TEST_F(HostileInput, AKilledSavesTemporaryFilesGoAndAreNeverListed) {
    const fs::path folder = work.path();
    // Creates a file and, if old is set, moves its modification time far into the past, as age
    // decides whether a leftover may be removed.
    auto make = [&](const std::string& name, bool old) {
        // The stream is a temporary, closed at the end of this statement. If it were still open,
        // its later flush would set the modification time anew.
        std::ofstream(folder / name) << "half a document";
        if (old) {
            struct utimbuf past{0, 1000000000};  // 2001
            ::utime((folder / name).c_str(), &past);
        }
    };
    make(".notes.md.0123456789abcdef.tmp", true);   // a killed save's
    make(".notes.md.fedcba9876543210.tmp", false);  // a save still writing
    make(".notes.md.0123456789ABCDEF.tmp", true);   // not the writer's pattern: the user's own
    make("notes.md.0123456789abcdef.tmp", true);
    std::ofstream(folder / "notes.md") << "text";

    // This one call does both jobs: it leaves matching files out of the reply and deletes those
    // that are old enough.
    auto listing = server->call("list_directory", {{"path", folder.string()}});
    ASSERT_EQ(listing.status, 200) << listing.body;
    const json listed = listing.json();
    std::vector<std::string> names;
    for (const auto& e : listed["entries"]) names.push_back(e["name"]);
    // Sorted so that the check does not depend on the order in which the server lists entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".notes.md.0123456789ABCDEF.tmp", "notes.md",
                                               "notes.md.0123456789abcdef.tmp"}));
    EXPECT_FALSE(fs::exists(folder / ".notes.md.0123456789abcdef.tmp"));
    // Absent from the listing but still on disk: removing it could break a save in progress.
    EXPECT_TRUE(fs::exists(folder / ".notes.md.fedcba9876543210.tmp"));

    const fs::path other = fs::path(work.path()) / "sub";
    fs::create_directory(other);
    std::ofstream(other / ".a.md.00000000000000aa.tmp") << "x";
    struct utimbuf past{0, 1000000000};
    ::utime((other / ".a.md.00000000000000aa.tmp").c_str(), &past);
    // The write goes to a folder that has not been listed, so the cleanup must come from the write
    // itself. The content is the single byte 65, the letter A.
    auto written = server->call("write_file", {{"path", (other / "a.md").string()}, {"contents", {65}}});
    EXPECT_EQ(written.status, 200) << written.body;
    EXPECT_FALSE(fs::exists(other / ".a.md.00000000000000aa.tmp"));
    EXPECT_EQ(read_whole_file((other / "a.md").string()), "A");
}

}  // namespace

// Sends the headers and the first `sent` bytes of a body of `length`, then
// hangs up, as a page closed mid-upload would.
void cut_off_upload(const std::string& base_url, const std::string& token, const std::string& path, size_t length,
                    const std::string& sent) {
    // The port is what follows the last colon, so a base URL ending in :8080 gives 8080.
    const auto port = static_cast<uint16_t>(std::stoi(base_url.substr(base_url.rfind(':') + 1)));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + base_url.substr(7) + "\r\nAuthorization: Bearer " +
                          token + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
                          "\r\n\r\n" + sent;
    // send may take only part of the data, so the loop goes on from where the last call stopped.
    for (size_t at = 0; at < request.size();) {
        // If the server has already closed its side, MSG_NOSIGNAL turns the SIGPIPE that would end
        // the test program into an error return.
        ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Bodies many times what the server holds unread come in as they stream,
// with every fault still found wherever in the body it lies; a call answered
// without reading its body and a body that never ends hold nothing up.
TEST_F(HostileInput, LargeBodiesAreReadAsTheyArriveAndFaultsAnywhereInThemAreFound) {
    const fs::path file = fs::path(work.path()) / "big.bin";
    std::string bytes;
    // Six MiB of varied bytes, starting 0, 221, 187, so that a piece lost, repeated or moved while
    // streaming is likely to show.
    for (size_t i = 0; i < (6u << 20); ++i) bytes += static_cast<char>((i * 7919) >> 3);
    std::string numbers;
    // A byte takes at most four characters, three digits and a comma.
    numbers.reserve(bytes.size() * 4);
    for (unsigned char b : bytes) numbers += std::to_string(b) + ',';
    // JSON does not allow a comma after the last element.
    numbers.pop_back();
    // Left open on purpose: each body below adds its own ending, or none.
    const std::string head = R"({"path":)" + json(file.string()).dump() + R"(,"contents":[)";

    auto written = server->post("/ipc/write_file", head + numbers + "]}");
    ASSERT_EQ(written.status, 200) << written.body;
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of binary.
    EXPECT_TRUE(read_whole_file(file.string()) == bytes);

    struct Case {
        const char* what;
        std::string body;
        long status;
        std::string error;  // a part of the reply
    };
    // The first three faults lie behind more than six million valid numbers, so a check of only
    // the first part of the body would miss them.
    const Case cases[] = {
        {"a NUL at the end", head + numbers + "]}" + std::string(1, '\0'), 400, "not valid JSON"},
        {"a byte out of range at the end", head + numbers + ",256]}", 400, "integer `256`, expected u8"},
        {"cut short", head + numbers, 400, "not valid JSON"},
        {"an unknown command", head + numbers + "]}", 404, "not found"},
    };
    for (const auto& c : cases) {
        // The command is chosen by the text of the description, so renaming that case also changes
        // where its body is sent.
        std::string path = std::string(c.what) == "an unknown command" ? "/ipc/no_such_command" : "/ipc/write_file";
        auto reply = server->post(path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.substr(0, 200);
        EXPECT_NE(reply.body.find(c.error), std::string::npos) << c.what << ": " << reply.body.substr(0, 200);
    }

    // The 2 stands for the closing "]}". Only the first 1 MiB of the numbers is sent, so the
    // server is left waiting for bytes that never come.
    cut_off_upload(server->base_url(), server->token(), "/ipc/write_file", head.size() + numbers.size() + 2,
                   head + numbers.substr(0, 1 << 20));
    // The same command's thread is free again: the next write goes through.
    auto after = server->call("write_file", {{"path", file.string()}, {"contents", json::array({1, 2})}});
    EXPECT_EQ(after.status, 200) << after.body;
    // Two bytes in place of six MiB also show that the old content was replaced, not written over
    // at the front.
    EXPECT_EQ(read_whole_file(file.string()), "\x01\x02");
}
