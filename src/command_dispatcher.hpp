// The handler of the application's own page commands. There is one: zp_fetch.
#pragma once

#include "command_request.hpp"

// Takes zp_fetch (name compared exactly) and starts it as a task of the shell's task runtime; the
// task answers through the request's reply. Any other name is left alone: false, and the request
// is not touched, so the shell answers "Command <name> not found".
bool dispatch_command(CommandRequest& request);
