// The context thread.
#include "context_thread.hpp"

#include "fatal.hpp"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <cstring>
#include <optional>

namespace {

// Moves the table in and the context out; nothing else is shared with the main thread.
struct ContextJob {
  // Filled by the caller and emptied by the thread once build_app_context has taken the table;
  // context stays empty until the thread fills it.
  std::optional<AssetTable> assets;
  std::optional<AppContext> context;
};

void* run_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  set_current_thread_name(CONTEXT_THREAD_NAME);
  job->context.emplace(build_app_context(std::move(*job->assets)));
  job->assets.reset();
  return nullptr;
}

}  // namespace

std::string system_error_description(int code) {
  // Both are glibc extensions; a code with no known description gets the kind Unknown instead of a
  // null name.
  const char* kind = strerrordesc_np(code) ? strerrorname_np(code) : nullptr;
  return "SystemError { code: " + std::to_string(code) + ", kind: " + (kind ? kind : "Unknown") +
         ", message: " + nlohmann::json(std::strerror(code)).dump() + " }";
}

Result<AppContext> build_context_on_thread(AssetTable assets, std::size_t stack_size) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failure = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  // A stack size the attributes refuse, such as one below the system minimum, skips creation and
  // is reported like a failed create.
  if (failure == 0) failure = pthread_create(&thread, &attributes, run_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (failure != 0) return make_error(system_error_description(failure));
  // The job lives in this frame and the thread writes into it, so the join must come before
  // job.context is read or the frame ends.
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}
