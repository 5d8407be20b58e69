/*
 * Ties a record file to its secrets by putting one generation number both in the stored item's
 * name and in the marker text the file holds. A save runs begin_save(), which picks the number and
 * empties what an earlier save collected, then store(), refer() or seal_value() for each value,
 * then commit(). Until commit() the values wait in m_values, while m_named gathers each entry the
 * new file will name. Reading goes the other way: unseal_value() turns a marker back into an entry
 * name and looks it up.
 */
#include "secrets/paired_record.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace velsor::secrets {
namespace {

constexpr std::string_view kMarkerPrefix = "velsor-protected:";

// The number at the start of `text`, and what follows it.
std::optional<std::pair<uint64_t, std::string_view>> leading_number(std::string_view text) {
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number too large for 64 bits ends here as well, so it gives nothing instead of a wrapped
    // generation.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return std::pair{number, text.substr(static_cast<size_t>(end - text.data()))};
}

// An item "#7" or "#7 rest": its generation and the rest.
std::optional<std::pair<uint64_t, std::string_view>> split_item(std::string_view item) {
    if (!item.starts_with('#')) return std::nullopt;
    auto number = leading_number(item.substr(1));
    // in_generation() writes no "#0", so an item such as "#0 x" counts as a plain name.
    if (!number || number->first == 0) return std::nullopt;
    if (number->second.empty()) return number;
    // "#7x" is a plain item too. Just one space is cut below, so an item that itself starts with a
    // space comes back whole.
    if (number->second.front() != ' ') return std::nullopt;
    return std::pair{number->first, number->second.substr(1)};
}

}  // namespace

SecretId in_generation(const SecretId& base, uint64_t generation) {
    if (generation == 0) return base;
    return {base.kind, base.item.empty() ? fmt::format("#{}", generation) : fmt::format("#{} {}", generation, base.item)};
}

uint64_t generation_of(const SecretId& id) {
    auto split = split_item(id.item);
    return split ? split->first : 0;
}

SecretId base_of(const SecretId& id) {
    auto split = split_item(id.item);
    return split ? SecretId{id.kind, std::string(split->second)} : id;
}

std::string protected_marker(std::string_view kind, uint64_t generation) {
    if (generation == 0) return fmt::format("{}{}", kMarkerPrefix, kind);
    return fmt::format("{}{}#{}", kMarkerPrefix, kind, generation);
}

std::optional<uint64_t> marker_generation(std::string_view kind, std::string_view text) {
    if (!text.starts_with(kMarkerPrefix)) return std::nullopt;
    text.remove_prefix(kMarkerPrefix.size());
    if (!text.starts_with(kind)) return std::nullopt;
    text.remove_prefix(kind.size());
    if (text.empty()) return 0;
    // Refuses a longer kind that starts with this one: for kind "mcp", the marker of "mcp_env"
    // leaves "_env" here.
    if (text.front() != '#') return std::nullopt;
    auto number = leading_number(text.substr(1));
    if (!number || number->first == 0 || !number->second.empty()) return std::nullopt;
    return number->first;
}

bool is_protected_marker(std::string_view text) { return text.starts_with(kMarkerPrefix); }

Result<PairedRecord> PairedRecord::open(SecretStore& store, const std::filesystem::path& file,
                                        std::vector<std::string> kinds) {
    auto lock = VELSOR_TRY(StoreLock::take(file));
    return PairedRecord(store, std::move(kinds), std::move(lock));
}

std::vector<SecretId> PairedRecord::stored_ids() {
    std::vector<SecretId> ids;
    for (const auto& kind : m_kinds) {
        for (auto& id : m_store->list(kind)) ids.push_back(std::move(id));
    }
    return ids;
}

void PairedRecord::forget_all_but(const std::set<SecretId>& named, const KeepsEntry& keeps) {
    std::vector<Change> removals;
    for (auto& id : stored_ids()) {
        // `keeps` may be empty, and calling an empty std::function throws.
        if (named.contains(id) || (keeps && keeps(id))) continue;
        removals.push_back({std::move(id), std::nullopt});
    }
    if (removals.empty()) return;
    // save() removes the entries from one vault; finish() then removes copies the other still
    // holds, which list() would go on returning.
    if (auto pending = m_store->save(std::move(removals))) pending->finish();
}

Result<uint64_t> PairedRecord::begin_save(uint64_t file_generation) {
    // Past every generation known, so that no leftover of a save cut short is
    // taken for an entry of this one.
    uint64_t generation = file_generation;
    // With 4 in the file and a leftover of 6 in the store, the new generation is 7.
    for (const auto& id : stored_ids()) generation = std::max(generation, generation_of(id));
    // Only a hand-edited file gets here; 0 would be taken for the names before generations.
    if (generation == std::numeric_limits<uint64_t>::max()) return fail("the key generation is at its limit");
    m_generation = generation + 1;
    m_values.clear();
    // commit() leaves this set filled; names carried over would shield old entries from being
    // forgotten.
    m_named.clear();
    return m_generation;
}

void PairedRecord::store(const SecretId& base, std::string value) {
    SecretId id = in_generation(base, m_generation);
    // Copied before the move below empties `id`.
    m_named.insert(id);
    m_values.push_back({std::move(id), std::move(value)});
}

void PairedRecord::refer(const SecretId& stored) { m_named.insert(stored); }

std::string PairedRecord::seal_value(const SecretId& base, std::string value) {
    if (auto kept = marker_generation(base.kind, value)) {
        refer(in_generation(base, *kept));
        return value;
    }
    // Nothing is named for an empty value, so commit() forgets the entry it had before, unless
    // `keeps` holds on to it.
    if (value.empty()) return value;
    store(base, std::move(value));
    return protected_marker(base.kind, m_generation);
}

Result<std::string> unseal_value(SecretStore& store, const SecretId& base, const std::string& text,
                                 std::set<SecretId>& named) {
    auto generation = marker_generation(base.kind, text);
    if (!generation) return text;
    const SecretId stored = in_generation(base, *generation);
    // Named before the lookup, so an entry that cannot be read now still counts as in use when the
    // caller passes `named` to forget_all_but().
    named.insert(stored);
    auto value = store.lookup(stored);
    if (!value) return fail(value.error());
    if (!*value) return fail(std::string("the secret store does not hold it"));
    return std::move(**value);
}

Status PairedRecord::commit(const std::function<FileWriteResult()>& write_record, const KeepsEntry& keeps) {
    std::optional<PendingSave> pending;
    if (!m_values.empty()) {
        auto saved = m_store->save(std::move(m_values));
        m_values.clear();
        if (!saved) return fail(saved.error());
        pending = std::move(*saved);
    }
    // The old file still names the old entries up to here, so none of them may go before this
    // succeeds.
    if (auto written = write_record(); !written) {
        if (pending) pending->undo();
        return fail(written.error().text());
    }
    if (pending) pending->finish();
    // If the old file named "#3" and this save stored "#4", only "#4" is in m_named and "#3" goes,
    // while an entry kept through refer() stays.
    forget_all_but(m_named, keeps);
    return {};
}

}  // namespace velsor::secrets
