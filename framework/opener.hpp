// The system opener: opens a URL or a path with the system's default handler and shows an item in
// its folder (GIO and the desktop's file-manager interface), with its own small page script that
// sends links meant for a new window to the open-URL command. Its page commands act only on a call
// that the user's own click or key press led to.
#pragma once

#include "facility.hpp"

#include <functional>
#include <string>

class OpenerFacility final : public Facility, public UrlOpener {
 public:
  // Hands a URI to the system and reports the outcome later on the main thread.
  using Launcher = std::function<void(std::string uri, std::function<void(Result<>)> done)>;

  OpenerFacility();  // launches through GIO
  explicit OpenerFacility(Launcher launcher);

  std::string_view name() const override { return "opener"; }
  std::vector<FacilityCommand> commands() override;
  std::string_view page_script() const override;

  void open_url(std::string url) override;

 private:
  void open_url_command(CommandRequest request, AppHandle app);
  void open_path_command(CommandRequest request);
  void reveal_item_command(CommandRequest request);

  Launcher launcher_;
};

// The GIO launcher: the URI's default handler, started with the user's own file-creation mask.
void launch_default_for_uri(std::string uri, std::function<void(Result<>)> done);
