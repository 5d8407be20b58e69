#include "terminal/provider_secrets.hpp"

#include <fmt/format.h>

#include <map>

namespace velsor::terminal {
namespace {

using Json = nlohmann::json;

// What an entry carries in place of a value the store could not give back;
// not kept in the file.
constexpr const char* kUnreadable = "unreadable";

// Calls `visit(id, var)` for every variable of every provider record whose
// value is text. A secret is named by its provider (the id, or the place in
// the list of a record without one), its key and which occurrence of that key
// it is, so that rows may move and keys may repeat; the parts go through JSON
// so that no key text can make two names collide.
template <typename Settings, typename Visit>
void each_value(Settings& settings, Visit&& visit) {
    if (!settings.is_object()) return;
    auto providers = settings.find("terminal_providers");
    if (providers == settings.end() || !providers->is_array()) return;
    for (size_t at = 0; at < providers->size(); ++at) {
        auto& provider = (*providers)[at];
        if (!provider.is_object()) continue;
        auto vars = provider.find("envVars");
        if (vars == provider.end() || !vars->is_array()) continue;
        auto id = provider.find("id");
        Json owner = id != provider.end() && id->is_string() ? Json(*id) : Json("#" + std::to_string(at));
        std::map<std::string, int> seen;
        for (auto& var : *vars) {
            if (!var.is_object()) continue;
            auto value = var.find("value");
            if (value == var.end() || !value->is_string()) continue;
            auto key = var.find("key");
            std::string key_text = key != var.end() && key->is_string() ? key->template get<std::string>() : "";
            Json name = Json::array({owner, key_text, seen[key_text]++});
            visit(secrets::SecretId{std::string(kProviderSecretKind), name.dump()}, var);
        }
    }
}

// The entry each marker of the stored record names, by the value's name.
std::map<secrets::SecretId, secrets::SecretId> stored_references(const Json& stored) {
    std::map<secrets::SecretId, secrets::SecretId> references;
    each_value(stored, [&](const secrets::SecretId& id, const Json& var) {
        if (auto generation = secrets::marker_generation(kProviderSecretKind, var["value"].get<std::string>()))
            references[id] = secrets::in_generation(id, *generation);
    });
    return references;
}

void seal(Json& settings, const Json& stored, secrets::PairedRecord& record, uint64_t) {
    const auto references = stored_references(stored);
    each_value(settings, [&](const secrets::SecretId& id, Json& var) {
        std::string text = var["value"].get<std::string>();
        const bool unreadable = var.contains(kUnreadable);
        var.erase(kUnreadable);
        // A value the store could not give back (sent back empty) keeps the
        // entry the file names for it.
        if (unreadable && text.empty()) {
            auto found = references.find(id);
            if (found == references.end()) {
                var["value"] = "";
                return;
            }
            record.refer(found->second);
            var["value"] = secrets::protected_marker(kProviderSecretKind, secrets::generation_of(found->second));
            return;
        }
        var["value"] = record.seal_value(id, std::move(text));
    });
}

void unseal(Json& settings, secrets::SecretStore& store, std::set<secrets::SecretId>& named) {
    each_value(settings, [&](const secrets::SecretId& id, Json& var) {
        auto value = secrets::unseal_value(store, id, var["value"].get<std::string>(), named);
        if (value) {
            var["value"] = std::move(*value);
            return;
        }
        // The marker is no value: the entry comes back empty, saying why.
        const std::string key = var.contains("key") && var["key"].is_string() ? var["key"].get<std::string>() : "";
        var["value"] = "";
        var[kUnreadable] =
            fmt::format("Cannot read the protected value of '{}': {}; enter it again in the provider", key, value.error());
    });
}

}  // namespace

SecretSettingsPart provider_secrets() { return {std::string(kProviderSecretKind), seal, unseal}; }

}  // namespace velsor::terminal
