// The entry function: puts the shell together, builds the application context on a thread of its
// own, and gives the main thread to the event loop for the rest of the process's life.
#include "asset_table.hpp"
#include "command_dispatcher.hpp"
#include "context_thread.hpp"
#include "fatal.hpp"
#include "main_window.hpp"
#include "opener.hpp"
#include "receipt_store_wiring.hpp"
#include "shell.hpp"
#include "task_runtime.hpp"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef QUILVO_E2E_HOOKS
#include "e2e_hooks.hpp"
#endif

namespace {

// Fatal reports name this thread "main"; the system's name of the main thread is the process name
// that ps and desktop monitors show, so that one keeps the program's name.
void name_main_thread() {
  char program[16] = {};
  prctl(PR_GET_NAME, program);
  set_current_thread_name("main");
  prctl(PR_SET_NAME, program);
}

std::unique_ptr<Facility> system_opener() {
#ifdef QUILVO_E2E_HOOKS
  return e2e_hooks::opener();
#else
  return std::make_unique<OpenerFacility>();
#endif
}

SetupStep setup_step() {
#ifdef QUILVO_E2E_HOOKS
  return e2e_hooks::setup(setup_main_window);
#else
  return setup_main_window;
#endif
}

std::size_t context_stack_size() {
#ifdef QUILVO_E2E_HOOKS
  return e2e_hooks::context_stack_size(CONTEXT_THREAD_STACK);
#else
  return CONTEXT_THREAD_STACK;
#endif
}

}  // namespace

int main() {
  name_main_thread();
#ifdef QUILVO_E2E_HOOKS
  e2e_hooks::before_start();
#endif

  ShellBuilder builder;
  builder.facility(system_opener());
  add_receipt_store(builder);
  builder.command_handler(dispatch_command);
  builder.setup(setup_step());

  auto context = build_context_on_thread(AssetTable::embedded(), context_stack_size());
  if (!context) fatal("unable to create thread with 8MiB stack: " + context.error().message);

  auto shell = builder.build(std::move(context.value()));
  if (!shell) fatal("Quilvo App konnte nicht gestartet werden: " + shell.error().message);

  // The process ends with the event loop; main itself never returns. It ends without waiting for
  // an exchange that may never get its answer, and without clean-up that such a thread could
  // still be using.
  const int code = shell.value().run();
  TaskRuntime::global().shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}
