// Dropped files handed to the page through the engine's file input.
#include "dropped_files.hpp"

#include <webkit/webkit.h>

#include <deque>
#include <utility>

namespace {

constexpr const char* OFFERS_KEY = "quilvo-dropped-files";

struct Offer {
  unsigned number;
  std::vector<std::string> paths;
};

struct Offers {
  unsigned made = 0;
  std::deque<Offer> open;
};

// The view's offers, kept on the view so they go with it.
Offers& offers_of(WebKitWebView* view) {
  auto* offers = static_cast<Offers*>(g_object_get_data(G_OBJECT(view), OFFERS_KEY));
  if (!offers) {
    offers = new Offers;
    g_object_set_data_full(G_OBJECT(view), OFFERS_KEY, offers, [](gpointer data) { delete static_cast<Offers*>(data); });
  }
  return *offers;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  Offers& offers = offers_of(view);
  if (offers.open.empty() || !webkit_file_chooser_request_get_select_multiple(request)) return FALSE;
  Offer offer = std::move(offers.open.front());
  offers.open.pop_front();  // each drop is taken once
  std::vector<const char*> list;
  for (const auto& path : offer.paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  return TRUE;
}

}  // namespace

void attach_dropped_files(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

unsigned offer_dropped_files(WebKitWebView* view, std::vector<std::string> paths) {
  Offers& offers = offers_of(view);
  offers.open.push_back(Offer{++offers.made, std::move(paths)});
  return offers.made;
}

void withdraw_dropped_files(WebKitWebView* view, unsigned offer) {
  std::erase_if(offers_of(view).open, [offer](const Offer& open) { return open.number == offer; });
}
