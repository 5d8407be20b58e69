#include "terminal/provider_secrets.hpp"

#include <map>
#include <set>

namespace velsor::terminal {
namespace {

using Json = nlohmann::json;

// Calls `visit(id, value)` for every variable value of every provider record.
// A secret is named by its provider (the id, or the place in the list of a
// record without one), its key and which occurrence of that key it is, so that
// rows may move and keys may repeat; the parts go through JSON so that no key
// text can make two names collide.
template <typename Visit>
void each_value(Json& settings, Visit&& visit) {
    if (!settings.is_object()) return;
    auto providers = settings.find("terminal_providers");
    if (providers == settings.end() || !providers->is_array()) return;
    for (size_t at = 0; at < providers->size(); ++at) {
        Json& provider = (*providers)[at];
        if (!provider.is_object()) continue;
        auto vars = provider.find("envVars");
        if (vars == provider.end() || !vars->is_array()) continue;
        auto id = provider.find("id");
        Json owner = id != provider.end() && id->is_string() ? *id : Json("#" + std::to_string(at));
        std::map<std::string, int> seen;
        for (Json& var : *vars) {
            if (!var.is_object()) continue;
            auto value = var.find("value");
            if (value == var.end() || !value->is_string()) continue;
            auto key = var.find("key");
            std::string key_text = key != var.end() && key->is_string() ? key->get<std::string>() : "";
            Json name = Json::array({owner, key_text, seen[key_text]++});
            visit(secrets::SecretId{std::string(kProviderSecretKind), name.dump()}, *value);
        }
    }
}

std::vector<secrets::Change> seal(Json& settings, secrets::SecretStore& store) {
    std::vector<secrets::Change> changes;
    std::set<secrets::SecretId> kept;
    each_value(settings, [&](secrets::SecretId id, Json& value) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty()) return;  // nothing to hide
        kept.insert(id);
        // A value the store could not give back keeps its stored copy.
        if (text != kProviderValueMarker) changes.push_back({std::move(id), text});
        value = kProviderValueMarker;
    });
    for (auto& stale : store.list(kProviderSecretKind))
        if (!kept.contains(stale)) changes.push_back({std::move(stale), std::nullopt});
    return changes;
}

void unseal(Json& settings, secrets::SecretStore& store) {
    each_value(settings, [&](const secrets::SecretId& id, Json& value) {
        if (value.get_ref<const std::string&>() != kProviderValueMarker) return;
        if (auto secret = store.find(id)) value = *secret;
    });
}

}  // namespace

SecretSettingsPart provider_secrets() { return {seal, unseal}; }

}  // namespace velsor::terminal
