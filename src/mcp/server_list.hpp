#pragma once
// The user's MCP servers and the file "mcp-servers.json" that keeps them.
// Environment values may carry credentials: the file holds a marker for each,
// the value itself lives in the secret store under ("mcp_env", "{id}/{KEY}")
// in the generation the marker names, saved as a paired record
// (secrets/paired_record.hpp): after a crash at any point, the old list with
// its values or the new one with its own.

#include "dispatch/json_values.hpp"
#include "secrets/secret_store.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velsor::mcp {

enum class McpTransportType { Stdio, Http };

struct McpServerConfig {
    std::string id;
    std::string name;
    std::string command;
    std::vector<std::string> args;
    // A marker (secrets::is_protected_marker) is a value the secret store could not give back.
    std::map<std::string, std::string> env;
    bool enabled = true;
    McpTransportType transport = McpTransportType::Stdio;
    std::optional<std::string> url;
};

inline constexpr std::string_view kSecretKind = "mcp_env";

McpServerConfig config_from_record(const velsor::RecordJson& record);
// The eight keys in declared order, `url` null when none; env values as held.
nlohmann::ordered_json config_to_json(const McpServerConfig& config);
std::string_view transport_text(McpTransportType transport);

// <product folder>/mcp-servers.json
std::filesystem::path mcp_servers_path(const std::filesystem::path& product_folder);

// The list in the file, whole or not at all. A file that cannot be read as a
// list is set aside as "mcp-servers.json.corrupt-{UTC stamp}" (with an "[mcp]"
// line on standard error) so that the next save does not destroy it.
std::vector<McpServerConfig> load_mcp_servers(const std::filesystem::path& product_folder,
                                              secrets::SecretStore& store);

// Stores the env values in the secret store and writes the file atomically,
// 0600. A stored value is dropped only when its variable is gone from a listed
// server or its server is among `removed`; the values of a server the list
// does not name (one of a list set aside as unreadable) are kept.
Status save_mcp_servers(const std::filesystem::path& product_folder, const std::vector<McpServerConfig>& configs,
                        secrets::SecretStore& store, const std::set<std::string>& removed = {});

// The list as the file holds it now, changed by `change` and saved, all under
// the file's lock: another running copy of the program that changed the list
// meanwhile keeps its change. The list saved, or the error of the save.
Result<std::vector<McpServerConfig>> change_mcp_servers(
    const std::filesystem::path& product_folder, secrets::SecretStore& store,
    const std::function<void(std::vector<McpServerConfig>&)>& change, const std::set<std::string>& removed = {});

}  // namespace velsor::mcp
