/*
 * Describes an environment variable record as two required strings and decodes lists of them
 * against that description.
 */
#include "terminal/env_var_record.hpp"

namespace velsor::terminal {

const RecordSpec& env_var_spec() {
    // Built on the first call and then shared, so the returned reference stays valid.
    static const RecordSpec spec{"EnvVar",
                                 {
                                     {"key", Presence::Required, as_record_json(read_string)},
                                     {"value", Presence::Required, as_record_json(read_string)},
                                 }};
    return spec;
}

Result<RecordJson> decode_env_var_list(const Json& value) { return read_record_list(env_var_spec(), value); }

}  // namespace velsor::terminal
