// zp_fetch's argument decoding, target check and reply text.
#include "zp_fetch_codec.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Common head of every argument error the decoder reports; arg_error adds the key, the command and
// the reason after it.
const std::string PREFIX = "invalid args `";

// Builds the whole expected message, e.g. arg_error("url", "x") gives "invalid args `url` for
// command `zp_fetch`: x", so tests compare full texts.
std::string arg_error(const std::string& key, const std::string& reason) {
  return PREFIX + key + "` for command `zp_fetch`: " + reason;
}

// Each case must fail decoding with exactly one message, naming the first bad key in the order
// url, method, body, headers. An empty object therefore reports only url as missing, and a wrong
// body is reported even when headers is also wrong.
TEST(ZpFetchDecoding, ArgumentErrorsComeInTheOrderUrlMethodBodyHeaders) {
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  // A null url or method counts as a type error, not a missing key. Header values are checked
  // inside the map, so a single number among good values fails the whole headers key. Each reason
  // names the wrong JSON value: strings are quoted and numbers are printed as given (5, 1.5).
  const Case cases[] = {
      {"url and method both missing names url only", json::object(),
       arg_error("url", "command zp_fetch missing required key url")},
      {"method missing", {{"url", "u"}}, arg_error("method", "command zp_fetch missing required key method")},
      {"url null is a type error, not a missing key", {{"url", nullptr}, {"method", "GET"}},
       arg_error("url", "invalid type: null, expected a string")},
      {"url a number", {{"url", 5}, {"method", "GET"}},
       arg_error("url", "invalid type: number 5, expected a string")},
      {"url wrong before method missing", {{"url", true}},
       arg_error("url", "invalid type: boolean true, expected a string")},
      {"method an array", {{"url", "u"}, {"method", json::array({1})}},
       arg_error("method", "invalid type: array, expected a string")},
      {"method null", {{"url", "u"}, {"method", nullptr}},
       arg_error("method", "invalid type: null, expected a string")},
      {"body a number", {{"url", "u"}, {"method", "GET"}, {"body", 1.5}},
       arg_error("body", "invalid type: number 1.5, expected a string")},
      {"body a boolean", {{"url", "u"}, {"method", "GET"}, {"body", false}},
       arg_error("body", "invalid type: boolean false, expected a string")},
      {"body an object", {{"url", "u"}, {"method", "GET"}, {"body", json::object()}},
       arg_error("body", "invalid type: object, expected a string")},
      {"body wrong before headers wrong", {{"url", "u"}, {"method", "GET"}, {"body", json::array()}, {"headers", 1}},
       arg_error("body", "invalid type: array, expected a string")},
      {"headers a string", {{"url", "u"}, {"method", "GET"}, {"headers", "a: b"}},
       arg_error("headers", "invalid type: string \"a: b\", expected a map")},
      {"headers an array", {{"url", "u"}, {"method", "GET"}, {"headers", json::array()}},
       arg_error("headers", "invalid type: array, expected a map")},
      {"a header value a number", {{"url", "u"}, {"method", "GET"}, {"headers", {{"a", "b"}, {"x", 3}}}},
       arg_error("headers", "invalid type: number 3, expected a string")},
      {"a header value null", {{"url", "u"}, {"method", "GET"}, {"headers", {{"x", nullptr}}}},
       arg_error("headers", "invalid type: null, expected a string")},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so the trace tags any failure with the case's name.
    SCOPED_TRACE(c.name);
    auto decoded = decode_zp_fetch_request(CommandPayload(c.args));
    // ASSERT ends the whole test, not just this case, before error() is read from a result that
    // decoded.
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

// A raw bytes payload carries no keys at all, so decoding stops at the first required key, url,
// with a reason of its own.
TEST(ZpFetchDecoding, BytesPayloadIsRefusedForUrl) {
  auto decoded = decode_zp_fetch_request(CommandPayload(std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message,
            arg_error("url", "command zp_fetch expected a value for key url but the IPC call used a bytes payload"));
}

// Body and headers are optional. Absent and null both decode to std::nullopt, while an empty
// string and an empty object give present but empty values, so a caller can tell no body from an
// empty body.
TEST(ZpFetchDecoding, AbsentAndNullBodyAndHeadersMeanNone) {
  struct Case {
    const char* name;
    json args;
    std::optional<std::string> body;
    std::optional<std::map<std::string, std::string>> headers;
  };
  // The last case shows header names kept with their letter case, X-A and x-a as two entries, and
  // unknown members such as extra ignored.
  const Case cases[] = {
      {"absent", {{"url", "u"}, {"method", "get"}}, std::nullopt, std::nullopt},
      {"null", {{"url", "u"}, {"method", "get"}, {"body", nullptr}, {"headers", nullptr}}, std::nullopt, std::nullopt},
      {"empty body and empty headers", {{"url", "u"}, {"method", "get"}, {"body", ""}, {"headers", json::object()}},
       std::string(), std::map<std::string, std::string>{}},
      {"given, other members ignored",
       {{"url", "u"}, {"method", "get"}, {"body", "b"}, {"headers", {{"X-A", "1"}, {"x-a", "2"}}}, {"extra", 1}},
       std::string("b"), std::map<std::string, std::string>{{"X-A", "1"}, {"x-a", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_zp_fetch_request(CommandPayload(c.args));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded->url, "u");
    EXPECT_EQ(decoded->method, "get") << "the method is kept as given";
    EXPECT_EQ(decoded->body, c.body);
    EXPECT_EQ(decoded->headers, c.headers);
  }
}

// is_zp_target_allowed is a plain byte prefix test against base: no case folding, no other scheme,
// port, user info or longer host. The base without its final slash fails because it is one byte
// shorter than the base.
TEST(ZpFetchTarget, OnlyUrlsBeginningWithTheBaseBytesPass) {
  const std::string base = "https://functions.zephalin.brenvik.de/";
  struct Case {
    std::string url;
    bool allowed;
  };
  // The longer-host case depends on base ending in "/": the slash right after the host name is
  // what a host that only starts with the same name lacks.
  const Case cases[] = {
      {base, true},
      {base + "api/x?y=1", true},
      {"https://functions.zephalin.brenvik.de", false},
      {"HTTPS://functions.zephalin.brenvik.de/api", false},
      {"https://Functions.zephalin.brenvik.de/api", false},
      {"http://functions.zephalin.brenvik.de/api", false},
      {"https://functions.zephalin.brenvik.de.evil.example/api", false},
      {"https://functions.zephalin.brenvik.de:8443/api", false},
      {"https://user@functions.zephalin.brenvik.de/api", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_zp_target_allowed(c.url, base), c.allowed);
  }
}

// The shipped ZP_BASE_URL must keep the shape the prefix test relies on: an https scheme and a
// final slash, so a path under it passes.
TEST(ZpFetchTarget, TheBuiltInBaseIsAnHttpsOriginWithAFinalSlash) {
  EXPECT_TRUE(ZP_BASE_URL.starts_with("https://"));
  EXPECT_TRUE(ZP_BASE_URL.ends_with("/"));
  EXPECT_TRUE(is_zp_target_allowed(std::string(ZP_BASE_URL) + "api/x", ZP_BASE_URL));
}

// Members come out as status, headers, body. Headers are sorted by name: content-type appears
// before x-q although it was given after it. The body string is written as given, and quotes and
// backslashes in values are escaped.
TEST(ZpFetchReply, MembersAreStatusHeadersBodyInThatOrder) {
  struct Case {
    const char* name;
    ZpFetchResponse response;
    std::string json_text;
  };
  const Case cases[] = {
      {"no headers, empty body", {204, {}, ""}, R"({"status":204,"headers":{},"body":""})"},
      {"headers escaped by the JSON writer", {404, {{"x-q", "a\"b\\c"}, {"content-type", "text/plain"}}, "aGk="},
       R"({"status":404,"headers":{"content-type":"text/plain","x-q":"a\"b\\c"},"body":"aGk="})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = serialize_zp_fetch_response(c.response);
    EXPECT_EQ(text, c.json_text);
    // Beyond matching the expected string, the text must also parse as JSON.
    EXPECT_TRUE(json::accept(text));
  }
}

}  // namespace
