// The receipt store's places in the shell.
#include "receipt_store_wiring.hpp"

#include "store_commands.hpp"
#include "store_scheme.hpp"
#include "store_service.hpp"

void add_receipt_store(ShellBuilder& builder) {
  // The calls chain on the builder; main registers this store's command handler before it adds
  // dispatch_command.
  builder.on_data_folder(open_store_service)
      .content_path(RECEIPT_STORE_PATH, serve_store_request)
      .own_page_script(store_page_script)
      .on_page_load([](WebWindow&) { store_page_loaded(); })
      .command_handler(take_store_command);
}
