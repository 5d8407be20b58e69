// A call whose body the page sends as several requests, through the real
// program in --serve mode: the call runs once, when its last piece is in, with
// the pieces joined in order however they cut the text; pieces out of order or
// marked wrongly are refused and run nothing.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velsor::test;
namespace fs = std::filesystem;

namespace {

class CallPieces : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{},
                                                 std::map<std::string, std::optional<std::string>>{{"LOCALAPPDATA", data.path()}},
                                                 work.path());
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    HttpReply piece(const std::string& command, const std::string& place, const std::string& body) {
        return server->send({"POST", "/ipc/" + command, body, {"Content-Type: application/json", "X-Velsor-Piece: " + place}});
    }
    std::string target() const { return (fs::path(work.path()) / "out.bin").string(); }
    // write_file's body for the bytes "velsor", as the page writes it.
    std::string body() const { return R"({"path":")" + target() + R"(","contents":[118,101,108,115,111,114]})"; }

    TempDir data;
    TempDir work;
    std::unique_ptr<ServeInstance> server;
};

TEST_F(CallPieces, TheCallRunsOnceItsLastPieceIsInWhereverThePiecesCutTheText) {
    const std::string text = body();
    // Cuts inside the path, inside a number, between a number and its comma, and an empty piece.
    const std::vector<std::vector<size_t>> cuts = {{10}, {text.size() - 9, text.size() - 8}, {3, 3, 40}};
    int call = 0;
    for (const auto& at : cuts) {
        fs::remove(target());
        const std::string id = "call" + std::to_string(++call);
        size_t from = 0;
        for (size_t i = 0; i < at.size(); ++i) {
            auto reply = piece("write_file", id + " " + std::to_string(i) + " more", text.substr(from, at[i] - from));
            ASSERT_EQ(reply.status, 200) << reply.body;
            EXPECT_EQ(reply.body, "null");
            from = at[i];
        }
        EXPECT_FALSE(fs::exists(target())) << "nothing runs before the last piece";
        auto last = piece("write_file", id + " " + std::to_string(at.size()) + " last", text.substr(from));
        ASSERT_EQ(last.status, 200) << id << ": " << last.body;
        EXPECT_EQ(read_whole_file(target()), "velsor");
    }
}

TEST_F(CallPieces, PiecesOutOfOrderOrMarkedWronglyRunNothing) {
    const std::string text = body();
    const std::string head = text.substr(0, 20), tail = text.substr(20);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> pieces;  // command, place; the last is answered with an error
        const char* error;
    };
    const Case cases[] = {
        {"a piece skipped", {{"write_file", "a 0 more"}, {"write_file", "a 2 last"}}, "arrived out of order"},
        {"no first piece", {{"write_file", "b 1 last"}}, "arrived out of order"},
        {"another command's piece", {{"write_file", "c 0 more"}, {"save_file", "c 1 last"}}, "arrived out of order"},
        {"a piece given twice", {{"write_file", "d 0 more"}, {"write_file", "d 0 more"}, {"write_file", "d 0 last"}}, nullptr},
        {"an id alone", {{"write_file", "g"}}, "not marked as one"},
        {"an index that is no number", {{"write_file", "e x last"}}, "not marked as one"},
        {"neither more nor last", {{"write_file", "f 0 done"}}, "not marked as one"},
    };
    for (const auto& c : cases) {
        fs::remove(target());
        HttpReply reply;
        for (size_t i = 0; i < c.pieces.size(); ++i)
            reply = piece(c.pieces[i].first, c.pieces[i].second, i == 0 ? head : tail);
        if (c.error) {
            EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
            EXPECT_NE(reply.body.find(c.error), std::string::npos) << c.what << ": " << reply.body;
        }
        EXPECT_FALSE(fs::exists(target())) << c.what;
    }
    // After a refused call the same id starts afresh at its first piece.
    ASSERT_EQ(piece("write_file", "a 0 more", head).status, 200);
    ASSERT_EQ(piece("write_file", "a 1 last", tail).status, 200);
    EXPECT_EQ(read_whole_file(target()), "velsor");
}

}  // namespace
