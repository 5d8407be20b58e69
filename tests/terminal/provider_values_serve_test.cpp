// The providers' variable values are kept out of settings.json and come back
// after a restart, through the real `velsor --serve`.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace velsor::test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Stands in settings.json where a value was. A saved entry carries a suffix as well: the first
// variable of the first provider below is stored as this text followed by "#1".
constexpr const char* kMarker = "velsor-protected:terminal_env";

// One user's folders; each start() is a new run of the program on them.
struct Folders {
    TempDir data, home, config;
    // Kept apart from the folder itself so that a test can point it elsewhere before start(). It
    // is initialised from config, so it has to stay declared after it.
    std::string config_home = config.path();

    fs::path settings_file() const { return fs::path(data.path()) / "velsor" / "settings.json"; }
    // The instance uses these folders but does not own them, so it must be destroyed before the
    // Folders object; declaring it later in the test gives that order.
    std::unique_ptr<ServeInstance> start() const {
        return std::make_unique<ServeInstance>(
            VELSOR_BINARY, std::vector<std::string>{},
            std::map<std::string, std::optional<std::string>>{{"LOCALAPPDATA", data.path()},
                                                              {"HOME", home.path()},
                                                              {"XDG_CONFIG_HOME", config_home},
                                                              {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                              {"SHELL", "/bin/bash"},
                                                              {"GSETTINGS_BACKEND", "memory"}});
    }
    // A missing file reads as an empty string, so a check that some text is absent needs a second
    // check beside it that the content is there.
    std::string file_text() const {
        std::ifstream in(settings_file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

Json provider(const std::string& id, Json vars, bool is_default = false) {
    return {{"id", id}, {"name", "P" + id}, {"envVars", std::move(vars)}, {"isDefault", is_default}};
}
Json var(const std::string& key, const std::string& value) { return {{"key", key}, {"value", value}}; }

// at() throws when the key is missing, which fails the test; operator[] on a const object would be
// undefined behaviour there.
Json providers_of(const Json& settings) { return settings.at("terminal_providers"); }

TEST(ProviderValues, StayOutOfTheFileAndComeBackAfterARestart) {
    Folders f;
    // A repeated key, an empty value and a record without an id all keep their values apart.
    const Json settings = {
        {"theme", "dark"},
        {"terminal_providers",
         Json::array({provider("a", Json::array({var("OPENAI_API_KEY", "sk-alpha-111"), var("URL", "https://a.test"),
                                                 var("OPENAI_API_KEY", "sk-alpha-222"), var("EMPTY", "")}),
                               true),
                      {{"name", "no id"}, {"envVars", Json::array({var("TOKEN", "tok-333")})}},
                      provider("b", Json::array({var("OPENAI_API_KEY", "sk-beta-444")}))})}};
    {
        // The block destroys the first instance before the file is examined, so the later load
        // comes from a new process and not from anything held in memory.
        auto serve = f.start();
        ASSERT_TRUE(serve->started()) << serve->process().stderr_text();
        // A save that worked answers the JSON text null; a refused one answers a string with the
        // reason.
        ASSERT_EQ(serve->call("save_settings", {{"settings", settings}}).body, "null");
        EXPECT_EQ(serve->call("load_settings").json(), settings);
    }
    std::string file = f.file_text();
    // The URL is in the list too: a value is kept out of the file whatever its key suggests about
    // it.
    for (const char* secret : {"sk-alpha-111", "sk-alpha-222", "https://a.test", "tok-333", "sk-beta-444"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret << " is in the file";
    Json stored = Json::parse(file);
    EXPECT_EQ(stored["theme"], "dark");
    EXPECT_EQ(providers_of(stored)[0]["envVars"][0], var("OPENAI_API_KEY", std::string(kMarker) + "#1"));
    // An empty value is written as it is, with no marker.
    EXPECT_EQ(providers_of(stored)[0]["envVars"][3], var("EMPTY", ""));
    // The mask leaves the nine permission bits, which must come to 0600: read and write for the
    // owner, nothing for group or others.
    EXPECT_EQ(fs::status(f.settings_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto again = f.start();
    ASSERT_TRUE(again->started());
    // Comparing the whole document also proves places: the two OPENAI_API_KEY entries must come
    // back as 111 first and 222 second, not merged or swapped.
    EXPECT_EQ(again->call("load_settings").json(), settings);
}

TEST(ProviderValues, APlainValueIsReadAsItIsAndMovedToTheStoreAtTheNextSave) {
    Folders f;
    fs::create_directories(f.settings_file().parent_path());
    const Json earlier = {{"terminal_providers", Json::array({provider("old", Json::array({var("KEY", "plain-555")}))})}};
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program starts and reads the file.
    std::ofstream(f.settings_file()) << earlier.dump();

    auto serve = f.start();
    ASSERT_TRUE(serve->started());
    Json loaded = serve->call("load_settings").json();
    EXPECT_EQ(loaded, earlier);
    // Loading alone is not claimed to change the file; it is this save of the unchanged settings
    // that must take the plain text out.
    ASSERT_EQ(serve->call("save_settings", {{"settings", loaded}}).body, "null");
    EXPECT_EQ(f.file_text().find("plain-555"), std::string::npos);
    EXPECT_EQ(serve->call("load_settings").json(), earlier);
}

TEST(ProviderValues, ARemovedProviderTakesItsValueAlongAndAMissingValueStopsTheShell) {
    Folders f;
    auto serve = f.start();
    ASSERT_TRUE(serve->started());
    const Json with = {{"terminal_providers", Json::array({provider("gone", Json::array({var("KEY", "sk-666")}))})}};
    ASSERT_EQ(serve->call("save_settings", {{"settings", with}}).body, "null");
    const std::string marked = f.file_text();
    // Saving without the provider makes the store drop its value, which leaves the marker kept in
    // `marked` pointing at nothing.
    ASSERT_EQ(serve->call("save_settings", {{"settings", {{"terminal_providers", Json::array()}}}}).body, "null");

    // The old file put back refers to a value the store no longer holds: it
    // is read as no value with the reason beside it (never as the marker), a
    // save keeps the file's entry as it is, and the page starts no shell
    // without it (paneSession.ts).
    std::ofstream(f.settings_file(), std::ios::trunc) << marked;
    Json loaded = serve->call("load_settings").json();
    const std::string why =
        "Cannot read the protected value of 'KEY': the secret store does not hold it; enter it again in the provider";
    EXPECT_EQ(providers_of(loaded)[0]["envVars"][0], Json({{"key", "KEY"}, {"value", ""}, {"unreadable", why}}));
    ASSERT_EQ(serve->call("save_settings", {{"settings", loaded}}).body, "null");
    // Parsed documents are compared, so spacing does not matter, but an "unreadable" field or an
    // emptied value written to the file would show up as a difference.
    EXPECT_EQ(Json::parse(f.file_text()), Json::parse(marked));

    // A marker sent as a value, as an earlier version handed it out, starts no shell.
    auto spawned = serve->call("pty_spawn", {{"cwd", f.home.path()}, {"sessionId", "s"},
                                        {"envVars", Json::array({var("KEY", kMarker)})}});
    EXPECT_EQ(spawned.json(), "Cannot read the protected value of 'KEY'; enter it again in the provider");
    // The spawn was refused, yet killing its id still answers null.
    EXPECT_EQ(serve->call("pty_kill", {{"sessionId", "s"}}).body, "null");
}

TEST(ProviderValues, AStoreThatCannotBeWrittenLeavesTheOldFile) {
    Folders f;
    // The configuration path is made a regular file, so no folder can be created under it. Unlike
    // removed permissions, this also stops a process running as root.
    f.config_home = (fs::path(f.config.path()) / "not-a-folder").string();
    std::ofstream(f.config_home) << "x";
    auto serve = f.start();
    ASSERT_TRUE(serve->started());
    // With no provider values to protect, this save succeeds despite the unusable path and gives
    // the file that must survive the next one.
    ASSERT_EQ(serve->call("save_settings", {{"settings", {{"theme", "light"}}}}).body, "null");
    const std::string before = f.file_text();

    const Json with = {{"theme", "dark"},
                       {"terminal_providers", Json::array({provider("p", Json::array({var("KEY", "sk-777")}))})}};
    auto reply = serve->call("save_settings", {{"settings", with}});
    ASSERT_TRUE(reply.json().is_string()) << reply.body;
    EXPECT_TRUE(reply.json().get<std::string>().starts_with("Failed to save settings: ")) << reply.body;
    EXPECT_EQ(reply.body.find("sk-777"), std::string::npos);
    // The refused save also changed the theme from light to dark, so equal text shows that no part
    // of it was written.
    EXPECT_EQ(f.file_text(), before);
}

}  // namespace
