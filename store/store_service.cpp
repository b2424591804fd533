// The open store and its key, and the script that hands the key to the page.
#include "store_service.hpp"

#include "channel_key.hpp"

#include <optional>
#include <utility>

namespace {

std::optional<StoreService>& service() {
  static std::optional<StoreService> open;
  return open;
}

// Handed out once, to the collector as it starts: no frame of its page exists yet to ask first.
constexpr std::string_view PAGE_SCRIPT = R"js((() => {
  'use strict';
  let key = '@KEY@';
  const take = () => { const k = key; key = null; return k; };
  Object.defineProperty(window, 'quilvoStore', { value: Object.freeze({ path: '@PATH@', header: '@HEADER@', take }) });
})();
)js";

}  // namespace

Result<> open_store_service(const std::string& data_folder) {
  const std::string folder = data_folder + "/" + std::string(RECEIPT_STORE_FOLDER);
  auto files = ReceiptStore::open(folder);
  if (!files) return make_error("cannot open the receipt store: " + files.error().message);
  auto notes = IntakeNotes::open(folder);
  if (!notes) return make_error("cannot open the intake notes: " + notes.error().message);
  service() = StoreService{std::make_shared<ReceiptStore>(std::move(files.value())),
                           std::make_shared<IntakeNotes>(std::move(notes.value())), make_channel_key(), 0};
  return {};
}

const StoreService* store_for_key(std::string_view key) {
  const auto& open = service();
  return open && channel_keys_equal(key, open->key) ? &*open : nullptr;
}

std::string store_page_script() {
  if (!service()) return {};
  std::string script(PAGE_SCRIPT);
  // Z85 has no quote or backslash: the key sits safely inside the string literal.
  for (auto [mark, value] : {std::pair<std::string_view, std::string_view>{"@KEY@", service()->key},
                             {"@PATH@", RECEIPT_STORE_PATH}, {"@HEADER@", RECEIPT_STORE_KEY_HEADER}}) {
    script.replace(script.find(mark), mark.size(), value);
  }
  return script;
}

void store_page_loaded() {
  if (!service()) return;
  ++service()->page;
  service()->files->end_page_puts();
}
