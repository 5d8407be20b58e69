#pragma once
// The settings join the application: the parts of the settings that hold
// secrets (a state the subsystems add to), the two commands, and the word to
// the page of every file of the program's set aside as unreadable.
// Door for: app.

namespace velsor {
class Application;
}

namespace velsor::settings {

// Adds SettingsSecrets; declares and binds save_settings, load_settings and
// set_aside_files; from the ready step on, each file set aside is also sent
// as the event "file-set-aside" {file, kept_as}.
// Installed before the subsystems that register a secret part.
void install(Application& app);

}  // namespace velsor::settings
