// The receipt viewer in the real window: a receipt is picked through the collector's own file input,
// opened from its row, photographed as the web view shows it, and its framed page read back.
// Snapshots are kept in the build folder (QUILVO_E2E_SNAPSHOTS) to be looked at.
#include "shell_run.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Picks the receipt, opens it, asks for a snapshot while it shows, then reads the framed page: the
// frame runs no script and has an origin of its own, so it is loaded once more with the
// collector's origin (still without script) for the page to be read.
const char* VIEW_SCRIPT = R"js(
  const until = async (what) => {
    for (const end = Date.now() + 30000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const value = what();
      if (value) return value;
    }
    throw new Error('timed out waiting for ' + what);
  };
  const messages = [];
  addEventListener('message', (e) => messages.push(String(e.data)));
  await until(() => document.querySelector('#main > .page'));
  const welcome = document.getElementById('splash');
  if (!welcome.hidden) welcome.click();  // a first start greets the user; a click takes it away
  await until(() => welcome.hidden);
  const picked = new DataTransfer();
  picked.items.add(new File([new Uint8Array(receipt.bytes)], receipt.name, { type: receipt.type }));
  const input = document.getElementById('fileIn');
  input.files = picked.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  const row = await until(() => [...document.querySelectorAll('[data-view]')].find((b) => b.textContent === receipt.name));
  // Watched from before the click, so a load that comes at once is not missed.
  const shown = new Promise((resolve) => new MutationObserver((records, watch) => {
    const el = document.querySelector('#vb iframe, #vb img');
    if (!el) return;
    watch.disconnect();
    if (el.tagName === 'IMG') el.decode().then(() => resolve(el), () => resolve(el));
    else el.addEventListener('load', () => resolve(el), { once: true });
  }).observe(document.body, { childList: true, subtree: true }));
  row.click();
  const el = await shown;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await window.webkit.messageHandlers.e2eSnapshot.postMessage(receipt.shot);
  const vb = document.getElementById('vb');
  const box = vb.getBoundingClientRect();
  const seen = { tag: el.tagName, sandbox: el.getAttribute('sandbox'), vbGround: getComputedStyle(vb).backgroundColor,
                 box: [box.x, box.y, box.width, box.height].map(Math.round), viewWidth: innerWidth };
  if (el.tagName === 'IFRAME') {
    const again = new Promise((resolve) => el.addEventListener('load', resolve, { once: true }));
    el.sandbox = 'allow-same-origin';
    el.src = el.src;
    await again;
    const doc = el.contentDocument;
    Object.assign(seen, { ground: getComputedStyle(doc.documentElement).backgroundColor,
                          color: getComputedStyle(doc.body).color, text: doc.body.innerText,
                          links: doc.querySelectorAll('a[href], area[href]').length });
  } else {
    seen.natural = [el.naturalWidth, el.naturalHeight];
  }
  seen.messages = messages;
  return seen;
)js";

// The file as the script hands it to the collector's file input: name becomes the File's name and
// the row text searched for, type its MIME type, and bytes its raw content, sent as an array of
// numbers so that non-UTF-8 bytes survive the JSON.
struct Receipt {
  std::string name;
  std::string type;
  std::string bytes;
};

// The shares of a snapshot's pixels within a box (in page pixels) that a test asks for.
struct Shares {
  // Each share is a fraction from 0 to 1 of the sampled pixels. No pixel can be both white and
  // dark, and the blue test's green range (97 to 119) lies above the dark limit, so no pixel
  // counts twice.
  double white = 0;
  double dark = 0;
  double blue = 0;
};

// Loads the PNG, downloads its pixels, and scales the page-pixel box into snapshot pixels by the
// ratio of snapshot width to page width. It returns zero shares after ADD_FAILURE, so the caller's
// EXPECT_GT fails instead of the test crashing.
Shares shares_in(const fs::path& png, const Json& box, int view_width) {
  // The box must be the [x, y, width, height] the script rounded. view_width is checked because it
  // is the divisor at the scale step; callers pass 1 when viewWidth is missing.
  if (!box.is_array() || box.size() != 4 || view_width <= 0) {
    ADD_FAILURE() << "no viewer body to look at: " << box.dump();
    return {};
  }
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
  // error is only set when loading fails, and it is freed here before returning.
  if (!texture) {
    ADD_FAILURE() << "no snapshot " << png << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return {};
  }
  const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  // The download writes 4 bytes per pixel with a stride of exactly width * 4 and no row padding,
  // which the index arithmetic inside the loop relies on.
  std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  g_object_unref(texture);
  // A 2400-pixel-wide snapshot of a 1200-pixel-wide page gives a scale of 2, so a box x of 100
  // starts sampling at (100 + 6) * 2 = 212.
  const double scale = static_cast<double>(width) / view_width;
  // A few pixels in from each edge, clear of rounded corners and borders.
  const int x0 = static_cast<int>((box[0].get<double>() + 6) * scale), y0 = static_cast<int>((box[1].get<double>() + 6) * scale);
  // Clamped to the image. A box narrower than 12 page pixels gives x1 <= x0, so no pixel is
  // sampled and the empty-box failure below reports it.
  const int x1 = std::min(width, static_cast<int>((box[0].get<double>() + box[2].get<double>() - 6) * scale));
  const int y1 = std::min(height, static_cast<int>((box[1].get<double>() + box[3].get<double>() - 6) * scale));
  Shares found;
  long total = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const guchar* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];  // blue, green, red, alpha
      const int b = p[0], g = p[1], r = p[2];
      ++total;
      if (r >= 250 && g >= 250 && b >= 250) found.white += 1;
      if (r <= 90 && g <= 90 && b <= 90) found.dark += 1;
      // Within 11 of 0x2B, 0x6C, 0xB0 on every channel, which is the fill of the rectangle in the
      // SVG receipt.
      if (std::abs(r - 0x2B) < 12 && std::abs(g - 0x6C) < 12 && std::abs(b - 0xB0) < 12) found.blue += 1;
    }
  }
  if (total == 0) {
    ADD_FAILURE() << "empty box " << box.dump();
    return {};
  }
  // If 8000 of 10000 sampled pixels are white, this gives 0.8, which the text cases' strict > 0.8
  // would still reject.
  found.white /= total;
  found.dark /= total;
  found.blue /= total;
  return found;
}

// Each test gets a fresh server, profile and run. run keeps the last view's output, so
// expect_nothing_left_the_frame must come after view.
class ViewerE2E : public ::testing::Test {
 protected:
  TestServer outside;  // stands in for every address outside the machine that a receipt names
  Profile profile;
  ShellRun run;

  // Every request gets a quick 200, so nothing stalls waiting. Whether anything was fetched is
  // judged by the connection count.
  void SetUp() override { outside.answer(http_reply("200 OK", {"Content-Type: text/plain"}, "x")); }

  // Views the receipt in the real window; the snapshot is <shot>.png in the snapshot folder.
  Json view(const Receipt& receipt, const std::string& shot) {
    fs::create_directories(QUILVO_E2E_SNAPSHOTS);
    // Removes an older snapshot of the same name, so a run that takes no picture cannot pass the
    // pixel checks on a stale file.
    fs::remove(snapshot(shot));
    Json bytes = Json::array();
    // Iterating as unsigned char turns bytes of 0x80 and above into 128 to 255 rather than
    // negative numbers. The script rebuilds them with a Uint8Array.
    for (unsigned char c : receipt.bytes) bytes.push_back(c);
    Json given = {{"name", receipt.name}, {"type", receipt.type}, {"bytes", bytes}, {"shot", shot}};
    // The receipt is declared as a const ahead of the script, which reads receipt.name, type,
    // bytes and shot. The environment variable tells the shell where e2eSnapshot writes
    // <shot>.png.
    run = profile.run("const receipt = " + given.dump() + ";\n" + VIEW_SCRIPT, {{"QUILVO_E2E_SNAPSHOTS", QUILVO_E2E_SNAPSHOTS}});
    Json seen = run.result();
    EXPECT_TRUE(seen.is_object()) << run.out << run.err;
    // An empty object lets later seen["…"] lookups yield null and fail as expectations, instead of
    // throwing.
    return seen.is_object() ? seen : Json::object();
  }

  fs::path snapshot(const std::string& shot) const { return fs::path(QUILVO_E2E_SNAPSHOTS) / (shot + ".png"); }

  // Nothing of the receipt reached the outside, the system browser or the collector's page.
  void expect_nothing_left_the_frame(const Json& seen) {
    EXPECT_EQ(outside.connections(), 0) << "a request left for the outside server";
    // Any output line starting with "E2E-OPEN " counts as a hand-off and fails the check.
    EXPECT_TRUE(run.lines("E2E-OPEN ").empty()) << run.out;
    // The script records every message posted to the collector's window. The receipts only post
    // 'script', 'onload' or 'onerror' if their own script runs.
    EXPECT_EQ(seen["messages"], Json::array()) << "a script of the receipt ran";
  }

  // The receipt's text with every OUTSIDE standing for the outside server's address.
  std::string with_outside(std::string text) const {
    const std::string base = outside.url("");
    // 7 is the length of "OUTSIDE". Each search starts again from the front, so "OUTSIDE/img.png"
    // becomes the server's base URL followed by "/img.png".
    for (std::size_t at; (at = text.find("OUTSIDE")) != std::string::npos;) text.replace(at, 7, base);
    return text;
  }
};

// Compared as exact strings, so these must match getComputedStyle's "rgb(r, g, b)" format, spaces
// included.
const char* WHITE = "rgb(255, 255, 255)";
const char* DARK_TEXT = "rgb(24, 24, 24)";

// Text and XML: white ground, dark text, the words as they were written.
TEST_F(ViewerE2E, TextAndXmlReceiptsReadAsTextInDarkOnWhite) {
  struct Case {
    const char* shot;
    Receipt receipt;
    const char* text;
  };
  // The cases are plain text whose markup must stay literal, well-formed XML expected back
  // re-indented one node per line with two spaces, and broken XML (an unclosed Name, a bare &)
  // expected exactly as written.
  const Case cases[] = {
      {"viewer-txt", {"notiz.txt", "text/plain", "Grüße für dich\n\tZeile 2 <b>nicht fett</b>"},
       "Grüße für dich\n\tZeile 2 <b>nicht fett</b>"},
      {"viewer-xml",
       {"e-rechnung_2026-10.xml", "text/xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Invoice xmlns:cbc="urn:cbc"><cbc:ID>RE-2026-0042</cbc:ID>)"
        R"(<!-- Lieferant --><Party><cbc:Name>Müller &amp; Söhne</cbc:Name>)"
        R"(<cbc:Amount currencyID="EUR">119.00</cbc:Amount></Party></Invoice>)"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<Invoice xmlns:cbc=\"urn:cbc\">\n"
       "  <cbc:ID>RE-2026-0042</cbc:ID>\n"
       "  <!-- Lieferant -->\n"
       "  <Party>\n"
       "    <cbc:Name>Müller &amp; Söhne</cbc:Name>\n"
       "    <cbc:Amount currencyID=\"EUR\">119.00</cbc:Amount>\n"
       "  </Party>\n"
       "</Invoice>"},
      {"viewer-bad-xml", {"kaputt.xml", "application/xml", "<Invoice><ID>RE-8</ID>\n  <Name>Grüße & mehr</Invoice>"},
       "<Invoice><ID>RE-8</ID>\n  <Name>Grüße & mehr</Invoice>"},
  };
  // All cases share one fixture, so the outside server's connection count and the profile carry
  // over from case to case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    Json seen = view(c.receipt, c.shot);
    EXPECT_EQ(seen["tag"], "IFRAME");
    // An empty sandbox attribute grants none of the allow- tokens.
    EXPECT_EQ(seen["sandbox"], "") << "the frame runs no script";
    EXPECT_EQ(seen["vbGround"], WHITE);
    EXPECT_EQ(seen["ground"], WHITE);
    EXPECT_EQ(seen["color"], DARK_TEXT);
    EXPECT_EQ(seen["text"], c.text);
    Shares shares = shares_in(snapshot(c.shot), seen["box"], seen.value("viewWidth", 1));
    // At least 80% of the inset body is white, and at least one in ten thousand pixels is dark
    // text.
    EXPECT_GT(shares.white, 0.8) << "the body is white as the web view shows it";
    EXPECT_GT(shares.dark, 0.0001) << "dark text on it";
    expect_nothing_left_the_frame(seen);
  }
}

TEST_F(ViewerE2E, AnHtmlReceiptShowsWithoutLoadingRunningOrOpeningAnything) {
  // The page tries each way a document can reach out: refresh, stylesheets, link hints, fonts,
  // scripts, images, media, nested frames, object, embed, SVG image, ping and form. The lone \xFC
  // byte sits outside the raw strings, since they take no escapes; under the declared iso-8859-1
  // it must read back as the ü in "Betrag für".
  std::string html = R"html(<!DOCTYPE html><html><head><meta charset="iso-8859-1"><title>Beleg</title>
    <meta http-equiv="refresh" content="0;url=OUTSIDE/refresh"><link rel="stylesheet" href="OUTSIDE/style.css">
    <link rel="preconnect" href="OUTSIDE/"><link rel="prefetch" href="OUTSIDE/prefetch"><link rel="preload" as="image" href="OUTSIDE/preload.png">
    <link rel="icon" href="OUTSIDE/favicon.ico">
    <style>@import url("OUTSIDE/import.css"); @font-face { font-family: F; src: url("OUTSIDE/font.woff") } h1 { font-family: F }
      .bg { background: url("OUTSIDE/bg.png") }</style>
    <script src="OUTSIDE/script.js"></script><script>parent.postMessage('script', '*'); fetch('OUTSIDE/fetch');</script></head>
    <body onload="parent.postMessage('onload', '*')"><h1>Rechnung Nr. 7</h1><p class="bg">Betrag f)html"
                     "\xFC"
                     R"html(r Kaffee: 12,00 EUR</p>
    <img src="OUTSIDE/img.png" onerror="parent.postMessage('onerror', '*')"><img srcset="OUTSIDE/srcset.png 1x">
    <picture><source srcset="OUTSIDE/source.png"><img alt="" src="data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="></picture>
    <video poster="OUTSIDE/poster.png" src="OUTSIDE/video.mp4"></video><audio src="OUTSIDE/audio.mp3" autoplay></audio>
    <iframe src="OUTSIDE/frame"></iframe><iframe src="https://example.com/receipt-frame"></iframe>
    <iframe srcdoc="<img src='OUTSIDE/srcdoc.png'><meta http-equiv='refresh' content='0;url=https://example.com/srcdoc'>"></iframe>
    <object data="OUTSIDE/object"></object><embed src="OUTSIDE/embed">
    <svg width="20" height="20"><image href="OUTSIDE/svg.png" width="20" height="20"/><a href="https://example.com/svg"><text y="15">S</text></a></svg>
    <a href="https://example.com/link" ping="OUTSIDE/ping">Bestellung ansehen</a>
    <form action="OUTSIDE/form" method="post"><input name="a" value="b"><input type="image" alt="Senden" src="OUTSIDE/input.png"></form>
    <div style="background-image: url(OUTSIDE/inline.png)">Danke!</div><table background="OUTSIDE/table.png"><tr><td>Ende</td></tr></table>
    </body></html>)html";
  // After this, every outside address points at the local server, so any fetch shows up in its
  // connection count.
  html = with_outside(html);

  Json seen = view({"beleg.html", "text/html", html}, "viewer-html");
  EXPECT_EQ(seen["tag"], "IFRAME");
  EXPECT_EQ(seen["sandbox"], "");
  EXPECT_EQ(seen["ground"], WHITE);
  EXPECT_EQ(seen["color"], DARK_TEXT);
  std::string text = seen.value("text", "");
  for (const char* shown : {"Rechnung Nr. 7", "Betrag für Kaffee: 12,00 EUR", "Bestellung ansehen", "Danke!", "Ende"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
  }
  // Counts a[href] and area[href] in the frame as reloaded with the collector's origin.
  EXPECT_EQ(seen["links"], 0) << "no link of the receipt leads anywhere";
  Shares shares = shares_in(snapshot("viewer-html"), seen["box"], seen.value("viewWidth", 1));
  // A lower white share than the text cases, with the same dark-text minimum.
  EXPECT_GT(shares.white, 0.6);
  EXPECT_GT(shares.dark, 0.0001);
  expect_nothing_left_the_frame(seen);
}

TEST_F(ViewerE2E, AnSvgReceiptIsShownAsAnImage) {
  // The SVG carries a script, an onload, an outside image, a foreignObject frame and a link. Shown
  // through an img, an SVG runs no script and loads nothing outside, which the closing checks
  // confirm.
  std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="200"
      onload="parent.postMessage('onload', '*')">
    <script>parent.postMessage('script', '*'); fetch('OUTSIDE/fetch');</script>
    <rect width="400" height="200" fill="#2B6CB0"/><image href="OUTSIDE/image.png" width="50" height="50"/>
    <foreignObject width="100" height="100"><iframe xmlns="http://www.w3.org/1999/xhtml" src="https://example.com/svg-frame"></iframe></foreignObject>
    <a xlink:href="https://example.com/svg-link"><text x="20" y="120" font-size="40" fill="#fff">Quittung</text></a>
  </svg>)svg";
  svg = with_outside(svg);

  Json seen = view({"quittung.svg", "image/svg+xml", svg}, "viewer-svg");
  EXPECT_EQ(seen["tag"], "IMG");
  ASSERT_TRUE(seen["natural"].is_array());
  // The SVG declares 400 by 200, so its natural width must be twice its natural height.
  EXPECT_EQ(seen["natural"][0].get<int>(), 2 * seen["natural"][1].get<int>()) << "drawn at its own proportions";
  EXPECT_EQ(seen["vbGround"], WHITE);
  Shares shares = shares_in(snapshot("viewer-svg"), seen["box"], seen.value("viewWidth", 1));
  // More than 30% of the inset body matches the rectangle's blue.
  EXPECT_GT(shares.blue, 0.3) << "the picture is drawn";
  // The white comes from the body around the picture and the white "Quittung" text drawn on the
  // rectangle.
  EXPECT_GT(shares.white, 0.15) << "on the white body";
  expect_nothing_left_the_frame(seen);
}

}  // namespace
