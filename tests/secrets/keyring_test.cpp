// The real Secret Service (gnome-keyring in a private session bus): run
// through with_keyring.sh, skipped when no session bus is set.

#include "secrets/secret_store.hpp"

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace velsor::secrets;
using velsor::test::TempDir;

namespace {

// Both tests ask this first and skip themselves when it is false. A variable set to an empty
// string still counts as a bus, since only an unset one gives a null pointer.
bool have_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(KeyringUnlocked, ValuesGoToTheKeyringAndComeBackByName) {
    if (!have_bus()) GTEST_SKIP() << "no session bus";
    TempDir data;
    SecretStore store(data.path());
    const SecretId url_key{"provider_key", "https://api.example.test/v1"};
    auto pending = store.save({{{"api_key", ""}, "sk-in-keyring"}, {url_key, "sk-url"}});
    ASSERT_TRUE(pending) << pending.error();
    pending->finish();
    // The absent file shows that the save did not take the fallback the second test expects.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data.path()) / "ai-secrets"));

    // A second store object on the same folder does the reading, so the values cannot come from
    // the object that saved them.
    SecretStore again(data.path());
    EXPECT_EQ(again.find({"api_key", ""}), "sk-in-keyring");
    EXPECT_EQ(again.find(url_key), "sk-url");
    EXPECT_EQ(again.list("provider_key"), std::vector<SecretId>{url_key});

    // A change without a value removes the entry of that name.
    auto removal = again.save({{url_key, std::nullopt}});
    ASSERT_TRUE(removal);
    removal->finish();
    EXPECT_EQ(again.find(url_key), std::nullopt);
}

TEST(KeyringWithoutCollection, ASaveFallsBackToTheFileAtOnce) {
    if (!have_bus()) GTEST_SKIP() << "no session bus";
    TempDir data;
    SecretStore store(data.path());
    auto started = std::chrono::steady_clock::now();
    auto pending = store.save({{{"api_key", ""}, "sk-headless"}});
    ASSERT_TRUE(pending) << pending.error();
    pending->finish();
    // The limit covers both save() and finish(), on a clock that setting the system time cannot
    // move.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data.path()) / "ai-secrets"));
    EXPECT_EQ(SecretStore(data.path()).find({"api_key", ""}), "sk-headless");
}

}  // namespace
