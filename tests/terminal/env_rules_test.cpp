/*
 * Runs the name check over a table of accepted and refused keys, comparing the exact error text,
 * and checks that the label built from a provider's variables shows the keys with an ellipsis in
 * place of each value.
 */
#include "terminal/env_rules.hpp"

#include <gtest/gtest.h>

using namespace velsor::terminal;

TEST(EnvRules, NamesAreCheckedAfterUpperCasing) {
    struct Case {
        const char* key;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"Path", nullptr},
        {"\u0391\u0392\u0393_1", nullptr},  // Greek letters
        {"FOO", nullptr},
        {"ld_preload", "Environment variable 'ld_preload' is not allowed"},
        {"Node_Path", "Environment variable 'Node_Path' is not allowed"},
        {"BASH_ENV", "Environment variable 'BASH_ENV' is not allowed"},
        {"MY VAR", "Invalid environment variable name"},
        {"A-B", "Invalid environment variable name"},
        {"A=B", "Invalid environment variable name"},
    };
    for (const auto& c : cases) {
        auto status = check_env_var_name(c.key);
        if (c.error) {
            ASSERT_FALSE(status) << c.key;
            // The refusal quotes the key as the caller spelled it: 'ld_preload' stays in lower
            // case although the match ignores case.
            EXPECT_EQ(status.error(), c.error);
        } else {
            EXPECT_TRUE(status) << c.key << ": " << status.error();
        }
    }
}

TEST(EnvRules, ProviderLabelNamesKeysNeverValues) {
    EXPECT_EQ(session_provider_label(std::vector<EnvVar>{{"A", "secret1"}, {"B", "secret2"}}), "A=\u2026, B=\u2026");
    // An empty list gives no label at all, the same as an absent one, rather than an empty string.
    EXPECT_EQ(session_provider_label(std::vector<EnvVar>{}), std::nullopt);
    EXPECT_EQ(session_provider_label(std::nullopt), std::nullopt);
}
