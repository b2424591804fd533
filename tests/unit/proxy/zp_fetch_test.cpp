// The zp_fetch task end to end on the task runtime: one reply per call, refused targets never
// reach the network, and the reply text the page receives.
#include "base64.hpp"
#include "task_runtime.hpp"
#include "test_certificates.hpp"
#include "test_server.hpp"
#include "zp_exchange.hpp"
#include "zp_fetch.hpp"
#include "zp_fetch_records.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using nlohmann::json;

// ok and json_text come from the first reply, and replies counts every reply seen so tests can
// require exactly one. A default Answer (false, empty, 0) means nothing arrived within the wait.
struct Answer {
  bool ok = false;
  std::string json_text;
  int replies = 0;
};

// Runs one call through the task and waits for its answer (and for any second answer).
Answer call(json args, const std::string& base_url = "", ZpExchangeFunction exchange = perform_zp_request) {
  // The counter and the promise are shared_ptrs held by the reply callback, so a late reply after
  // call() has returned still finds them alive.
  auto replies = std::make_shared<std::atomic<int>>(0);
  auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  CommandRequest request;
  request.name = "zp_fetch";
  request.args = std::move(args);
  request.window_label = "main";
  request.reply = CommandReply([replies, answer](bool ok, std::string text) {
    // Only the first reply sets the promise, since a second set_value would throw
    // std::future_error; later replies just raise the counter.
    if (replies->fetch_add(1) == 0) answer->set_value({ok, std::move(text)});
  });
  // An empty base_url runs the plain zp_fetch task with its built-in base; otherwise
  // zp_fetch_under gets the test's base and exchange function.
  if (base_url.empty()) TaskRuntime::global().spawn(zp_fetch(std::move(request)));
  else TaskRuntime::global().spawn(zp_fetch_under(std::move(request), base_url, exchange));
  auto future = answer->get_future();
  // After 20 s without a reply the default Answer is returned, so a hung task fails the test
  // instead of blocking it.
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
  auto [ok, text] = future.get();
  // The pause gives a duplicate reply time to land before the counter is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return {ok, text, replies->load()};
}

// Arguments shaped as the page sends them: an explicit null body and an empty headers object.
json fetch_args(const std::string& url, const std::string& method = "GET") {
  return {{"url", url}, {"method", method}, {"body", nullptr}, {"headers", json::object()}};
}

class ZpFetchTask : public ::testing::Test {
 protected:
  // base() is the server's root URL and serves as the allowed base, so paths under it pass the
  // target check.
  TestServer server{&trusted_test_certificates()};
  std::string base() const { return server.url("/"); }
};

TEST_F(ZpFetchTask, ASuccessfulExchangeRepliesWithTheResponseRecord) {
  // The expected record has no x-bad entry. It does carry content-length 7, the size of {"e":1},
  // though only Content-Type was passed here. Names come back in lower case and the body base64
  // encoded.
  server.answer(http_reply("404 Not Found", {"Content-Type: application/json", "X-Bad: \xC3\xA9"}, "{\"e\":1}"));
  Answer answer = call({{"url", base() + "api/x?y=1"},
                        {"method", "POST"},
                        {"body", "{}"},
                        {"headers", {{"content-type", "application/json"}}}},
                       base());
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json_text, R"({"status":404,"headers":{"content-length":"7","content-type":"application/json"},"body":")" +
                                  encode_base64("{\"e\":1}") + "\"}");
  EXPECT_EQ(answer.replies, 1);
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  // Method, path and query reach the server as given; only the request line and body are checked.
  EXPECT_TRUE(received[0].head.starts_with("POST /api/x?y=1 HTTP/1.1\r\n"));
  EXPECT_EQ(received[0].body, "{}");
}

TEST_F(ZpFetchTask, TheUrlEqualToTheBaseIsAccepted) {
  server.answer(http_reply("200 OK", {}, ""));
  Answer answer = call(fetch_args(base()), base());
  EXPECT_TRUE(answer.ok) << answer.json_text;
  // A URL equal to the base asks the server for "/".
  EXPECT_EQ(server.received().at(0).head.substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST_F(ZpFetchTask, TargetsOutsideTheBaseAreRefusedWithoutAnyConnection) {
  // Each refused URL points at the live test server itself, so connections() being 0 at the end
  // shows the check stopped them before any network use.
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const std::string refused[] = {
      "https://" + authority,                   // the base without its final "/"
      "HTTPS://" + authority + "/api",          // letter case of the scheme
      "http://" + authority + "/api",           // another scheme
      "https://" + authority + "0/api",         // the host:port continues
      "https://user@" + authority + "/api",     // a user name in front
  };
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    Answer answer = call(fetch_args(url), base());
    EXPECT_FALSE(answer.ok);
    // A refusal is the fixed refusal text as a JSON string, with ok false.
    EXPECT_EQ(answer.json_text, "\"nicht erlaubt\"");
    EXPECT_EQ(answer.replies, 1);
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ZpFetchTask, ArgumentErrorsComeBeforeTheTargetCheck) {
  // The bad body makes decoding fail first, so even an outside URL gets the argument error rather
  // than the refusal, and the server sees no connection.
  Answer answer = call({{"url", "http://elsewhere/"}, {"method", "GET"}, {"body", 7}}, base());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json_text,
            json("invalid args `body` for command `zp_fetch`: invalid type: number 7, expected a string").dump());
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ZpFetchTask, AnExchangeFailureIsRepliedAsItsTextUnchanged) {
  // The raw response promises 5 body bytes but sends 2, so the exchange fails; its message reaches
  // the page as a JSON string, unchanged.
  server.answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab");
  Answer answer = call(fetch_args(base() + "api/short"), base());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json_text, "\"response body closed before all bytes were read\"");
  EXPECT_EQ(answer.replies, 1);
}

// Location bytes that are not valid UTF-8 reach the page with a replacement character in their
// place. 0xFF and 0xFE each become one. The lone lead byte 0xC3 before "(" becomes one, and the
// rest of the text is kept. An unparsable location is prefixed by the requested URL; an unknown
// scheme quotes the location itself.
TEST_F(ZpFetchTask, ServerBytesThatAreNotUtf8ReachThePageReplacedNotLost) {
  struct Case {
    const char* name;
    std::string location;
    std::string text;
  };
  const Case cases[] = {
      {"a location that is no URL", "http://[\xFF\xFE",
       base() + "api/moved: Bad URL: Bad redirection: http://[\uFFFD\uFFFD"},
      {"a location quoted as the URL that failed", "ftp:x\xC3(", "ftp:x\uFFFD(: Unknown Scheme: ftp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(http_reply("302 Found", {"Location: " + c.location}, ""));
    Answer answer = call(fetch_args(base() + "api/moved"), base());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json_text, json(c.text).dump());
    EXPECT_EQ(answer.replies, 1);
  }
}

// Exchange functions that throw instead of returning: one a std::runtime_error carrying a byte
// that is not UTF-8, one a plain int.
Result<ZpFetchResponse> exchange_that_throws(ZpRequestJob) { throw std::runtime_error("broken \xFF state"); }
Result<ZpFetchResponse> exchange_that_throws_anything(ZpRequestJob) { throw 42; }

// Whatever the exchange throws, the task still rejects exactly once. A std::exception gives its
// what() after "zp_fetch failed: " with the bad byte replaced; any other value gives "unknown
// exception".
TEST(ZpFetchCommand, AnExceptionInsideTheTaskStillRejectsThePagesCallOnce) {
  const std::string base = "https://remote.invalid/";
  struct Case {
    const char* name;
    ZpExchangeFunction exchange;
    const char* text;
  };
  const Case cases[] = {
      {"a standard exception", exchange_that_throws, "zp_fetch failed: broken \uFFFD state"},
      {"any other thrown value", exchange_that_throws_anything, "zp_fetch failed: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = call(fetch_args(base + "api/x"), base, c.exchange);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json_text, json(c.text).dump());
    EXPECT_EQ(answer.replies, 1);
  }
}

// Without a base, the task checks against ZP_BASE_URL. A local server's URL is refused without a
// connection. A URL under the built-in base passes and fails only at the network, with an error
// text starting with that URL.
TEST(ZpFetchCommand, UsesTheBuiltInBaseUrl) {
  TestServer local;
  Answer refused = call(fetch_args(local.url("/api/x")));
  EXPECT_EQ(refused.json_text, "\"nicht erlaubt\"");
  EXPECT_EQ(local.connections(), 0);

  // A target under the built-in base passes the check and goes to the network (none here).
  Answer attempted = call(fetch_args(std::string(ZP_BASE_URL) + "api/x"));
  EXPECT_FALSE(attempted.ok);
  // Getting a text other than the refusal shows the target check let this URL through.
  EXPECT_NE(attempted.json_text, "\"nicht erlaubt\"");
  EXPECT_TRUE(json::parse(attempted.json_text).get<std::string>().starts_with(std::string(ZP_BASE_URL) + "api/x: "))
      << attempted.json_text;
}

TEST(ZpFetchCommand, CallsInFlightAnswerIndependently) {
  TestServer first;
  TestServer second;
  first.answer(http_reply("200 OK", {}, "one"));
  second.answer(http_reply("200 OK", {}, "two"));
  // Two calls on separate threads, each to its own server, must each get their own body back.
  auto a = std::async(std::launch::async, [&] { return call(fetch_args(first.url("/")), first.url("/")); });
  auto b = std::async(std::launch::async, [&] { return call(fetch_args(second.url("/")), second.url("/")); });
  Answer one = a.get();
  Answer two = b.get();
  EXPECT_NE(one.json_text.find(encode_base64("one")), std::string::npos) << one.json_text;
  EXPECT_NE(two.json_text.find(encode_base64("two")), std::string::npos) << two.json_text;
}

// A hundred exchanges wait on a server that never answers, yet a further call must still complete.
// The counters are captured by reference, so the test waits for every reply before they go out of
// scope.
TEST(ZpFetchCommand, AHundredExchangesWaitingOnASilentServerLeaveTheNextCallAnsweredAtOnce) {
  SilentServer silent;
  std::atomic<int> stalled_replies{0};
  std::atomic<int> stalled_errors{0};
  for (int i = 0; i < 100; ++i) {
    CommandRequest request;
    request.args = fetch_args(silent.url("http", "/api/wait"));
    request.reply = CommandReply([&](bool ok, std::string) {
      ++stalled_replies;
      if (!ok) ++stalled_errors;
    });
    TaskRuntime::global().spawn(zp_fetch_under(std::move(request), silent.url("http")));
  }

  TestServer answering;
  answering.answer(http_reply("200 OK", {}, "here"));
  Answer next = call(fetch_args(answering.url("/api/now")), answering.url("/"));
  EXPECT_TRUE(next.ok) << next.json_text;
  EXPECT_NE(next.json_text.find(encode_base64("here")), std::string::npos) << next.json_text;
  // While the server stays silent, no waiting call may have replied, not even with an error.
  EXPECT_EQ(stalled_replies.load(), 0) << "the silent server has not said a word yet";

  // Once the server goes away, every waiting call gets its one reply.
  silent.close();
  // After close each waiting exchange fails. The loop polls up to 60 s for all 100, then pauses
  // briefly so a duplicate reply would show in the count.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stalled_replies.load() < 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stalled_replies.load(), 100);
  // Every one of the 100 replies is a failure.
  EXPECT_EQ(stalled_errors.load(), 100);
}

}  // namespace
