// Test hooks of the end-to-end build of the shell (quilvo-accounting-e2e). Only that build reads
// these environment variables; the application itself reads none.
//   QUILVO_E2E_SCRIPT  file with the body of an async function, run in the page once the collector
//                      has loaded; its result is printed as "E2E-RESULT <json>"
//   QUILVO_E2E_STAY    when set, the shell keeps running after the script (SIGTERM ends it in order)
//   QUILVO_E2E_VISIT   URLs separated by blanks: instead of running the script in the collector, the
//                      window loads each in turn until a page of another scheme or the collector has
//                      loaded (or ten loads have passed), then runs the script there; each visit is
//                      printed as "E2E-VISIT {url, loads, seen}"
//   QUILVO_E2E_SIZE    "<width>x<height>": the main window is resized to that before the script runs
//   QUILVO_E2E_STATE   file with a state record the collector finds stored when it starts
//   QUILVO_E2E_EARLY_SCRIPT  file with a script run in the top frame of every page at its start, before
//                      the page's own scripts (to see what a page finds stored before it acts)
//   QUILVO_E2E_STORE   "indexeddb": the collector keeps the receipts' bytes in IndexedDB, not in the
//                      shell's receipt store
//   QUILVO_E2E_FAIL    "context-thread", "setup" or "allocation": forces that start-up failure
//   QUILVO_E2E_SNAPSHOTS  folder for the snapshots a page script asks for (e2e_snapshot.hpp)
//   QUILVO_E2E_TIMEOUT seconds after which the shell gives up and ends (60 when unset)
// The opener only prints "E2E-OPEN <uri>" instead of starting programs. A page's
// window.webkit.messageHandlers.e2eSay.postMessage(text) prints "E2E-SAY <text>"; its
// e2ePress.postMessage('') counts as a person's click in the window for what the page sends after
// it (its messages reach the shell in order).
#pragma once

#include "opener.hpp"
#include "shell.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace e2e_hooks {

// The variable's value, empty when it is unset.
std::string env(const char* name);
// Prints one line of the hooks' output at once.
void say(const std::string& line);

void before_start();
std::size_t context_stack_size(std::size_t normal);
std::unique_ptr<Facility> opener();
SetupStep setup(SetupStep normal);

}  // namespace e2e_hooks
