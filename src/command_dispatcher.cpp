// The command dispatcher.
#include "command_dispatcher.hpp"

#include "task_runtime.hpp"
#include "zp_fetch.hpp"

#include <string_view>

namespace {
constexpr std::string_view ZP_FETCH = "zp_fetch";
}

bool dispatch_command(CommandRequest& request) {
  if (request.name != ZP_FETCH) return false;
  // The main thread never waits for the task; its outcome reaches the page through the reply.
  TaskRuntime::global().spawn(zp_fetch(std::move(request)));
  return true;
}
