// Checking the store's commands on the main thread and carrying them out on the blocking pool.
#include "store_commands.hpp"

#include "command_request.hpp"
#include "store_address.hpp"
#include "store_read.hpp"
#include "store_service.hpp"
#include "task_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

// The answer a job hands back: a raw text, a JSON value, or an error.
struct Answer {
  // A default Answer rejects with this text, so a request whose work never assigned its answer
  // still gets a reply.
  enum class Kind { Text, Json, Error } kind = Kind::Error;
  std::string content = "the shell is ending";
};

Answer text(std::string content) { return {Answer::Kind::Text, std::move(content)}; }
// The value is serialized once here, and resolve receives that JSON text rather than a value.
Answer json(const Json& value) { return {Answer::Kind::Json, value.dump()}; }
Answer error(std::string message) { return {Answer::Kind::Error, std::move(message)}; }

// The request is moved into this coroutine, so its reply stays reachable after take_store_command
// has returned. The job's true only gives run_blocking a result, which is ignored.
boost::asio::awaitable<void> answer_off_main(CommandRequest request, std::function<Answer()> work) {
  Answer answer;
  // The job writes answer by reference; answer lives in this coroutine's frame, which persists
  // while the co_await waits.
  auto job = [&] {
    answer = work();
    return true;
  };
  (void)co_await TaskRuntime::global().run_blocking(std::move(job));
  switch (answer.kind) {
    case Answer::Kind::Text: request.reply.resolve_text(std::move(answer.content)); break;
    case Answer::Kind::Json: request.reply.resolve(std::move(answer.content)); break;
    case Answer::Kind::Error: request.reply.reject(answer.content); break;
  }
}

// The ids of store_note_keep: receipt ids, as many as a note may hold.
Result<std::vector<std::string>> receipt_ids(const Json* ids) {
  // A missing ids member arrives as null and fails here with the same text as a missing note.
  if (!ids || !ids->is_array() || ids->size() > MAX_NOTE_RECORDS) return make_error("store_note_keep takes a note and ids");
  std::vector<std::string> taken;
  for (const Json& id : *ids) {
    // The first bad id refuses the whole list, so keep never receives part of it.
    if (!id.is_string() || !is_receipt_id(id.get_ref<const std::string&>())) return make_error("not a receipt id");
    taken.push_back(id.get<std::string>());
  }
  return taken;
}

// The work of the command, or the error that says what is wrong with its arguments.
using Work = std::function<Answer()>;
// Arguments are checked here, before any job runs. The work copies everything it needs (the
// store's handles, parsed or copied arguments), so it holds no reference to args or store.
Result<Work> work_of(std::string_view name, const Json& args, const StoreService& store) {
  // This is null when args lacks the field; the caller has already checked that args is an object.
  auto member = [&](const char* field) -> const Json* {
    auto it = args.find(field);
    return it == args.end() ? nullptr : &*it;
  };
  if (name == "store_read") {
    const Json* reads = member("reads");
    // An absent reads becomes a null JSON value, which parse_receipt_reads refuses with its limits
    // text.
    auto parsed = parse_receipt_reads(reads ? *reads : Json());
    if (!parsed) return parsed.error();
    return Work([files = store.files, reads = std::move(parsed.value())] { return text(read_receipts(*files, reads)); });
  }
  if (name == "store_note") {
    const Json* records = member("records");
    if (!records) return make_error("store_note takes records");
    return Work([notes = store.notes, records = *records, page = store.page] {
      auto note = notes->write(records, page);
      return note ? json(note.value()) : error(note.error().message);
    });
  }
  if (name == "store_notes") {
    return Work([notes = store.notes, page = store.page] {
      IntakeNotes::Listing listing = notes->list_before(page);
      // Damaged notes are only reported on stderr; the answer is listing.notes.
      for (const std::string& note : listing.damaged) {
        std::fprintf(stderr, "intake note %s cannot be read as records: skipped\n", note.c_str());
      }
      return json(listing.notes);
    });
  }
  // Any name that reaches this point is store_note_keep, because only the four names in
  // STORE_COMMANDS get here.
  const Json* note = member("note");
  if (!note || !note->is_string()) return make_error("store_note_keep takes a note and ids");
  auto ids = receipt_ids(member("ids"));
  if (!ids) return ids.error();
  return Work([notes = store.notes, note = note->get<std::string>(), ids = std::move(ids.value())] {
    auto kept = notes->keep(note, ids);
    return kept ? json(nullptr) : error(kept.error().message);
  });
}

// work_of treats every name past the first three as store_note_keep, so a name added here needs
// its own branch there.
constexpr std::string_view STORE_COMMANDS[] = {"store_read", "store_note", "store_notes", "store_note_keep"};

}  // namespace

bool take_store_command(CommandRequest& request) {
  if (std::find(std::begin(STORE_COMMANDS), std::end(STORE_COMMANDS), request.name) == std::end(STORE_COMMANDS)) {
    return false;
  }
  // If args is not JSON or not an object, key stays null and the request is rejected with
  // WRONG_STORE_KEY. As a result, work_of only ever sees an object.
  const auto* args = std::get_if<Json>(&request.args);
  const Json* key = nullptr;
  if (args && args->is_object()) {
    if (auto found = args->find("key"); found != args->end()) key = &*found;
  }
  const StoreService* store = key && key->is_string() ? store_for_key(key->get_ref<const std::string&>()) : nullptr;
  if (!store) {
    request.reply.reject(std::string(WRONG_STORE_KEY));
    return true;
  }
  auto work = work_of(request.name, *args, *store);
  if (!work) {
    request.reply.reject(work.error().message);
    return true;
  }
  // The request is moved out. Every path through this function answers it exactly once, either
  // here or by a rejection above.
  TaskRuntime::global().spawn(answer_off_main(std::move(request), std::move(work.value())));
  return true;
}
