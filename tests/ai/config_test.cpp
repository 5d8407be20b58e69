// The configuration record: one reader for text and value, the file's exact
// text, and the file with its secrets kept in the store.

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"

#include "support/crash_points.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace velsor::ai;
using velsor::test::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Without braces, so that with_required() can add fields behind these and close the record itself.
constexpr const char* kRequired =
    R"("api_url": "https://api.example.test/v1", "api_key": "sk-1", "model": "m", "temperature": 0.7, "max_tokens": 4096)";

// The comma is written just when something follows: an empty argument gives the bare record, and
// "a": 1 gives the same record with that field at its end.
std::string with_required(const std::string& more) {
    return "{" + std::string(kRequired) + (more.empty() ? "" : ", " + more) + "}";
}

// `count` unknown keys, so a record grows past what a short scan covers.
std::string many_keys(int count) {
    // many_keys(2) gives "x0": 0, "x1": 1 with no comma at either end, so callers add their own
    // separators.
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? ", " : "") + ("\"x" + std::to_string(i) + "\": " + std::to_string(i));
    return text;
}

// The required fields with a max_tokens of one's choice, as text.
std::string with_max_tokens(const std::string& value) {
    // The value goes in as raw text, which lets a case write what a C++ number of the right type
    // could not hold, such as -1 or 4096.5.
    return R"({"api_url": "u", "api_key": "k", "model": "m", "temperature": 1, "max_tokens": )" + value + "}";
}

TEST(AiConfigReader, TextThatIsNotExactlyOneRecordIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        // Searched for as a part, so the reader is free to add a position or other details around
        // it.
        std::string error;  // a part of the reader's text
    };
    // The byte E9 stands in an ordinary literal of its own, since a raw string would keep the
    // escape as four characters. It announces a three-byte sequence, and the quote after it cannot
    // continue one. An array must have at least the five required values and at most ten, hence
    // the cases with four and eleven.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + with_required(""), ""},
        {"invalid UTF-8", with_required(R"("system_prompt": "caf)" "\xE9" R"(")"), ""},
        {"text after the value", with_required("") + " x", ""},
        {"second value", with_required("") + "{}", ""},
        {"known key twice", with_required(R"("model": "again")"), "duplicate field `model`"},
        {"known key twice in a long record", with_required(many_keys(100) + R"(, "model": "again")"),
         "duplicate field `model`"},
        {"max_tokens too large", with_max_tokens("4294967296"), "expected u32"},
        {"max_tokens negative", with_max_tokens("-1"), "expected u32"},
        {"max_tokens fraction", with_max_tokens("4096.5"), "expected u32"},
        {"null text", with_required(R"("system_prompt": null)"), "expected a string"},
        {"key map with a number", with_required(R"("provider_keys": {"u": 1})"), "expected a string"},
        {"required field missing", R"({"api_url": "u", "api_key": "k", "model": "m", "max_tokens": 1})",
         "missing field `temperature`"},
        {"four values", R"(["u", "k", "m", 0.5])", "invalid length 4, expected struct AiConfig with 10 elements"},
        {"eleven values", R"(["u", "k", "m", 0.5, 1, "", "", "", "", {}, "extra"])", "invalid length 11"},
        {"a string", R"("config")", "expected struct AiConfig"},
    };
    for (const auto& c : cases) {
        auto read = read_ai_config_text(c.text);
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
    }
}

// Reads the same kind of record as text, as an object value and as an array value, and expects the
// three to agree on defaults and conversions.
TEST(AiConfigReader, DefaultsSkippedKeysAndTheArrayFormReadAlikeFromTextAndValue) {
    // The last value of a URL repeated inside the key map wins; unknown keys,
    // repeated or not, are skipped.
    std::string text = with_required(
        R"("extra": 1, "extra": 2, "temperature_x": null, "provider_keys": {"u": "a", "u": "b"})");
    // White space before and after the record is allowed, unlike the stray x and the second value
    // refused above.
    auto read = read_ai_config_text("\r\n\t " + text + " \n");
    ASSERT_TRUE(read) << read.error();
    // The text also holds temperature_x with null: 0.7 shows that a key merely starting like a
    // known one is skipped.
    EXPECT_EQ(read->temperature, 0.7);
    EXPECT_EQ(read->system_prompt, "");
    EXPECT_EQ(read->search_provider, "");
    EXPECT_EQ(read->provider_keys, (std::map<std::string, std::string>{{"u", "b"}}));

    auto from_array = read_ai_config(json::array({"https://api.example.test/v1", "sk-1", "m", 1, 4096}));
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array->temperature, 1.0);
    // This text names temperature twice, 0.7 and then 1. The reader would refuse it as text, but
    // json::parse keeps the later value, so what arrives here is an ordinary object with 1, equal
    // to the array above.
    EXPECT_EQ(*from_array, *read_ai_config(json::parse(with_required(R"("temperature": 1)"))));

    EXPECT_EQ(read_ai_config(json::object()).error(), "missing field `api_url`");
}

// Pins the file's text to the byte, since the order of fields, the indent and the number format
// are part of what a save promises.
TEST(AiConfigWriter, TheFileTextIsIndentedInDeclaredOrderWithoutAFinalLineFeed) {
    // The prompt mixes characters that must be escaped, a line feed and the control character 1,
    // with a slash and an accented letter that must stay as they are.
    AiConfig c{.api_url = "https://x.test/v1/",
               .api_key = "",
               .model = "m\"q",
               .temperature = 1,
               .max_tokens = 4096,
               .system_prompt = "a/b\n\x01é",
               .provider_keys = {{"https://x.test/v1", ""}}};
    // The whole number 1 is written as 1.0, so it still reads as a fraction-bearing field. There
    // is no key_generation line: this text is the record alone, and a later test uses it as a file
    // that lacks one.
    EXPECT_EQ(to_file_text(c),
              "{\n"
              "  \"api_url\": \"https://x.test/v1/\",\n"
              "  \"api_key\": \"\",\n"
              "  \"model\": \"m\\\"q\",\n"
              "  \"temperature\": 1.0,\n"
              "  \"max_tokens\": 4096,\n"
              "  \"system_prompt\": \"a/b\\n\\u0001é\",\n"
              "  \"base_prompt\": \"\",\n"
              "  \"search_api_key\": \"\",\n"
              "  \"search_provider\": \"\",\n"
              "  \"provider_keys\": {\n"
              "    \"https://x.test/v1\": \"\"\n"
              "  }\n"
              "}");
    c.provider_keys.clear();
    c.temperature = 0.7;
    EXPECT_NE(to_file_text(c).find("\"temperature\": 0.7,"), std::string::npos);
    // An empty map stays on one line, with no line break between its braces.
    EXPECT_NE(to_file_text(c).find("\"provider_keys\": {}\n}"), std::string::npos);
    // Slashes at the end of the address are trimmed before the path is added, however many there
    // are.
    EXPECT_EQ(chat_completions_url(AiConfig{.api_url = "http://h/v1///"}), "http://h/v1/chat/completions");
}

// Works on the configuration file and the secret store directly, without a running program, in
// folders that each test has to itself.
class ConfigFile : public ::testing::Test {
protected:
    // Changes the environment of the test process itself, so it must come before a test builds its
    // store. The key file then lies in home under config/velsor, and without a bus address the
    // secrets go to files, not to the keyring of whoever runs the tests.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (fs::path(home.path()) / "config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        folder = fs::path(data.path()) / "velsor";
        fs::create_directories(folder);
    }
    TempDir data, home;
    fs::path folder;
};

// Two saves in a row: the first checks where the secrets end up, the second that those no longer
// wanted are removed.
TEST_F(ConfigFile, SecretsStayOutOfTheFileAndComeBackOnLoad) {
    velsor::secrets::SecretStore store(folder);
    AiConfig config{.api_url = "https://one.test/v1",
                    .api_key = "sk-live-one",
                    .model = "m",
                    .temperature = 0.2,
                    .max_tokens = 100,
                    .search_api_key = "search-secret",
                    .search_provider = "brave",
                    .provider_keys = {{"https://one.test/v1", "sk-live-one"}, {"https://two.test/v1", "sk-live-two"}}};
    ASSERT_TRUE(save_config_file(folder, config, store));

    std::string file = velsor::test::read_whole_file(folder / "ai-config.json");
    EXPECT_NE(file.find(R"("api_key": "")"), std::string::npos);
    // The address stays as a key of the map with a blank value; without it the load would not know
    // that there is a secret to fetch for it.
    EXPECT_NE(file.find(R"("https://two.test/v1": "")"), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = velsor::test::read_whole_file(entry.path());
        for (const char* secret : {"sk-live-one", "sk-live-two", "search-secret"}) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
        }
    }
    struct stat st {};
    ::stat((folder / "ai-config.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto loaded = load_config_file(folder, store);
    ASSERT_TRUE(loaded);
    // Compares the whole record, so the blanks in the file must all have been filled from the
    // store.
    EXPECT_EQ(*loaded, config);

    // A dropped URL and an emptied key lose their stored secrets, and no
    // earlier generation's copy of any key stays behind.
    config.provider_keys.erase("https://two.test/v1");
    config.search_api_key = "";
    ASSERT_TRUE(save_config_file(folder, config, store));
    // The second save stores its keys under generation 2. Finding nothing but 2 in the lists shows
    // that generation 1, which held two provider keys and a search key, was removed and not just
    // passed over.
    EXPECT_EQ(store.list("provider_key"), std::vector<velsor::secrets::SecretId>{provider_key_id(2, "https://one.test/v1")});
    EXPECT_EQ(store.list("search_api_key"), std::vector<velsor::secrets::SecretId>{});
    EXPECT_EQ(store.list("api_key"), std::vector<velsor::secrets::SecretId>{api_key_id(2)});
    EXPECT_EQ(*load_config_file(folder, store), config);
}

TEST_F(ConfigFile, AnOlderFileWithKeysInClearLoadsAndTheNextSaveMovesThem) {
    {
        // The inner block closes the stream, so the text is on disk before the file is loaded.
        std::ofstream(folder / "ai-config.json") << with_required(R"("provider_keys": {"https://u.test": "sk-clear"})");
    }
    ::chmod((folder / "ai-config.json").c_str(), 0644);
    velsor::secrets::SecretStore store(folder);
    auto loaded = load_config_file(folder, store);
    ASSERT_TRUE(loaded);
    // Keys found in the file are taken from there; the store holds none yet.
    EXPECT_EQ(loaded->api_key, "sk-1");
    EXPECT_EQ(loaded->provider_keys.at("https://u.test"), "sk-clear");

    ASSERT_TRUE(save_config_file(folder, *loaded, store));
    // Both keys start with sk-, so one search covers them. The same save also narrows the mode
    // from the 0644 set above.
    EXPECT_EQ(velsor::test::read_whole_file(folder / "ai-config.json").find("sk-"), std::string::npos);
    struct stat st {};
    ::stat((folder / "ai-config.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Now the keys come from the store, and the record is still the same.
    EXPECT_EQ(*load_config_file(folder, store), *loaded);
}

TEST_F(ConfigFile, AFileFromBeforeKeyGenerationsLoadsItsKeysAndTheNextSaveReplacesThem) {
    velsor::secrets::SecretStore store(folder);
    // The keys are blank because such a file already kept them in the store, but it has no
    // key_generation, which reads as generation 0.
    AiConfig old{.api_url = "https://a.test", .api_key = "", .model = "m", .temperature = 1, .max_tokens = 1,
                 .provider_keys = {{"https://a.test", ""}}};
    {
        std::ofstream(folder / "ai-config.json") << to_file_text(old);
    }
    // Puts the keys where a file without a generation expects them, under ids with 0.
    ASSERT_TRUE(store.save({{api_key_id(0), "sk-a"}, {provider_key_id(0, "https://a.test"), "pk-a"}}).has_value());
    auto loaded = load_config_file(folder, store);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->api_key, "sk-a");
    EXPECT_EQ(loaded->provider_keys.at("https://a.test"), "pk-a");
    // Loading does not move keys to another generation; they stay where the file says they are.
    EXPECT_EQ(store.list("api_key"), std::vector<velsor::secrets::SecretId>{api_key_id(0)}) << "a load forgets nothing";

    ASSERT_TRUE(save_config_file(folder, *loaded, store));
    // The save goes from 0 to 1, stores the keys under the new ids and then drops the old ones, so
    // a single id is left of each kind.
    EXPECT_NE(velsor::test::read_whole_file(folder / "ai-config.json").find("\"key_generation\": 1"), std::string::npos);
    EXPECT_EQ(store.list("api_key"), std::vector<velsor::secrets::SecretId>{api_key_id(1)});
    EXPECT_EQ(store.list("provider_key"), std::vector<velsor::secrets::SecretId>{provider_key_id(1, "https://a.test")});
    EXPECT_EQ(*load_config_file(folder, store), *loaded);
}

// What a save killed after storing its keys leaves: the new generation's keys
// beside the old file. The file loads with its own keys; the next save passes
// the leftovers' generation and forgets them once its file is written.
TEST_F(ConfigFile, KeysOfASaveCutShortNeverReachTheOldFile) {
    velsor::secrets::SecretStore store(folder);
    AiConfig a{.api_url = "https://a.test", .api_key = "sk-a", .model = "ma", .temperature = 1, .max_tokens = 1};
    ASSERT_TRUE(save_config_file(folder, a, store));
    // Imitates the cut save by hand: the file still says generation 1 while keys of generation 2
    // lie in the store.
    ASSERT_TRUE(store.save({{api_key_id(2), "sk-b"}, {provider_key_id(2, "https://b.test"), "pk-b"}}).has_value());

    // The file decides which generation is read, so sk-b stays out although it is the newer key.
    EXPECT_EQ(*load_config_file(folder, store), a);
    // Loads and saves hold the file's lock: a later generation is no save in progress but a leftover.
    EXPECT_FALSE(store.find(api_key_id(2)));
    // The load has just cleared the leftovers, so they are put back to let the save meet them too.
    ASSERT_TRUE(store.save({{api_key_id(2), "sk-b"}, {provider_key_id(2, "https://b.test"), "pk-b"}}).has_value());

    AiConfig c = a;
    c.api_key = "sk-c";
    ASSERT_TRUE(save_config_file(folder, c, store));
    EXPECT_EQ(*load_config_file(folder, store), c);
    // The file is at 1 and the leftovers at 2, so the save takes 3. Reusing 2 could leave pk-b
    // beside the new keys as if it belonged to them.
    EXPECT_EQ(store.list("api_key"), std::vector<velsor::secrets::SecretId>{api_key_id(3)});
    EXPECT_EQ(store.list("provider_key"), std::vector<velsor::secrets::SecretId>{});

    // Killed after the file was written, before the old keys were forgotten: the next load forgets them.
    ASSERT_TRUE(store.save({{api_key_id(1), "sk-a"}}).has_value());
    EXPECT_EQ(*load_config_file(folder, store), c);
    EXPECT_EQ(store.list("api_key"), std::vector<velsor::secrets::SecretId>{api_key_id(3)});
}

// Makes a save fail at two different points, once when the file is written and once when the
// secrets are stored, and expects the earlier state after both.
TEST_F(ConfigFile, AFailedSaveKeepsTheOldFileAndTheOldSecrets) {
    velsor::secrets::SecretStore store(folder);
    AiConfig old{.api_url = "https://u.test", .api_key = "sk-old", .model = "m", .temperature = 1, .max_tokens = 1};
    ASSERT_TRUE(save_config_file(folder, old, store));
    const std::string old_text = velsor::test::read_whole_file(folder / "ai-config.json");

    AiConfig next = old;
    next.api_key = "sk-new";
    next.model = "other";

    // The file cannot be replaced (a folder stands in its place): the new
    // secret, already stored, is taken back.
    fs::path blocked = fs::path(data.path()) / "blocked";
    // A file cannot be renamed over a folder, so the save gets as far as storing its key and then
    // fails.
    fs::create_directories(blocked / "ai-config.json" / "inside");
    velsor::secrets::SecretStore blocked_store(blocked);
    // Plays the part of the key in use. It has generation 0, as there is no readable file here to
    // name another.
    ASSERT_TRUE(blocked_store.save({{api_key_id(0), "sk-old"}}).has_value());
    auto refused_write = save_config_file(blocked, next, blocked_store);
    ASSERT_FALSE(refused_write);
    EXPECT_TRUE(refused_write.error().starts_with("Failed to save config: ")) << refused_write.error();
    EXPECT_EQ(refused_write.error().find("sk-"), std::string::npos);
    // Had the new key not been taken back, a second id would be listed beside this one.
    EXPECT_EQ(blocked_store.list("api_key"), std::vector<velsor::secrets::SecretId>{api_key_id(0)});
    EXPECT_EQ(blocked_store.find(api_key_id(0)), "sk-old");

    // The secret key cannot serve: nothing is stored and the file is not touched.
    fs::path key = fs::path(home.path()) / "config" / "velsor" / "secret-key";
    // The temporary stream closes at the end of the statement, so the five bytes are on disk
    // before the save reads them.
    std::ofstream(key, std::ios::trunc) << "short";
    auto refused = save_config_file(folder, next, store);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to save config: The secret key file")) << refused.error();
    EXPECT_EQ(velsor::test::read_whole_file(folder / "ai-config.json"), old_text);
    // The unusable key file is not replaced either, since the secrets stored earlier depend on the
    // key it used to hold.
    EXPECT_EQ(velsor::test::read_whole_file(key), "short");
}

// kill -9 at each step of a save that moves to another service: a restart
// sees the old address with the old keys or the new address with the new ones.
TEST_F(ConfigFile, ASaveKilledAtAnyStepLeavesTheOldPairOrTheNewPair) {
    const auto places = velsor::secrets::default_file_places(folder);
    // The records share neither address, key nor model. Only this one has a provider key and only
    // the next one a search key, so a leftover from either side would break the comparison below.
    const AiConfig before{.api_url = "https://a.test", .api_key = "sk-a", .model = "ma", .temperature = 1,
                          .max_tokens = 1, .provider_keys = {{"https://a.test", "pk-a"}}};
    const AiConfig after{.api_url = "https://b.test", .api_key = "sk-b", .model = "mb", .temperature = 1,
                         .max_tokens = 1, .search_api_key = "search-b"};
    int olds = 0, news = 0;
    // The first callback lays down the old state from scratch, the second runs the save that gets
    // killed, and the third loads the result as a restart would. The return value is the number of
    // steps at which a kill took place.
    const int killed = velsor::test::for_each_crash_point(
        places,
        [&] {
            fs::remove_all(folder);
            fs::create_directories(folder);
            velsor::secrets::SecretStore store(folder);
            ASSERT_TRUE(save_config_file(folder, before, store));
        },
        [&](velsor::secrets::SecretStore& store) { (void)save_config_file(folder, after, store); },
        [&](velsor::test::CrashPoint) {
            // A new store, as a restarted program would have, so nothing remembered in memory can
            // hide what is missing on disk.
            velsor::secrets::SecretStore store(folder);
            auto loaded = load_config_file(folder, store);
            ASSERT_TRUE(loaded);
            // The address tells which record to expect; the keys and all other fields must then
            // belong to the same one.
            const bool is_old = loaded->api_url == before.api_url;
            EXPECT_EQ(*loaded, is_old ? before : after);
            (is_old ? olds : news)++;
        });
    std::printf("%s: killed at %d steps, restarted to the old pair %d times and to the new pair %d times\n", "AI configuration", killed, olds, news);
    // Guards against passing for no reason: without kills the check would not have been put to the
    // proof.
    EXPECT_GE(killed, 4);
    // Both outcomes must turn up, which shows that the kills fell on either side of the moment
    // when the new file takes over.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

}  // namespace

namespace {

// A keyring that holds the keys and, while `answers` is false, cannot give
// them back (locked, its unlock prompt dismissed, or silent).
class UnansweringKeyring final : public velsor::secrets::Vault {
public:
    // Flipped by the test while the store is in use, to let the keyring fall silent and come back
    // without losing what it holds.
    bool answers = true;
    // Keeps three outcomes apart: a failure when silent, an empty optional when the key is not
    // held, and the value. Were silence reported as an empty optional, a key that exists would
    // look as if it had never been stored.
    velsor::Result<std::optional<std::string>> lookup(const velsor::secrets::SecretId& id) override {
        if (!answers) return velsor::fail(std::string(kSilence));
        auto it = m_held.find(id);
        return it == m_held.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    velsor::Result<std::vector<velsor::secrets::SecretId>> list(std::string_view kind) override {
        // The list fails as well, so a caller cannot find out which keys exist while the ring is
        // silent.
        if (!answers) return velsor::fail(std::string(kSilence));
        std::vector<velsor::secrets::SecretId> ids;
        for (const auto& [id, value] : m_held)
            if (id.kind == kind) ids.push_back(id);
        return ids;
    }
    // A change with a value stores or overwrites, one without a value erases. When silent it fails
    // before the first change, so a refused call leaves the held keys as they were.
    velsor::Status apply(std::span<const velsor::secrets::Change> changes) override {
        if (!answers) return velsor::fail(std::string(kSilence));
        for (const auto& change : changes) {
            if (change.value) m_held[change.id] = *change.value;
            else m_held.erase(change.id);
        }
        return {};
    }
    // Public and shared, so the expected texts below are the very words the ring gives.
    static constexpr std::string_view kSilence = "The keyring did not answer within 25 s";

private:
    std::map<velsor::secrets::SecretId, std::string> m_held;
};

}  // namespace

// A keyring that cannot give a key back now: the load names the key and why,
// a change that would leave it blank is refused and loses nothing, and a key
// entered anew is the user's change. A keyring that answers names nothing.
TEST_F(ConfigFile, AKeyTheKeyringCannotGiveBackIsNamedAndKept) {
    auto keyring = std::make_unique<UnansweringKeyring>();
    // Taken before the pointer is moved away. The move hands over ownership but leaves the object
    // where it is, so the reference holds for as long as the store lives.
    UnansweringKeyring& ring = *keyring;
    // The store gets both vaults: the keyring, and the file vault that can take over when the ring
    // does not answer.
    velsor::secrets::SecretStore store(velsor::secrets::make_file_vault(velsor::secrets::default_file_places(folder)),
                                       std::move(keyring));
    AiConfig config{.api_url = "https://u.test", .api_key = "sk-ring", .model = "m", .temperature = 1, .max_tokens = 1};
    ASSERT_TRUE(save_config_file(folder, config, store));
    nlohmann::json unreadable;
    EXPECT_EQ(load_config_file(folder, store, &unreadable)->api_key, "sk-ring");
    // With all keys readable the output is an empty object, not null.
    EXPECT_EQ(unreadable, nlohmann::json::object());
    // The same kind of change that is refused below goes through while the ring answers, so it is
    // the silence that makes the difference.
    ASSERT_TRUE(change_config_file(folder, {{"model", "m2"}}, store));

    ring.answers = false;
    const std::string before = velsor::test::read_whole_file(folder / "ai-config.json");
    // The load does not fail; the key comes back blank, and the reason goes into unreadable.
    EXPECT_EQ(load_config_file(folder, store, &unreadable)->api_key, "");
    // Silent, it cannot say either whether it holds a search key.
    EXPECT_EQ(unreadable, (nlohmann::json{{"api_key", UnansweringKeyring::kSilence},
                                          {"search_api_key", UnansweringKeyring::kSilence}}));
    // Changes the model alone, yet a save writes the keys too, and this one it cannot read.
    auto refused = change_config_file(folder, {{"model", "m3"}}, store);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to save config: The API key could not be read from the secret store (The "
                               "keyring did not answer within 25 s), and a save now could lose it. Unlock the keyring "
                               "(or let it start) and save again, or enter the key anew");
    EXPECT_EQ(velsor::test::read_whole_file(folder / "ai-config.json"), before);

    ring.answers = true;
    // The key is intact in the ring, so the refused change neither erased nor blanked it.
    EXPECT_EQ(load_config_file(folder, store)->api_key, "sk-ring");
    ring.answers = false;
    // Gives both keys that were named as unreadable, so nothing is left that a save could lose,
    // and it goes through although the ring is silent again.
    auto entered = change_config_file(folder, {{"api_key", "sk-anew"}, {"search_api_key", "search-anew"}}, store);
    ASSERT_TRUE(entered) << entered.error();
    // The ring refuses lookups at this point, so the new keys must come from the file vault, and
    // neither is reported as unreadable.
    EXPECT_EQ(load_config_file(folder, store, &unreadable)->api_key, "sk-anew");
    EXPECT_EQ(unreadable, nlohmann::json::object());
}
