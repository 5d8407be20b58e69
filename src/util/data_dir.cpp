/*
 * Picks per-user base folders from environment variables, the first usable one winning, and builds
 * the program's own folder on the data one.
 */
#include "util/data_dir.hpp"

#include "util/home_folder.hpp"

#include <string>

#include <sys/stat.h>

namespace velsor {

std::filesystem::path data_dir() {
    if (auto v = utf8_env("LOCALAPPDATA")) return *v;
    if (auto v = utf8_env("APPDATA")) return *v;
    if (auto v = env_folder("XDG_DATA_HOME"); v && v->is_absolute()) return *v;
    if (auto home = env_folder("HOME")) return *home / ".local" / "share";
    return ".";
}

std::filesystem::path config_dir() {
    auto xdg = utf8_env("XDG_CONFIG_HOME");
    if (xdg && std::filesystem::path(*xdg).is_absolute()) return *xdg;
    if (auto home = home_folder()) return *home / ".config";
    return {};
}

std::filesystem::path product_dir() {
    std::filesystem::path base = data_dir();
    std::filesystem::path dir = base / "velsor";
    std::error_code ec;
    // Missing parents get the default mode; only the last folder is made with 0700, and one that
    // already exists keeps its mode. Passing ec keeps a filesystem failure from throwing here.
    if (!base.empty()) std::filesystem::create_directories(base, ec);
    ::mkdir(dir.c_str(), 0700);  // EEXIST and the rest: the later use reports it
    return dir;
}

}  // namespace velsor
