// A facility: a named group of page commands the shell answers itself, with an optional page
// script of its own and a step run when the shell is built.
#pragma once

#include "command_request.hpp"
#include "result.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class AppHandle;

struct FacilityCommand {
  std::string key;  // "<facility>.<command>"
  std::function<void(CommandRequest request, AppHandle app)> run;
};

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  virtual std::vector<FacilityCommand> commands() = 0;
  // Injected into the top frame of every page, after the page bridge.
  virtual std::string_view page_script() const { return {}; }
  virtual Result<> initialize(AppHandle app);
};

// Opens URLs with the system's default handler; the navigation policy reaches the opener this way.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Asks the system to open url; returns at once and never reports the outcome.
  virtual void open_url(std::string url) = 0;
};

// Reads the string member name of a command's arguments, or says which argument is missing.
Result<std::string> string_argument(const CommandRequest& request, const char* name);
