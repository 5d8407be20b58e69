#pragma once
// Errors as values: every fallible step returns Result<T>, the error being the
// text the user will read. TRY keeps the happy path flat.

#include <expected>
#include <string>
#include <utility>

namespace velsor {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace velsor

// Evaluates a Result; on error returns it from the enclosing function.
#define VELSOR_TRY(expr)                                              \
    ({                                                                \
        auto _velsor_try = (expr);                                    \
        if (!_velsor_try) return std::unexpected(std::move(_velsor_try.error())); \
        std::move(_velsor_try).value();                               \
    })
