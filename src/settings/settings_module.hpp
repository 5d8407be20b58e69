#pragma once
// The settings join the application: the parts of the settings that hold
// secrets (a state the subsystems add to) and the two commands.
// Door for: app.

namespace velsor {
class Application;
}

namespace velsor::settings {

// Adds SettingsSecrets; declares and binds save_settings and load_settings.
// Installed before the subsystems that register a secret part.
void install(Application& app);

}  // namespace velsor::settings
