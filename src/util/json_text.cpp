#include "util/json_text.hpp"

#include <fmt/format.h>

#include <vector>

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
// containers are referenced, so no pointer is invalidated), noting repeats.
class Builder : public nlohmann::json_sax<Json> {
public:
    Builder(Json& root, std::unordered_map<const void*, std::string>& repeated) : m_root(root), m_repeated(repeated) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        Json& object = *m_open.back();
        auto* storage = object.get_ptr<Json::object_t*>();
        if (storage->contains(k)) m_repeated.try_emplace(storage, k);
        m_slot = &object[k];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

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
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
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
    std::unordered_map<const void*, std::string>& m_repeated;
    std::vector<Json*> m_open;
    Json* m_slot = nullptr;
    bool m_too_deep = false;
    std::string m_error;
    size_t m_error_byte = 0;
};

std::string at(std::string_view text, size_t offset, std::string_view what) {
    Position p = position_of(text, offset);
    return fmt::format("{} at line {} column {}", what, p.line, p.column);
}

}  // namespace

std::optional<std::string> Document::repeated_key(const nlohmann::json& object) const {
    if (!object.is_object()) return std::nullopt;
    auto it = m_repeated.find(object.get_ptr<const Json::object_t*>());
    if (it == m_repeated.end()) return std::nullopt;
    return it->second;
}

Result<Document> parse(std::string_view text) {
    // nlohmann skips a byte-order mark; these files may not start with one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail(at(text, 0, "expected value"));
    Document doc;
    Builder builder(doc.m_root, doc.m_repeated);
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (ok) return doc;
    if (builder.too_deep()) return fail(fmt::format("recursion limit exceeded: more than {} levels", kMaxDepth));
    return fail(at(text, builder.error_byte(), builder.error()));
}

}  // namespace velsor::json_text
