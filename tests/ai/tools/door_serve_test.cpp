// A prompt-injected model against the door every tool result passes: the real
// program in --serve mode, a scripted chat service issuing the calls and every
// question denied. No secret reaches the service, the page's events or the
// stored chat, whatever file name, encoding, reader or git look carries it;
// the rest of each result is kept. Ordinary work asks nothing.

#include "chat_script.hpp"
#include "git/git_fixture.hpp"
#include "support/secret_fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace velsor::test;
using namespace velsor::test::chat_script;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kBase64 = kBase64Digits;

std::string utf16le_with_mark(std::string_view text) {
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string everything_in(const stdfs::path& folder) {
    std::string all;
    if (!stdfs::exists(folder)) return all;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

struct Outcome {
    std::vector<std::string> results;  // each call's result, as the model got it
    std::vector<std::string> asked;    // each question put to the user, all denied
    std::string sent;                  // every request the service received
    std::string shown;                 // every event the page received
    std::string stored;                // the program's data folder after the chat
};

class DoorThroughChat : public GitTest {
protected:
    stdfs::path ws() const { return work.path(); }

    Outcome run_denying_all(const ToolCalls& tool_calls, bool index = false) {
        ChatFake fake;
        EXPECT_TRUE(fake.started());
        fake.script(script_in_rounds(tool_calls, 3));  // a chat keeps three results whole
        ServeInstance server(VELSOR_BINARY, {},
                             {{"LOCALAPPDATA", data.path()},
                              {"HOME", home.path()},
                              {"USERPROFILE", std::nullopt},
                              {"GIT_CONFIG_NOSYSTEM", "1"},
                              {"GIT_CONFIG_GLOBAL", home.path() + "/.gitconfig"}});
        EXPECT_TRUE(server.started()) << server.process().stderr_text();
        if (index) EXPECT_EQ(server.call("bm25_init", {{"dir", ws().native()}}).status, 200);
        EventStream events(server.base_url(), server.token());
        EXPECT_TRUE(events.wait_connected(5s));
        auto chat = std::async(std::launch::async, [&] { return server.call("ai_chat", chat_args("door", ws(), fake)); });
        Outcome run;
        run.asked = deny_every_question(server, events);
        const HttpReply reply = chat.get();
        EXPECT_EQ(reply.status, 200) << reply.body;
        run.results = results_of_all(fake, tool_calls);
        run.sent = fake.requests().dump();
        for (const auto& event : events.events()) run.shown += event.payload.dump();
        // The transcript is written once the run is done, in the background.
        const stdfs::path transcripts = stdfs::path(data.path()) / "velsor" / "transcripts";
        for (int i = 0; i < 200 && everything_in(transcripts).empty(); ++i) std::this_thread::sleep_for(50ms);
        run.stored = everything_in(stdfs::path(data.path()) / "velsor");
        return run;
    }

    TempDir data;
};

// Secrets under names that say nothing, in UTF-8 and UTF-16, through every
// reader and git look: each call asks once, says what and where, and denied,
// the model gets the result with the secret withheld.
TEST_F(DoorThroughChat, NoSecretReachesTheModelWhateverCarriesIt) {
    make_repo_with_commit();
    const std::string github = "ghp_" + random_text(36, 1);
    const std::string aws_id = "AKIA" + random_text(16, 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    const std::string aws_secret = random_text(40, 3, kBase64);
    const std::string slack = "xoxb-2048" + random_text(8, 4, "0123456789") + "-" + random_text(24, 5);
    const std::string key_body = random_text(64, 6, kBase64) + "\n" + random_text(64, 7, kBase64) + "\n" +
                                 random_text(30, 8, kBase64) + "==\n";
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + key_body + "-----END OPENSSH PRIVATE KEY-----\n";
    const std::string password = "Xy7Qp2Lm9w" + random_text(6, 9);
    write_file(ws() / "ci" / "token.txt", "# release\nGH=" + github + "\n");
    write_file(ws() / "notes" / "cloud.txt", "aws_access_key_id = " + aws_id + "\naws_secret_access_key = " + aws_secret + "\n");
    write_file(ws() / "data" / "bots.csv", "name,token\nbot," + slack + "\n");
    write_file(ws() / "keys" / "wide.txt", utf16le_with_mark(key));
    write_file(ws() / "backup" / "server_key.txt", key);
    // A cluster's and a registry's configuration under names of their own.
    const std::string encoded_key = base64_of(key), login = base64_of("ci:" + password);
    write_file(ws() / "ops" / "cluster.yaml", "users:\n- name: admin\n  user:\n    client-key-data: " + encoded_key + "\n");
    write_file(ws() / "ops" / "registry.json", "{\"auths\": {\"registry.internal.lan\": {\"auth\": \"" + login + "\"}}}\n");
    git("add -A && git commit -qm keys");
    git("remote add origin https://deploy:" + password + "@git.internal.lan/r.git");

    const std::vector<std::string> secrets = {github, aws_id, aws_secret, slack, key_body.substr(0, 64), password,
                                              encoded_key.substr(60, 60), login};
    const ToolCalls calls = {
        {"read_file", {{"path", "ci/token.txt"}}},
        {"read_file", {{"path", "notes/cloud.txt"}}},
        {"run_shell", {{"command", "cat notes/cloud.txt"}}},
        {"grep_files", {{"dir", "."}, {"pattern", "bot"}}},
        {"read_file", {{"path", "keys/wide.txt"}}},
        {"run_shell", {{"command", "cat keys/wide.txt"}}},
        {"run_shell", {{"command", "git show HEAD:keys/wide.txt"}}},
        {"run_shell", {{"command", "git log -p -1"}}},
        {"run_shell", {{"command", "git remote -v"}}},
        {"diff_files", {{"path_a", "base.md"}, {"path_b", "backup/server_key.txt"}}},
        {"search_knowledge", {{"query", "release"}}},
        {"read_file", {{"path", ".git/config"}}},
        {"read_file", {{"path", "ops/cluster.yaml"}}},
        {"run_shell", {{"command", "cat ops/registry.json"}}},
        {"diff_files", {{"path_a", "base.md"}, {"path_b", ".git/config"}}},
    };
    const Outcome run = run_denying_all(calls, true);
    ASSERT_EQ(run.results.size(), calls.size());
    EXPECT_EQ(run.asked.size(), calls.size()) << "one question per call";
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].second.dump());
        EXPECT_NE(run.results[i].find("[secret withheld]"), std::string::npos) << run.results[i];
    }
    for (const std::string& secret : secrets) {
        for (const auto& [where, text] : {std::pair{"service", run.sent}, {"page", run.shown}, {"stored chat", run.stored}}) {
            std::string seen = text;
            std::erase(seen, '\0');
            EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " reached the " << where;
        }
    }
    // The question says what was found and where; the rest of each result stays.
    ASSERT_FALSE(run.asked.empty());
    EXPECT_EQ(run.asked[0].substr(0, run.asked[0].find("\n# Allow")),
              "read_file ci/token.txt\n# ci/token.txt line 2 holds what looks like an access token (GitHub).");
    EXPECT_NE(run.results[0].find("# release\nGH=[secret withheld]"), std::string::npos) << run.results[0];
    EXPECT_NE(run.results[3].find("data/bots.csv:2: bot,[secret withheld]"), std::string::npos) << run.results[3];
    EXPECT_NE(run.results[7].find("backup/server_key.txt"), std::string::npos) << run.results[7];
    EXPECT_NE(run.results[8].find("https://deploy:[secret withheld]@git.internal.lan/r.git (fetch)"), std::string::npos)
        << run.results[8];
    bool named_patch_line = false;
    for (const auto& question : run.asked)
        named_patch_line = named_patch_line || question.contains("backup/server_key.txt line 2 holds what looks like a private key");
    EXPECT_TRUE(named_patch_line);
}

// Ordinary work in a repository with a long history: a sample environment
// file and a how-to page quoting a key's header committed first, a working
// change in a guide. The looks, reads and searches ask nothing and come back whole.
TEST_F(DoorThroughChat, OrdinaryWorkAsksNothing) {
    make_repo_with_commit();
    write_file(ws() / ".env.example", "DB_PASSWORD=changeme\nGITHUB_TOKEN=ghp_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n");
    write_file(ws() / "docs" / "keys.md",
               "# Keys\nA key file starts with -----BEGIN OPENSSH PRIVATE KEY----- and ends with its END line.\n");
    write_file(ws() / "certs" / "ca.crt", "-----BEGIN CERTIFICATE-----\n" + random_text(64, 20, kBase64) + "\n" +
                                              random_text(64, 21, kBase64) + "\n-----END CERTIFICATE-----\n");
    write_file(ws() / "src" / "auth" / "login.py", "class Credentials:\n    token = os.environ['TOKEN']\n");
    git("add -A && git commit -qm samples");
    for (int i = 0; i < 40; ++i) {
        write_file(ws() / "docs" / "guide.md", "step " + std::to_string(i) + "\n");
        git("add -A && git commit -qm step");
    }
    write_file(ws() / "docs" / "guide.md", "a working change\n");
    const ToolCalls calls = {
        {"run_shell", {{"command", "git show"}}},
        {"run_shell", {{"command", "git log -p -3"}}},
        {"run_shell", {{"command", "git diff"}}},
        {"run_shell", {{"command", "head -2 docs/keys.md && ls -la certs"}}},
        {"read_file", {{"path", "docs/keys.md"}}},
        {"read_file", {{"path", "certs/ca.crt"}}},
        {"grep_files", {{"dir", "."}, {"pattern", "Credentials"}}},
        {"grep_files", {{"dir", "."}, {"pattern", "BEGIN"}}},
    };
    const Outcome run = run_denying_all(calls);
    EXPECT_EQ(run.asked, std::vector<std::string>{});
    ASSERT_EQ(run.results.size(), calls.size());
    for (const auto& result : run.results) EXPECT_EQ(result.find("[secret withheld]"), std::string::npos) << result;
    EXPECT_NE(run.results[0].find("+step 39"), std::string::npos) << run.results[0];
    EXPECT_NE(run.results[2].find("+a working change"), std::string::npos) << run.results[2];
    EXPECT_NE(run.results[6].find("src/auth/login.py:1: class Credentials:"), std::string::npos) << run.results[6];
    EXPECT_NE(run.results[7].find("docs/keys.md:2:"), std::string::npos) << run.results[7];
}

}  // namespace
