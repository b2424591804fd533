// zp_fetch through the real shell: the e2e build's add-on and proxy aim at the remote service at
// https://localhost:<QUILVO_E2E_ZP_PORT>/, where a local TLS server with a certificate from the
// build's own test root stands in for it and records what arrives.
#include "shell_run.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Json = nlohmann::json;

// The certificate for "localhost" that the e2e build's built-in test root signed.
TestCertificates localhost_certificate() {
  // QUILVO_E2E_TLS_DIR is the build's folder of test TLS files: the root, then the server's
  // certificate and its key, in the order TestCertificates takes them.
  const std::filesystem::path dir = QUILVO_E2E_TLS_DIR;
  return {read_file(dir / "roots/quilvo-e2e-root.crt"), read_file(dir / "server.crt"), read_file(dir / "server.key")};
}

// "Grüße aus der Ferne", gzip-compressed.
const unsigned char GREETING_GZIP[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x73, 0x2f, 0x3a, 0xbc, 0xe7, 0xf0, 0xfc, 0x54, 0x85,
    0xc4, 0xd2, 0x62, 0x85, 0x94, 0xd4, 0x22, 0x05, 0xb7, 0xd4, 0xa2, 0xbc, 0x54, 0x00, 0xda, 0x95, 0xdd, 0xb8, 0x15,
    0x00, 0x00, 0x00};

// Returns the digest as 64 lowercase hex digits, the same form the page's hex() helper makes, so
// the two can be compared as strings.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string text;
  for (unsigned char byte : digest) {
    char hex[3];
    // The buffer of 3 holds two hex digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

// The certificate is declared before the server, so it is built first and the server's pointer to
// it refers to a finished object for the whole test.
class ZpFetchE2E : public ::testing::Test {
 protected:
  TestCertificates certificate = localhost_certificate();
  TestServer remote{&certificate, QUILVO_E2E_ZP_PORT};
  Profile profile;
};

TEST_F(ZpFetchE2E, APageFetchUnderApiReachesTheRemoteServiceAndResolvesWithItsAnswer) {
  // The body mixes a UTF-8 "ä", a 0xFF byte that is not UTF-8, and a NUL added by push_back, so
  // any text handling of the body would change it.
  std::string bytes = "pong \xC3\xA4 \xFF";
  bytes.push_back('\0');
  remote.answer({
      http_reply("201 Created", {"Content-Type: application/octet-stream", "X-Answer: pong"}, bytes),
      http_reply("200 OK", {"Content-Type: text/plain; charset=utf-8", "Content-Encoding: gzip"},
                 std::string(std::begin(GREETING_GZIP), std::end(GREETING_GZIP))),
  });
  ShellRun run;
  Json seen = page(profile, R"js(
    const posted = await fetch('/api/hello?x=1', { method: 'POST', body: 'ping', headers: { 'X-Test': 'a' } });
    const first = { status: posted.status, ok: posted.ok, url: posted.url, answer: posted.headers.get('x-answer'),
                    type: posted.headers.get('content-type'), bytes: Array.from(new Uint8Array(await posted.arrayBuffer())) };
    const zipped = await fetch('/.netlify/functions/greet#top');
    const second = { status: zipped.status, encoding: zipped.headers.get('content-encoding'),
                     length: zipped.headers.get('content-length'), text: await zipped.text() };
    return { first, second };
  )js", &run);

  Json expected_bytes = Json::array();
  // Going through unsigned char makes 0xFF come out as 255, as in a Uint8Array, rather than as -1.
  for (unsigned char c : bytes) expected_bytes.push_back(c);
  // The first fetch's Response is expected to have an empty url, while status, the custom header
  // and every byte come from the remote's 201 reply.
  EXPECT_EQ(seen["first"], (Json{{"status", 201}, {"ok", true}, {"url", ""}, {"answer", "pong"},
                                 {"type", "application/octet-stream"}, {"bytes", expected_bytes}}))
      << run.out << run.err;
  EXPECT_EQ(seen["second"], (Json{{"status", 200}, {"encoding", nullptr}, {"length", nullptr},
                                  {"text", "Grüße aus der Ferne"}}))
      << "a gzip answer arrives decoded, without the headers of its encoding";

  auto received = remote.received();
  ASSERT_EQ(received.size(), 2u) << run.out << run.err;
  // The first recorded request is the POST, since the page awaits it before it starts the second
  // fetch.
  const std::string& posted = received[0].head;
  EXPECT_TRUE(posted.starts_with("POST /api/hello?x=1 HTTP/1.1\r\n")) << posted;
  // The Host header carries the port of the remote service, not the page's own origin.
  EXPECT_NE(posted.find("\r\nHost: localhost:" + std::to_string(QUILVO_E2E_ZP_PORT) + "\r\n"), std::string::npos) << posted;
  // The page sent "X-Test", but the request must carry the name in lowercase.
  EXPECT_NE(posted.find("\r\nx-test: a\r\n"), std::string::npos) << posted;
  // 4 is the length of "ping".
  EXPECT_NE(posted.find("\r\nContent-Length: 4\r\n"), std::string::npos) << posted;
  EXPECT_EQ(received[0].body, "ping");
  // The "#top" fragment is not sent, so the request line ends at the path.
  EXPECT_TRUE(received[1].head.starts_with("GET /.netlify/functions/greet HTTP/1.1\r\n")) << received[1].head;
  EXPECT_EQ(received[1].body, "");
}

// Large enough that the reply takes the window's path for large replies, and holding every byte value.
TEST_F(ZpFetchE2E, ALargeBinaryBodyArrivesByteExactAndTheReplyKeepsItsForm) {
  // 24 << 20 is 25,165,824 bytes.
  std::string body(std::size_t{24} << 20, '\0');
  // The product is taken in std::size_t, then shifted and cut to its low byte.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  remote.answer(http_reply("200 OK", {"Content-Type: application/octet-stream"}, body));

  ShellRun run;
  // The command is given an absolute URL, while the page's fetch uses a path relative to its own
  // origin.
  std::string base_url = "https://localhost:" + std::to_string(QUILVO_E2E_ZP_PORT) + "/";
  Json seen = page(profile, R"js(
    const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
    const response = await fetch('/api/blob');
    const bytes = await response.arrayBuffer();
    const fetched = { status: response.status, size: bytes.byteLength, sha256: hex(await crypto.subtle.digest('SHA-256', bytes)) };
    // The same answer as the command's own reply, which the add-on decodes.
    const reply = await window.quilvo.invoke('zp_fetch', { url: ')js" + base_url + R"js(api/blob', method: 'GET' });
    return { fetched, members: Object.keys(reply), status: reply.status, type: reply.headers['content-type'],
             base64: reply.body.length, starts: reply.body.slice(0, 8) === btoa(String.fromCharCode(...new Uint8Array(bytes, 0, 6))) };
  )js", &run);

  EXPECT_EQ(seen["fetched"], (Json{{"status", 200}, {"size", body.size()}, {"sha256", sha256_hex(body)}}))
      << run.out << run.err;
  // The reply must have exactly these three members, in this order.
  EXPECT_EQ(seen["members"], (Json{"status", "headers", "body"}));
  EXPECT_EQ(seen["status"], 200);
  EXPECT_EQ(seen["type"], "application/octet-stream");
  // For 25,165,824 bytes, a multiple of 3, this is 8,388,608 groups of 4 characters: 33,554,432,
  // with no padding.
  EXPECT_EQ(seen["base64"], (body.size() + 2) / 3 * 4);
  // The first 6 bytes fill exactly 8 base64 characters, so this compares a prefix without padding
  // getting in the way.
  EXPECT_EQ(seen["starts"], true);
}

TEST_F(ZpFetchE2E, RequestsTheAddOnDoesNotTakeNeverReachTheRemoteService) {
  // The remote is ready to answer, so the zero count of connections below shows that no request
  // was sent to it, not that one failed.
  remote.answer(http_reply("200 OK", {}, "remote"));
  // Each goes to the page's own origin, which answers unknown paths with the start page.
  Json seen = page(profile, R"js(
    const paths = ['/apix', '/api', '/API/hello', '/x/api/hello'];
    const answers = {};
    for (const path of paths) {
      const r = await fetch(path);
      answers[path] = { status: r.status, start: (await r.text()).includes('<html') };
    }
    return answers;
  )js");
  // Each path misses "/api/" by one detail: no slash after "api", nothing after it, capital
  // letters, or "/api/" not at the start.
  for (const char* path : {"/apix", "/api", "/API/hello", "/x/api/hello"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(seen[path], (Json{{"status", 200}, {"start", true}})) << seen.dump();
  }
  EXPECT_EQ(remote.connections(), 0) << "nothing reached the remote service";
}

TEST_F(ZpFetchE2E, AnAnswerWithoutContentResolvesThePagesFetchWithItsStatus) {
  // The raw reply has no Content-Length and no body; the page must still get its status, its
  // header and an empty text.
  remote.answer("HTTP/1.1 204 No Content\r\nX-Answer: saved\r\n\r\n");
  Json seen = page(profile, R"js(
    const r = await fetch('/api/save', { method: 'PUT', body: '{}' });
    return { status: r.status, ok: r.ok, answer: r.headers.get('x-answer'), text: await r.text() };
  )js");
  EXPECT_EQ(seen, (Json{{"status", 204}, {"ok", true}, {"answer", "saved"}, {"text", ""}}));
  // ASSERT, so the test stops before received()[0] could index an empty list.
  ASSERT_EQ(remote.received().size(), 1u);
  EXPECT_TRUE(remote.received()[0].head.starts_with("PUT /api/save HTTP/1.1\r\n"));
}

// A remote service that takes the connection and then never says a word: closing the window must
// still end the program, not wait for an answer that never comes.
TEST(ZpFetchQuitE2E, TheProgramEndsWhileAnExchangeStillWaitsForItsAnswer) {
  // Only a listening socket is opened on the port, and nothing in this test reads or writes on it,
  // so the exchange's connection never gets an answer.
  const int listener = listen_on_loopback(QUILVO_E2E_ZP_PORT);

  Profile profile;
  const auto started = std::chrono::steady_clock::now();
  // The fetch is not awaited, so the script returns after one second while the exchange still
  // waits for its answer.
  ShellRun run = profile.run(R"js(
    fetch('/api/silent').then(() => {}, () => {});
    await new Promise((r) => setTimeout(r, 1000));
    return 'left';
  )js");
  // The time is measured as soon as the run is over, before the listener is closed.
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(listener);
  EXPECT_EQ(run.result(), "left") << run.out << run.err;
  ASSERT_TRUE(WIFEXITED(run.wait_status)) << run.wait_status;
  EXPECT_EQ(WEXITSTATUS(run.wait_status), 0) << "124 is the watchdog's: the program did not end by itself";
  // The bound is generous; it shows that the run ended by itself, not that it ended quickly.
  EXPECT_LT(took, std::chrono::seconds(60));
}

}  // namespace
