// Dropped files handed to the page through the engine's file input.
#include "dropped_files.hpp"

#include "fatal.hpp"
#include "random_bytes.hpp"

#include <webkit/webkit.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace {

constexpr const char* OFFERS_KEY = "quilvo-dropped-files";

// The open offers by token, kept on the view so they go with it.
using Offers = std::map<std::string, std::vector<std::string>, std::less<>>;

Offers& offers_of(WebKitWebView* view) {
  auto* offers = static_cast<Offers*>(g_object_get_data(G_OBJECT(view), OFFERS_KEY));
  if (!offers) {
    offers = new Offers;
    g_object_set_data_full(G_OBJECT(view), OFFERS_KEY, offers, [](gpointer data) { delete static_cast<Offers*>(data); });
  }
  return *offers;
}

// 128 random bits in lower-case hex: a frame or page that was not told cannot guess it.
std::string make_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes)) fatal(std::string("no random bytes for a drop's token: ") + std::strerror(errno));
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t b : bytes) (token += HEX[b >> 4]) += HEX[b & 15];
  return token;
}

// The token an input is marked with, or nothing for an input that is not a drop's.
std::optional<std::string_view> drop_token(WebKitFileChooserRequest* request) {
  const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
  for (; types && *types; ++types) {
    std::string_view type(*types);
    if (type.starts_with(DROP_INPUT_TYPE)) return type.substr(DROP_INPUT_TYPE.size());
  }
  return std::nullopt;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  auto token = drop_token(request);
  if (!token) return FALSE;  // the user's own chooser
  Offers& offers = offers_of(view);
  auto offer = offers.find(*token);
  if (offer == offers.end() || !webkit_file_chooser_request_get_select_multiple(request)) {
    // A drop's input without its offer: withdrawn, taken already, or never made. No dialog.
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  std::vector<std::string> paths = std::move(offer->second);
  offers.erase(offer);  // each drop is taken once
  std::vector<const char*> list;
  for (const auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  return TRUE;
}

}  // namespace

void attach_dropped_files(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

std::string offer_dropped_files(WebKitWebView* view, std::vector<std::string> paths) {
  std::string token = make_token();
  offers_of(view).emplace(token, std::move(paths));
  return token;
}

bool withdraw_dropped_files(WebKitWebView* view, std::string_view token) {
  Offers& offers = offers_of(view);
  auto offer = offers.find(token);
  if (offer == offers.end()) return false;
  offers.erase(offer);
  return true;
}
