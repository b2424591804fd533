// Test hooks of the end-to-end build for the window's own behaviour. Only that build reads these
// environment variables:
//   QUILVO_E2E_RELOAD_SCRIPT  file with the body of an async function, run in the page at every
//                             later load of the collector; its result is printed as
//                             "E2E-RELOAD-RESULT <json>"
//   QUILVO_E2E_PICK           a file the file chooser picks when it opens, or a folder whose files
//                             it all picks (else it is cancelled)
// Printed: "E2E-LOADED" at every later load of the collector, "E2E-TERMINATED" and then
// "E2E-SHOWN <json>" (the texts the window shows) when the web process ends, "E2E-CHOOSER <json>"
// (title, filters, buttons) when a file chooser opens, "E2E-CHOOSER-OPEN <ms since 1970>" as it
// picks ("Öffnen").
#pragma once

#include "shell.hpp"

namespace e2e_hooks {

void watch_window(AppHandle app);

}  // namespace e2e_hooks
