#pragma once
// The interface's settings record, "settings.json" in the product folder. The
// native side never looks inside it: it loads and stores the whole value.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace velsor {

// product_dir()/settings.json, creating the product folder first.
std::filesystem::path settings_file_path();

// The stored value; {} when the file is missing, unreadable, not UTF-8 or not JSON.
nlohmann::json load_settings();

// Stores the value whole, atomically. Error: "Failed to save settings: {}".
Status save_settings(const nlohmann::json& settings);

// The stored form: two-space indentation, every object's keys in UTF-8 byte
// order, no newline at the end.
std::string settings_text(const nlohmann::json& settings);

}  // namespace velsor
