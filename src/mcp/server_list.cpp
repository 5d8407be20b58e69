/*
 * Turns the server list between its JSON file and McpServerConfig values, with the environment
 * values moved out to the secret store on the way. Loading parses the text, decodes each entry and
 * replaces markers by stored values; saving seals each value and writes the result to the file.
 * The public functions open the paired record first and then call the `_locked` helpers, so that
 * file and secrets are handled together. A change loads and saves within one opened record.
 */
#include "mcp/server_list.hpp"

#include "mcp/server_config_record.hpp"
#include "secrets/paired_record.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <set>

namespace velsor::mcp {
namespace {

// Must stay in step with server_of, which takes the id apart again: server `gh` and variable
// `TOKEN` give the item `gh/TOKEN`.
secrets::SecretId secret_id(const std::string& server, const std::string& key) {
    return {std::string(kSecretKind), server + "/" + key};
}

// One bad entry fails the whole list, because a shortened list would overwrite the full one at the
// next save.
Result<std::vector<McpServerConfig>> parse_list(std::string_view text) {
    if (!utf8::is_valid(text)) return fail(std::string("stream did not contain valid UTF-8"));
    auto doc = VELSOR_TRY(json_text::parse(text));
    if (!doc.root().is_array()) return fail(std::string("invalid type, expected a sequence"));
    std::vector<McpServerConfig> configs;
    for (const auto& entry : doc.root()) {
        if (entry.is_object()) {
            if (auto repeated = doc.repeated_key(entry)) return fail(fmt::format("duplicate field `{}`", *repeated));
        }
        auto record = VELSOR_TRY(decode_mcp_server_config(entry));
        configs.push_back(config_from_record(record));
    }
    return configs;
}

}  // namespace

// Needs a record from decode_mcp_server_config: the fields are read without a check for presence,
// relying on the reader to have filled in the defaults.
McpServerConfig config_from_record(const velsor::RecordJson& r) {
    McpServerConfig c;
    c.id = r["id"].get<std::string>();
    c.name = r["name"].get<std::string>();
    c.command = r["command"].get<std::string>();
    c.args = r["args"].get<std::vector<std::string>>();
    for (const auto& [k, v] : r["env"].items()) c.env[k] = v.get<std::string>();
    c.enabled = r["enabled"].get<bool>();
    c.transport = r["transport"].get<std::string>() == "http" ? McpTransportType::Http : McpTransportType::Stdio;
    if (!r["url"].is_null()) c.url = r["url"].get<std::string>();
    return c;
}

std::string_view transport_text(McpTransportType transport) {
    return transport == McpTransportType::Http ? "http" : "stdio";
}

// Values go out as held, so save_locked must replace each env value by its sealed form before the
// entry reaches the file.
nlohmann::ordered_json config_to_json(const McpServerConfig& c) {
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    for (const auto& [k, v] : c.env) env[k] = v;
    nlohmann::ordered_json out;
    out["id"] = c.id;
    out["name"] = c.name;
    out["command"] = c.command;
    out["args"] = c.args;
    out["env"] = std::move(env);
    out["enabled"] = c.enabled;
    out["transport"] = transport_text(c.transport);
    out["url"] = c.url ? nlohmann::ordered_json(*c.url) : nlohmann::ordered_json(nullptr);
    return out;
}

std::filesystem::path mcp_servers_path(const std::filesystem::path& product_folder) {
    std::error_code ec;
    std::filesystem::create_directories(product_folder, ec);
    return product_folder / "mcp-servers.json";
}

namespace {

Result<secrets::PairedRecord> open_record(const std::filesystem::path& product_folder, secrets::SecretStore& store) {
    return secrets::PairedRecord::open(store, mcp_servers_path(product_folder), {std::string(kSecretKind)});
}

// The server an entry of any generation belongs to.
std::string server_of(const secrets::SecretId& stored) {
    const std::string item = secrets::base_of(stored).item;
    // Cut at the last slash, so a server id with slashes of its own comes back whole: `a/b/TOKEN`
    // gives `a/b`.
    return item.substr(0, item.rfind('/'));
}

// The list in the file with its values filled in; the record's lock is held.
// A value the store cannot give back keeps its marker, which no server is
// ever started with (client.cpp).
std::vector<McpServerConfig> load_locked(const std::filesystem::path& product_folder, secrets::SecretStore& store,
                                         secrets::PairedRecord* record) {
    const auto path = mcp_servers_path(product_folder);
    auto text = read_whole_file(path);
    if (!text) return {};
    auto configs = parse_list(*text);
    if (!configs) {
        (void)set_aside_unreadable(path, configs.error(), "mcp");
        // Returning before the forgetting below leaves the stored values in place for when the
        // list comes back.
        return {};
    }
    std::set<secrets::SecretId> named;
    std::set<std::string> listed;
    for (auto& c : *configs) {
        listed.insert(c.id);
        for (auto& [key, value] : c.env) {
            // A plain value is protected at the next save; one the store cannot give back keeps its marker.
            if (auto secret = secrets::unseal_value(store, secret_id(c.id, key), value, named)) value = std::move(*secret);
        }
    }
    // With only server `a` listed, a leftover `a/OLD` that no marker names may go, while `b/TOKEN`
    // stays because `b` is not listed.
    if (record) record->forget_all_but(named, [&](const secrets::SecretId& id) { return !listed.contains(server_of(id)); });
    return *configs;
}

Status save_locked(const std::filesystem::path& product_folder, const std::vector<McpServerConfig>& configs,
                   secrets::PairedRecord& record, const std::set<std::string>& removed) {
    VELSOR_TRY(record.begin_save(0));
    std::set<std::string> listed;
    auto list = nlohmann::ordered_json::array();
    for (const auto& c : configs) {
        listed.insert(c.id);
        auto entry = config_to_json(c);
        // A value that could not be read back keeps its stored copy as it is.
        for (const auto& [key, value] : c.env) entry["env"][key] = record.seal_value(secret_id(c.id, key), value);
        list.push_back(std::move(entry));
    }
    // Only what the user dropped goes: a variable a listed server no longer
    // has, or a server removed now. The secrets of servers this run does not
    // know, those of a list set aside as unreadable, wait for its return.
    auto keeps = [&](const secrets::SecretId& id) {
        // With `a` listed and `b` in `removed`, values of `a` and `b` that the new list no longer
        // uses may go; those of an unknown `c` are kept.
        const std::string server = server_of(id);
        return !listed.contains(server) && !removed.contains(server);
    };
    // The file write is passed in as a callback so that commit decides when the new list takes the
    // old one's place relative to the secrets.
    return record.commit(
        [&] { return write_file_atomically(mcp_servers_path(product_folder), list.dump(2), {.new_file_mode = 0600, .private_file = true}); },
        keeps);
}

}  // namespace

std::vector<McpServerConfig> load_mcp_servers(const std::filesystem::path& product_folder,
                                              secrets::SecretStore& store) {
    auto record = open_record(product_folder, store);
    // Without the record the list is still loaded and only the forgetting is skipped, so a failed
    // open does not hide the user's servers.
    return load_locked(product_folder, store, record ? &*record : nullptr);
}

Status save_mcp_servers(const std::filesystem::path& product_folder, const std::vector<McpServerConfig>& configs,
                        secrets::SecretStore& store, const std::set<std::string>& removed) {
    auto record = VELSOR_TRY(open_record(product_folder, store));
    return save_locked(product_folder, configs, record, removed);
}

Result<std::vector<McpServerConfig>> change_mcp_servers(
    const std::filesystem::path& product_folder, secrets::SecretStore& store,
    const std::function<void(std::vector<McpServerConfig>&)>& change, const std::set<std::string>& removed) {
    auto record = VELSOR_TRY(open_record(product_folder, store));
    // No record is passed, so nothing is forgotten before `change` has run; save_locked settles
    // what goes. A server that `change` takes out must also be named in `removed`, or its stored
    // values stay.
    auto configs = load_locked(product_folder, store, nullptr);
    change(configs);
    VELSOR_TRY(save_locked(product_folder, configs, record, removed));
    return configs;
}

}  // namespace velsor::mcp
