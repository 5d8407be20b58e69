#pragma once
// The values of the terminal providers' variables (settings key
// "terminal_providers") are kept in the secret store; the settings file holds
// a marker in their place (secrets/paired_record.hpp), saved with the file as
// one paired record. A value still in clear, as earlier files have it, is read
// as it stands and moved to the store at the next save. A value the store
// cannot give back is read as "" with an "unreadable" text beside it that says
// why, and its stored entry stays until the user enters the value again.

#include "settings/settings.hpp"

#include <string_view>

namespace velsor::terminal {

inline constexpr std::string_view kProviderSecretKind = "terminal_env";

SecretSettingsPart provider_secrets();

}  // namespace velsor::terminal
