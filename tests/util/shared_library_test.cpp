// A library opened on first use: a missing library or function is an error
// that says which and what to install, never a null call later.

#include "util/shared_library.hpp"

#include <gtest/gtest.h>

#include <cmath>

using velsor::shared_library::Binder;

namespace {

// Opens real libraries through a Binder and checks what result() reports after the binds. In each
// block the Binder is built first, bind() then fills the typed function pointers, and result() is
// read last, so one check covers both the load and the lookups. The second constructor argument is
// the install hint that ends both kinds of error.
TEST(SharedLibrary, BindsFunctionsAndNamesWhatIsMissing) {
    {
        Binder library("libm.so.6", "install the C library");
        decltype(&::cos) cosine = nullptr;
        library.bind(cosine, "cos");
        ASSERT_TRUE(library.result().has_value()) << library.result().error();
        ASSERT_NE(cosine, nullptr);
        EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    }
    {
        Binder library("libm.so.6", "install the C library");
        decltype(&::cos) cosine = nullptr, missing = nullptr;
        // The failing bind comes first on purpose: the later success with cos must not clear the
        // recorded error.
        library.bind(missing, "velsor_no_such_function");
        library.bind(cosine, "cos");
        auto result = library.result();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "libm.so.6 has no function velsor_no_such_function: install the C library");
        EXPECT_EQ(missing, nullptr);
    }
    {
        Binder library("libvelsor-absent.so.1", "install velsor-absent");
        decltype(&::cos) cosine = nullptr;
        library.bind(cosine, "cos");
        auto result = library.result();
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().starts_with("libvelsor-absent.so.1 could not be loaded (")) << result.error();
        EXPECT_TRUE(result.error().ends_with("): install velsor-absent")) << result.error();
        EXPECT_EQ(cosine, nullptr);
    }
}

}  // namespace
