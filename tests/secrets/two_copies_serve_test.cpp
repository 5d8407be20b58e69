// Two running copies of the real program on one data folder, without a
// session bus (so both use the file vault), saving at the same moment: every
// save that answered success is there afterwards, its secrets with it.

#include "ai/config/config_file.hpp"
#include "mcp/server_list.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <future>

using namespace velsor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Both copies of a test start with this same map, so they meet on the same settings, values and
// key files. The map holds only the paths, so the caller must keep the folders for as long as the
// copies run.
Env copies_env(const test::TempDir& data, const test::TempDir& config, const test::TempDir& home) {
    return {{"XDG_DATA_HOME", data.path()},     {"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt},
            {"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()},          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"GSETTINGS_BACKEND", "memory"}};
}

TEST(TwoCopies, SavingAtOnceLoseNothingThatAnsweredSuccess) {
    // Declared before the copies and therefore destroyed after them, so the folders outlive the
    // processes' objects.
    test::TempDir data, config, home;
    const Env env = copies_env(data, config, home);
    test::ServeInstance a(VELSOR_BINARY, {}, env), b(VELSOR_BINARY, {}, env);
    ASSERT_TRUE(a.started()) << a.process().stderr_text();
    ASSERT_TRUE(b.started()) << b.process().stderr_text();

    const fs::path folder = fs::path(data.path()) / "velsor";
    // Opens the shared files from the test's own process, with no keyring. What it reads has to be
    // on disk and cannot come from the memory of either copy.
    auto store = [&] {
        return secrets::SecretStore(
            secrets::make_file_vault({folder / "ai-secrets", fs::path(config.path()) / "velsor" / "secret-key"}), nullptr);
    };
    // Builds the full settings object, used both to save and to compare with what is loaded.
    auto provider = [](const std::string& value) {
        return Json{{"terminal_providers",
                     Json::array({{{"id", "p"}, {"name", "P"}, {"envVars", Json::array({{{"key", "TOKEN"}, {"value", value}}})}}})}};
    };

    constexpr int kRounds = 20;
    int answered = 0, lost = 0;
    std::vector<std::string> failures;
    std::map<std::string, std::string> servers;  // id -> TOKEN of every add that answered success
    for (int round = 0; round < kRounds; ++round) {
        // Every value carries its round number, so a leftover of an earlier round is seen as a
        // loss: round 3 expects sk-3, and sk-2 would not match.
        const std::string key = "sk-" + std::to_string(round), token = "tok-" + std::to_string(round);
        const std::string id = "s" + std::to_string(round), value = "pv-" + std::to_string(round);
        // The async policy gives each call its own thread. Without it a call could be put off
        // until get(), and the saves would run one after the other. Two calls go to copy a and one
        // to copy b, so saves meet within a process as well as between the two.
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
        // All three replies are awaited before anything is checked. This also keeps the round's
        // strings alive for the lambdas, which hold them by reference.
        const auto config_reply = saved_config.get(), settings_reply = saved_settings.get(), add_reply = added.get();
        // A disabled server is saved and not started: no error either.
        const bool added_ok = add_reply.body == R"({"started":false,"error":null})";
        // These two saves answer success with the JSON text null; another body is kept as a
        // failure.
        for (const auto* reply : {&config_reply, &settings_reply}) {
            if (reply->body == "null") ++answered;
            else failures.push_back(reply->body);
        }
        if (added_ok) ++answered;
        else failures.push_back(add_reply.body);
        // Only an add that answered success is remembered, since a refused one promises nothing to
        // look for later.
        if (added_ok) servers[id] = token;

        auto secrets = store();
        auto loaded = ai::load_config_file(folder, secrets);
        if (config_reply.body == "null" && (!loaded || loaded->api_key != key)) ++lost;
        std::map<std::string, std::string> listed;
        for (const auto& server : mcp::load_mcp_servers(folder, secrets)) listed[server.id] = server.env.at("TOKEN");
        // Goes through the servers of all rounds so far, not just this one, as a later save could
        // drop an earlier entry. A missing server gives an empty string here, which is no token. A
        // loss is counted again in each later round: s3 gone from round 3 on would add 17.
        for (const auto& [server, its_token] : servers) lost += listed[server] != its_token;
        // Copy a saved the settings and copy b is asked for them, so b must notice what the other
        // process wrote.
        const Json settings = b.call("load_settings").json();
        if (settings_reply.body == "null" && settings != provider(value)) ++lost;
    }
    std::printf("two copies, %d rounds: %d of %d saves answered success, %d of them lost afterwards\n", kRounds,
                answered, 3 * kRounds, lost);
    EXPECT_EQ(lost, 0);
    // Losing nothing would be easy if the saves were refused, so all 60 must also have succeeded.
    // The first failed reply is printed if not.
    EXPECT_EQ(answered, 3 * kRounds) << (failures.empty() ? "" : failures.front());
}

// Each window changes its own keys and its own providers at the same moment
// as the other: both changes are stored, a provider's secret with it.
TEST(TwoCopies, ChangingSettingsAtOnceKeepsBothChanges) {
    test::TempDir data, config, home;
    const Env env = copies_env(data, config, home);
    test::ServeInstance a(VELSOR_BINARY, {}, env), b(VELSOR_BINARY, {}, env);
    ASSERT_TRUE(a.started()) << a.process().stderr_text();
    ASSERT_TRUE(b.started()) << b.process().stderr_text();
    auto provider = [](const std::string& id, const std::string& value) {
        return Json{{"id", id}, {"name", id}, {"envVars", Json::array({{{"key", "TOKEN"}, {"value", value}}})}};
    };

    constexpr int kRounds = 40;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(round);
        auto from_a = std::async(std::launch::async, [&] {
            // Copy a touches theme and its PA provider, copy b language and its PB provider. No
            // key is changed by both, so neither change has a reason to give way to the other.
            return a.call("change_settings", {{"set", {{"theme", "t" + n}}},
                                              {"items", {{"terminal_providers", {{"put", {provider("PA" + n, "sa" + n)}}}}}}});
        });
        auto from_b = std::async(std::launch::async, [&] {
            return b.call("change_settings", {{"set", {{"language", "l" + n}}},
                                              {"items", {{"terminal_providers", {{"put", {provider("PB" + n, "sb" + n)}}}}}}});
        });
        ASSERT_EQ(from_a.get().body, "null");
        ASSERT_EQ(from_b.get().body, "null");
        const Json settings = b.call("load_settings").json();
        // Each comparison adds 0 or 1, so a round can lose up to four things: two plain keys and
        // two providers.
        lost += settings.value("theme", "") != "t" + n;
        lost += settings.value("language", "") != "l" + n;
        const Json& providers = settings["terminal_providers"];
        for (const auto& [id, value] : {std::pair{"PA" + n, "sa" + n}, std::pair{"PB" + n, "sb" + n}}) {
            auto found = std::find_if(providers.begin(), providers.end(), [&](const Json& p) { return p["id"] == id; });
            // The check against end() comes first, so a provider that is missing counts as lost
            // without being read.
            lost += found == providers.end() || (*found)["envVars"][0]["value"] != value;
        }
    }
    const Json settings = a.call("load_settings").json();
    // The rounds look only at their own two providers. This total, 80 after 40 rounds, covers
    // those of earlier rounds, which should all still be there.
    EXPECT_EQ(settings["terminal_providers"].size(), size_t(2 * kRounds));
    const std::string file = test::read_whole_file((fs::path(data.path()) / "velsor" / "settings.json").string());
    // The search matches sa1 and also sa10 to sa19, so it covers eleven of copy a's values at
    // once.
    EXPECT_EQ(file.find("sa1"), std::string::npos) << "a provider's value is kept in the secret store, not the file";
    std::printf("two copies changing settings, %d rounds: %d changes lost\n", kRounds, lost);
    EXPECT_EQ(lost, 0);
}

// Each window's AI configuration dialog saves what its user changed in it:
// a field another window saved since the dialog read the record stays.
TEST(TwoCopies, ChangingTheAiConfigurationKeepsTheOtherWindowsFields) {
    test::TempDir data, config, home;
    const Env env = copies_env(data, config, home);
    test::ServeInstance a(VELSOR_BINARY, {}, env), b(VELSOR_BINARY, {}, env);
    ASSERT_TRUE(a.started()) << a.process().stderr_text();
    ASSERT_TRUE(b.started()) << b.process().stderr_text();
    ASSERT_EQ(a.call("ai_save_config", {{"config", {{"api_url", "https://one.test"}, {"api_key", "sk-one"}, {"model", "m0"},
                                                    {"temperature", 0.7}, {"max_tokens", 100},
                                                    {"provider_keys", {{"https://one.test", "sk-one"}}}}}})
                  .body,
              "null");
    // Copy b reads the record before copy a changes it, which gives b an outdated view to save
    // from.
    const Json read_by_b = b.call("ai_load_config").json();
    ASSERT_EQ(read_by_b.value("model", ""), "m0");

    // The provider keys name just one service. They are merged by address, so the entry for
    // one.test must survive.
    auto from_a = a.call("ai_change_config", {{"changes", {{"model", "model-from-A"}, {"provider_keys", {{"https://two.test", "sk-two"}}}}}});
    ASSERT_EQ(from_a.status, 200) << from_a.body;
    // Copy b sends the temperature alone. Had the record it read earlier been written back, the
    // model would be m0 again and the key for two.test gone.
    auto from_b = b.call("ai_change_config", {{"changes", {{"temperature", 0.2}}}});
    ASSERT_EQ(from_b.status, 200) << from_b.body;
    const Json stored = a.call("ai_load_config").json();
    EXPECT_EQ(stored.value("model", ""), "model-from-A");
    EXPECT_EQ(stored.value("temperature", 0.0), 0.2);
    EXPECT_EQ(stored.value("api_key", ""), "sk-one");
    EXPECT_EQ(stored["provider_keys"], Json({{"https://one.test", "sk-one"}, {"https://two.test", "sk-two"}}));
    EXPECT_EQ(from_b.json(), stored) << "the answer is the record as saved";

    // A key removed by its service, and a change that makes no record, which changes nothing.
    b.call("ai_change_config", {{"changes", {{"provider_keys", {{"https://one.test", nullptr}}}}}});
    // Text where a number belongs makes the change fail as a whole, with an error status and a
    // message.
    auto refused = b.call("ai_change_config", {{"changes", {{"max_tokens", "many"}}}});
    EXPECT_NE(refused.status, 200);
    EXPECT_NE(refused.body.find("Failed to save config: "), std::string::npos) << refused.body;
    // Both changes went to copy b, and copy a is asked for the result: the removed key is gone,
    // the other stays, and max_tokens is still the 100 of the first save.
    const Json after = a.call("ai_load_config").json();
    EXPECT_EQ(after["provider_keys"], Json({{"https://two.test", "sk-two"}}));
    EXPECT_EQ(after.value("max_tokens", 0), 100);
}

}  // namespace
