// Two running copies of the real program on one data folder, without a
// session bus (so both use the file vault), saving at the same moment: every
// save that answered success is there afterwards, its secrets with it.

#include "ai/config/config_file.hpp"
#include "mcp/server_list.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

using namespace velsor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

TEST(TwoCopies, SavingAtOnceLoseNothingThatAnsweredSuccess) {
    test::TempDir data, config, home;
    const std::map<std::string, std::optional<std::string>> env{
        {"XDG_DATA_HOME", data.path()},      {"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt},
        {"XDG_CONFIG_HOME", config.path()},  {"HOME", home.path()},          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"GSETTINGS_BACKEND", "memory"}};
    test::ServeInstance a(VELSOR_BINARY, {}, env), b(VELSOR_BINARY, {}, env);
    ASSERT_TRUE(a.started()) << a.process().stderr_text();
    ASSERT_TRUE(b.started()) << b.process().stderr_text();

    const fs::path folder = fs::path(data.path()) / "velsor";
    auto store = [&] {
        return secrets::SecretStore(
            secrets::make_file_vault({folder / "ai-secrets", fs::path(config.path()) / "velsor" / "secret-key"}), nullptr);
    };
    auto provider = [](const std::string& value) {
        return Json{{"terminal_providers",
                     Json::array({{{"id", "p"}, {"name", "P"}, {"envVars", Json::array({{{"key", "TOKEN"}, {"value", value}}})}}})}};
    };

    constexpr int kRounds = 20;
    int answered = 0, lost = 0;
    std::vector<std::string> failures;
    std::map<std::string, std::string> servers;  // id -> TOKEN of every add that answered success
    for (int round = 0; round < kRounds; ++round) {
        const std::string key = "sk-" + std::to_string(round), token = "tok-" + std::to_string(round);
        const std::string id = "s" + std::to_string(round), value = "pv-" + std::to_string(round);
        auto saved_config = std::async(std::launch::async, [&] {
            return a.call("ai_save_config", {{"config", {{"api_url", "https://a.test"}, {"api_key", key}, {"model", "m"},
                                                         {"temperature", 1}, {"max_tokens", 1}}}});
        });
        auto saved_settings = std::async(std::launch::async, [&] {
            return a.call("save_settings", {{"settings", provider(value)}});
        });
        auto added = std::async(std::launch::async, [&] {
            return b.call("mcp_add_server", {{"config", {{"id", id}, {"name", id}, {"command", "true"},
                                                         {"env", {{"TOKEN", token}}}, {"enabled", false}}}});
        });
        const auto config_reply = saved_config.get(), settings_reply = saved_settings.get(), add_reply = added.get();
        // A disabled server is saved and not started: no error either.
        const bool added_ok = add_reply.body == R"({"started":false,"error":null})";
        for (const auto* reply : {&config_reply, &settings_reply}) {
            if (reply->body == "null") ++answered;
            else failures.push_back(reply->body);
        }
        if (added_ok) ++answered;
        else failures.push_back(add_reply.body);
        if (added_ok) servers[id] = token;

        auto secrets = store();
        auto loaded = ai::load_config_file(folder, secrets);
        if (config_reply.body == "null" && (!loaded || loaded->api_key != key)) ++lost;
        std::map<std::string, std::string> listed;
        for (const auto& server : mcp::load_mcp_servers(folder, secrets)) listed[server.id] = server.env.at("TOKEN");
        for (const auto& [server, its_token] : servers) lost += listed[server] != its_token;
        const Json settings = b.call("load_settings").json();
        if (settings_reply.body == "null" && settings != provider(value)) ++lost;
    }
    std::printf("two copies, %d rounds: %d of %d saves answered success, %d of them lost afterwards\n", kRounds,
                answered, 3 * kRounds, lost);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(answered, 3 * kRounds) << (failures.empty() ? "" : failures.front());
}

}  // namespace
