// The parts of a URL the shell decides on: scheme, host and the URL's serialized text, in the form
// a WHATWG URL parser gives them (lower-case scheme; lower-case host for the special schemes; "/"
// for an empty path of a special scheme). URLs from the web view are already in that form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct WebUrl {
  std::string scheme;               // without ":"; empty when the text has none
  std::optional<std::string> host;  // absent when the URL has none or an empty one
  std::string text;                 // the serialized URL
};

WebUrl parse_web_url(std::string_view url);
