#pragma once
// The program's one store for secrets at rest: the assistant's keys, MCP
// server environment values, terminal provider values.
//
// Two vaults stand behind it. The desktop keyring (Secret Service) is used
// only when DBUS_SESSION_BUS_ADDRESS is set and it takes every value of a save;
// otherwise the values go to a file vault: AES-256-GCM, one fresh nonce per
// value, the entry's name as associated data, values in a 0600 file in the
// product folder and the random key in a 0600 file under the user's
// configuration folder, so that a copy of the data folder alone reveals nothing.
//
// No value ever appears in an error text, a log line or standard error.
// Door for: ai, mcp, settings.

#include "util/result.hpp"

#include <compare>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::secrets {

// A secret's name: a kind ("api_key", "provider_key", "mcp_env", ...) and the
// item within that kind (a base URL, "server/VARIABLE", or empty for a single
// value). In the keyring they are the attributes "kind" and "url".
struct SecretId {
    std::string kind;
    std::string item;
    auto operator<=>(const SecretId&) const = default;
};

// A value to store, or (nullopt) a secret to remove.
struct Change {
    SecretId id;
    std::optional<std::string> value;
};

// One place that holds secrets.
class Vault {
public:
    virtual ~Vault() = default;
    virtual Result<std::optional<std::string>> lookup(const SecretId& id) = 0;
    virtual Result<std::vector<SecretId>> list(std::string_view kind) = 0;
    // All or nothing where the vault allows it (the file vault does).
    virtual Status apply(std::span<const Change> changes) = 0;
};

struct FilePlaces {
    std::filesystem::path values_file;  // the sealed values
    std::filesystem::path key_file;     // 32 random bytes
};

// values: <product folder>/ai-secrets; key: $XDG_CONFIG_HOME/velsor/secret-key,
// else $HOME/.config/velsor/secret-key.
FilePlaces default_file_places(const std::filesystem::path& product_folder);

std::unique_ptr<Vault> make_file_vault(FilePlaces places);
// The Secret Service of the session bus, or null when no session bus address
// is set (the library is never allowed to start a bus of its own).
std::unique_ptr<Vault> make_keyring_vault();

class SecretStore;

// A save whose values are stored and which is not yet settled: finish() once
// the file that refers to them is written (stale copies in the other vault
// are removed then), undo() when it could not be written.
class PendingSave {
public:
    void finish();
    void undo();

private:
    friend class SecretStore;
    SecretStore* m_store = nullptr;
    Vault* m_used = nullptr;
    Vault* m_other = nullptr;
    std::vector<Change> m_changes;
    std::vector<Change> m_previous;  // the values before, to put back on undo
};

class SecretStore {
public:
    explicit SecretStore(const std::filesystem::path& product_folder);
    SecretStore(std::unique_ptr<Vault> file, std::unique_ptr<Vault> keyring);

    // The file vault first, then the keyring; an unreadable vault counts as
    // holding nothing.
    std::optional<std::string> find(const SecretId& id);
    // The same, telling an entry that is not there (nothing) from a vault that
    // could not be read (its error, when no other vault holds the entry).
    Result<std::optional<std::string>> lookup(const SecretId& id);
    // The ids of one kind held in either vault.
    std::vector<SecretId> list(std::string_view kind);
    // Stores every change in one vault: the keyring when it takes them all,
    // else the file vault. Nothing is changed when it fails.
    Result<PendingSave> save(std::vector<Change> changes);

private:
    friend class PendingSave;
    std::unique_ptr<Vault> m_file;
    std::unique_ptr<Vault> m_keyring;  // may be null
};

}  // namespace velsor::secrets
