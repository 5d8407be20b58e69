#include "ai/records/json_text.hpp"

#include "util/utf8.hpp"

#include <set>

namespace velsor::ai {
namespace {

// Not UTF-8, so no key of a parsed text can equal it.
const std::string kMarker = "\xff repeated";

}  // namespace

Result<nlohmann::json> parse_json_text(std::string_view text) {
    if (!utf8::is_valid(text)) return fail("invalid UTF-8");
    if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
    std::vector<std::set<std::string>> seen;
    std::vector<std::vector<std::string>> repeated;
    auto note = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
        case E::object_start:
            seen.emplace_back();
            repeated.emplace_back();
            break;
        case E::key: {
            auto key = parsed.get<std::string>();
            if (!seen.back().insert(key).second) repeated.back().push_back(key);
            break;
        }
        case E::object_end:
            if (!repeated.back().empty()) parsed[kMarker] = repeated.back();
            seen.pop_back();
            repeated.pop_back();
            break;
        default: break;
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), note);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

std::vector<std::string> repeated_keys(const nlohmann::json& object) {
    if (!object.is_object()) return {};
    auto it = object.find(kMarker);
    if (it == object.end()) return {};
    return it->get<std::vector<std::string>>();
}

bool is_repeat_marker(std::string_view key) { return key == kMarker; }

}  // namespace velsor::ai
