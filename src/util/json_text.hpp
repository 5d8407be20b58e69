#pragma once
// The one reader of JSON text that comes from outside (the page, a peer, a
// file): exactly one value with only white space after it, no byte-order
// mark, at most kMaxDepth levels of nesting, every byte read (a NUL is a
// character, never the end), and a record of which objects gave a key twice.
// A value too deep is refused while it is read, so nothing downstream ever
// copies, dumps or frees a tree deep enough to exhaust the stack.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velsor::json_text {

inline constexpr size_t kMaxDepth = 128;

struct ReadOptions {
    // Members of the top-level object whose value is an array of integers
    // 0–255 come back as one binary value (a byte string) instead of a JSON
    // value per byte; any other value under these keys is read as usual.
    std::span<const std::string_view> byte_members = {};
    // A text without a single byte reads as {}: a call that has no arguments.
    bool empty_is_object = false;
};

// Hands a text over piece by piece on the reader's own thread, so a large
// text is never held whole: each call gives the next piece, an empty piece
// the end, an error a failed read. A piece stays valid until the next call.
using TextSource = std::function<Result<std::string_view>()>;

class Document {
public:
    const nlohmann::json& root() const { return m_root; }
    nlohmann::json& root() { return m_root; }

    // The first key that `object`, a node of this document, gave more than
    // once; its value is the one given last.
    std::optional<std::string> repeated_key(const nlohmann::json& object) const;

private:
    friend Result<nlohmann::json> parse_marking_repeats(std::string_view text);
    friend Result<Document> parse(const TextSource& source, const ReadOptions& options);
    nlohmann::json m_root;
    // Keyed by the object's storage, which stays put while the tree is moved.
    std::unordered_map<const void*, std::vector<std::string>> m_repeated;
};

// Errors read "{what} at line {L} column {C}"; a value nested too deeply gives
// "recursion limit exceeded: the value is nested too deeply (more than 128 levels)".
Result<Document> parse(std::string_view text, const ReadOptions& options = {});
// The same, reading the text as its pieces come; a failed read gives its own error.
Result<Document> parse(const TextSource& source, const ReadOptions& options = {});

// The parsed value alone, for readers that have no use for repeated keys.
Result<nlohmann::json> parse_value(std::string_view text, const ReadOptions& options = {});
Result<nlohmann::json> parse_value(const TextSource& source, const ReadOptions& options = {});

// A source of one piece: the whole text.
TextSource whole_text(std::string_view text);

// For readers that see only a value (the assistant's records): the text must
// also be UTF-8 as a whole ("invalid UTF-8"), and each object that repeated a
// key carries the repeated names inside it, found with repeated_keys.
Result<nlohmann::json> parse_marking_repeats(std::string_view text);

// The keys that the text of `object` gave more than once (empty for values
// that did not come from parse_marking_repeats).
std::vector<std::string> repeated_keys(const nlohmann::json& object);

// True for the member that parse_marking_repeats adds; readers that walk
// every member of an object (maps) skip it.
bool is_repeat_marker(std::string_view key);

}  // namespace velsor::json_text
