// Test hooks of the end-to-end build of the shell (quilvo-accounting-e2e). Only that build reads
// these environment variables; the application itself reads none.
//   QUILVO_E2E_SCRIPT  file with the body of an async function, run in the page once the collector
//                      has loaded; its result is printed as "E2E-RESULT <json>"
//   QUILVO_E2E_STAY    when set, the shell keeps running after the script
//   QUILVO_E2E_STATE   file with a state record the collector finds stored when it starts
//   QUILVO_E2E_TIMEOUT seconds after which the shell gives up (60 when unset)
//   QUILVO_E2E_FAIL    "context-thread", "setup" or "allocation": forces that start-up failure
// The opener only prints "E2E-OPEN <uri>" instead of starting programs.
#pragma once

#include "opener.hpp"
#include "shell.hpp"

#include <cstddef>
#include <memory>

namespace e2e_hooks {

void before_start();
std::size_t context_stack_size(std::size_t normal);
std::unique_ptr<Facility> opener();
SetupStep setup(SetupStep normal);

}  // namespace e2e_hooks
