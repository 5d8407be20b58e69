/*
 * Turns the null-terminated environment block into name and value pairs ordered for display
 * without regard to case. Each entry carries its lowered name as a sort key, which is dropped when
 * the pairs are moved out.
 */
#include "app/system_env.hpp"

#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <string_view>

namespace velsor {

EnvPairs system_env_vars(char** environment) {
    struct Entry {
        std::string lower;
        std::pair<std::string, std::string> pair;
    };
    std::vector<Entry> entries;
    for (char** e = environment; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.empty()) continue;
        // A leading "=" belongs to the name; an entry without "=" is no variable.
        auto eq = entry.find('=', 1);
        if (eq == std::string_view::npos) continue;
        // "=A=b" splits at index 2 into "=A" and "b".
        std::string_view name = entry.substr(0, eq);
        std::string_view value = entry.substr(eq + 1);
        if (name.empty()) continue;
        std::string name_text = utf8::lossy(name);
        // Braced initializers run left to right, so the key is computed before name_text is moved
        // away.
        entries.push_back({unicode_lower(name_text), {std::move(name_text), utf8::lossy(value)}});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
    EnvPairs out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.pair));
    return out;
}

}  // namespace velsor
