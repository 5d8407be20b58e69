// The server list file: its exact layout, its secrets and its strict reading.

#include "mcp/server_list.hpp"
#include "support/crash_points.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace velsor::mcp;
using velsor::test::read_whole_file;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, with the list in a "velsor" subfolder. State passes
// between steps only through files and the stores a test holds, so calling store() again imitates
// a restart of the program.
class ServerList : public ::testing::Test {
protected:
    velsor::secrets::FilePlaces places() const {
        // Only the key file is moved, to a place beside folder() and not inside it. Deleting
        // folder(), as the crash test does before each run, therefore leaves the key where it is.
        auto places = velsor::secrets::default_file_places(folder());
        places.key_file = fs::path(dir.path()) / "key";
        return places;
    }
    velsor::secrets::SecretStore store() {
        return velsor::secrets::SecretStore(velsor::secrets::make_file_vault(places()), nullptr);
    }
    fs::path folder() const { return fs::path(dir.path()) / "velsor"; }
    fs::path file() const { return folder() / "mcp-servers.json"; }
    void write(const std::string& text) {
        fs::create_directories(folder());
        // Binary mode keeps the bytes exactly as given, and the temporary stream closes at the end
        // of the statement, so the text is on disk before a load follows.
        std::ofstream(file(), std::ios::binary) << text;
    }
    velsor::test::TempDir dir;
};

TEST_F(ServerList, SavesTheEightKeysWithSecretsOutOfTheFile) {
    auto secrets = store();
    ASSERT_TRUE(save_mcp_servers(folder(), {}, secrets));
    EXPECT_EQ(read_whole_file(file()), "[]");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    McpServerConfig c{"fs", "Files ü", "npx", {"-y"}, {{"API_KEY", "s3cret"}}, false, McpTransportType::Stdio, {}};
    ASSERT_TRUE(save_mcp_servers(folder(), {c}, secrets));
    const std::string text = read_whole_file(file());
    // The comparison covers key order, indentation and the missing final newline. The number in a
    // marker leads to the vault entry: "#1" for server fs and variable API_KEY stands for the
    // entry "#1 fs/API_KEY". The empty list saved before used up no number.
    EXPECT_EQ(text, R"([
  {
    "id": "fs",
    "name": "Files ü",
    "command": "npx",
    "args": [
      "-y"
    ],
    "env": {
      "API_KEY": "velsor-protected:mcp_env#1"
    },
    "enabled": false,
    "transport": "stdio",
    "url": null
  }
])");
    auto loaded = load_mcp_servers(folder(), secrets);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].env.at("API_KEY"), "s3cret");
    EXPECT_FALSE(loaded[0].url);

    // The values of a server the list does not name (one of a list set aside
    // as unreadable) stay; those of a server the user removed go.
    McpServerConfig other{"other", "Other", "npx", {}, {{"TOKEN", "t0k3n"}}, true, McpTransportType::Stdio, {}};
    // This list leaves out fs without naming it as removed, so its value stays. The vault then
    // holds two entries, "#1 fs/API_KEY" and "#2 other/TOKEN".
    ASSERT_TRUE(save_mcp_servers(folder(), {other}, secrets));
    EXPECT_EQ(secrets.find({"mcp_env", "#1 fs/API_KEY"}), "s3cret");
    EXPECT_EQ(secrets.list(kSecretKind).size(), 2u) << "the first save's entries of a listed server go";
    other.env = {};
    // The server is still listed but has no variables now, so its "#2" entry goes while the one of
    // fs stays. Only the next save, which passes "fs" as a removed id, empties the vault.
    ASSERT_TRUE(save_mcp_servers(folder(), {other}, secrets));
    EXPECT_FALSE(secrets.find({"mcp_env", "#2 other/TOKEN"})) << "a variable the server no longer has";
    ASSERT_TRUE(save_mcp_servers(folder(), {other}, secrets, {"fs"}));
    EXPECT_TRUE(secrets.list(kSecretKind).empty());
}

TEST_F(ServerList, PlainValuesAreReadAndAValueThatIsGoneStaysAMarker) {
    // Both entry forms appear here: an object with named keys and an array read by position, id
    // first and name second. An unknown key and a repeated id are accepted, and the LOST marker
    // names an entry the vault does not have.
    write(R"([{"id":"a","name":"A","env":{"PLAIN":"x","LOST":"velsor-protected:mcp_env"},"extra":1},["b","B"],["a","A2"]])");
    auto secrets = store();
    auto loaded = load_mcp_servers(folder(), secrets);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].env.at("PLAIN"), "x");
    EXPECT_EQ(loaded[0].env.at("LOST"), "velsor-protected:mcp_env");
    // An array may stop early; the fields it does not reach take their defaults, here an empty
    // command and enabled set to true.
    EXPECT_EQ(loaded[1].command, "");
    EXPECT_TRUE(loaded[1].enabled);
    EXPECT_EQ(loaded[2].name, "A2");

    // Saving moves the plain value into the vault and drops the unknown key. The search text
    // includes the quotes, so an x inside a longer word does not count.
    ASSERT_TRUE(save_mcp_servers(folder(), loaded, secrets));
    EXPECT_EQ(read_whole_file(file()).find("\"x\""), std::string::npos);
    EXPECT_EQ(read_whole_file(file()).find("extra"), std::string::npos);
    EXPECT_EQ(secrets.find({"mcp_env", "#1 a/PLAIN"}), "x");
    EXPECT_NE(read_whole_file(file()).find(R"("LOST": "velsor-protected:mcp_env")"), std::string::npos)
        << "a value that is gone keeps the entry its marker names";
}

TEST_F(ServerList, AFileThatCannotBeReadIsSetAsideWhole) {
    // One fault rejects the whole list: in the first case server "a" is complete, yet nothing
    // loads because "b" has no name. The others include a byte order mark, an empty file, text
    // after the list, a repeated key, a transport in capitals and a ninth array element.
    const std::string bad[] = {
        R"([{"id":"a","name":"A"},{"id":"b"}])",
        "\xEF\xBB\xBF[]",
        "",
        R"({"id":"a","name":"A"})",
        "[] x",
        R"([{"id":"a","name":"A","id":"b"}])",
        R"([{"id":"a","name":"A","transport":"STDIO"}])",
        R"([["a","A","c",[],{},true,"stdio",null,9]])",
        R"([{"id":"a","name":"A","enabled":null}])",
    };
    for (const auto& text : bad) {
        write(text);
        auto secrets = store();
        EXPECT_TRUE(load_mcp_servers(folder(), secrets).empty()) << text;
        EXPECT_FALSE(fs::exists(file())) << text;
        size_t aside = 0;
        for (const auto& e : fs::directory_iterator(folder())) {
            if (e.path().filename().string().starts_with("mcp-servers.json.corrupt-")) {
                EXPECT_EQ(read_whole_file(e.path()), text);
                // Removing the copy keeps the count right for the next text, since all rounds
                // share one folder.
                fs::remove(e.path());
                ++aside;
            }
        }
        EXPECT_EQ(aside, 1u) << text;
    }
}

// kill -9 at each step of a save that changes a server's command and its
// variables: a restart sees the old command with the old values or the new
// command with the new ones, and keeps only those values.
TEST_F(ServerList, ASaveKilledAtAnyStepLeavesTheOldPairOrTheNewPair) {
    // TOKEN changes its value, OLD exists only before and NEW only after, so a mixture of the two
    // sets equals neither. Both sets have two variables, which lets the check expect two vault
    // entries whichever side survived.
    const McpServerConfig before{"s1", "S1", "old-cmd", {}, {{"TOKEN", "tok-1"}, {"OLD", "old-1"}},
                                 false, McpTransportType::Stdio, {}};
    McpServerConfig after = before;
    after.command = "new-cmd";
    after.env = {{"TOKEN", "tok-2"}, {"NEW", "new-2"}};
    int olds = 0, news = 0;
    const int killed = velsor::test::for_each_crash_point(
        places(),
        [&] {
            // Each run starts from the same saved list, with nothing left over from the run killed
            // before it.
            fs::remove_all(folder());
            fs::create_directories(folder());
            auto secrets = store();
            ASSERT_TRUE(save_mcp_servers(folder(), {before}, secrets));
        },
        [&](velsor::secrets::SecretStore& secrets) { (void)save_mcp_servers(folder(), {after}, secrets); },
        [&](velsor::test::CrashPoint) {
            auto secrets = store();
            auto loaded = load_mcp_servers(folder(), secrets);
            ASSERT_EQ(loaded.size(), 1u);
            // The command shows which side of the change the file holds, and the variables must
            // belong to that same side: "old-cmd" with "tok-2" fails.
            const bool is_old = loaded[0].command == "old-cmd";
            EXPECT_EQ(loaded[0].env, is_old ? before.env : after.env);
            (is_old ? olds : news)++;
            // Counted after the load, because leftovers of the interrupted save may stay in the
            // vault until the restart clears them.
            EXPECT_EQ(secrets.list(kSecretKind).size(), 2u) << "the restart forgets the other pair's values";
        });
    std::printf("%s: killed at %d steps, restarted to the old pair %d times and to the new pair %d times\n", "MCP server list", killed, olds, news);
    // These bounds keep the test from passing on nothing: the save must have been killed at
    // several steps, some before the change took effect and some after.
    EXPECT_GE(killed, 4);
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

// Two saves of lists that another save changed meanwhile (as another running
// copy of the program does) each keep the other's server.
TEST_F(ServerList, AChangeAppliesToTheListAsTheFileHoldsIt) {
    auto secrets = store();
    const McpServerConfig a{"a", "A", "x", {}, {{"TOKEN", "tok-a"}}, false, McpTransportType::Stdio, {}};
    const McpServerConfig b{"b", "B", "y", {}, {{"TOKEN", "tok-b"}}, false, McpTransportType::Stdio, {}};
    ASSERT_TRUE(change_mcp_servers(folder(), secrets, [&](auto& list) { list.push_back(a); }));
    // The callback only adds b, so a result of two servers shows that it was given the list read
    // back from the file, with a already in it.
    auto both = change_mcp_servers(folder(), secrets, [&](auto& list) { list.push_back(b); });
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    auto loaded = load_mcp_servers(folder(), secrets);
    ASSERT_EQ(loaded.size(), 2u);
    // Both servers use the variable name TOKEN; the values stay apart because vault entries also
    // carry the server id.
    EXPECT_EQ(loaded[0].env.at("TOKEN"), "tok-a");
    EXPECT_EQ(loaded[1].env.at("TOKEN"), "tok-b");
}

}  // namespace
