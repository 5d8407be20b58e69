#pragma once
// Building the configuration record, which needs a deep stack, off the main thread.

#include "app_config/app_context.hpp"
#include "util/result.hpp"

#include <memory>

namespace velsor {

inline constexpr size_t kAppContextStackBytes = 8 * 1024 * 1024;

// Runs generate_app_context on a thread with an 8 MiB stack and waits for it.
// Errors: "unable to create thread with 8MiB stack: {}" and
// "failed to create the generated configuration: {}".
Result<std::unique_ptr<app_config::AppContext>> build_app_context(const app_config::EmbeddedAssetTable& description);

}  // namespace velsor
