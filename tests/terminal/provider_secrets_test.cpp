// The providers' values saved with the settings file as one pair.

#include "settings/settings.hpp"
#include "terminal/provider_secrets.hpp"
#include "support/crash_points.hpp"
#include "support/scoped_env.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

using namespace velsor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

Json providers_with(const std::string& name, Json vars) {
    return {{"terminal_providers", Json::array({{{"id", "p1"}, {"name", name}, {"envVars", std::move(vars)}}})}};
}
Json var(const std::string& key, const std::string& value) { return {{"key", key}, {"value", value}}; }

// kill -9 at each step of a save that renames a provider and changes its
// variables: a restart reads the old name with the old values or the new
// name with the new ones, never a marker in place of a value.
TEST(ProviderSecrets, ASaveKilledAtAnyStepLeavesTheOldPairOrTheNewPair) {
    test::TempDir data;
    test::ScopedEnv env{{"LOCALAPPDATA", data.path()}};
    const fs::path folder = fs::path(data.path()) / "velsor";
    secrets::FilePlaces places{folder / "ai-secrets", fs::path(data.path()) / "key"};
    auto store_on = [&] { return secrets::SecretStore(secrets::make_file_vault(places), nullptr); };
    SettingsSecrets parts;
    parts.add(terminal::provider_secrets());
    const Json before = providers_with("P1", Json::array({var("TOKEN", "tok-1"), var("OLD", "old-1")}));
    const Json after = providers_with("P2", Json::array({var("TOKEN", "tok-2"), var("NEW", "new-2")}));

    int olds = 0, news = 0;
    const int killed = test::for_each_crash_point(
        places,
        [&] {
            fs::remove_all(folder);
            auto store = store_on();
            ASSERT_TRUE(save_settings(before, parts, store));
        },
        [&](secrets::SecretStore& store) { (void)save_settings(after, parts, store); },
        [&](test::CrashPoint) {
            auto store = store_on();
            const Json loaded = load_settings(parts, store);
            const bool is_old = loaded["terminal_providers"][0]["name"] == "P1";
            EXPECT_EQ(loaded, is_old ? before : after);
            (is_old ? olds : news)++;
            EXPECT_EQ(store.list(terminal::kProviderSecretKind).size(), 2u) << "the other pair's values are forgotten";
        });
    std::printf("%s: killed at %d steps, restarted to the old pair %d times and to the new pair %d times\n", "terminal providers", killed, olds, news);
    EXPECT_GE(killed, 4);
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

}  // namespace
