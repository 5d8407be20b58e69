// The assistant's configuration commands through the real program in --serve
// mode, against the scripted loopback chat service.

#include "support/chat_fake.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The five fields the reader insists on and none of the optional ones, so a test adds just what it
// is about.
json config_with(const std::string& url, const std::string& key = "sk-test") {
    return {{"api_url", url}, {"api_key", key}, {"model", "m"}, {"temperature", 0.7}, {"max_tokens", 4096}};
}

// Runs the program anew for each test, with its data and its home in temporary folders. Tests talk
// to it through server->call() and look at the files it leaves through folder() and file().
class AiServe : public ::testing::Test {
protected:
    void SetUp() override {
        // With no XDG_CONFIG_HOME the secret key file lies under HOME, in .config/velsor, where
        // later tests look for it. no_proxy keeps requests to the loopback service from going
        // through a proxy set on the machine.
        env = {
            {"LOCALAPPDATA", data.path()}, {"HOME", home.path()},   {"XDG_CONFIG_HOME", std::nullopt},
            {"no_proxy", "127.0.0.1,localhost"},
        };
        // Under with_keyring.sh the session bus stays; elsewhere none is used.
        if (!keyring_wanted()) env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        // Comes last because the process takes its environment from env at launch; a change to the
        // map after this has no effect until the next start().
        start();
    }
    // Also restarts the program on the same folders after a test has killed it. The old instance
    // is dropped before the new one is made, so the two do not share the folders. When this fails
    // inside SetUp, the test body does not run.
    void start() {
        server.reset();
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{}, env);
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    // A virtual call rather than a constructor argument: SetUp runs once the object is complete,
    // so a derived fixture's answer is the one it gets.
    virtual bool keyring_wanted() const { return false; }
    fs::path folder() const { return fs::path(data.path()) / "velsor"; }
    fs::path file() const { return folder() / "ai-config.json"; }

    // Members are destroyed in reverse order, so the server goes first and the folders it works in
    // outlast it. Keep the folders declared above it.
    TempDir data, home;
    std::map<std::string, std::optional<std::string>> env;
    std::unique_ptr<ServeInstance> server;
};

// Each case scripts one reply and checks both directions: what the page is told and what the
// service received. The command answers 200 or 400 of its own; the service's status appears in the
// text alone, so a 401 comes back as a 400 that mentions 401.
TEST_F(AiServe, TheConnectionTestSendsOneTinyRequestAndReadsTheOutcome) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    struct Case {
        const char* name;
        json reply;
        int status;
        std::string text;
    };
    // The reply's body is passed on whole, line feed included. A status without a registered
    // reason phrase, such as 599, gets a placeholder in its place, and the empty body leaves the
    // text ending in a colon and a space.
    const Case cases[] = {
        {"success", {{"status", 200}, {"body", "{\"anything\":1}"}}, 200, "Connection successful (m)"},
        {"refused key", {{"status", 401}, {"body", "bad key\nsecond line"}}, 400,
         "Request failed (401 Unauthorized): bad key\nsecond line"},
        {"unregistered status", {{"status", 599}, {"body", ""}}, 400, "Request failed (599 <unknown status code>): "},
        {"redirect", {{"status", 307}, {"headers", {{"Location", "/elsewhere"}}}, {"body", "moved"}}, 400,
         "Request failed (307 Temporary Redirect): moved"},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, since the count of requests below must be this
        // case's own.
        fake.reset();
        fake.script(c.reply);
        // The slashes at the end are deliberate: they have to be trimmed before /chat/completions
        // is added, or the path checked below would hold four in a row.
        auto reply = server->call("ai_test_connection", {{"config", config_with(fake.url() + "/v1///")}});
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.json(), json(c.text)) << c.name;
        auto seen = fake.requests();
        ASSERT_EQ(seen.size(), 1u) << c.name << ": a redirect is never followed";
        EXPECT_EQ(seen[0]["method"], "POST");
        EXPECT_EQ(seen[0]["path"], "/v1/chat/completions");
        // Compared as exact text. The limit is 16 and not the 4096 of the configuration, and the
        // temperature is left out, so the test costs the service next to nothing.
        EXPECT_EQ(seen[0]["body"], R"({"max_tokens":16,"messages":[{"content":"Hi","role":"user"}],"model":"m"})");
        std::map<std::string, std::string> headers;
        for (const auto& h : seen[0]["headers"]) headers[h[0]] = h[1];
        EXPECT_EQ(headers["Authorization"], "Bearer sk-test");
        EXPECT_EQ(headers["Content-Type"], "application/json");
    }

    // Neither address leads to an HTTP answer, so there is no status to report and the text starts
    // with "Connection failed" instead of "Request failed".
    for (const std::string& url : {std::string(), "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1"}) {
        auto reply = server->call("ai_test_connection", {{"config", config_with(url)}});
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(reply.json().get<std::string>().starts_with("Connection failed: ")) << reply.body;
    }
}

TEST_F(AiServe, AServiceThatNeverAnswersEndsTheTestWithinItsBound) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    // The service takes the request and stays silent, so the call can end through the program's
    // own time limit and not through a reply.
    fake.script({{"action", "never"}});
    auto started = std::chrono::steady_clock::now();
    auto reply = server->call("ai_test_connection", {{"config", config_with(fake.url())}});
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.json().get<std::string>().starts_with("Connection failed: ")) << reply.body;
    // 40 s is the ceiling this test grants, not the program's limit, which has to lie below it
    // with room for a slow machine.
    EXPECT_LT(took, 40s);
}

// Puts the same faulty text first in the file and then, where it can be sent as a value, in the
// argument of a save. Both ways must refuse it, so neither lets in a record the other would
// reject.
TEST_F(AiServe, OneReaderJudgesTheFileAndTheArgument) {
    // Open at both ends: the trailing comma lets each case add its own max_tokens and closing
    // brace.
    const std::string required = R"("api_url":"u","api_key":"k","model":"m","temperature":1,)";
    struct Case {
        const char* name;
        std::string text;
        bool argument_too;  // the same text is a JSON value the page could send
    };
    // 4294967296 is 2 to the power of 32, one more than the largest value a 32-bit unsigned field
    // can hold. The array of four stops short of max_tokens, the fifth required value.
    const Case cases[] = {
        {"max_tokens too large", "{" + required + R"("max_tokens":4294967296})", true},
        {"max_tokens negative", "{" + required + R"("max_tokens":-1})", true},
        {"max_tokens fraction", "{" + required + R"("max_tokens":4096.5})", true},
        {"null prompt", "{" + required + R"("max_tokens":1,"system_prompt":null})", true},
        {"four values", R"(["u","k","m",1])", true},
        {"empty object", "{}", true},
        {"known key twice", "{" + required + R"("max_tokens":1,"model":"n"})", false},
        {"byte-order mark", "\xEF\xBB\xBF{" + required + R"("max_tokens":1})", false},
        {"text after the value", "{" + required + R"("max_tokens":1}x)", false},
        {"not JSON", "{" + required, false},
    };
    // Nothing has been saved yet, so the test makes the folder itself before it writes the file.
    fs::create_directories(folder());
    for (const auto& c : cases) {
        { std::ofstream(file(), std::ios::trunc | std::ios::binary) << c.text; }
        // A file that is refused looks to the page like no file at all; what became of it is told
        // by set_aside_files.
        EXPECT_EQ(server->call("ai_load_config").body, "null") << c.name;
        // Kept aside whole, so that the dialog's next save does not replace it.
        EXPECT_FALSE(fs::exists(file())) << c.name;
        // The newest entry comes last, so back() is the file of this round. The comparison is byte
        // for byte, byte-order mark included.
        EXPECT_EQ(velsor::test::read_whole_file(server->call("set_aside_files").json().back()["kept_as"]), c.text) << c.name;
        // The remaining cases exist as text only: json::parse would keep just one of two equal
        // keys and skip the byte-order mark, and it would throw on the last two.
        if (!c.argument_too) continue;
        auto refused = server->call("ai_save_config", {{"config", json::parse(c.text)}});
        EXPECT_EQ(refused.status, 400) << c.name;
        EXPECT_TRUE(refused.json().get<std::string>().starts_with("invalid args `config` for command `ai_save_config`: "))
            << refused.body;
        // The load above moved the file away, so a file here could come from nothing but the
        // refused save.
        EXPECT_FALSE(fs::exists(file())) << c.name << ": a refused argument writes nothing";
    }
    // With several fields missing, the first in declared order is the one named.
    EXPECT_EQ(server->call("ai_save_config", {{"config", json::object()}}).json(),
              "invalid args `config` for command `ai_save_config`: missing field `api_url`");

    { std::ofstream(file(), std::ios::trunc) << R"(["u","k","m",1,7])"; }
    // An array gives its values by position: 1 goes to temperature, printed as 1.0, and 7 to
    // max_tokens. The five fields after them take their defaults, so five values are enough.
    EXPECT_EQ(server->call("ai_load_config").body,
              R"({"api_url":"u","api_key":"k","model":"m","temperature":1.0,"max_tokens":7,"system_prompt":"",)"
              R"("base_prompt":"","search_api_key":"","search_provider":"","provider_keys":{}})");
}

// Follows one record through a save, the file on disk and a load, then searches both folders and
// the program's error output for the secrets.
TEST_F(AiServe, ASavedRecordComesBackWholeWhileNoSecretIsWrittenInClear) {
    // Having nothing saved is not an error: the answer is null with the folder in place.
    EXPECT_EQ(server->call("ai_load_config").body, "null");
    EXPECT_TRUE(fs::is_directory(folder()));

    // Carries an integer temperature, quotes inside a text, the same key in two places and a field
    // the reader does not know, to see what becomes of each.
    json config = {{"api_url", "https://api.example.test/v1"},
                   {"api_key", "sk-secret-main"},
                   {"model", "m"},
                   {"temperature", 1},
                   {"max_tokens", 4096},
                   {"system_prompt", "role \"quoted\""},
                   {"base_prompt", ""},
                   {"search_api_key", "search-secret"},
                   {"search_provider", "tavily"},
                   {"provider_keys", {{"https://api.example.test/v1", "sk-secret-main"}, {"https://b.test", "sk-secret-b"}}},
                   {"unknown", true}};
    auto saved = server->call("ai_save_config", {{"config", config}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.body, "null");
    // Secrets are blanked, but the addresses in provider_keys stay, since they tell the load which
    // keys to fetch. key_generation says which stored set belongs to this file; the first save
    // makes it 1.
    EXPECT_EQ(velsor::test::read_whole_file(file()),
              "{\n"
              "  \"api_url\": \"https://api.example.test/v1\",\n"
              "  \"api_key\": \"\",\n"
              "  \"model\": \"m\",\n"
              "  \"temperature\": 1.0,\n"
              "  \"max_tokens\": 4096,\n"
              "  \"system_prompt\": \"role \\\"quoted\\\"\",\n"
              "  \"base_prompt\": \"\",\n"
              "  \"search_api_key\": \"\",\n"
              "  \"search_provider\": \"tavily\",\n"
              "  \"provider_keys\": {\n"
              "    \"https://api.example.test/v1\": \"\",\n"
              "    \"https://b.test\": \"\"\n"
              "  },\n"
              "  \"key_generation\": 1\n"
              "}");
    struct stat st {};
    ::stat(file().c_str(), &st);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    config.erase("unknown");
    config["temperature"] = 1.0;
    // The page gets back what it sent less the unknown field; key_generation is the file's own
    // business and does not appear.
    EXPECT_EQ(json::parse(server->call("ai_load_config").body), config);

    // Home is searched as well as data, because the secret key file lies there, apart from the
    // secrets it serves.
    for (const std::string& root : {data.path(), home.path()}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::string bytes = velsor::test::read_whole_file(entry.path());
            for (const char* secret : {"sk-secret-main", "sk-secret-b", "search-secret"}) {
                EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
            }
        }
    }
    for (const char* secret : {"sk-secret-main", "sk-secret-b", "search-secret"}) {
        EXPECT_EQ(server->process().stderr_text().find(secret), std::string::npos);
    }
}

// The first save creates the key file, which is then cut to 16 bytes. The second save must fail
// before it touches the configuration.
TEST_F(AiServe, AKeyFileThatCannotServeFailsTheSaveAndKeepsTheOldFile) {
    ASSERT_EQ(server->call("ai_save_config", {{"config", config_with("https://u.test")}}).status, 200);
    const std::string before = velsor::test::read_whole_file(file());
    fs::path key = fs::path(home.path()) / ".config" / "velsor" / "secret-key";
    ASSERT_TRUE(fs::exists(key));
    { std::ofstream(key, std::ios::trunc) << std::string(16, 'k'); }

    auto refused = server->call("ai_save_config", {{"config", config_with("https://v.test", "sk-other")}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.json().get<std::string>().starts_with("Failed to save config: The secret key file")) << refused.body;
    // The refusal travels to the page, so it must not quote the key that was being saved.
    EXPECT_EQ(refused.body.find("sk-other"), std::string::npos);
    EXPECT_EQ(velsor::test::read_whole_file(file()), before);
    // The bad key file is left as it is and not replaced by a new key: putting the right one back
    // must be enough to read the stored keys again, as the next test does.
    EXPECT_EQ(velsor::test::read_whole_file(key), std::string(16, 'k'));
}

// A key the secret store holds and cannot give back (here its key file no
// longer serves; a keyring that refuses or does not answer is the same) is
// named in the answer rather than shown blank as if none were stored, and no
// save leaves it blank: it is still there once the store serves again. With
// the store serving, nothing is named and saves go through.
TEST_F(AiServe, AKeyTheStoreCannotGiveBackIsNamedAndNoSaveLosesIt) {
    json config = config_with("https://u.test", "sk-kept-main");
    config["search_api_key"] = "search-kept";
    config["provider_keys"] = {{"https://u.test", "sk-kept-main"}};
    ASSERT_EQ(server->call("ai_save_config", {{"config", config}}).status, 200);
    const auto load = [&] { return json::parse(server->call("ai_load_config").body); };

    // A key read fine: no word of it, and a change of another field keeps it.
    EXPECT_FALSE(load().contains("unreadable_keys"));
    auto changed = server->call("ai_change_config", {{"changes", {{"temperature", 0.5}}}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(load()["api_key"], "sk-kept-main");

    const fs::path key = fs::path(home.path()) / ".config" / "velsor" / "secret-key";
    // Kept so that the very same key can be put back at the end; another key of the right length
    // would not do.
    const std::string good_key = velsor::test::read_whole_file(key);
    { std::ofstream(key, std::ios::trunc) << std::string(16, 'k'); }
    const std::string before = velsor::test::read_whole_file(file());

    auto reply = server->call("ai_load_config");
    // The load as a whole still succeeds, so the page can show the address and model; the trouble
    // is told key by key in unreadable_keys.
    ASSERT_EQ(reply.status, 200) << reply.body;
    json loaded = json::parse(reply.body);
    EXPECT_EQ(loaded["api_key"], "");
    // Only the beginning is compared. 16 is the length written above. Keys per address are named
    // one level deeper, under provider_keys.
    const std::string why = "The secret key file " + key.string() + " is 16 bytes long instead of 32";
    ASSERT_TRUE(loaded.contains("unreadable_keys")) << reply.body;
    EXPECT_TRUE(loaded["unreadable_keys"]["api_key"].get<std::string>().starts_with(why)) << reply.body;
    EXPECT_TRUE(loaded["unreadable_keys"]["search_api_key"].get<std::string>().starts_with(why));
    EXPECT_TRUE(loaded["unreadable_keys"]["provider_keys"]["https://u.test"].get<std::string>().starts_with(why));

    // Saves that would leave it blank are refused, saying why; nothing changes.
    json blank = loaded;
    // This is what a page would send if it returned the loaded record untouched, with blanks where
    // the keys could not be read.
    blank.erase("unreadable_keys");
    // The first of these does not mention a key at all and must be refused all the same.
    const std::pair<const char*, json> saves[] = {
        {"ai_change_config", {{"changes", {{"temperature", 0.2}}}}},
        {"ai_save_config", {{"config", blank}}},
    };
    for (const auto& [command, args] : saves) {
        auto refused = server->call(command, args);
        EXPECT_EQ(refused.status, 400) << command << ": " << refused.body;
        // Three keys are unreadable, and the refusal speaks of the API key.
        EXPECT_TRUE(refused.json().get<std::string>().starts_with(
            "Failed to save config: The API key could not be read from the secret store (" + why))
            << refused.body;
        EXPECT_EQ(velsor::test::read_whole_file(file()), before) << command;
    }
    for (const auto& place : {data.path(), home.path()})
        for (const auto& entry : fs::recursive_directory_iterator(place))
            if (entry.is_regular_file()) EXPECT_EQ(velsor::test::read_whole_file(entry.path()).find("sk-kept"), std::string::npos);
    EXPECT_EQ(server->process().stderr_text().find("sk-kept"), std::string::npos);

    { std::ofstream(key, std::ios::trunc) << good_key; }
    // All three keys return with the old key file, which shows that neither refused save dropped
    // or overwrote them.
    loaded = load();
    EXPECT_EQ(loaded["api_key"], "sk-kept-main");
    EXPECT_EQ(loaded["search_api_key"], "search-kept");
    EXPECT_EQ(loaded["provider_keys"]["https://u.test"], "sk-kept-main");
    EXPECT_FALSE(loaded.contains("unreadable_keys"));
}

// The identity of a file: a replacement (written aside and renamed) changes it.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
    struct stat st {};
    // A missing file gives no identity, so its first appearance counts as a change too.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

bool has_temporary_of(const fs::path& folder, const std::string& name) {
    // For "ai-config.json" a name like ".ai-config.json.7.tmp" matches. With the error code, a
    // folder that cannot be opened yields no entries instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("." + name + ".") && file.ends_with(".tmp")) return true;
    }
    return false;
}

// Saves alternating between two services are killed at varied points: as
// the save starts, once the new keys are stored, while the file is written,
// or not at all. Whatever the program finds at its next start, the address
// and model go with the key that was saved with them.
TEST_F(AiServe, ASaveKilledAtAnyPointLeavesTheOldSetOrTheNewOne) {
    // The sets differ in address, key and model, so a mixture of the two is visible in whatever is
    // loaded.
    const json sets[] = {
        {{"api_url", "https://a.test/v1"}, {"api_key", "sk-for-a"}, {"model", "model-a"}, {"temperature", 1}, {"max_tokens", 1}},
        {{"api_url", "https://b.test/v1"}, {"api_key", "sk-for-b"}, {"model", "model-b"}, {"temperature", 1}, {"max_tokens", 1}},
    };
    enum class Kill { AtOnce, KeysStored, FileBeingWritten, Never };
    // Five moments against two sets: the pairing repeats after ten rounds, so thirty rounds meet
    // each pairing three times. Round 7, for instance, saves the second set and kills at once.
    const Kill moments[] = {Kill::KeysStored, Kill::FileBeingWritten, Kill::AtOnce, Kill::KeysStored, Kill::Never};
    const fs::path secrets = folder() / "ai-secrets";
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 30; ++round) {
        const json& next = sets[round % 2];
        const Kill moment = moments[round % std::size(moments)];
        // Taken before the save starts; read any later, it might already be the new file and the
        // change would be missed.
        const auto secrets_before = identity(secrets);
        std::atomic<bool> answered = false;
        // The call blocks until the program answers or dies, so it runs on a thread of its own
        // while this one watches the folder and kills. The flag is atomic because both threads use
        // it.
        std::thread save([&] {
            server->call("ai_save_config", {{"config", next}});
            answered = true;
        });
        auto reached = [&] {
            switch (moment) {
            case Kill::AtOnce: return true;
            case Kill::KeysStored: return identity(secrets) != secrets_before;
            case Kill::FileBeingWritten: return has_temporary_of(folder(), "ai-config.json");
            // Never lets the waiting loop end by the answer alone.
            case Kill::Never: return false;
            }
            return false;
        };
        while (!answered && !reached()) std::this_thread::yield();
        // The answer can win the race against the chosen moment; then nothing is killed and the
        // round counts as a finished save. If the save finishes just before the signal lands, the
        // new set is found, which is allowed.
        const bool killed = !answered;
        if (killed) ::kill(server->process().pid(), SIGKILL);
        // Must come before start(), which replaces the server object this thread is still using.
        save.join();
        if (killed) {
            // The killed process has to be gone before another one opens the same folder.
            server->process().wait(10s);
            start();
        }

        json loaded = server->call("ai_load_config").json();
        // Possible as long as no save has got as far as writing its file.
        if (loaded.is_null()) {
            ++outcomes["nothing saved yet"];
            continue;
        }
        const json* match = nullptr;
        for (const json& set : sets) {
            // The address alone picks the set; the key and the model must then agree with it.
            if (loaded["api_url"] == set["api_url"]) match = &set;
        }
        ASSERT_TRUE(match) << loaded.dump();
        EXPECT_EQ(loaded["api_key"], (*match)["api_key"]) << "round " << round << ": " << loaded.dump();
        EXPECT_EQ(loaded["model"], (*match)["model"]) << "round " << round;
        ++outcomes[loaded["api_url"] == next["api_url"] ? "new set" : "old set"];
    }
    // Rounds that are not killed should see to this. Where the other kills land depends on timing,
    // so the remaining outcomes are printed and not required.
    EXPECT_GT(outcomes["new set"], 0);
    for (const auto& [outcome, count] : outcomes) std::printf("%s: %d rounds\n", outcome.c_str(), count);

    // Once a save completes, only its own key is stored.
    ASSERT_EQ(server->call("ai_save_config", {{"config", sets[0]}}).status, 200);
    auto stored = json::parse(velsor::test::read_whole_file(secrets));
    // The first set has neither a search key nor keys per address, so the one entry is its API
    // key; what the killed rounds left behind is gone.
    EXPECT_EQ(stored["entries"].size(), 1u) << stored.dump();
}

// Run by with_keyring.sh: the program's own Secret Service session.
class ServeKeyring : public AiServe {
    // Leaves the bus address in the program's environment, so that the keyring can be reached.
    bool keyring_wanted() const override { return true; }
};

TEST_F(ServeKeyring, SecretsGoToTheKeyringAndNoFileHoldsThem) {
    // Lets an ordinary run without a bus pass over this test instead of failing it.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    json config = config_with("https://k.test/v1", "sk-in-keyring");
    config["provider_keys"] = {{"https://k.test/v1", "sk-in-keyring"}};
    ASSERT_EQ(server->call("ai_save_config", {{"config", config}}).status, 200);
    // The absence of this file shows that the keyring took the keys and the file store was not
    // used beside it.
    EXPECT_FALSE(fs::exists(folder() / "ai-secrets"));
    auto loaded = json::parse(server->call("ai_load_config").body);
    EXPECT_EQ(loaded["api_key"], "sk-in-keyring");
    EXPECT_EQ(loaded["provider_keys"]["https://k.test/v1"], "sk-in-keyring");
}

}  // namespace
