// Puts the receipt store (store/) into the shell: opened once the data folder is held, its requests
// on the content scheme, its page commands, its key in the collector's page, and the page's loads.
#pragma once

#include "shell.hpp"

void add_receipt_store(ShellBuilder& builder);
