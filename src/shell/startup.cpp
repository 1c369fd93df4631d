/*
 * Runs build_app_context on a thread with a chosen stack size and turns the outcome into a context
 * or a failure pair. The job lives on the caller's stack, which works because the caller joins the
 * thread before reading it or returning.
 */
#include "shell/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace kevrano::shell {

namespace {

struct ContextJob {
    const EmbeddedAssets* assets;
    std::optional<AppContext> context;
    std::string failure;
};

void* build_context_thread(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    // An exception leaving a thread's start function would end the process, so each is turned into
    // text here.
    try {
        job->context = build_app_context(*job->assets);
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

}  // namespace

std::expected<AppContext, std::pair<ContextFailure, std::string>> build_context_on_large_stack(
    const EmbeddedAssets& assets) {
    ContextJob job{&assets, std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, &build_context_thread, &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not set errno.
    if (started != 0) return std::unexpected(std::pair(ContextFailure::no_thread, std::string(std::strerror(started))));
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    // After the join, an empty context means the build threw, and `failure` holds the text.
    if (!job.context) return std::unexpected(std::pair(ContextFailure::build_failed, job.failure));
    return std::move(*job.context);
}

}  // namespace kevrano::shell
