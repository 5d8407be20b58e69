#pragma once
// Reading a JSON text as the program's own files demand: nothing but white
// space after the value, no byte-order mark, at most 128 levels of nesting,
// and a record of which objects gave a key twice (a record refuses a repeated
// key, a map keeps the value given last).

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velsor::json_text {

class Document {
public:
    const nlohmann::json& root() const { return m_root; }

    // The first key that `object`, a node of this document, gave more than
    // once; its value is the one given last.
    std::optional<std::string> repeated_key(const nlohmann::json& object) const;

private:
    friend Result<Document> parse(std::string_view text);
    nlohmann::json m_root;
    // Keyed by the object's storage, which stays put while the tree is moved.
    std::unordered_map<const void*, std::string> m_repeated;
};

inline constexpr size_t kMaxDepth = 128;

// Errors read "{what} at line {L} column {C}".
Result<Document> parse(std::string_view text);

}  // namespace velsor::json_text
