// The workspace index and knowledge search through the real program.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace velsor::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class Bm25Serve : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{},
                                                 std::map<std::string, std::optional<std::string>>{
                                                     {"LOCALAPPDATA", data.path()}, {"GSETTINGS_BACKEND", "memory"}});
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    void index(const fs::path& dir) {
        auto reply = server->call("bm25_init", {{"dir", dir.string()}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        ASSERT_EQ(reply.body, "null");
    }
    json search(const std::string& query, json top_k = nullptr) {
        json args = {{"query", query}};
        if (!top_k.is_null()) args["topK"] = top_k;
        auto reply = server->call("bm25_search", args);
        EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
        return reply.json();
    }
    std::set<std::string> paths_of(const json& hits) {
        std::set<std::string> out;
        for (const auto& h : hits) out.insert(h["path"].get<std::string>());
        return out;
    }
    TempDir data;
    TempDir work;
    std::unique_ptr<ServeInstance> server;
};

TEST_F(Bm25Serve, TheWalkTakesListedTextFilesWithinItsLimits) {
    const fs::path w = work.path();
    const std::string needle = "needle\n";
    for (const char* name : {"a.md", "README.MD", "Makefile", ".env", "local.env", ".eslintrc.json", "prod.env",
                             ".github/x.md", ".cache/x.md", "node_modules/x.js", "target/x.rs", "Build/x.md",
                             "Node_Modules/x.md", "src/main.cpp"}) {
        write(w / name, needle);
    }
    write(w / "exact.txt", needle + std::string(524'288 - needle.size(), 'a'));
    write(w / "over.txt", needle + std::string(524'289 - needle.size(), 'a'));
    write(w / "latin1.txt", needle + "caf\xE9\n");
    fs::path deep = w;
    for (int level = 1; level <= 9; ++level) {
        deep /= "d" + std::to_string(level);
        write(deep / ("level" + std::to_string(level) + ".md"), needle);
    }
    write(work.path() + "-outside/x.md", needle);
    fs::create_directory_symlink(work.path() + "-outside", w / "linked");
    fs::create_symlink(w / "a.md", w / "link.md");

    index(w);
    // local.env and prod.env hold credentials, which the index never holds.
    std::set<std::string> expected = {"a.md", ".eslintrc.json", "Build/x.md",
                                      "Node_Modules/x.md", "src/main.cpp", "exact.txt"};
    std::string level_path;
    for (int level = 1; level <= 8; ++level) {
        level_path += "d" + std::to_string(level) + "/";
        expected.insert(level_path + "level" + std::to_string(level) + ".md");
    }
    EXPECT_EQ(paths_of(search("needle", 100)), expected);
    fs::remove_all(work.path() + "-outside");
}

TEST_F(Bm25Serve, ChunksAreThirtyLinesWithTheirOwnLineNumbers) {
    std::string crlf;
    for (int i = 1; i <= 61; ++i) crlf += "line" + std::to_string(i) + " marker\r\n";
    write(fs::path(work.path()) / "long.md", crlf);
    std::string gap(30 * 4, ' ');
    for (size_t i = 3; i < gap.size(); i += 4) gap[i] = '\n';
    for (size_t i = 0; i < gap.size(); i += 4) gap[i] = '-';
    write(fs::path(work.path()) / "gap.md", gap + "after gap\nmarker\n");
    index(work.path());

    json hits = search("marker", 10);
    std::set<std::tuple<std::string, int, int>> ranges;
    for (const auto& h : hits) {
        ranges.insert({h["path"].get<std::string>(), h["start_line"].get<int>(), h["end_line"].get<int>()});
        EXPECT_EQ(h["content"].get<std::string>().find('\r'), std::string::npos);
    }
    EXPECT_EQ(ranges, (std::set<std::tuple<std::string, int, int>>{
                          {"long.md", 1, 30}, {"long.md", 31, 60}, {"long.md", 61, 61}, {"gap.md", 31, 32}}));
    json last = search("line61");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]["content"], "line61 marker");
}

TEST_F(Bm25Serve, QueriesMatchWholeTermsOfAnyScript) {
    struct Case {
        std::string query;
        std::set<std::string> paths;
    };
    const fs::path w = work.path();
    write(w / "stop.md", "你好\u3002世界");
    write(w / "comma.md", "你好\uFF0C世界");
    write(w / "run.md", "你好世界");
    write(w / "accent.md", "Crème BRÛLÉE");
    write(w / "hindi.md", "नमस्ते दुनिया");
    write(w / "thai.md", "สวัสดีครับ");
    write(w / "greek.md", "ΟΔΟΣ");
    write(w / "code.md", "Hello, World_2x a-b.c");
    index(w);
    const Case cases[] = {
        {"你好", {"stop.md", "comma.md"}},
        {"\u3002", {"stop.md"}},
        {"你好世界", {"run.md"}},
        {"brûlée", {"accent.md"}},
        {"दुनिया", {"hindi.md"}},
        {"สวัสดีครับ", {"thai.md"}},
        {"οδος", {"greek.md"}},
        {"WORLD_2X", {"code.md"}},
        {"b", {"code.md"}},
        {"  ,.! ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(paths_of(search(c.query, 20)), c.paths) << c.query;
}

TEST_F(Bm25Serve, ScoresAndRanking) {
    const fs::path w = work.path();
    write(w / "a.md", "alpha alpha beta");
    write(w / "b.md", "gamma");
    index(w);
    EXPECT_EQ(server->call("bm25_search", {{"query", "alpha"}}).body,
              R"([{"path":"a.md","content":"alpha alpha beta","start_line":1,"end_line":1,"score":0.8355746834147286}])");
    EXPECT_EQ(search("delta"), json::array());

    // Three files: more occurrences in a shorter chunk rank higher; equal chunks keep file order.
    TempDir other;
    const fs::path o = other.path();
    write(o / "one.md", "deploy staging\n");
    write(o / "two.md", "deploy deploy deploy production\n");
    write(o / "three.md", "deploy deploy later\n" + std::string(29, '\n') + "deploy deploy later\n");
    index(o);
    json hits = search("Deploy", 10);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0]["path"], "two.md");
    EXPECT_EQ(hits[1]["path"], "three.md");
    EXPECT_EQ(hits[1]["start_line"], 1);
    EXPECT_EQ(hits[2]["path"], "three.md");
    EXPECT_EQ(hits[2]["start_line"], 31);
    EXPECT_EQ(hits[1]["score"], hits[2]["score"]);
    EXPECT_EQ(hits[3]["path"], "one.md");
    EXPECT_EQ(search("deploy", 2).size(), 2u);
    EXPECT_EQ(search("deploy", 0), json::array());
}

TEST_F(Bm25Serve, WhatReadFileRefusesOrAsksAboutIsNeverIndexed) {
    const fs::path home = work.path();
    write(home / ".config/gh/hosts.yml", "oauth_token: gho_secret\n");
    write(home / "deploy/prod.env", "DB_PASSWORD=gho_secret\n");
    write(home / "deploy/staging.env", "DB_PASSWORD=gho_secret\n");
    write(home / ".config/notes/todo.md", "gho_secret is only named here\n");
    write(home / ".ssh/config.conf", "gho_secret\n");
    write(home / "etc/passwd.conf", "gho_secret\n");
    // Credentials by the names users keep them under; keys under plain names are
    // indexed, what a search hands the model being judged at the door to it.
    write(home / "credentials.json", "{\"token\": \"gho_secret\"}\n");
    write(home / "config/secrets.yaml", "token: gho_secret\n");
    write(home / "backup/server_key.txt", "-----BEGIN RSA PRIVATE KEY-----\ngho_secret\n-----END RSA PRIVATE KEY-----\n");
    write(home / "gcp/project.json", "{\"type\": \"service_account\", \"private_key\": \"gho_secret\"}\n");
    fs::create_directory_symlink(home / ".ssh", home / "keys");

    index(home / ".config");
    EXPECT_EQ(paths_of(search("gho_secret", 10)), std::set<std::string>{"notes/todo.md"});
    index(home);
    EXPECT_EQ(paths_of(search("gho_secret", 10)), (std::set<std::string>{"backup/server_key.txt", "gcp/project.json"}))
        << "etc/passwd.conf and the credential files stay out";
    for (const fs::path& guarded : {home / ".ssh", home / "keys"}) {
        auto reply = server->call("bm25_init", {{"dir", guarded.string()}});
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json(), "Permission denied") << guarded;
    }
}

TEST_F(Bm25Serve, ErrorsLeaveTheIndexAsItWas) {
    auto none = server->call("bm25_search", {{"query", "x"}});
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.json(), "Search index not initialized");

    write(fs::path(work.path()) / "a.md", "kept");
    index(work.path());
    write(fs::path(work.path()) / "file.md", "x");
    for (std::string bad : {work.path() + "/missing", work.path() + "/file.md"}) {
        auto reply = server->call("bm25_init", {{"dir", bad}});
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json(), "Not a directory");
    }
    EXPECT_EQ(search("kept").size(), 1u);
    EXPECT_EQ(server->call("bm25_search", {{"query", "kept"}, {"topK", -1}}).status, 400);

    TempDir empty;
    index(empty.path());
    EXPECT_EQ(search("kept"), json::array());
}

}  // namespace
