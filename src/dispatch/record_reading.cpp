/*
 * Builds an ordered record from a JSON object or array by walking the field list of a RecordSpec.
 * Both forms hand present values to read_field and differ in how they treat absent ones. The first
 * refusal ends the read.
 */
#include "dispatch/record_reading.hpp"

#include <fmt/format.h>

namespace velsor {
namespace {

Result<RecordJson> read_field(const Field& field, const Json& v, RecordJson& into) {
    // Null is settled before the field's reader sees it: an Optional key is left out, a
    // null_is_none key is stored as null, and otherwise the reader decides.
    if (v.is_null() && (field.presence == Presence::Optional || field.null_is_none)) {
        if (field.presence != Presence::Optional) into[field.key] = nullptr;
        return into;
    }
    into[field.key] = VELSOR_TRY(field.read(v));
    return into;
}

}  // namespace

Result<RecordJson> read_record(const RecordSpec& spec, const Json& v) {
    RecordJson out = RecordJson::object();
    if (v.is_object()) {
        // Walking the spec, not the input, gives declared order and ignores unknown keys.
        for (const Field& field : spec.fields) {
            auto it = v.find(field.key);
            if (it == v.end()) {
                switch (field.presence) {
                case Presence::Required: return fail(fmt::format("missing field `{}`", field.key));
                case Presence::Defaulted: out[field.key] = field.fallback; break;
                case Presence::Optional: break;
                }
                continue;
            }
            VELSOR_TRY(read_field(field, *it, out));
        }
        return out;
    }
    if (v.is_array()) {
        if (v.size() > spec.fields.size()) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        }
        for (size_t i = 0; i < spec.fields.size(); ++i) {
            const Field& field = spec.fields[i];
            if (i >= v.size()) {
                // For Required, Optional, Defaulted fields, a two-element array gets the last
                // default, but a one-element array is refused because even an Optional field needs
                // its position filled.
                if (field.presence != Presence::Defaulted) {
                    return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                                            spec.name, spec.fields.size()));
                }
                out[field.key] = field.fallback;
                continue;
            }
            VELSOR_TRY(read_field(field, v[i], out));
        }
        return out;
    }
    return fail(invalid_type(v, fmt::format("struct {}", spec.name)));
}



Result<RecordJson> read_record_list(const RecordSpec& spec, const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    RecordJson out = RecordJson::array();
    for (const auto& e : v) out.push_back(VELSOR_TRY(read_record(spec, e)));
    return out;
}

}  // namespace velsor
