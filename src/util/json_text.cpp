#include "util/json_text.hpp"

#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace velsor::json_text {
namespace {

using Json = nlohmann::json;

struct Position {
    size_t line = 1;
    size_t column = 1;
};

// Line and column (1-based, in bytes) of the byte at `offset`.
Position position_of(std::string_view text, size_t offset) {
    Position p;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

// Builds the tree the way nlohmann's own DOM parser does (only open
// containers are referenced, so no pointer is invalidated), noting repeats
// and refusing to open a container past the depth limit.
class Builder : public nlohmann::json_sax<Json> {
public:
    Builder(Json& root, std::unordered_map<const void*, std::vector<std::string>>& repeated, const ReadOptions& options)
        : m_root(root), m_repeated(repeated), m_options(options) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override {
        if (m_in_bytes) {
            if (v <= 255) {
                m_bytes.push_back(static_cast<uint8_t>(v));
                return true;
            }
            leave_bytes();
        }
        return put(v);
    }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        Json& object = *m_open.back();
        auto* storage = object.get_ptr<Json::object_t*>();
        if (storage->contains(k)) m_repeated[storage].push_back(k);
        m_slot = &object[k];
        m_byte_slot = m_open.size() == 1 && std::ranges::find(m_options.byte_members, k) != m_options.byte_members.end();
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (m_byte_slot && m_open.size() == 1 && m_open.back()->is_object()) {
            m_byte_slot = false;  // an array inside it is an element, not another byte string
            m_in_bytes = true;
            m_bytes.clear();
            return true;
        }
        return open(Json::array());
    }
    bool end_array() override {
        if (m_in_bytes) {
            m_in_bytes = false;
            *m_slot = Json::binary(std::move(m_bytes));
            m_bytes = {};
            return true;
        }
        return close();
    }

    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& e) override {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
        if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
        m_error = what;
        m_error_byte = byte == 0 ? 0 : byte - 1;
        return false;
    }

    bool too_deep() const { return m_too_deep; }
    const std::string& error() const { return m_error; }
    size_t error_byte() const { return m_error_byte; }

private:
    // An element that is not a byte ends the byte string: what was read so
    // far becomes an ordinary array and reading goes on as usual.
    void leave_bytes() {
        m_in_bytes = false;
        Json array = Json::array();
        array.get_ptr<Json::array_t*>()->reserve(m_bytes.size() + 1);
        for (uint8_t b : m_bytes) array.push_back(static_cast<uint64_t>(b));
        m_bytes = {};
        m_open.push_back(place(std::move(array)));
    }
    Json* place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }
    bool put(Json value) {
        if (m_in_bytes) leave_bytes();
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        if (m_in_bytes) leave_bytes();
        if (m_open.size() >= kMaxDepth) {
            m_too_deep = true;
            return false;
        }
        m_open.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    std::unordered_map<const void*, std::vector<std::string>>& m_repeated;
    const ReadOptions& m_options;
    std::vector<Json*> m_open;
    Json* m_slot = nullptr;
    bool m_byte_slot = false;
    bool m_in_bytes = false;
    Json::binary_t::container_type m_bytes;
    bool m_too_deep = false;
    std::string m_error;
    size_t m_error_byte = 0;
};

// Not UTF-8, so no key of a parsed text can equal it.
const std::string kRepeatMarker = "\xff repeated";

std::string at(std::string_view text, size_t offset, std::string_view what) {
    Position p = position_of(text, offset);
    return fmt::format("{} at line {} column {}", what, p.line, p.column);
}

}  // namespace

std::optional<std::string> Document::repeated_key(const nlohmann::json& object) const {
    if (!object.is_object()) return std::nullopt;
    auto it = m_repeated.find(object.get_ptr<const Json::object_t*>());
    if (it == m_repeated.end()) return std::nullopt;
    return it->second.front();
}

Result<Document> parse(std::string_view text, const ReadOptions& options) {
    // nlohmann skips a byte-order mark; these texts may not start with one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail(at(text, 0, "expected value"));
    // nlohmann's reader takes a NUL for the end of the input and would accept
    // whatever follows it; no JSON text may hold one, inside a string or out.
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
        return fail(at(text, static_cast<size_t>(static_cast<const char*>(nul) - text.data()), "NUL character"));
    }
    Document doc;
    Builder builder(doc.m_root, doc.m_repeated, options);
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (ok) return doc;
    if (builder.too_deep()) {
        return fail(fmt::format("recursion limit exceeded: the value is nested too deeply (more than {} levels)", kMaxDepth));
    }
    return fail(at(text, builder.error_byte(), builder.error()));
}

Result<nlohmann::json> parse_value(std::string_view text, const ReadOptions& options) {
    auto doc = VELSOR_TRY(parse(text, options));
    return std::move(doc.root());
}

Result<nlohmann::json> parse_marking_repeats(std::string_view text) {
    if (!utf8::is_valid(text)) return fail("invalid UTF-8");
    auto doc = VELSOR_TRY(parse(text));
    for (auto& [storage, keys] : doc.m_repeated) {
        // The storage belongs to the document's own tree, which is ours to change.
        auto* object = static_cast<Json::object_t*>(const_cast<void*>(storage));
        (*object)[kRepeatMarker] = std::move(keys);
    }
    return std::move(doc.m_root);
}

std::vector<std::string> repeated_keys(const nlohmann::json& object) {
    if (!object.is_object()) return {};
    auto it = object.find(kRepeatMarker);
    if (it == object.end()) return {};
    return it->get<std::vector<std::string>>();
}

bool is_repeat_marker(std::string_view key) { return key == kRepeatMarker; }

}  // namespace velsor::json_text
