#include "secrets/secret_store.hpp"

#include "util/data_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace velsor::secrets {
namespace {

// Saves read the old values, store the new ones and later clean up; two saves
// interleaving could undo each other's values.
std::recursive_mutex& store_lock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

FilePlaces default_file_places(const std::filesystem::path& product_folder) {
    std::filesystem::path config = config_dir();
    return {product_folder / "ai-secrets", config.empty() ? std::filesystem::path() : config / "velsor" / "secret-key"};
}

SecretStore::SecretStore(const std::filesystem::path& product_folder)
    : SecretStore(make_file_vault(default_file_places(product_folder)), make_keyring_vault()) {}

SecretStore::SecretStore(std::unique_ptr<Vault> file, std::unique_ptr<Vault> keyring)
    : m_file(std::move(file)), m_keyring(std::move(keyring)) {}

std::optional<std::string> SecretStore::find(const SecretId& id) { return lookup(id).value_or(std::nullopt); }

Result<std::optional<std::string>> SecretStore::lookup(const SecretId& id) {
    std::lock_guard guard(store_lock());
    std::optional<std::string> error;
    for (Vault* vault : {m_file.get(), m_keyring.get()}) {
        if (!vault) continue;
        auto found = vault->lookup(id);
        if (found && *found) return found;
        if (!found && !error) error = found.error();
    }
    if (error) return fail(*error);
    return std::optional<std::string>();
}

std::vector<SecretId> SecretStore::list(std::string_view kind) {
    std::lock_guard guard(store_lock());
    std::vector<SecretId> ids;
    for (Vault* vault : {m_file.get(), m_keyring.get()}) {
        if (!vault) continue;
        auto listed = vault->list(kind);
        if (!listed) continue;
        for (auto& id : *listed) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
        }
    }
    return ids;
}

Result<PendingSave> SecretStore::save(std::vector<Change> changes) {
    std::lock_guard guard(store_lock());
    PendingSave pending;
    pending.m_store = this;
    pending.m_changes = std::move(changes);

    if (m_keyring) {
        // One value at a time: on the first refusal the ones already stored
        // are put back and the whole save goes to the file instead.
        bool all_stored = true;
        for (const Change& change : pending.m_changes) {
            auto before = m_keyring->lookup(change.id);
            Change one = change;
            if (!before || !m_keyring->apply(std::span(&one, 1))) {
                all_stored = false;
                break;
            }
            pending.m_previous.push_back({change.id, *before});
        }
        if (all_stored) {
            pending.m_used = m_keyring.get();
            pending.m_other = m_file.get();
            return pending;
        }
        (void)m_keyring->apply(pending.m_previous);
        pending.m_previous.clear();
    }
    for (const Change& change : pending.m_changes) {
        auto before = m_file->lookup(change.id);
        // A value that cannot be read now could not be put back on undo.
        if (!before) return fail(before.error());
        pending.m_previous.push_back({change.id, *before});
    }
    VELSOR_TRY(m_file->apply(pending.m_changes));
    pending.m_used = m_file.get();
    pending.m_other = m_keyring.get();
    return pending;
}

void PendingSave::finish() {
    if (!m_store || !m_other) return;
    std::lock_guard guard(store_lock());
    // A value now kept in one vault must not linger in the other, where a
    // later load (file first) would find the old one.
    std::vector<Change> removals;
    for (const Change& change : m_changes) {
        if (auto held = m_other->lookup(change.id); held && *held) removals.push_back({change.id, std::nullopt});
    }
    if (removals.empty()) return;
    if (m_other->apply(removals)) return;
    for (auto& removal : removals) (void)m_other->apply(std::span(&removal, 1));
}

void PendingSave::undo() {
    if (!m_store || !m_used) return;
    std::lock_guard guard(store_lock());
    (void)m_used->apply(m_previous);
}

}  // namespace velsor::secrets
