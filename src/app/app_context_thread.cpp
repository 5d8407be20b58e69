/*
 * Builds the configuration record on a thread with its own stack size and hands the result or an
 * error text back through a Job on the caller's stack. The caller joins the thread before it reads
 * the Job, so the Job outlives its user and needs no lock.
 */
#include "app/app_context_thread.hpp"

#include <fmt/format.h>

#include <cstring>

#include <pthread.h>

namespace velsor {
namespace {

struct Job {
    const app_config::EmbeddedAssetTable* description;
    std::unique_ptr<app_config::AppContext> context;
    std::string error;
};

void* build(void* raw) {
    auto* job = static_cast<Job*>(raw);
    // An exception leaving a thread's start function would end the process, so it becomes text
    // here; the context then stays null, which marks the failure.
    try {
        job->context = std::make_unique<app_config::AppContext>(app_config::generate_app_context(*job->description));
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown error";
    }
    return nullptr;
}

}  // namespace

Result<std::unique_ptr<app_config::AppContext>> build_app_context(const app_config::EmbeddedAssetTable& description) {
    Job job{&description, nullptr, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kAppContextStackBytes);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, build, &job);
    pthread_attr_destroy(&attr);
    // pthread functions return the error number and do not report through errno.
    if (rc != 0) return fail(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
    pthread_join(thread, nullptr);
    if (!job.context) return fail(fmt::format("failed to create the generated configuration: {}", job.error));
    return std::move(job.context);
}

}  // namespace velsor
