#include "ai/records/json_text.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace velsor::ai {
namespace {

// Not UTF-8, so no key of a parsed text can equal it.
const std::string kMarker = "\xff repeated";

}  // namespace

Result<nlohmann::json> parse_json_text(std::string_view text) {
    if (!utf8::is_valid(text)) return fail("invalid UTF-8");
    if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
    // The keys of every open object, flat, with where each object's keys start:
    // a model's chunks carry a few keys per object, so a scan beats a set, and a
    // hash set takes over only for an object that grows large.
    std::vector<std::string> keys;
    std::vector<size_t> starts;
    std::vector<std::unordered_set<std::string>> large;  // by depth, filled on demand
    std::vector<std::vector<std::string>> repeated;
    constexpr size_t kScanLimit = 32;
    auto note = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
        case E::object_start:
            starts.push_back(keys.size());
            repeated.emplace_back();
            if (large.size() < starts.size()) large.resize(starts.size());
            large[starts.size() - 1].clear();
            break;
        case E::key: {
            const auto& key = parsed.get_ref<const std::string&>();
            size_t first = starts.back();
            auto& index = large[starts.size() - 1];
            bool seen_before;
            if (keys.size() - first < kScanLimit) {
                seen_before = std::find(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end(), key) != keys.end();
            } else {
                if (index.empty()) index.insert(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
                seen_before = !index.insert(key).second;
            }
            if (seen_before) repeated.back().push_back(key);
            else keys.push_back(key);
            break;
        }
        case E::object_end:
            if (!repeated.back().empty()) parsed[kMarker] = repeated.back();
            keys.resize(starts.back());
            starts.pop_back();
            repeated.pop_back();
            break;
        default: break;
        }
        (void)depth;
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
