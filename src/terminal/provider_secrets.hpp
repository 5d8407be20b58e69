#pragma once
// The values of the terminal providers' variables (settings key
// "terminal_providers") are kept in the secret store; the settings file holds
// kProviderValueMarker in their place. A value still in clear, as earlier
// files have it, is read as it stands and moved to the store at the next save.

#include "settings/settings.hpp"

#include <string_view>

namespace velsor::terminal {

inline constexpr std::string_view kProviderSecretKind = "terminal_env";
// Also what a value reads as when the store could not give it back.
inline constexpr std::string_view kProviderValueMarker = "velsor-protected:terminal_env";

SecretSettingsPart provider_secrets();

}  // namespace velsor::terminal
