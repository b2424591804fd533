// The proxied exchange against scripted servers on 127.0.0.1: what the remote side receives,
// redirects, the reply the page gets, the limits and every kind of failure.
#include "base64.hpp"
#include "http_request.hpp"
#include "test_certificates.hpp"
#include "test_gzip.hpp"
#include "test_server.hpp"
#include "zp_exchange.hpp"
#include "zp_tls.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Headers = std::map<std::string, std::string>;

// Absent body and headers stay nullopt; an empty body differs from none, since a POST with ""
// sends "Content-Length: 0".
ZpRequestJob job(std::string method, std::string url, std::optional<std::string> body = std::nullopt,
                 std::optional<Headers> headers = std::nullopt) {
  return ZpRequestJob{std::move(method), std::move(url), std::move(body), std::move(headers)};
}

std::string ok_reply(std::string_view body = "ok") { return http_reply("200 OK", {}, body); }

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t closed_port() {
  // Binding port 0 has the kernel pick a free port; the socket is read back and closed without
  // listening, so a connect to that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Each test gets a fresh plain-HTTP TestServer on a free port; tests needing other servers build
// their own.
class Exchange : public ::testing::Test {
 protected:
  TestServer server;

  // Request line, Host with the server's port, then the client's User-Agent, in that order; tests
  // compare the remainder of the head on their own.
  std::string head_prefix(std::string_view request_line) {
    return std::string(request_line) + "\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nUser-Agent: " + std::string(HTTP_CLIENT_USER_AGENT) + "\r\n";
  }
  // A failed fetch records its error text and returns an empty response, so the test goes on
  // instead of stopping.
  ZpFetchResponse fetch_ok(ZpRequestJob request) {
    auto result = perform_zp_request(std::move(request));
    EXPECT_TRUE(result.ok()) << result.error().message;
    return result.ok() ? result.value() : ZpFetchResponse{};
  }
  // Gives an empty string when the request unexpectedly succeeds, so the caller's comparison fails
  // as well.
  std::string fetch_error(ZpRequestJob request) {
    auto result = perform_zp_request(std::move(request));
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : result.error().message;
  }
};

TEST_F(Exchange, TheServerReceivesExactlyTheHeadAndBodyTheRulesGive) {
  struct Case {
    const char* name;
    std::string method;
    std::optional<std::string> body;
    std::optional<Headers> headers;
    std::string after_user_agent;  // the head from the line after User-Agent on
    std::string body_sent;
  };
  const std::string accept = "Accept: */*\r\n";
  const std::string gzip_line = "accept-encoding: gzip\r\n";
  // Headers is a std::map, so "X-A" sorts before "x-a" and "Content-Length" before "HOST", which
  // fixes the expected order; the chunked body "hello" goes as one chunk of size 5 and then the
  // zero chunk, and Content-Length counts bytes, 6 for the last case.
  const Case cases[] = {
      {"no headers at all", "GET", std::nullopt, std::nullopt, accept + gzip_line + "\r\n", ""},
      {"empty header map", "GET", std::nullopt, Headers{}, accept + gzip_line + "\r\n", ""},
      {"empty body has length 0", "POST", "", std::nullopt, accept + gzip_line + "Content-Length: 0\r\n\r\n", ""},
      {"host and content-length from the page dropped, any case", "PUT", "abc",
       Headers{{"HOST", "evil.example"}, {"Content-Length", "99"}, {"x-a", "1"}},
       accept + "x-a: 1\r\n" + gzip_line + "Content-Length: 3\r\n\r\n", "abc"},
      {"accept given replaces */*", "GET", std::nullopt, Headers{{"accept", "application/json"}},
       "accept: application/json\r\n" + gzip_line + "\r\n", ""},
      {"accept-encoding given, whatever its value", "GET", std::nullopt, Headers{{"Accept-Encoding", "identity"}},
       accept + "Accept-Encoding: identity\r\n\r\n", ""},
      {"range given stops accept-encoding", "GET", std::nullopt, Headers{{"range", "bytes=0-9"}},
       accept + "range: bytes=0-9\r\n\r\n", ""},
      {"names differing in case are both sent", "get", std::nullopt, Headers{{"X-A", "1"}, {"x-a", "2"}},
       accept + "X-A: 1\r\nx-a: 2\r\n" + gzip_line + "\r\n", ""},
      {"chunked transfer coding sends the body chunked without a length", "POST", "hello",
       Headers{{"transfer-encoding", "gzip, chunked"}},
       accept + "transfer-encoding: gzip, chunked\r\n" + gzip_line + "\r\n", "5\r\nhello\r\n0\r\n\r\n"},
      {"body bytes sent as given", "PATCH", "gr\xC3\xBC\xC3\x9F", Headers{{"content-type", "text/plain; charset=latin1"}},
       accept + "content-type: text/plain; charset=latin1\r\n" + gzip_line + "Content-Length: 6\r\n\r\n",
       "gr\xC3\xBC\xC3\x9F"},
  };
  // A single reply repeats for every connection, and each case opens a new one.
  server.answer(ok_reply());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting before and after checks that each fetch makes exactly one request.
    std::size_t before = server.received().size();
    fetch_ok(job(c.method, server.url("/api/x?y=1"), c.body, c.headers));
    auto received = server.received();
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back().head, head_prefix(c.method + " /api/x?y=1 HTTP/1.1") + c.after_user_agent);
    EXPECT_EQ(received.back().body, c.body_sent);
  }
}

// The page's User-Agent takes the place of the client's after Accept, unlike head_prefix's order,
// so the expected head is written out in full.
TEST_F(Exchange, AGivenUserAgentReplacesTheClientsOwn) {
  server.answer(ok_reply());
  fetch_ok(job("GET", server.url("/"), std::nullopt, Headers{{"User-Agent", "page/1"}}));
  EXPECT_EQ(server.received().at(0).head,
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nAccept: */*\r\nUser-Agent: page/1\r\naccept-encoding: gzip\r\n\r\n");
}

// Non-ASCII and CRLF-bearing values, a name with a space and an empty name are refused, as is a
// method holding a whole request; connections() staying 0 shows none of the five requests reached
// the server.
TEST_F(Exchange, HeadersThatMayNotBeSentFailWithNothingSent) {
  struct Case {
    Headers headers;
    std::string error;
  };
  const Case cases[] = {
      {{{"x-name", "caf\xC3\xA9"}}, "Bad Header: invalid header 'x-name: caf\xC3\xA9'"},
      {{{"x-a", "1\r\nx-injected: 2"}}, "Bad Header: invalid header 'x-a: 1\r\nx-injected: 2'"},
      {{{"bad name", "v"}}, "Bad Header: invalid header 'bad name: v'"},
      {{{"", "v"}}, "Bad Header: invalid header ': v'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(fetch_error(job("GET", server.url("/"), std::nullopt, c.headers)), c.error);
  }
  EXPECT_EQ(fetch_error(job("GET /x HTTP/1.1\r\nHost: a\r\n\r\nGET", server.url("/"))),
            "Bad Method: invalid method 'GET /x HTTP/1.1\r\nHost: a\r\n\r\nGET'");
  EXPECT_EQ(server.connections(), 0);
}

// Names come back lower-cased, values trimmed of spaces and tabs, and only the first of a repeated
// name kept; a name is dropped altogether when its first value has a non-ASCII or control byte, as
// x-umlaut shows despite its plain second value.
TEST_F(Exchange, RepliesCarryStatusHeadersAndBodyWhateverTheStatus) {
  struct Case {
    const char* name;
    std::string reply;
    std::uint16_t status;
    Headers headers;
    std::string body;
  };
  // 100000 repeated bytes gzip to far fewer, so the wire content-length could never match the
  // decoded body; it is removed along with content-encoding.
  const std::string big = std::string(100000, 'z');
  // In the chunked case "3;ext=1" has its extension ignored, "A" is hex for the 10 bytes that
  // follow, and the trailer X-Trailer does not reach the headers.
  const Case cases[] = {
      {"404 with a body", http_reply("404 Not Found", {"Content-Type: text/plain"}, "nope"), 404,
       {{"content-type", "text/plain"}, {"content-length", "4"}}, "nope"},
      {"500", http_reply("500 Internal Server Error", {}, "boom"), 500, {{"content-length", "4"}}, "boom"},
      {"names lower-cased, values trimmed, first of repeated names",
       http_reply("200 OK", {"X-Trim: \t padded \t", "Set-Cookie: a=1", "set-cookie: b=2"}, ""), 200,
       {{"x-trim", "padded"}, {"set-cookie", "a=1"}, {"content-length", "0"}}, ""},
      {"non-ASCII values left out, decided by the first line",
       http_reply("200 OK", {"X-Umlaut: gr\xC3\xBC\xC3\x9F", "x-umlaut: plain", "X-Ctl: a\x01" "b", "X-Ok: yes"}, ""),
       200, {{"x-ok", "yes"}, {"content-length", "0"}}, ""},
      {"gzip decoded, its coding and length gone",
       http_reply("200 OK", {"Content-Encoding: gzip", "Content-Type: application/json"}, gzip(big)), 200,
       {{"content-type", "application/json"}}, big},
      {"x-gzip decoded too", http_reply("200 OK", {"Content-Encoding: x-gzip"}, gzip("hi")), 200, {}, "hi"},
      {"another coding passed through with its headers",
       http_reply("200 OK", {"Content-Encoding: br"}, "\x01\x02raw"), 200,
       {{"content-encoding", "br"}, {"content-length", "5"}}, "\x01\x02raw"},
      {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n",
       200, {{"transfer-encoding", "chunked"}}, "abc0123456789"},
      {"chunked gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" + [] {
         // One chunk whose size line is the gzip length in lower-case hex, then the zero chunk;
         // chunking is undone before gzip decoding.
         std::string z = gzip("chunky");
         char size[8];
         std::snprintf(size, sizeof size, "%zx", z.size());
         return std::string(size) + "\r\n" + z + "\r\n0\r\n\r\n";
       }(), 200, {{"transfer-encoding", "chunked"}}, "chunky"},
      {"body until the connection closes", "HTTP/1.1 200 OK\r\n\r\nto the end", 200, {}, "to the end"},
      {"interim 100 skipped", "HTTP/1.1 100 Continue\r\n\r\n" + http_reply("201 Created", {}, ""), 201,
       {{"content-length", "0"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the script, so the next connection gets this reply.
    server.answer(c.reply);
    ZpFetchResponse response = fetch_ok(job("GET", server.url("/")));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers, c.headers);
    // Bodies reach the page base64-encoded, and the expectations are encoded the same way.
    EXPECT_EQ(response.body, encode_base64(c.body));
  }
}

TEST_F(Exchange, AHeadRequestReadsNoBody) {
  // Content-Length 1000 with no body bytes: a HEAD answer is read without a body, whereas a GET
  // would fail as a short body.
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
  ZpFetchResponse response = fetch_ok(job("HEAD", server.url("/")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
}

// One byte over the limit, with "y" at the last kept index and "z" just past it, so the comparison
// shows the cut falls exactly at ZP_MAX_BODY_BYTES.
TEST_F(Exchange, ABodyIsCutWithoutErrorAtTheLimit) {
  std::string body(ZP_MAX_BODY_BYTES + 1, 'a');
  body[ZP_MAX_BODY_BYTES - 1] = 'y';
  body[ZP_MAX_BODY_BYTES] = 'z';
  server.answer(http_reply("200 OK", {}, body));
  ZpFetchResponse response = fetch_ok(job("GET", server.url("/")));
  body.resize(ZP_MAX_BODY_BYTES);
  EXPECT_EQ(response.headers.at("content-length"), std::to_string(ZP_MAX_BODY_BYTES + 1))
      << "headers stay as the server sent them";
  // EXPECT_TRUE on == keeps a failure from printing both huge encoded bodies.
  EXPECT_TRUE(response.body == encode_base64(body)) << "the first ZP_MAX_BODY_BYTES bytes, no more";
}

// The limit counts decoded bytes: the compressed body on the wire is far below the limit, yet its
// 4096 decoded bytes past the limit are cut.
TEST_F(Exchange, AGzipBodyIsCutAtTheLimitOfDecodedBytes) {
  std::string body(ZP_MAX_BODY_BYTES + 4096, 'g');
  server.answer(http_reply("200 OK", {"Content-Encoding: gzip"}, gzip(body, Z_BEST_SPEED)));
  ZpFetchResponse response = fetch_ok(job("GET", server.url("/")));
  body.resize(ZP_MAX_BODY_BYTES);
  EXPECT_TRUE(response.body == encode_base64(body));
}

TEST_F(Exchange, HeadLimitsHold) {
  // http_reply adds Content-Length as one more field, so fields(99) makes 100 fields, the most
  // allowed, and fields(100) makes 101.
  auto fields = [](int n) {
    std::vector<std::string> headers;
    for (int i = 0; i < n; ++i) headers.push_back("X-F" + std::to_string(i) + ": v");
    return headers;
  };
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // empty: a reply
  };
  // "X-Long: " plus this value is exactly 102400 bytes, the longest line allowed; one more "v"
  // makes 102401.
  const std::string longest_value(102400 - std::string("X-Long: ").size(), 'v');
  const Case cases[] = {
      {"100 header fields", http_reply("200 OK", fields(99), ""), ""},
      {"101 header fields", http_reply("200 OK", fields(100), ""),
       "Bad Header: more than 100 header fields in response"},
      {"a header line of 102,400 bytes", http_reply("200 OK", {"X-Long: " + longest_value}, ""), ""},
      {"a header line of 102,401 bytes", http_reply("200 OK", {"X-Long: " + longest_value + "v"}, ""),
       "Bad Header: header line longer than 102400 bytes"},
      {"an over-long status line", "HTTP/1.1 200 " + std::string(102400, 'K') + "\r\n\r\n",
       "Bad Status: status line longer than 102400 bytes"},
      {"a malformed status line", "HTTP/1.1 2x0 OK\r\n\r\n", "Bad Status: malformed status line"},
      {"not HTTP at all", "SSH-2.0-OpenSSH\r\n\r\n", "Bad Status: malformed status line"},
      {"a header line without a colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n",
       "Bad Header: malformed header line in response"},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "Bad Header: invalid content-length in response"},
      {"closed before any answer", "", "Network Error: reading the response head: End of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty reply makes the server write nothing and close, giving end of file before any head.
    server.answer(c.reply);
    auto result = perform_zp_request(job("GET", server.url("/")));
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error().message;
    } else {
      ASSERT_FALSE(result.ok());
      // Head failures are prefixed with the request URL and a category, unlike the body read
      // failures below.
      EXPECT_EQ(result.error().message, server.url("/") + ": " + c.error);
    }
  }
}

// These messages carry neither URL nor category; the cut-off cases end early because the server
// closes after its one reply.
TEST_F(Exchange, BodyReadFailuresGiveTheReadFailuresOwnText) {
  struct Case {
    const char* name;
    std::string reply;
    std::string error;
  };
  const Case cases[] = {
      {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
       "response body closed before all bytes were read"},
      {"chunked body cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       "response body closed before all bytes were read"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
       "invalid chunk size line in response body"},
      {"damaged gzip", http_reply("200 OK", {"Content-Encoding: gzip"}, "not gzip at all"),
       "corrupt gzip stream: incorrect header check"},
      {"gzip cut off", http_reply("200 OK", {"Content-Encoding: gzip"}, gzip(std::string(5000, 'q')).substr(0, 12)),
       "gzip stream ended before its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(c.reply);
    EXPECT_EQ(fetch_error(job("GET", server.url("/"))), c.error);
  }
}

TEST_F(Exchange, RedirectsAfterAPostBecomeABodilessGetWithoutCredentials) {
  // The first connection gets the redirect and the second the final reply.
  server.answer({http_reply("302 Found", {"Location: /next?b=2"}, "moved"), ok_reply("landed")});
  ZpFetchResponse response = fetch_ok(job("POST", server.url("/first"), "payload",
                                          Headers{{"Authorization", "Bearer t"},
                                                  {"cookie", "s=1"},
                                                  {"content-type", "text/plain"}}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, encode_base64("landed"));
  auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].body, "payload");
  EXPECT_EQ(received[1].head, head_prefix("GET /next?b=2 HTTP/1.1") +
                                  "Accept: */*\r\ncontent-type: text/plain\r\naccept-encoding: gzip\r\n\r\n");
  EXPECT_EQ(received[1].body, "");
}

// Every case sends the body "b", and a followed redirect drops it. 307 and 308 are returned
// unfollowed after POST and DELETE but followed with the same method after GET and OPTIONS; 301
// keeps HEAD; 303 and a 301 after post in any letter case turn into GET; 300 and 304 end the
// exchange.
TEST_F(Exchange, MethodRulesOfRedirects) {
  struct Case {
    const char* name;
    std::string method;
    std::string status_line;
    std::string followed_with;  // empty: the redirect answer is the final one
  };
  const Case cases[] = {
      {"307 after POST is returned", "POST", "307 Temporary Redirect", ""},
      {"308 after DELETE is returned", "DELETE", "308 Permanent Redirect", ""},
      {"307 after GET keeps GET", "GET", "307 Temporary Redirect", "GET"},
      {"308 after OPTIONS keeps OPTIONS", "OPTIONS", "308 Permanent Redirect", "OPTIONS"},
      {"301 after HEAD keeps HEAD", "HEAD", "301 Moved Permanently", "HEAD"},
      {"303 after PUT becomes GET", "PUT", "303 See Other", "GET"},
      {"301 after a lower-case post becomes GET", "post", "301 Moved Permanently", "GET"},
      {"300 is final", "GET", "300 Multiple Choices", ""},
      {"304 is final", "GET", "304 Not Modified", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh origin per case, so its received list starts empty.
    TestServer origin;
    origin.answer({http_reply(c.status_line, {"Location: /there"}, ""), ok_reply()});
    auto result = perform_zp_request(job(c.method, origin.url("/here"), "b"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    auto received = origin.received();
    if (c.followed_with.empty()) {
      EXPECT_EQ(received.size(), 1u);
      // std::stoi reads the leading digits of the status line, 307 from "307 Temporary Redirect".
      EXPECT_EQ(result->status, std::stoi(c.status_line));
      EXPECT_EQ(result->headers.at("location"), "/there");
    } else {
      ASSERT_EQ(received.size(), 2u);
      EXPECT_TRUE(received[1].head.starts_with(c.followed_with + " /there HTTP/1.1\r\n")) << received[1].head;
      EXPECT_EQ(received[1].body, "") << "a followed redirect carries no body";
      EXPECT_EQ(result->status, 200);
    }
  }
}

// Four 302s to /r1 through /r4, then the final reply: five connections in all.
TEST_F(Exchange, FourRedirectsAreFollowedAndAFifthIsAnError) {
  std::vector<std::string> chain;
  for (int i = 1; i <= 4; ++i) chain.push_back(http_reply("302 Found", {"Location: /r" + std::to_string(i)}, ""));
  chain.push_back(ok_reply("end"));
  server.answer(chain);
  ZpFetchResponse response = fetch_ok(job("GET", server.url("/r0")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(server.connections(), 5);

  // This server repeats its single 302, so the client makes five requests, the first plus four
  // followed redirects, and fails on the fifth redirect; the error names the URL it would have
  // gone to next.
  TestServer loop;
  loop.answer(http_reply("302 Found", {"Location: /again"}, ""));
  EXPECT_EQ(fetch_error(job("GET", loop.url("/start"))),
            loop.url("/again") + ": Too Many Redirects: reached max redirects (5)");
  EXPECT_EQ(loop.connections(), 5);
}

// A 3xx without Location is returned as is with its body. A Location with an unknown scheme fails
// naming that URL, while an unparseable one fails naming the URL that sent it.
TEST_F(Exchange, RedirectFailuresAndARedirectWithoutLocation) {
  server.answer(http_reply("302 Found", {}, "stay"));
  ZpFetchResponse response = fetch_ok(job("GET", server.url("/")));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.body, encode_base64("stay"));

  server.answer(http_reply("302 Found", {"Location: ftp://files.example/f"}, ""));
  EXPECT_EQ(fetch_error(job("GET", server.url("/"))), "ftp://files.example/f: Unknown Scheme: ftp");

  server.answer(http_reply("302 Found", {"Location: http://exa mple.com/"}, ""));
  EXPECT_EQ(fetch_error(job("GET", server.url("/"))),
            server.url("/") + ": Bad URL: Bad redirection: http://exa mple.com/");
}

TEST(ExchangeFailures, UnknownHostAndRefusedConnection) {
  // The .invalid domain is reserved and does not resolve; only the prefix is compared, since the
  // rest comes from the resolver.
  auto unknown = perform_zp_request(job("GET", "https://nowhere.invalid/api"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(unknown.error().message.starts_with("https://nowhere.invalid/api: Dns Failed: ")) << unknown.error().message;

  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  auto refused = perform_zp_request(job("GET", url));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, url + ": Connection Failed: tcp connect error: Connection refused");
}

TEST(ExchangeFailures, ConnectingGivesUpAfterTheConnectTimeout) {
  // A listener that never accepts, with its queue filled, leaves further connects unanswered.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  // Non-blocking, so these connects return at once instead of waiting on the full queue.
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  // The first member of HttpClientSettings is the connect timeout here, 300 ms, and the error
  // reports that value.
  auto result = perform_zp_request(job("GET", url), HttpClientSettings{std::chrono::milliseconds(300)});
  // Closed only after the request returns, so the queue stays full for the whole attempt.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, url + ": Connection Failed: tcp connect error: timed out after 300 ms");
}

TEST(TlsExchange, AHandshakeThatNeverCompletesIsGivenUpLikeAConnect) {
  // The TCP connect succeeds, as connections() shows, but no ClientHello is answered, so only
  // handshake_timeout ends the attempt.
  SilentServer silent;
  const std::string url = silent.url("https", "/api/x");
  HttpClientSettings settings;
  settings.handshake_timeout = std::chrono::milliseconds(300);
  auto result = perform_zp_request(job("GET", url), settings);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, url + ": Connection Failed: tls handshake failed: timed out after 300 ms");
  EXPECT_EQ(silent.connections(), 1);
}

TEST(TlsExchange, AServerWithATrustedCertificateAnswers) {
  TestServer server(&trusted_test_certificates());
  server.answer(ok_reply("secret"));
  auto result = perform_zp_request(job("GET", server.url("/api/x")));
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->body, encode_base64("secret"));
  // The request reaches the server decrypted, with the usual request line and Host.
  EXPECT_TRUE(server.received().at(0).head.starts_with("GET /api/x HTTP/1.1\r\nHost: 127.0.0.1:"));
}

TEST(TlsExchange, UntrustedOrMisnamedCertificatesFailTheConnection) {
  TestCertificates stranger = make_test_certificates();
  TestCertificates only_ip = make_test_certificates("IP:127.0.0.1");
  ASSERT_TRUE(trust_additional_root_certificate(only_ip.root_pem).ok());
  struct Case {
    const char* name;
    const TestCertificates* certificates;
    const char* host;
    const char* detail;
  };
  const Case cases[] = {
      {"a root nobody trusts", &stranger, "127.0.0.1", "unable to get local issuer certificate"},
      {"a trusted root, but the name does not match", &only_ip, "localhost", "hostname mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.certificates);
    server.answer(ok_reply());
    std::string url = "https://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/";
    auto result = perform_zp_request(job("GET", url));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, url + ": Connection Failed: tls handshake failed: " + c.detail);
    // The handshake fails before any request, so the server records nothing.
    EXPECT_TRUE(server.received().empty());
  }
}

TEST(TlsExchange, ARedirectToPlainHttpOnAnotherHostIsFollowedWithoutCredentials) {
  TestServer secure(&trusted_test_certificates());
  TestServer plain;
  plain.answer(ok_reply("plain"));
  std::string elsewhere = "http://localhost:" + std::to_string(plain.port()) + "/landing";
  secure.answer(http_reply("302 Found", {"Location: " + elsewhere}, ""));
  auto result = perform_zp_request(job("POST", secure.url("/api/login"), "form",
                                       Headers{{"authorization", "Basic eA=="}, {"Cookie", "s=1"}, {"x-keep", "k"}}));
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->body, encode_base64("plain"));
  auto received = plain.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].head, "GET /landing HTTP/1.1\r\nHost: localhost:" + std::to_string(plain.port()) +
                                  "\r\nUser-Agent: " + std::string(HTTP_CLIENT_USER_AGENT) +
                                  "\r\nAccept: */*\r\nx-keep: k\r\naccept-encoding: gzip\r\n\r\n");
}

TEST(TlsRoots, TheBuiltInSetIsReadableAndNotEmpty) {
  // More than 100 built-in roots, a context built from them without a fatal failure, and text that
  // is not PEM refused.
  EXPECT_GT(zp_root_certificates().size(), 100u);
  EXPECT_NO_FATAL_FAILURE((void)zp_tls_context());
  EXPECT_FALSE(trust_additional_root_certificate("not a certificate").ok());
}

}  // namespace
