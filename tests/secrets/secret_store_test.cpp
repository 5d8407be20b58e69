// The secret store: the file vault on disk, and how saves choose and settle a vault.

#include "secrets/secret_store.hpp"

#include "support/serve_process.hpp"

#include "secrets/paired_record.hpp"
#include "util/set_aside.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

using namespace velsor::secrets;
using velsor::Result;
using velsor::Status;
using velsor::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Keeps only the nine permission bits: a regular file's 0100600 becomes 0600. The struct starts
// zeroed, so a path that cannot be read gives 0, which none of the expected modes equals.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

const SecretId kApi{"api_key", ""};
const SecretId kProvider{"provider_key", "https://api.example.test/v1"};

class FileVaultTest : public ::testing::Test {
protected:
    TempDir dir;
    FilePlaces places{fs::path(dir.path()) / "data" / "ai-secrets", fs::path(dir.path()) / "config" / "velsor" / "secret-key"};
    // Only the folder of the values file is made here. The key's folder is left for the vault to
    // create, which is what gives the 0700 check on it a meaning.
    void SetUp() override { fs::create_directories(places.values_file.parent_path()); }
};

TEST_F(FileVaultTest, ValuesAreSealedUnderTheirNamesInPrivateFiles) {
    auto vault = make_file_vault(places);
    std::vector<Change> changes{{kApi, "sk-first-secret"}, {kProvider, "sk-second-secret"}};
    ASSERT_TRUE(vault->apply(changes));

    EXPECT_EQ(vault->lookup(kApi).value(), "sk-first-secret");
    EXPECT_EQ(vault->lookup(kProvider).value(), "sk-second-secret");
    // An unknown name is a successful lookup that holds nothing, not an error.
    EXPECT_EQ(vault->lookup({"api_key", "other"}).value(), std::nullopt);
    EXPECT_EQ(vault->list("provider_key").value(), std::vector<SecretId>{kProvider});

    std::string stored = velsor::test::read_whole_file(places.values_file);
    // Both saved values contain the word "secret" and neither entry's name does, so this one
    // search would find either value in the clear.
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_EQ(velsor::test::read_whole_file(places.key_file).size(), 32u);
    EXPECT_EQ(mode_of(places.values_file), 0600u);
    EXPECT_EQ(mode_of(places.key_file), 0600u);
    EXPECT_EQ(mode_of(places.key_file.parent_path()), 0700u);

    // Each value is bound to its name: moved to another entry it no longer opens.
    auto doc = nlohmann::json::parse(stored);
    // The sealed text and its nonce move together, so each pair still fits and the key is
    // unchanged. The name is then the only thing that no longer matches, and the failed lookup
    // below can be put down to it.
    std::swap(doc["entries"][0]["sealed"], doc["entries"][1]["sealed"]);
    std::swap(doc["entries"][0]["nonce"], doc["entries"][1]["nonce"]);
    std::ofstream(places.values_file) << doc.dump();
    // The Result itself is false here: an entry that does not open is an error, unlike a name that
    // is not stored.
    EXPECT_FALSE(vault->lookup(kApi));

    // Both entries are still swapped at this point, yet removing them succeeds: a removal does not
    // depend on the old values being readable.
    std::vector<Change> removal{{kApi, std::nullopt}, {kProvider, std::nullopt}};
    ASSERT_TRUE(vault->apply(removal));
    EXPECT_EQ(vault->list("provider_key").value(), std::vector<SecretId>{});
}

// A store cut short (a full disk, a copy by hand) is no empty one: it is set
// aside and named, so that the user hears their keys must be entered again.
TEST_F(FileVaultTest, ADamagedStoreIsSetAsideAndNamedNotReadAsEmpty) {
    auto vault = make_file_vault(places);
    std::vector<Change> first{{kApi, "old-value"}, {kProvider, "p"}};
    ASSERT_TRUE(vault->apply(first));
    const std::string whole = velsor::test::read_whole_file(places.values_file);
    // Half of a JSON document has no closing brackets, so it cannot be parsed, while the bytes
    // that remain can still be compared with the copy kept later.
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::ofstream(places.values_file, std::ios::trunc) << cut;

    // The list comes from a free function and not from this vault, so it may already hold files of
    // other tests. Only the growth by one is checked, and the newest entry is taken from the back.
    const size_t before = velsor::set_aside_files().size();
    testing::internal::CaptureStderr();
    // The lookup is what comes upon the damage, so the capture of stderr encloses just this call.
    auto found = vault->lookup(kApi);
    const std::string err = testing::internal::GetCapturedStderr();
    // Once the damaged file is out of the way, the lookup succeeds and holds no value. The loss is
    // told through the list and through stderr, not through the Result.
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    const auto aside = velsor::set_aside_files();
    ASSERT_EQ(aside.size(), before + 1);
    EXPECT_EQ(aside.back().file, places.values_file);
    EXPECT_EQ(velsor::test::read_whole_file(aside.back().kept_as), cut);
    EXPECT_TRUE(err.starts_with("[secrets] ")) << err;
    EXPECT_EQ(err.find("old-value"), std::string::npos);

    std::vector<Change> next{{kApi, "new-value"}};
    ASSERT_TRUE(vault->apply(next));
    EXPECT_EQ(vault->lookup(kApi).value(), "new-value");
    EXPECT_EQ(velsor::test::read_whole_file(aside.back().kept_as), cut) << "the copy outlives the next save";
}

TEST_F(FileVaultTest, AKeyFileThatCannotServeFailsTheSaveAndIsNeverReplaced) {
    auto vault = make_file_vault(places);
    std::vector<Change> first{{kApi, "old-value"}};
    ASSERT_TRUE(vault->apply(first));
    const std::string values_before = velsor::test::read_whole_file(places.values_file);

    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // The key file must hold exactly 32 bytes, so the first two cases sit one byte to either side
    // of that. The third puts a folder where the file should be.
    const Case cases[] = {
        {"short key", [&] { std::ofstream(places.key_file, std::ios::trunc) << std::string(31, 'k'); }},
        {"long key", [&] { std::ofstream(places.key_file, std::ios::trunc) << std::string(33, 'k'); }},
        {"not a file", [&] {
             fs::remove(places.key_file);
             fs::create_directory(places.key_file);
         }},
    };
    for (const auto& c : cases) {
        c.spoil();
        // A folder has no content to read, so a fixed word stands for it. The same expression
        // after the save then catches both a rewritten key and a folder replaced by a file.
        const std::string key_before = fs::is_regular_file(places.key_file) ? velsor::test::read_whole_file(places.key_file) : "<dir>";
        std::vector<Change> next{{kApi, "new-value"}};
        auto saved = vault->apply(next);
        ASSERT_FALSE(saved) << c.name;
        // The error has to name the key file for the user to find it, but may carry neither the
        // value being saved nor the stored one.
        EXPECT_NE(saved.error().find(places.key_file.string()), std::string::npos) << saved.error();
        EXPECT_EQ(saved.error().find("new-value"), std::string::npos) << saved.error();
        EXPECT_EQ(saved.error().find("old-value"), std::string::npos) << saved.error();
        EXPECT_EQ(saved.error().find("start a new key"), std::string::npos) << "no advice that loses every value";
        // The values file must be the same byte for byte, as its entries were sealed under the
        // original key and a half-done save would mix two states.
        EXPECT_EQ(velsor::test::read_whole_file(places.values_file), values_before) << c.name;
        EXPECT_EQ(fs::is_regular_file(places.key_file) ? velsor::test::read_whole_file(places.key_file) : "<dir>", key_before) << c.name;
        // Clears a file or a folder alike, so the next case can write its own key file. The last
        // case then finds nothing to remove at first, which fs::remove reports by returning false,
        // not by failing.
        fs::remove_all(places.key_file);
    }
}

// An in-memory vault standing in for the keyring, refusing on demand.
class MemoryVault final : public Vault {
public:
    // Open to the tests, which fill it beforehand and look into it directly, without the store's
    // own order of vaults in between.
    std::map<SecretId, std::string> values;
    std::optional<int> refuse_after;  // stores allowed before one (only that one) is refused
    bool refuse_all = false;

    Result<std::optional<std::string>> lookup(const SecretId& id) override {
        auto it = values.find(id);
        return it == values.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    }
    Result<std::vector<SecretId>> list(std::string_view kind) override {
        std::vector<SecretId> ids;
        for (const auto& [id, v] : values) {
            if (id.kind == kind) ids.push_back(id);
        }
        return ids;
    }
    // Changes are taken in order and the first refusal ends the call, leaving the earlier ones in
    // place. A caller that wants all or nothing must put them back itself.
    Status apply(std::span<const Change> changes) override {
        for (const auto& c : changes) {
            // Only stores can be refused. Removals pass even under refuse_all, so a caller can
            // still take out what it put in.
            if (c.value) {
                if (refuse_all) return velsor::fail("refused");
                // The count is compared before it is lowered. Starting from 1, the first store
                // sees 1 and passes, the second sees 0 and is refused, and the count is then -1,
                // so the stores that put old values back pass again.
                if (refuse_after && (*refuse_after)-- == 0) return velsor::fail("refused");
                values[c.id] = *c.value;
            } else {
                values.erase(c.id);
            }
        }
        return {};
    }
};

// Adds a SecretStore over two vaults to the folders of the base fixture: the real file vault and
// the in-memory one in the keyring's place.
class StoreTest : public FileVaultTest {
protected:
    void SetUp() override {
        FileVaultTest::SetUp();
        auto k = std::make_unique<MemoryVault>();
        // The pointer has to be taken before the move, which leaves k empty. It owns nothing and
        // may be used only as long as the store keeps the vault alive.
        keyring = k.get();
        store = std::make_unique<SecretStore>(make_file_vault(places), std::move(k));
    }
    MemoryVault* keyring = nullptr;
    std::unique_ptr<SecretStore> store;
};

TEST_F(StoreTest, ASaveTheKeyringTakesWhollyClearsTheFileCopiesWhenFinished) {
    // A separate vault object on the same places writes the older file copy, so the store under
    // test has made no save of its own yet.
    ASSERT_TRUE(make_file_vault(places)->apply(std::vector<Change>{{kApi, "from-file"}}));
    auto pending = store->save({{kApi, "in-keyring"}, {kProvider, "p"}});
    ASSERT_TRUE(pending);
    EXPECT_EQ(keyring->values.at(kApi), "in-keyring");
    EXPECT_EQ(store->find(kApi), "from-file");  // the file still wins until the save is settled
    // Finishing removes the file copy. As the file is asked before the keyring, a copy left behind
    // would go on hiding the new value.
    pending->finish();
    EXPECT_EQ(store->find(kApi), "in-keyring");
    EXPECT_EQ(make_file_vault(places)->lookup(kApi).value(), std::nullopt);
}

TEST_F(StoreTest, AKeyringThatRefusesOneValueGetsNoneAndTheFileTakesThemAll) {
    keyring->values[kApi] = "keyring-old";
    keyring->refuse_after = 1;  // the first store passes, the second is refused
    auto pending = store->save({{kApi, "new-api"}, {kProvider, "new-provider"}});
    ASSERT_TRUE(pending);
    // The first store had already replaced this value by "new-api" when the second was refused, so
    // the save must have put the old one back.
    EXPECT_EQ(keyring->values.at(kApi), "keyring-old");
    EXPECT_FALSE(keyring->values.contains(kProvider));
    auto file = make_file_vault(places);
    EXPECT_EQ(file->lookup(kApi).value(), "new-api");
    EXPECT_EQ(file->lookup(kProvider).value(), "new-provider");
    // Until now the keyring kept its old value, which an undo would still need. Finishing drops
    // it, so that just one vault holds the name.
    pending->finish();
    EXPECT_TRUE(keyring->values.empty());
    EXPECT_EQ(store->list("provider_key"), std::vector<SecretId>{kProvider});
}

TEST_F(StoreTest, AnUndoneSavePutsEveryValueBackAsItWas) {
    keyring->refuse_all = true;
    ASSERT_TRUE(make_file_vault(places)->apply(std::vector<Change>{{kApi, "before"}}));
    auto pending = store->save({{kApi, "after"}, {kProvider, "added"}});
    ASSERT_TRUE(pending);
    // The file vault is written by save() itself, so the new value is visible before the save is
    // settled.
    EXPECT_EQ(store->find(kApi), "after");
    // Undo treats the two names differently: kApi gets its earlier value back, while kProvider had
    // none and is removed.
    pending->undo();
    EXPECT_EQ(store->find(kApi), "before");
    EXPECT_EQ(store->find(kProvider), std::nullopt);
}

// One value's whole job, as every record with secrets (the MCP list, the
// terminal providers) has it done: what the file holds, and what it gives back.
TEST_F(StoreTest, APairedRecordSealsAndUnsealsEachValueItself) {
    const fs::path file = fs::path(places.values_file).parent_path() / "record.json";
    const SecretId token{"test_kind", "server/TOKEN"}, kept{"test_kind", "server/KEPT"}, empty{"test_kind", "server/EMPTY"};
    {
        auto record = PairedRecord::open(*store, file, {"test_kind"});
        ASSERT_TRUE(record);
        ASSERT_EQ(record->begin_save(0).value(), 1u);
        // The marker is made of the kind and the number of the save, not of the entry's name. That
        // is why two different values of one save get the same text, and why unsealing needs the
        // name as well.
        EXPECT_EQ(record->seal_value(token, "t-1"), "velsor-protected:test_kind#1");
        EXPECT_EQ(record->seal_value(kept, "k-1"), "velsor-protected:test_kind#1");
        EXPECT_EQ(record->seal_value(empty, ""), "");
        // The callback stands for writing the record and here writes nothing, reporting a default
        // result.
        ASSERT_TRUE(record->commit([] { return velsor::FileWriteResult{}; }));
    }
    {
        // The next save sends one value back as its marker (it could not be read): its entry stays.
        auto record = PairedRecord::open(*store, file, {"test_kind"});
        // The argument is 0 again and the callback wrote no record, yet the number goes on to 2,
        // so it is remembered elsewhere.
        ASSERT_EQ(record->begin_save(0).value(), 2u);
        EXPECT_EQ(record->seal_value(token, "t-2"), "velsor-protected:test_kind#2");
        // The marker keeps its number 1 although this save has number 2. A record may therefore
        // hold markers of several saves, each pointing at its own stored value.
        EXPECT_EQ(record->seal_value(kept, "velsor-protected:test_kind#1"), "velsor-protected:test_kind#1");
        ASSERT_TRUE(record->commit([] { return velsor::FileWriteResult{}; }));
    }
    struct Case {
        SecretId base;
        std::string text;
        std::optional<std::string> value;  // nothing: refused
        std::string error;
    };
    // The token was sealed again by the second save, so only its number 2 can be read and number 1
    // is gone. The kept value is still found under 1. Text that is no marker of this kind comes
    // back unchanged.
    const Case cases[] = {
        {token, "velsor-protected:test_kind#2", "t-2", ""},
        {kept, "velsor-protected:test_kind#1", "k-1", ""},
        {token, "plain, as an older file held it", "plain, as an older file held it", ""},
        {token, "velsor-protected:test_kind#1", std::nullopt, "the secret store does not hold it"},  // forgotten
        {token, "velsor-protected:other_kind#2", "velsor-protected:other_kind#2", ""},  // not this kind's marker
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::set<SecretId> named;
        auto value = unseal_value(*store, c.base, c.text, named);
        if (c.value) {
            ASSERT_TRUE(value) << value.error();
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), c.error);
        }
        // A marker of the record's own kind adds its entry to the set even when the store does not
        // hold it. By case the sizes are 1, 1, 0, 1 and 0.
        EXPECT_EQ(named.size(), c.text.starts_with("velsor-protected:test_kind") ? 1u : 0u);
    }
}

TEST(DefaultPlaces, TheKeyLivesUnderTheConfigurationFolderNotBesideTheValues) {
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(default_file_places("/data/velsor").key_file, "/cfg/velsor/secret-key");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CONFIG_HOME is passed over, and the folder is taken as .config under HOME.
    EXPECT_EQ(default_file_places("/data/velsor").key_file, "/home/u/.config/velsor/secret-key");
    EXPECT_EQ(default_file_places("/data/velsor").values_file, "/data/velsor/ai-secrets");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
