#pragma once
// A record file whose secrets live in the secret store beside it (the
// assistant's configuration, the MCP server list, the terminal providers in
// the settings), saved in one step.
//
// Each save stores its values under a generation of their own, then replaces
// the record file, which names that generation, and only then forgets the
// entries the new file does not name. All of it runs under the record's lock
// (util/store_lock.hpp), so no other save, of this run or of another copy of
// the program, comes between. A save cut short at any point leaves the old
// file with the entries it names (the new ones are leftovers the next load or
// save forgets) or the new file with its own: the old pair or the new one.
// Door for: ai, mcp, settings, terminal.

#include "secrets/secret_store.hpp"
#include "util/file_writer.hpp"
#include "util/result.hpp"
#include "util/store_lock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::secrets {

// The name of `base` in a generation: item "#7" for an empty item, "#7 {item}"
// otherwise; generation 0 is the plain name that files before generations use.
SecretId in_generation(const SecretId& base, uint64_t generation);
uint64_t generation_of(const SecretId& id);
// The plain name of an entry of any generation.
SecretId base_of(const SecretId& id);

// What a record file holds in place of a value kept in the store:
// "velsor-protected:{kind}", followed by "#{generation}" past generation 0.
std::string protected_marker(std::string_view kind, uint64_t generation);
// The generation a marker of `kind` names; nothing for any other text.
std::optional<uint64_t> marker_generation(std::string_view kind, std::string_view text);
// True for a marker of any kind: such a text is never a value to hand out.
bool is_protected_marker(std::string_view text);

// Entries of the record's kinds that no file names and that still stay (the
// MCP list keeps those of servers it does not know, of a list set aside).
using KeepsEntry = std::function<bool(const SecretId& stored)>;

// The other half of seal_value(): the value `text` (a record file's text for
// the value `base` names) stands for. A text that is no marker of base's kind
// is the value itself (an older file's, in clear); a marker gives the stored
// value of the entry it names, which is added to `named`. Error: the store's
// words when it cannot give the value back, or "the secret store does not
// hold it"; a marker is never handed out as a value.
Result<std::string> unseal_value(SecretStore& store, const SecretId& base, const std::string& text,
                                 std::set<SecretId>& named);

class PairedRecord {
public:
    // Waits for the record's lock and holds it until the object goes. `kinds`
    // are the secret kinds that belong to this record alone.
    static Result<PairedRecord> open(SecretStore& store, const std::filesystem::path& file,
                                     std::vector<std::string> kinds);

    // Forgets the entries of the record's kinds that `named` does not hold and
    // `keeps` does not keep, left by a save cut short after storing (or before
    // forgetting). Failures leave them for the next time.
    void forget_all_but(const std::set<SecretId>& named, const KeepsEntry& keeps = {});

    // Starts a save: its generation, past every one the store holds for the
    // record's kinds and past `file_generation` (the one the current file names).
    Result<uint64_t> begin_save(uint64_t file_generation);
    // A value the new file names, stored under the save's generation.
    void store(const SecretId& base, std::string value);
    // An entry the new file names as it stands (a value that could not be read).
    void refer(const SecretId& stored);
    // The whole job for one value of the record, `base` naming it: the text
    // the new file holds in its place. A value is stored under the save's
    // generation and its marker returned; a marker of the record's kind sent
    // back as it was read keeps the entry it names; an empty value stays
    // empty (there is nothing to hide).
    std::string seal_value(const SecretId& base, std::string value);
    // Stores the values, then runs `write_record` (which puts the file naming
    // the generation in place), then forgets every entry the new file does not
    // name. When storing or writing fails, the old file and the old entries
    // stay and the error is returned.
    Status commit(const std::function<FileWriteResult()>& write_record, const KeepsEntry& keeps = {});

private:
    PairedRecord(SecretStore& store, std::vector<std::string> kinds, StoreLock lock)
        : m_store(&store), m_kinds(std::move(kinds)), m_lock(std::move(lock)) {}
    std::vector<SecretId> stored_ids();

    SecretStore* m_store;
    std::vector<std::string> m_kinds;
    StoreLock m_lock;
    uint64_t m_generation = 0;
    std::vector<Change> m_values;
    std::set<SecretId> m_named;
};

}  // namespace velsor::secrets
