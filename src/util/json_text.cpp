#include "util/json_text.hpp"

#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace velsor::json_text {
namespace {

using Json = nlohmann::json;

struct Position {
    size_t line = 1;
    size_t column = 1;
};

// The text as nlohmann's reader sees it: a forward range of characters over
// the source's pieces. It ends early at a NUL (nlohmann would take it for the
// end and accept what follows) and at a byte-order mark (nlohmann would skip
// it); both are told apart afterwards. It keeps what is needed to give the
// line and column of the last few bytes read, where any fault is found.
class Pieces {
public:
    explicit Pieces(const TextSource& source) : m_source(source) {}

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        explicit Iterator(Pieces* pieces) : m_pieces(pieces) {}
        const char& operator*() const { return m_pieces->current(); }
        Iterator& operator++() {
            m_pieces->advance();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            m_pieces->advance();
            return before;
        }
        // Only ever compared with the end.
        bool operator==(const Iterator& other) const { return ended() == other.ended(); }

    private:
        bool ended() const { return !m_pieces || m_pieces->at_end(); }
        Pieces* m_pieces = nullptr;
    };

    Iterator begin() { return Iterator(this); }
    static Iterator end() { return Iterator(); }

    bool at_end() {
        if (m_stopped) return true;
        while (m_at == m_piece.size()) {
            if (m_done) return true;
            fetch();
        }
        if (m_piece[m_at] == '\0') {
            m_nul = m_offset;
            m_stopped = true;
        }
        return m_stopped;
    }
    const char& current() const { return m_piece[m_at]; }
    void advance() {
        char c = m_piece[m_at++];
        m_last = c;
        if (m_offset < 3 && static_cast<unsigned char>(c) == kBom[m_offset] && m_offset == m_bom_matched) {
            if (++m_bom_matched == 3) m_stopped = true;
        }
        if (c == '\n') {
            m_newlines[m_newline_count % kKept] = m_offset;
            ++m_newline_count;
        }
        ++m_offset;
    }

    // Reads the rest of the text (the sender's bytes must be taken anyway) for
    // a NUL, which is the fault reported whatever else the text has.
    void look_for_nul() {
        while (!m_nul && !m_done) {
            std::string_view rest = m_piece.substr(m_at);
            if (auto at = rest.find('\0'); at != std::string_view::npos) {
                skip(rest.substr(0, at));
                m_nul = m_offset;
                return;
            }
            skip(rest);
            fetch();
        }
    }

    // Takes byte values ("0".."255" as JSON spells them, each with its comma)
    // straight from the current piece, while each is followed by the first
    // digit of another: nlohmann's reader costs tens of nanoseconds a
    // character, and a file handed over as numbers is millions of them. Only
    // called when the reader has just read a byte value and the comma after it
    // (it holds that comma for its next token), so what is left for it starts
    // with a value, and the last value, which only it may end, stays its own.
    // Returns the count of characters taken.
    size_t take_byte_run(std::vector<uint8_t>& out) {
        if (m_last != ',') return 0;
        const char* const start = m_piece.data() + m_at;
        const char* const end = m_piece.data() + m_piece.size();
        const char* at = start;
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        for (;;) {
            const char* q = at;
            if (q == end || !digit(*q)) break;
            unsigned value = static_cast<unsigned>(*q++ - '0');
            if (value != 0) {
                for (int more = 0; more < 2 && q != end && digit(*q); ++more) value = value * 10 + static_cast<unsigned>(*q++ - '0');
            }
            // A leading zero, a fourth digit or a value past a byte is not ours to judge.
            if (value > 255 || end - q < 2 || q[0] != ',' || !digit(q[1])) break;
            out.push_back(static_cast<uint8_t>(value));
            at = q + 1;
        }
        size_t taken = static_cast<size_t>(at - start);
        m_at += taken;
        m_offset += taken;
        return taken;
    }

    size_t read() const { return m_offset; }
    bool bom() const { return m_bom_matched == 3; }
    std::optional<size_t> nul() const { return m_nul; }
    const std::optional<std::string>& failure() const { return m_failure; }

    // Line and column (1-based, in bytes) of the byte at `offset`, one of the
    // last few read (or the first not yet read).
    Position position_of(size_t offset) const {
        size_t before = m_newline_count;
        size_t line_start = 0;
        for (size_t k = 0; k < std::min(m_newline_count, kKept); ++k) {
            size_t at = m_newlines[(m_newline_count - 1 - k) % kKept];
            if (at < offset) {
                line_start = at + 1;
                break;
            }
            --before;
        }
        return {before + 1, offset - line_start + 1};
    }

private:
    static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    static constexpr size_t kKept = 8;

    void fetch() {
        auto next = m_source();
        if (!next) {
            m_failure = std::move(next.error());
            m_done = true;
        } else if (next->empty()) {
            m_done = true;
        }
        m_piece = next ? *next : std::string_view();
        m_at = 0;
    }
    void skip(std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\n') continue;
            m_newlines[m_newline_count % kKept] = m_offset + i;
            ++m_newline_count;
        }
        m_offset += bytes.size();
        m_at += bytes.size();
    }

    const TextSource& m_source;
    std::string_view m_piece;
    char m_last = '\0';
    size_t m_at = 0;
    size_t m_offset = 0;
    bool m_done = false;
    bool m_stopped = false;
    size_t m_bom_matched = 0;
    std::optional<size_t> m_nul;
    std::optional<std::string> m_failure;
    size_t m_newlines[kKept] = {};
    size_t m_newline_count = 0;
};

// Builds the tree the way nlohmann's own DOM parser does (only open
// containers are referenced, so no pointer is invalidated), noting repeats
// and refusing to open a container past the depth limit.
class Builder : public nlohmann::json_sax<Json> {
public:
    Builder(Json& root, std::unordered_map<const void*, std::vector<std::string>>& repeated, const ReadOptions& options,
            Pieces& pieces)
        : m_root(root), m_repeated(repeated), m_options(options), m_pieces(pieces) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override {
        if (m_in_bytes) {
            if (v <= 255) {
                m_bytes.push_back(static_cast<uint8_t>(v));
                m_taken += m_pieces.take_byte_run(m_bytes);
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
        // The message quotes the last bytes read ("last read: '...'"), which are
        // the outside text's and may be the very bytes that are not UTF-8.
        m_error = utf8::lossy(what);
        // nlohmann counts only what it read itself.
        m_error_byte = (byte == 0 ? 0 : byte - 1) + m_taken;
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
    Pieces& m_pieces;
    size_t m_taken = 0;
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

std::string at(const Pieces& pieces, size_t offset, std::string_view what) {
    Position p = pieces.position_of(offset);
    return fmt::format("{} at line {} column {}", what, p.line, p.column);
}

}  // namespace

std::optional<std::string> Document::repeated_key(const nlohmann::json& object) const {
    if (!object.is_object()) return std::nullopt;
    auto it = m_repeated.find(object.get_ptr<const Json::object_t*>());
    if (it == m_repeated.end()) return std::nullopt;
    return it->second.front();
}

Result<Document> parse(const TextSource& source, const ReadOptions& options) {
    Pieces pieces(source);
    Document doc;
    Builder builder(doc.m_root, doc.m_repeated, options, pieces);
    bool ok = Json::sax_parse(pieces.begin(), Pieces::end(), &builder, nlohmann::json::input_format_t::json, true);
    if (!ok || pieces.bom()) pieces.look_for_nul();
    if (pieces.failure()) return fail(*pieces.failure());
    if (pieces.bom()) return fail(at(pieces, 0, "expected value"));
    if (pieces.nul()) return fail(at(pieces, *pieces.nul(), "NUL character"));
    if (ok) return doc;
    if (options.empty_is_object && pieces.read() == 0) {
        doc.m_root = Json::object();
        return doc;
    }
    if (builder.too_deep()) {
        return fail(fmt::format("recursion limit exceeded: the value is nested too deeply (more than {} levels)", kMaxDepth));
    }
    return fail(at(pieces, builder.error_byte(), builder.error()));
}

Result<Document> parse(std::string_view text, const ReadOptions& options) { return parse(whole_text(text), options); }

TextSource whole_text(std::string_view text) {
    return [text, given = false]() mutable -> Result<std::string_view> {
        if (given) return std::string_view();
        given = true;
        return text;
    };
}

Result<nlohmann::json> parse_value(std::string_view text, const ReadOptions& options) {
    return parse_value(whole_text(text), options);
}

Result<nlohmann::json> parse_value(const TextSource& source, const ReadOptions& options) {
    auto doc = VELSOR_TRY(parse(source, options));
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
