// Shared pieces of the facilities.
#include "facility.hpp"

#include "shell.hpp"

// Succeeds without doing anything, for facilities that have no step of their own.
Result<> Facility::initialize(AppHandle) { return {}; }

// Fails when args is not a JSON object, or name is missing or holds a non-text value such as a
// number.
Result<std::string> string_argument(const CommandRequest& request, const char* name) {
  const auto* args = std::get_if<nlohmann::json>(&request.args);
  if (args && args->is_object()) {
    auto it = args->find(name);
    if (it != args->end() && it->is_string()) return it->get<std::string>();
  }
  return make_error("invalid args for command " + request.name + ": expected the text argument \"" + name + "\"");
}
