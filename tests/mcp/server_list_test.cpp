// The server list file: its exact layout, its secrets and its strict reading.

#include "mcp/server_list.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace velsor::mcp;
using velsor::test::read_whole_file;
namespace fs = std::filesystem;

namespace {

class ServerList : public ::testing::Test {
protected:
    velsor::secrets::SecretStore store() {
        auto places = velsor::secrets::default_file_places(folder());
        places.key_file = fs::path(dir.path()) / "key";
        return velsor::secrets::SecretStore(velsor::secrets::make_file_vault(places), nullptr);
    }
    fs::path folder() const { return fs::path(dir.path()) / "velsor"; }
    fs::path file() const { return folder() / "mcp-servers.json"; }
    void write(const std::string& text) {
        fs::create_directories(folder());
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
    EXPECT_EQ(text, R"([
  {
    "id": "fs",
    "name": "Files ü",
    "command": "npx",
    "args": [
      "-y"
    ],
    "env": {
      "API_KEY": "velsor-protected:mcp_env"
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
    ASSERT_TRUE(save_mcp_servers(folder(), {other}, secrets));
    EXPECT_EQ(secrets.find({"mcp_env", "fs/API_KEY"}), "s3cret");
    other.env = {};
    ASSERT_TRUE(save_mcp_servers(folder(), {other}, secrets));
    EXPECT_FALSE(secrets.find({"mcp_env", "other/TOKEN"})) << "a variable the server no longer has";
    ASSERT_TRUE(save_mcp_servers(folder(), {other}, secrets, {"fs"}));
    EXPECT_TRUE(secrets.list(kSecretKind).empty());
}

TEST_F(ServerList, PlainValuesAreReadAndAValueThatIsGoneStaysAMarker) {
    write(R"([{"id":"a","name":"A","env":{"PLAIN":"x","LOST":"velsor-protected:mcp_env"},"extra":1},["b","B"],["a","A2"]])");
    auto secrets = store();
    auto loaded = load_mcp_servers(folder(), secrets);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].env.at("PLAIN"), "x");
    EXPECT_EQ(loaded[0].env.at("LOST"), kProtectedMarker);
    EXPECT_EQ(loaded[1].command, "");
    EXPECT_TRUE(loaded[1].enabled);
    EXPECT_EQ(loaded[2].name, "A2");

    ASSERT_TRUE(save_mcp_servers(folder(), loaded, secrets));
    EXPECT_EQ(read_whole_file(file()).find("\"x\""), std::string::npos);
    EXPECT_EQ(read_whole_file(file()).find("extra"), std::string::npos);
    EXPECT_EQ(secrets.find({"mcp_env", "a/PLAIN"}), "x");
    EXPECT_FALSE(secrets.find({"mcp_env", "a/LOST"}));
}

TEST_F(ServerList, AFileThatCannotBeReadIsSetAsideWhole) {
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
                fs::remove(e.path());
                ++aside;
            }
        }
        EXPECT_EQ(aside, 1u) << text;
    }
}

}  // namespace
